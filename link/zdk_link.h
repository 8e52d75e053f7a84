// The tool's side of the service library: the bound table of entry points, the
// port handle and the model list, and the binding of the table by name.
#pragma once

#include "link/zdk_api.h"

#include <cstdint>
#include <functional>

namespace vostrel {

// One pointer per entry point, filled in binding order and never changed after
// start-up. Tests fill it with fakes.
struct ZdkEntryPoints {
#define ZDK_DECLARE_MEMBER(name, result, params) T##name name = nullptr;
    ZDK_ENTRY_POINTS(ZDK_DECLARE_MEMBER)
#undef ZDK_DECLARE_MEMBER
};

extern ZdkEntryPoints Zdk;

// The handle WComOpen returned; -1 until the port is open.
extern int32_t PortHandle;

// The library's model list, owned by the library; never null once start-up has
// logged it (a library that returns none gets an empty list).
extern const SupportedMobile *SupportedMobiles;

// Entry-point names in binding order.
extern const char *const ZdkEntryPointNames[ZdkEntryPointCount];

using SymbolLookup = std::function<void *(const char *name)>;

// Binds the table in order through lookup. Stops at the first name that lookup
// cannot resolve and returns it; returns nullptr when all 55 are bound.
const char *bindEntryPoints(ZdkEntryPoints &table, const SymbolLookup &lookup);

} // namespace vostrel
