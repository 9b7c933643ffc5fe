// The scan target with a long first line, so that the fuzzed part of the
// listing straddles the boundary between two read blocks (see scan_fuzz.cc).
#define SCAN_FUZZ_BLOCK_BOUNDARY 1
#include "fuzz/scan_fuzz.cc"
