// What the plug-in's entry points share: set up by `load`, then only read.
#pragma once

#include <cstdio>

struct InterfaceTable;
class LLVMCompiler;

extern InterfaceTable* ft;
extern LLVMCompiler* compiler_;

// One line of the plug-in's on the server's standard output, at once.
inline void say(const char* line)
{
    std::puts(line);
    std::fflush(stdout);
}
