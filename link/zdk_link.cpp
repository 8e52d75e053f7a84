// Binding the entry-point table by name.
#include "link/zdk_link.h"

namespace vostrel {

const SupportedMobile *emptyModelList() {
    // Static storage keeps the returned pointer valid for the life of the program, so a caller may
    // hold it and must not free it.
    static const SupportedMobile none[] = {{0, ""}};
    return none;
}

const char *const ZdkEntryPointNames[ZdkEntryPointCount] = {
#define ZDK_NAME(name, result, params) #name,
    ZDK_ENTRY_POINTS(ZDK_NAME)
#undef ZDK_NAME
};

// A failed bind leaves the table half filled: pointers before the returned name are set, later
// ones keep their old values, and the optional ones are not looked up.
const char *bindEntryPoints(ZdkEntryPoints &table, const SymbolLookup &lookup) {
// The returned name is a string literal made by the macro, so it outlives the call.
#define ZDK_BIND(name, result, params)                                                             \
    if (void *address = lookup(#name))                                                             \
        table.name = reinterpret_cast<T##name>(address);                                           \
    else                                                                                           \
        return #name;
    ZDK_ENTRY_POINTS(ZDK_BIND)
#undef ZDK_BIND
#define ZDK_BIND_OPTIONAL(name, result, params)                                                    \
    table.name = reinterpret_cast<T##name>(lookup(#name));
    ZDK_OPTIONAL_ENTRY_POINTS(ZDK_BIND_OPTIONAL)
#undef ZDK_BIND_OPTIONAL
    return nullptr;
}

} // namespace vostrel
