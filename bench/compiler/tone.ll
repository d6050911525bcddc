; A hand-written text of about fifty lines: a sine from sampleCount, mixed
; with the first input, through a one-pole low-pass kept in state[0] and a
; cubic soft clip. memorySize is the sample rate.

@level = internal constant float 0x3FD3333340000000 ; 0.3

declare float @sinf(float)

define internal float @soft_clip(float %x) {
  %x2 = fmul float %x, %x
  %x3 = fmul float %x2, %x
  %third = fmul float %x3, 0x3FD5555560000000 ; 1/3
  %y = fsub float %x, %third
  ret float %y
}

define void @my_dsp(i32 %n, ptr %in, ptr %out, i64 %count, ptr %memory, i32 %memorySize, ptr %state, i32 %stateSize) {
entry:
  %rate = sext i32 %memorySize to i64
  %rateF = sitofp i32 %memorySize to float
  %level = load float, ptr @level
  %y0 = load float, ptr %state
  %any = icmp sgt i32 %n, 0
  br i1 %any, label %loop, label %done

loop:
  %i = phi i32 [ 0, %entry ], [ %next, %loop ]
  %y = phi float [ %y0, %entry ], [ %y1, %loop ]
  %i64 = sext i32 %i to i64
  %t = add i64 %count, %i64
  %cycles = mul i64 %t, 220
  %phase = srem i64 %cycles, %rate
  %phaseF = sitofp i64 %phase to float
  %turn = fdiv float %phaseF, %rateF
  %radians = fmul float %turn, 0x401921FB60000000
  %s = call float @sinf(float %radians)
  %xslot = getelementptr float, ptr %in, i32 %i
  %x = load float, ptr %xslot
  %mixed = fadd float %s, %x
  %d = fsub float %mixed, %y
  %step = fmul float %d, 0x3FB99999A0000000 ; 0.1
  %y1 = fadd float %y, %step
  %c = call float @soft_clip(float %y1)
  %v = fmul float %c, %level
  %yslot = getelementptr float, ptr %out, i32 %i
  store float %v, ptr %yslot
  %next = add i32 %i, 1
  %more = icmp slt i32 %next, %n
  br i1 %more, label %loop, label %done

done:
  %last = phi float [ %y0, %entry ], [ %y1, %loop ]
  store float %last, ptr %state
  ret void
}
