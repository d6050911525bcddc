define fastcc i64 @pops(i64 %a, i64 %b, i64 %c, i64 %d, i64 %e, i64 %f, i64 %g, i64 %h) {
  ret i64 %h
}
define void @my_dsp(i32 %n, ptr %in, ptr %out) {
  %r = call fastcc i64 @pops(i64 1, i64 2, i64 3, i64 4, i64 5, i64 6, i64 7, i64 8)
  %s = call i64 @pops(i64 1, i64 2, i64 3, i64 4, i64 5, i64 6, i64 7, i64 8)
  store i64 %r, ptr %out
  ret void
}
