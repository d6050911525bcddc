@g = global [16 x i8] zeroinitializer, section ".data.mine"
define void @my_dsp(i32 %n, ptr %in, ptr %out) "patchable-function-entry"="4" prefix [4 x i8] zeroinitializer {
  %v = load i32, ptr %in
  %r = call i32 asm "addl $$1, $0", "=r,0"(i32 %v)
  call void asm "movl $1, $0", "=*m,r"(ptr elementtype(i32) %out, i32 %r)
  %f = load float, ptr %in
  %g = call float asm "addss $1, $0", "={xmm0},x,0"(float %f, float %f)
  %e = call i32 asm "", "={eflags}"()
  %b = fptrunc float %g to bfloat
  %q = load fp128, ptr %in
  %c = fptrunc fp128 %q to half
  %s = call i128 @llvm.fptosi.sat.i128.f32(float %f)
  %d = call i64 @llvm.sdiv.fix.i64(i64 1, i64 2, i32 3)
  %fa = call ptr @llvm.frameaddress.p0(i32 1)
  ret void
}
declare i128 @llvm.fptosi.sat.i128.f32(float)
declare i64 @llvm.sdiv.fix.i64(i64, i64, i32)
declare ptr @llvm.frameaddress.p0(i32)
