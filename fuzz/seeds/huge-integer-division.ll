; Once ended or stalled the process inside LLVM; now refused before code generation.
define void @my_dsp(i32 %n, ptr %in, ptr %out) {
  %a = load i8388607, ptr %in
  %b = sdiv i8388607 %a, 7
  store i8388607 %b, ptr %out
  ret void
}
