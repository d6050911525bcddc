target triple = "x86_64-pc-linux-gnu"

declare float @llvm.sqrt.f32(float)
declare void @llvm.memset.p0.i64(ptr, i8, i64, i1)
declare <4 x float> @llvm.fabs.v4f32(<4 x float>)

define void @my_dsp(i32 %n, ptr %in, ptr %out, i64 %count) {
entry:
  %v = load <4 x float>, ptr %in, align 4
  %a = call <4 x float> @llvm.fabs.v4f32(<4 x float> %v)
  %e = extractelement <4 x float> %a, i32 0
  %r = call float @llvm.sqrt.f32(float %e)
  %w = insertelement <4 x float> %a, float %r, i32 1
  %sh = shufflevector <4 x float> %w, <4 x float> zeroinitializer, <4 x i32> <i32 1, i32 0, i32 5, i32 3>
  store <4 x float> %sh, ptr %out, align 4
  %bytes = zext i32 %n to i64
  %tail = getelementptr inbounds float, ptr %out, i64 4
  call void @llvm.memset.p0.i64(ptr %tail, i8 0, i64 %bytes, i1 false)
  ret void
}
