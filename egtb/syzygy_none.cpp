// The Syzygy operations of a build without a tablebase library (the Windows build: Debian's
// libfathom exists for Linux only). No file is ever registered, so the search never probes.
#include "egtb/syzygy.h"

bool syzygy_library_available() { return false; }

SyzygyTables syzygy_initialise(const char*) { return SyzygyTables{}; }

int syzygy_probe_wdl(const SyzygyPosition&) { return SYZYGY_NO_VALUE; }

bool syzygy_rank_root(const SyzygyPosition&, bool, SyzygyRoot&) { return false; }
