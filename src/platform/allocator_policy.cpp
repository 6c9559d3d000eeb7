#include "platform/allocator_policy.h"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

void returnLargeBlocksWhenFreed()
{
#if defined(M_MMAP_THRESHOLD)
    // glibc raises its mmap threshold each time a mapped block is freed (up to 32 MiB, and the
    // heaps' trim threshold to twice that). After the first screenshot freed its multi-megabyte
    // buffers, every later image, PNG, Base64 text and upload body would be carved from the
    // worker threads' heaps and stay resident between captures (~10 MB here). Fixed at its
    // starting value, blocks of 128 KiB and more are mapped on their own and unmapped when freed.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}
