; Once ended or stalled the process inside LLVM; now refused before code generation.
declare x86_amx @llvm.x86.tileloadd64.internal(i16, i16, ptr, i64)
declare void @llvm.x86.tilestored64.internal(i16, i16, ptr, i64, x86_amx)

define void @my_dsp(i32 %n, ptr %in, ptr %out) {
  %t = call x86_amx @llvm.x86.tileloadd64.internal(i16 8, i16 8, ptr %in, i64 8)
  call void @llvm.x86.tilestored64.internal(i16 8, i16 8, ptr %out, i64 8, x86_amx %t)
  ret void
}
