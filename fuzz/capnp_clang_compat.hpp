#pragma once
// Included ahead of every C++ file of the fuzz tree. Cap'n Proto 0.9's
// headers compare a `const char*` with a `kj::StringPtr` inside namespace
// capnp; kj leaves out that operator when the compiler rewrites comparisons
// (C++20), and clang, unlike g++, then finds none. This one stands in for it.
#include <kj/string.h>

namespace capnp {
inline bool operator==(const char* a, kj::StringPtr b) {
    return b == kj::StringPtr(a);
}
}  // namespace capnp
