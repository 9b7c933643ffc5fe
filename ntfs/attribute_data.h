// A file's attribute found through the MFT (in its base record or in the
// extension records its $ATTRIBUTE_LIST names), the runs of a non-resident
// one gathered from its pieces, and its bytes read through those runs, with
// the stretches that no cluster holds (sparse runs, the part past the
// initialized size) told apart so that a reader can pass over them without
// reading anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "evidence/byte_source.h"
#include "ntfs/record.h"
#include "ntfs/run_list.h"

namespace trewint {

// A stretch [offset, offset + size) of an attribute's data.
struct ByteRange {
  uint64_t offset = 0;
  uint64_t size = 0;
  bool operator==(const ByteRange&) const = default;
};

// Where a non-resident attribute's data lies.
struct AttributeRuns {
  std::vector<Run> runs;  // by VCN once sorted, sparse ones included
  uint64_t data_size = 0;
  uint64_t initialized_size = 0;  // bytes past it read as zeros
  bool sized = false;             // a piece at VCN 0 gave the sizes above
  bool sorted = true;             // false after a piece came out of order
};

// Adds the piece of data that the non-resident attribute at `attribute`
// (its `length` bytes inside its record, the non-resident flag set)
// holds: decodes its mapping pairs from its first VCN; the first piece at
// VCN 0 gives the sizes (the initialized size cut to the data size).
// Pieces may come in any order; sort_runs puts them in order after the
// last.  Returns false with `why` set, and `runs` unchanged, when the
// header is shorter than a non-resident one, the mapping pairs lie outside
// it, or decode_run_list refuses them.
bool add_piece(const unsigned char* attribute, size_t length,
               AttributeRuns& runs, std::string& why);

// Orders the runs by VCN when a piece came out of order.
void sort_runs(AttributeRuns& runs);

// Reads bytes [offset, offset + size) of the data that `runs` hold into
// `out` from `volume`, whose clusters are `cluster_size` bytes.  Bytes in
// sparse runs and at or past the initialized size read as zeros.  Returns
// false, with `out` unspecified, when the runs are not sorted, a byte lies
// past the data size or in no run, or the volume does not hold a run's
// clusters whole.  Throws what `volume` throws.
bool read_runs(ByteSource& volume, uint32_t cluster_size,
               const AttributeRuns& runs, uint64_t offset, unsigned char* out,
               size_t size);

// One entry of an $ATTRIBUTE_LIST.
struct ListEntry {
  uint32_t type = 0;
  const unsigned char* name = nullptr;  // UTF-16LE, `name_units` of them
  uint8_t name_units = 0;
  bool name_inside = false;  // false when the name runs past the entry
  uint64_t first_vcn = 0;
  FileReference holder;  // the record that holds the attribute
};

// Calls `each` for the entries of the attribute list `list` in order.
// Returns false, after the entries before it, at an entry whose length is
// shorter than an entry's header or runs past the list; true otherwise.
bool for_each_list_entry(std::string_view list,
                         const std::function<void(const ListEntry&)>& each);

// What find_attribute found.
struct FoundAttribute {
  bool found = false;
  bool resident = false;
  std::string value;   // a resident attribute's value
  AttributeRuns runs;  // a non-resident one's runs, from all its pieces
};

// The MFT and the volume it lies on, for reading a file's attributes.
struct MftAccess {
  ByteSource& mft;  // the MFT's bytes, as a raw copy holds them
  uint32_t record_size = 0;
  ByteSource* volume = nullptr;  // the volume; null for a raw MFT alone
  uint32_t cluster_size = 0;
};

// Finds the attribute of `type` named `name` of the file whose base record
// is slot `entry`: in that record, and in the extension records its
// $ATTRIBUTE_LIST names for that attribute (read through `volume` when the
// list is non-resident).  A non-resident attribute's pieces are gathered
// by VCN.  `what` names the file in messages.  Throws common::InputError
// "cannot read {what}: {why}" when a record it needs lies outside the MFT,
// is damaged or does not belong to the file, a run list or the attribute
// list is broken, or two pieces hold the same clusters.  Returns found =
// false when the file has no such attribute.
FoundAttribute find_attribute(const MftAccess& access, uint64_t entry,
                              uint32_t type, std::u16string_view name,
                              const std::string& what);

// The stretches of [0, data_size) that `runs` store on the volume: stored
// runs that follow each other in the data are joined; sparse runs, VCNs
// no run holds and bytes past the initialized size are left out.  In
// order, none empty.
std::vector<ByteRange> stored_ranges(const AttributeRuns& runs,
                                     uint32_t cluster_size);

// The attribute's data [0, data_size) read from `volume` (not owned; it
// must outlive the source) through `runs`: the stored bytes where they lie,
// zeros elsewhere.  Throws common::InputError "cannot read {what}: ..."
// when a stored run lies past the end of `volume`.
std::unique_ptr<ByteSource> attribute_data(ByteSource& volume,
                                           const AttributeRuns& runs,
                                           uint32_t cluster_size,
                                           const std::string& what);

}  // namespace trewint
