// The probing operations of a build without a tablebase library (the Windows build: Debian's
// libgaviotatb exists for Linux only). No table is ever registered, so the search never
// probes; the settings, options and commands stay, and asking for tables says why none come.
#include "egtb/probe_api.h"

bool tb_library_available() { return false; }

int tb_initialise(const char*) { return 0; }

int tb_set_cache(std::unique_ptr<char[]>, size_t) { return 0; }

int tb_find_table(const int*) { return 0; }

bool tb_table_available(int, int) { return false; }

TbIndexFunction tb_index_function(int, int) { return TbIndexFunction{}; }

int tb_read_value(int, int, uint64_t) { return TB_NO_VALUE; }

uint64_t TbIndexFunction::operator()(const int*, const int*, int, int) const { return 0; }
