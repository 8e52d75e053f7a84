// Trampolines from the C function pointers of the bound table to the fake's
// std::function members.
#include "tests/support/fake_zdk.h"

#include <algorithm>
#include <cassert>

namespace vostrel::testing {

namespace {

// Routes a table of plain C function pointers to the std::function members of the one fake that is
// installed. The constructor writes a generated static function into each table entry; when
// called, that function finds the fake through this pointer, logs the call and forwards its
// arguments. The mutex guards the log but not the members, so set those before other threads call.
FakeZdk *installed = nullptr;

template <typename F> struct Trampoline;
template <typename R, typename... A> struct Trampoline<std::function<R(A...)>> {
    // Member and Call are template arguments, giving each entry point its own captureless
    // function.
    template <std::function<R(A...)> FakeZdk::*Member, ZdkCall Call> static R call(A... args) {
        FakeZdk &fake = FakeZdk::current();
        // Logged before the member is tested, so calls to unset entry points count too.
        fake.record(Call);
        const auto &method = fake.*Member;
        if (method)
            return method(args...);
        return R{};
    }
};

} // namespace

FakeZdk::FakeZdk(ZdkEntryPoints &table) : table_(table) {
    assert(installed == nullptr);
    installed = this;
#define ZDK_FAKE_INSTALL(name, result, params)                                                     \
    table_.name = &Trampoline<decltype(FakeZdk::name)>::call<&FakeZdk::name, ZdkCall::name>;
    ZDK_ENTRY_POINTS(ZDK_FAKE_INSTALL)
#undef ZDK_FAKE_INSTALL
}

FakeZdk::~FakeZdk() {
    table_ = ZdkEntryPoints{};
    installed = nullptr;
}

FakeZdk &FakeZdk::current() {
    assert(installed != nullptr);
    return *installed;
}

void FakeZdk::record(ZdkCall call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.emplace_back(ZdkEntryPointNames[static_cast<int>(call)]);
}

std::vector<std::string> FakeZdk::calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

int FakeZdk::count(const std::string &name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(std::count(calls_.begin(), calls_.end(), name));
}

void FakeZdk::clearCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

} // namespace vostrel::testing
