%pair = type { float, i32 }
@g = global %pair zeroinitializer
@table = constant [4 x float] [float 1.0, float 2.0, float 3.0, float 4.0]
declare float @sinf(float)
define internal fastcc float @step(float %x) {
  %y = call float @sinf(float %x)
  ret float %y
}
define void @my_dsp(i32 %n, ptr %in, ptr %out, i64 %count, ptr %mem, i32 %ms, ptr %st, i32 %ss) {
entry:
  %p = getelementptr [4 x float], ptr @table, i32 0, i32 2
  %t = load float, ptr %p
  %s = tail call fastcc float @step(float %t)
  store float %s, ptr %out
  %f = getelementptr %pair, ptr @g, i32 0, i32 1
  store i32 %n, ptr %f
  switch i32 %n, label %done [ i32 0, label %zero ]
zero:
  br label %done
done:
  ret void
}
