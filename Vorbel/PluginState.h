// What the plug-in's entry points share: set up by `load`, then only read.
#pragma once

struct InterfaceTable;
class LLVMCompiler;

extern InterfaceTable* ft;
extern LLVMCompiler* compiler_;
