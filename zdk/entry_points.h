// Declarations of the library's 55 C entry points, taken from the shared
// table, so a definition whose parameters differ from it does not compile.
#pragma once

#include "link/zdk_api.h"

#define ZDK_EXPORT __attribute__((visibility("default")))

extern "C" {
#define ZDK_DECLARE_EXPORT(name, result, params) ZDK_EXPORT result name params;
ZDK_ENTRY_POINTS(ZDK_DECLARE_EXPORT)
ZDK_OPTIONAL_ENTRY_POINTS(ZDK_DECLARE_EXPORT)
#undef ZDK_DECLARE_EXPORT
}
