; Half the first input, eight samples at a time: the same math as
; BinaryOpUGen's multiply by 0.5. Texts are compiled as written (no IR
; passes run), so the vector form is the text's own.
define void @my_dsp(i32 %n, ptr %in, ptr %out) {
entry:
  %any = icmp sgt i32 %n, 0
  br i1 %any, label %split, label %done

split:
  %vectors = lshr i32 %n, 3
  %anyVector = icmp ne i32 %vectors, 0
  br i1 %anyVector, label %vloop, label %rest

vloop:
  %v = phi i32 [ 0, %split ], [ %vnext, %vloop ]
  %base = shl i32 %v, 3
  %xvslot = getelementptr float, ptr %in, i32 %base
  %xv = load <8 x float>, ptr %xvslot, align 4
  %yv = fmul <8 x float> %xv, <float 0.5, float 0.5, float 0.5, float 0.5, float 0.5, float 0.5, float 0.5, float 0.5>
  %yvslot = getelementptr float, ptr %out, i32 %base
  store <8 x float> %yv, ptr %yvslot, align 4
  %vnext = add i32 %v, 1
  %vmore = icmp ult i32 %vnext, %vectors
  br i1 %vmore, label %vloop, label %rest

rest:
  %start = shl i32 %vectors, 3
  %anyLeft = icmp slt i32 %start, %n
  br i1 %anyLeft, label %loop, label %done

loop:
  %i = phi i32 [ %start, %rest ], [ %next, %loop ]
  %xslot = getelementptr float, ptr %in, i32 %i
  %x = load float, ptr %xslot
  %y = fmul float %x, 0.5
  %yslot = getelementptr float, ptr %out, i32 %i
  store float %y, ptr %yslot
  %next = add i32 %i, 1
  %more = icmp slt i32 %next, %n
  br i1 %more, label %loop, label %done

done:
  ret void
}
