declare float @llvm.ssa.copy.f32(float)
declare i32 @llvm.expect.i32(i32, i32)

define float @my_dsp(i32 %n) {
  %e = call i32 @llvm.expect.i32(i32 %n, i32 1)
  %r = call float @llvm.ssa.copy.f32(float 1.0)
  ret float %r
}
