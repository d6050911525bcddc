module asm ".globl vorbel_seed_marker"
module asm "vorbel_seed_marker: ret"

@counter = thread_local global i32 0

define void @my_dsp(i32 %n, ptr %in, ptr %out) {
  call void asm sideeffect "nop", ""()
  %c = load i32, ptr @counter
  ret void
}
