// A fake service library for in-process tests: every entry point of the bound
// table forwards to a replaceable std::function and is recorded in a call log.
// Unset entry points return 0 (failure) or a null address.
#pragma once

#include "link/zdk_link.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vostrel::testing {

enum class ZdkCall {
#define ZDK_CALL_ENUM(name, result, params) name,
    ZDK_ENTRY_POINTS(ZDK_CALL_ENUM)
#undef ZDK_CALL_ENUM
};

class FakeZdk {
  public:
    // Installs this fake into table (a session's); the destructor clears it.
    explicit FakeZdk(ZdkEntryPoints &table);
    ~FakeZdk();
    FakeZdk(const FakeZdk &) = delete;
    FakeZdk &operator=(const FakeZdk &) = delete;

#define ZDK_FAKE_MEMBER(name, result, params) std::function<result params> name;
    ZDK_ENTRY_POINTS(ZDK_FAKE_MEMBER)
#undef ZDK_FAKE_MEMBER

    // Names of the calls made so far, in order; safe from any thread.
    std::vector<std::string> calls() const;
    int count(const std::string &name) const;
    void clearCalls();
    void record(ZdkCall call);

    static FakeZdk &current();

  private:
    ZdkEntryPoints &table_;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

} // namespace vostrel::testing
