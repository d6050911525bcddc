; LLVM 19 ends the process: "LLVM ERROR: SmallVector unable to grow. Requested capacity (18446744073709518848) ..." (<32768 x i1> still compiles).
define void @my_dsp(i32 %n, ptr %in, ptr %out) {
  %v = load <65536 x i1>, ptr %in
  %w = xor <65536 x i1> %v, %v
  store <65536 x i1> %w, ptr %out
  ret void
}
