declare void @my_dsp(i32, ptr, ptr, i64, ptr, i32, ptr, i32)
declare double @sin(double)
@shared = external global i32

define void @helper(ptr %p) {
  %x = load i32, ptr @shared
  %d = sitofp i32 %x to double
  %s = call double @sin(double %d)
  store double %s, ptr %p
  call void @my_dsp(i32 0, ptr null, ptr %p, i64 0, ptr null, i32 0, ptr null, i32 0)
  ret void
}
