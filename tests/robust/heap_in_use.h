#pragma once

#include <malloc.h>

#include <cstddef>

// Present only when AddressSanitizer's allocator replaces malloc.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace nivlet::test {

// Bytes the process has allocated and not freed, as its allocator counts them: the
// sanitizer's own count under ASan (where glibc's malloc is not in use), else glibc's
// arenas and mmapped blocks. Unlike RSS this does not move with pages the kernel maps
// lazily, thread stacks or allocator caching, so growth means live objects.
inline std::size_t heapInUse() {
    if (__sanitizer_get_current_allocated_bytes)
        return __sanitizer_get_current_allocated_bytes();
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

}  // namespace nivlet::test
