// libZdk95eg.so is made of zdk_core, taken whole; a shared library target
// needs at least one source of its own.
namespace zdk {
void exportsAnchor() {}
} // namespace zdk
