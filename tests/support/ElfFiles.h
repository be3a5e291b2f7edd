// What the tests of damaged libraries need to know of an ELF shared object.
#pragma once

#include <cstddef>
#include <string>

namespace qemtest {

// The end of the last loadable segment's bytes in the 64-bit ELF file
// `bytes` (0 when it is none, or its headers cannot be read): a file cut
// before it cannot be mapped whole.
size_t LoadableEnd(const std::string& bytes);

}  // namespace qemtest
