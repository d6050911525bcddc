# The server's plug-in headers: from a SuperCollider source tree given with
# -DSC_PATH=..., or the installed ones (Debian: supercollider-dev).
set(SC_PATH "" CACHE PATH "A SuperCollider source tree whose plug-in headers to build against")
if(SC_PATH)
  set(_sc_roots "${SC_PATH}/include")
  set(_sc_only NO_DEFAULT_PATH)
else()
  set(_sc_roots /usr/include/SuperCollider /usr/local/include/SuperCollider)
  set(_sc_only "")
endif()
find_path(SC_PLUGIN_INTERFACE_DIR SC_PlugIn.h
  PATHS ${_sc_roots} PATH_SUFFIXES plugin_interface ${_sc_only})
find_path(SC_COMMON_DIR SC_Export.h
  PATHS ${_sc_roots} PATH_SUFFIXES common ${_sc_only})
if(NOT SC_PLUGIN_INTERFACE_DIR OR NOT SC_COMMON_DIR)
  message(FATAL_ERROR
    "SuperCollider's plug-in headers (SC_PlugIn.h, SC_Export.h) were not found"
    "${SC_PATH}: install supercollider-dev, or pass -DSC_PATH=<a SuperCollider source tree>.")
endif()
message(STATUS "SuperCollider plug-in headers: ${SC_PLUGIN_INTERFACE_DIR}")
add_library(sc_plugin_headers INTERFACE)
target_include_directories(sc_plugin_headers SYSTEM INTERFACE
  ${SC_PLUGIN_INTERFACE_DIR} ${SC_COMMON_DIR})
