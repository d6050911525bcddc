; A one-pole low-pass on the first input: y += 0.05 * (x - y).
; Its memory y lives in state[0], so it carries over from block to block
; and across recompiles.

define void @my_dsp(i32 %n, ptr %in, ptr %out, i64 %count, ptr %memory, i32 %memorySize, ptr %state, i32 %stateSize) {
entry:
  %y0 = load float, ptr %state
  %any = icmp sgt i32 %n, 0
  br i1 %any, label %loop, label %done

loop:
  %i = phi i32 [ 0, %entry ], [ %next, %loop ]
  %y = phi float [ %y0, %entry ], [ %y1, %loop ]
  %xslot = getelementptr float, ptr %in, i32 %i
  %x = load float, ptr %xslot
  %d = fsub float %x, %y
  %step = fmul float %d, 0x3FA99999A0000000 ; 0.05
  %y1 = fadd float %y, %step
  %yslot = getelementptr float, ptr %out, i32 %i
  store float %y1, ptr %yslot
  %next = add i32 %i, 1
  %more = icmp slt i32 %next, %n
  br i1 %more, label %loop, label %done

done:
  %last = phi float [ %y0, %entry ], [ %y1, %loop ]
  store float %last, ptr %state
  ret void
}
