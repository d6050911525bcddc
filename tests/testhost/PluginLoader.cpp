/*
 * Checks that the path names a regular file, opens it as a shared object and looks up its load
 * entry, turning each failure into a message.
 */
#include "PluginLoader.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>

namespace vorbel::host {

PluginLoadFunc openPlugin(const std::string& path, std::string& error) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        error = "cannot open plug-in '" + path + "': " + std::strerror(errno);
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "cannot open plug-in '" + path + "': not a regular file";
        return nullptr;
    }
    // A bare name would make dlopen search the library path instead.
    std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW resolves function symbols here, so a missing one fails the load instead of a later
    // call.
    void* handle = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error = "cannot load plug-in '" + path + "': " + (why ? why : "unknown error");
        return nullptr;
    }
    dlerror();
    void* entry = dlsym(handle, "load");
    if (!entry) {
        error = "plug-in '" + path + "' has no 'load' entry";
        return nullptr;
    }
    PluginLoadFunc load;
    static_assert(sizeof load == sizeof entry, "function and object pointers differ in size");
    // The bytes are copied because C++ does not guarantee a cast from an object pointer to a
    // function pointer.
    std::memcpy(&load, &entry, sizeof load);
    return load;
}

} // namespace vorbel::host
