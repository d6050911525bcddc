// Opening a plug-in shared object and finding its entry point.
#pragma once

#include "StandInHost.h"

#include <string>

namespace vorbel::host {

// The plug-in's `load`, or NULL with `error` naming the file. The object is
// never closed: a plug-in may keep pointers into it for the whole process.
PluginLoadFunc openPlugin(const std::string& path, std::string& error);

} // namespace vorbel::host
