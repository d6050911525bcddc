; An echo of the first input: a quarter-second delay line in memory, fed
; back at half strength. The write position is an integer in state[0].

define void @my_dsp(i32 %n, ptr %in, ptr %out, i64 %count, ptr %memory, i32 %memorySize, ptr %state, i32 %stateSize) {
entry:
  %length = sdiv i32 %memorySize, 4
  %pos0 = load i32, ptr %state
  %any = icmp sgt i32 %n, 0
  br i1 %any, label %loop, label %done

loop:
  %i = phi i32 [ 0, %entry ], [ %next, %loop ]
  %pos = phi i32 [ %pos0, %entry ], [ %pos2, %loop ]
  %xslot = getelementptr float, ptr %in, i32 %i
  %x = load float, ptr %xslot
  %dslot = getelementptr float, ptr %memory, i32 %pos
  %delayed = load float, ptr %dslot
  %wet = fmul float %delayed, 0.5
  %y = fadd float %x, %wet
  store float %y, ptr %dslot
  %yslot = getelementptr float, ptr %out, i32 %i
  store float %y, ptr %yslot
  %pos1 = add i32 %pos, 1
  %wrap = icmp sge i32 %pos1, %length
  %pos2 = select i1 %wrap, i32 0, i32 %pos1
  %next = add i32 %i, 1
  %more = icmp slt i32 %next, %n
  br i1 %more, label %loop, label %done

done:
  %last = phi i32 [ %pos0, %entry ], [ %pos2, %loop ]
  store i32 %last, ptr %state
  ret void
}
