@gain = global float 5.000000e-01
%pair = type { float, i32 }

define float @scale(float %x) {
  %g = load float, ptr @gain
  %y = fmul float %x, %g
  ret float %y
}

define internal fastcc float @half(float %x) {
  %y = fmul float %x, 5.000000e-01
  ret float %y
}

define void @my_dsp(i32 %n, ptr %in, ptr %out, i64 %count, ptr %mem, i32 %ms, ptr %st, i32 %ss) {
entry:
  %p = alloca %pair
  %x = load float, ptr %in
  %s = call float @scale(float %x)
  %h = tail call fastcc float @half(float %s)
  store float %h, ptr %p
  %v = load float, ptr %p
  store float %v, ptr %out
  ret void
}
