define void @my_dsp(i32 %n) gc "shadow-stack" "probe-stack"="inline-asm" "stack-probe-size"="4096" {
  %a = alloca [100000 x i8]
  store i8 0, ptr %a
  ret void
}
