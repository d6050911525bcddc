// The server's plug-in interface as a host sees it: its records and entry
// types, without the shorthand macros (Print, DefineUnit, RTAlloc, ...) that
// SC_InterfaceTable.h gives plug-ins' own code, whose names the host and
// GoogleTest use for their own things.
#pragma once

#include <SC_InterfaceTable.h>
#include <SC_Rate.h>
#include <SC_Unit.h>
#include <SC_Wire.h>
#include <SC_World.h>
#include <sc_msg_iter.h>

#undef Print
#undef RanSeed
#undef NodeEnd
#undef NodeRun
#undef DefineUnit
#undef DefinePlugInCmd
#undef DefineUnitCmd
#undef DefineBufGen
#undef ClearUnitOutputs
#undef SendTrigger
#undef SendNodeReply
#undef SendMsgFromRT
#undef SendMsgToRT
#undef DoneAction
#undef NRTAlloc
#undef NRTRealloc
#undef NRTFree
#undef RTAlloc
#undef RTRealloc
#undef RTFree
#undef SC_GetNode
#undef SC_GetGraph
#undef NRTLock
#undef NRTUnlock
#undef BufAlloc
#undef GroupDeleteAll
#undef SndFileFormatInfoFromStrings
#undef DoAsynchronousCommand
#undef DefineSimpleUnit
#undef DefineDtorUnit
#undef DefineSimpleCantAliasUnit
#undef DefineDtorCantAliasUnit
#undef scfft_create
#undef scfft_dofft
#undef scfft_doifft
#undef scfft_destroy
