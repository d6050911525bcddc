define void @my_dsp(i32 %n) {
  br label %2
1:
  %f = freeze label %1
  %p = phi label [ %1, %1 ]
  %m = phi x86_mmx [ zeroinitializer, %1 ]
  ret void
}
