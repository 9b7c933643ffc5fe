// The run list (mapping pairs) of a non-resident attribute: which clusters
// of the volume hold which clusters of the attribute's data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace trewint {

struct Run {
  uint64_t vcn = 0;     // first cluster of the data it holds
  uint64_t lcn = 0;     // first cluster of the volume; 0 when sparse
  uint64_t length = 0;  // clusters, never 0
  bool sparse = false;  // no clusters stored: the data reads as zeros
};

// Decodes the mapping pairs in bytes[0, size), the first run starting at
// cluster `first_vcn` of the data, and appends the runs to `runs`.  Each
// pair is a header byte (low half: bytes of the length, high half: bytes of
// the signed step from the previous run's start, none for a sparse run),
// then those bytes, little-endian; a zero header ends the list.  Returns
// false with `why` set when a pair runs past `size`, the list has no end,
// a length is zero or negative, a cluster number goes below zero or
// past 2^62, or the data's clusters would pass 2^62.  At most size / 2
// runs are appended.
bool decode_run_list(const unsigned char* bytes, size_t size,
                     uint64_t first_vcn, std::vector<Run>& runs,
                     std::string& why);

}  // namespace trewint
