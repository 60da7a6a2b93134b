// Forced before a source, it builds as on a system without Linux's advice for
// transparent huge pages, as macOS is.
#include <sys/mman.h>
#undef MADV_HUGEPAGE
