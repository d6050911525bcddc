@table = internal constant [4 x float] [float 0.0, float 0.25, float 0.5, float 1.0]

define i32 @my_dsp(i32 %n, ptr %in, ptr %out, i64 %count, ptr %mem, i32 %ms, ptr %st, i32 %ss) {
entry:
  %k = trunc i64 %count to i32
  %m = and i32 %k, 3
  switch i32 %m, label %other [ i32 0, label %zero
                                i32 1, label %one ]
zero:
  br label %join
one:
  br label %join
other:
  %big = icmp ugt i32 %n, 64
  %pick = select i1 %big, i32 2, i32 3
  br label %join
join:
  %idx = phi i32 [ 0, %zero ], [ 1, %one ], [ %pick, %other ]
  %slot = getelementptr [4 x float], ptr @table, i32 0, i32 %idx
  %v = load float, ptr %slot
  store float %v, ptr %out
  ret i32 %idx
}
