; A 440 Hz sine at a fifth of full scale, computed from sampleCount.
; memorySize is one second of samples, so it is also the sample rate.
; The phase is kept exact in integers: ((sampleCount + i) * 440) mod rate.

declare float @sinf(float)

define void @my_dsp(i32 %n, ptr %in, ptr %out, i64 %count, ptr %memory, i32 %memorySize, ptr %state, i32 %stateSize) {
entry:
  %rate = sext i32 %memorySize to i64
  %rateF = sitofp i32 %memorySize to float
  %any = icmp sgt i32 %n, 0
  br i1 %any, label %loop, label %done

loop:
  %i = phi i32 [ 0, %entry ], [ %next, %loop ]
  %i64 = sext i32 %i to i64
  %t = add i64 %count, %i64
  %cycles = mul i64 %t, 440
  %phase = srem i64 %cycles, %rate
  %phaseF = sitofp i64 %phase to float
  %turn = fdiv float %phaseF, %rateF
  %radians = fmul float %turn, 0x401921FB60000000
  %s = call float @sinf(float %radians)
  %y = fmul float %s, 0x3FC99999A0000000 ; 0.2
  %slot = getelementptr float, ptr %out, i32 %i
  store float %y, ptr %slot
  %next = add i32 %i, 1
  %more = icmp slt i32 %next, %n
  br i1 %more, label %loop, label %done

done:
  ret void
}
