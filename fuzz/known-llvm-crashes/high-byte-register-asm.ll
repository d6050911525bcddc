; LLVM 19 ends the process: "LLVM ERROR: Cannot encode high byte register in REX-prefixed instruction" (with LLVM_VERIFY_MACHINEINSTRS set, the machine verifier finds the bad move first and the text is refused cleanly).
define void @my_dsp(i32 %n, ptr %in, ptr %out) {
  %b = trunc i32 %n to i8
  %r = call i8 asm sideeffect "", "={ah},{ah}"(i8 %b)
  %f = uitofp i8 %r to float
  store float %f, ptr %out
  ret void
}
