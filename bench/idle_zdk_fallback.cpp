// Every entry point of the benchmark's idle library, failing at once. The
// few that the tool's start-up needs to succeed are defined again, for real,
// in idle_zdk.cpp; the linker takes those over these weak ones.
#include "link/zdk_api.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

#define VST_IDLE_FALLBACK(name, result, parameters)                                                \
    extern "C" __attribute__((weak, visibility("default"))) result name parameters {               \
        using Result = result;                                                                     \
        return Result{};                                                                           \
    }
ZDK_ENTRY_POINTS(VST_IDLE_FALLBACK)
