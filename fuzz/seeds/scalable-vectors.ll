define void @my_dsp(i32 %n, ptr %in, ptr %out) {
  %v = load <vscale x 4 x float>, ptr %in
  %p = getelementptr <vscale x 4 x i32>, ptr %in, i64 1
  store <vscale x 4 x float> %v, ptr %out
  ret void
}
