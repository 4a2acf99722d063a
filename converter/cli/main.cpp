// ductrel's entry: a plain main over the UTF-8 arguments the system hands us.
#include <csignal>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "driver.h"

int main(int argc, char** argv) {
    // A reader that stops reading the progress lines must not kill the conversion half way:
    // the lines are lost, the files are still written.
    std::signal(SIGPIPE, SIG_IGN);
#if defined(__GLIBC__)
    // The records, meshes and batched buffers are freed stage by stage: blocks up to 32 MB come
    // from the heap from the start and stay there when freed, so the next stage reuses their
    // pages instead of faulting in fresh ones (a seventh fewer page faults; peak memory the
    // same). Larger blocks are still mapped and handed back.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
    return velmora::run_main(argc, argv);
}
