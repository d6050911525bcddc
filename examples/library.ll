; A library text: no my_dsp, only a helper and a global that later texts
; use by name. Send it once; sending it again fails, since both names are
; taken.

; Soft clipping: x / (1 + |x|).
define float @soft_clip(float %x) {
  %a = call float @llvm.fabs.f32(float %x)
  %d = fadd float %a, 1.0
  %y = fdiv float %x, %d
  ret float %y
}

declare float @llvm.fabs.f32(float)

; The drive that uses-library.ll applies before clipping; any text can change it.
@drive = global float 4.0
