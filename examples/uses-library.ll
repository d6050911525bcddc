; Drives the first input into @soft_clip by @drive, both defined by
; library.ll, which must have been sent before. Neither is declared here:
; the names are taken from the earlier text.

define void @my_dsp(i32 %n, ptr %in, ptr %out, i64 %count, ptr %memory, i32 %memorySize, ptr %state, i32 %stateSize) {
entry:
  %drive = load float, ptr @drive
  %any = icmp sgt i32 %n, 0
  br i1 %any, label %loop, label %done

loop:
  %i = phi i32 [ 0, %entry ], [ %next, %loop ]
  %xslot = getelementptr float, ptr %in, i32 %i
  %x = load float, ptr %xslot
  %driven = fmul float %x, %drive
  %y = call float @soft_clip(float %driven)
  %yslot = getelementptr float, ptr %out, i32 %i
  store float %y, ptr %yslot
  %next = add i32 %i, 1
  %more = icmp slt i32 %next, %n
  br i1 %more, label %loop, label %done

done:
  ret void
}
