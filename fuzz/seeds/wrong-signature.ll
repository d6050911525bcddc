define { float, float } @my_dsp(float %n, ptr byval(i32) %in, ...) {
  ret { float, float } zeroinitializer
}
