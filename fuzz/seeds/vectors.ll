define void @my_dsp(i32 %n, ptr %in, ptr %out) {
  %v = load <4 x float>, ptr %in, align 4
  %w = fmul fast <4 x float> %v, <float 2.0, float 2.0, float 2.0, float 2.0>
  %x = shufflevector <4 x float> %w, <4 x float> poison, <4 x i32> <i32 3, i32 2, i32 1, i32 0>
  store <4 x float> %x, ptr %out, align 4
  %a = alloca [16 x i8]
  call void @llvm.memset.p0.i64(ptr %a, i8 0, i64 16, i1 false)
  %r = atomicrmw add ptr %a, i32 1 seq_cst
  ret void
}
declare void @llvm.memset.p0.i64(ptr, i8, i64, i1)
