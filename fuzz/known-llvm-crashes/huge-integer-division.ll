; LLVM 19 does not end, but compiling this takes more than a minute (division of the widest integer the parser takes; i8192 takes about a second).
define void @my_dsp(i32 %n, ptr %in, ptr %out) {
  %a = load i8388607, ptr %in
  %b = sdiv i8388607 %a, 7
  store i8388607 %b, ptr %out
  ret void
}
