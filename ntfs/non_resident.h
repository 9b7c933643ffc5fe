// The data of a non-resident attribute read through its run list: the
// runs gathered from the pieces that one record or several hold, and any
// bytes of the data read from the volume where those runs put them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "evidence/byte_source.h"
#include "ntfs/run_list.h"

namespace trewint {

struct NonResidentData {
  std::vector<Run> runs;  // by VCN once sorted
  bool sorted = true;     // false after a piece came out of order
  bool sized = false;     // a piece at VCN 0 gave the sizes below
  uint64_t data_size = 0;
  uint64_t initialized_size = 0;  // at most data_size; zeros past it
};

// Adds the piece of data that the non-resident attribute at `attribute`
// (its `length` bytes inside its record, the non-resident flag set)
// holds: decodes its mapping pairs from its first VCN; the piece at VCN 0
// gives the sizes.  Pieces may come in any order; sort_runs puts them in
// order after the last.  Returns false with `why` set, and `data`
// unchanged, when the header is shorter than a non-resident one, the
// mapping pairs lie outside it, or decode_run_list refuses them.
bool add_non_resident_piece(const unsigned char* attribute, size_t length,
                            NonResidentData& data, std::string& why);

// Orders the runs by VCN when a piece came out of order.
void sort_runs(NonResidentData& data);

// Reads bytes [offset, offset + size) of `data` into `out` from `volume`,
// whose clusters are `cluster_size` bytes.  Bytes in sparse runs and at or
// past the initialized size read as zeros.  Returns false, with `out`
// unspecified, when the runs are not sorted, a byte lies past the data
// size or in no run, or the volume does not hold a run's clusters whole. Throws
// what `volume` throws.
bool read_non_resident(ByteSource& volume, uint32_t cluster_size,
                       const NonResidentData& data, uint64_t offset,
                       unsigned char* out, size_t size);

}  // namespace trewint
