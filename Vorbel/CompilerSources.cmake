# The IR compiler's sources, for the plug-in's build and the fuzzer's.
set(VORBEL_COMPILER_SOURCES
  LLVMCompiler.cpp
  TextScan.cpp
  ModuleRules.cpp
  FitToJit.cpp
  JitLimits.cpp
  NamedTypeImport.cpp
  MachineVerification.cpp
  TextError.cpp
  TypeWalk.cpp
  CallingConventions.cpp
  PackedJitMemory.cpp
  TextLimits.cpp
  TargetChecks.cpp
  AsmChecks.cpp
  ElfSections.cpp
)
