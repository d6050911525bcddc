@a0 = global i32 0, align 4096
@a1 = alias i32, ptr @a0
@a2 = alias i32, ptr @a1
@big = global [1024 x i8] zeroinitializer, align 64
module asm ".rept 4"
module asm "nop"
module asm ".endr"
define void @my_dsp(i32 %n, ptr %in, ptr %out) {
  %a = load i1024, ptr %in
  %m = mul i1024 %a, %a
  store i1024 %m, ptr %out
  %v = load <4096 x float>, ptr %in
  %w = fadd <4096 x float> %v, %v
  store <4096 x float> %w, ptr %out
  switch i32 %n, label %d [ i32 1, label %d i32 2, label %d i32 3, label %e ]
e:
  %q = add i64 1234567890123456789, 1
  br label %d
d:
  %p = phi i32 [ 1, %0 ], [ 1, %0 ], [ 1, %0 ], [ 2, %e ]
  ret void
}
