// The tool's side of the service library: the table of entry points and its
// binding by name.
#pragma once

#include "link/zdk_api.h"

#include <cstdint>
#include <functional>

namespace vostrel {

// The file name of the service library.
inline constexpr const char *ServiceLibraryFileName = "libZdk95eg.so";

// One pointer per entry point, filled in binding order and never changed after
// start-up. Tests fill it with fakes.
struct ZdkEntryPoints {
#define ZDK_DECLARE_MEMBER(name, result, params) T##name name = nullptr;
    ZDK_ENTRY_POINTS(ZDK_DECLARE_MEMBER)
    // Null when the library lacks them.
    ZDK_OPTIONAL_ENTRY_POINTS(ZDK_DECLARE_MEMBER)
#undef ZDK_DECLARE_MEMBER
};

// A model list with no models: what a library that returns none stands for.
const SupportedMobile *emptyModelList();

// Entry-point names in binding order.
extern const char *const ZdkEntryPointNames[ZdkEntryPointCount];

using SymbolLookup = std::function<void *(const char *name)>;

// Binds the table in order through lookup. Stops at the first name that lookup
// cannot resolve and returns it; returns nullptr when all 55 are bound. The
// optional ones are then bound where the library has them.
const char *bindEntryPoints(ZdkEntryPoints &table, const SymbolLookup &lookup);

} // namespace vostrel
