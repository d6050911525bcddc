declare <4 x float> @llvm.x86.sse.sqrt.ps(<4 x float>)
declare <4 x float> @llvm.x86.xop.vfrcz.ss(<4 x float>)
declare i32 @llvm.aarch64.crc32b(i32, i32)
define void @my_dsp(i32 %n, ptr %in, ptr %out) #0 {
  %v = load <4 x float>, ptr %in
  %r = call <4 x float> @llvm.x86.sse.sqrt.ps(<4 x float> %v)
  %x = call <4 x float> @llvm.x86.xop.vfrcz.ss(<4 x float> %r)
  %c = call i32 @llvm.aarch64.crc32b(i32 %n, i32 2)
  store <4 x float> %x, ptr %out
  ret void
}
define void @bare(i32 %a) naked {
  call void asm sideeffect "ret", ""()
  unreachable
}
attributes #0 = { "target-features"="+sse2,+x87,-xop,+avx512f" }
