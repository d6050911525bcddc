; Once ended or stalled the process inside LLVM; now refused before code generation.
define void @my_dsp(i32 %n, ptr %in, ptr %out) {
  %v = load <65536 x i1>, ptr %in
  %w = xor <65536 x i1> %v, %v
  store <65536 x i1> %w, ptr %out
  ret void
}
