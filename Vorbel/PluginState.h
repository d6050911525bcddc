// What the plug-in's entry points share: set up by `load`, then only read.
#pragma once

#include "HostInterface.h"

class LLVMCompiler;

extern HostInterfaceTable* ft;
extern LLVMCompiler* compiler_;
