define x86_fp80 @my_dsp(i32 %n, ptr nest %in, ptr swiftself %out) "no_callee_saved_registers" {
  ret x86_fp80 0xK3FFF8000000000000000
}
