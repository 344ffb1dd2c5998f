/*
 * Prints the source position of an off-queue call to stderr, then aborts the process.
 */
#include "base/work_queue.h"

#include <cstdio>
#include <cstdlib>

namespace nivlet {

void assertOnQueueFailed(const char* file, int line) {
    std::fprintf(stderr, "%s:%d: called off its queue\n", file, line);
    std::abort();
}

}  // namespace nivlet
