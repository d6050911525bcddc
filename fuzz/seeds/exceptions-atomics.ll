declare i32 @__gxx_personality_v0(...)
declare void @might_throw()

define void @my_dsp(i32 %n, ptr %in, ptr %out, i64 %count, ptr %mem, i32 %ms, ptr %st, i32 %ss) personality ptr @__gxx_personality_v0 {
entry:
  %old = atomicrmw add ptr %st, i32 1 seq_cst
  %pair = cmpxchg ptr %st, i32 %old, i32 0 acquire monotonic
  fence release
  invoke void @might_throw() to label %ok unwind label %bad
ok:
  ret void
bad:
  %lp = landingpad { ptr, i32 } cleanup
  resume { ptr, i32 } %lp
}
