// A file's attribute found through the MFT (in its base record or in the
// extension records its $ATTRIBUTE_LIST names), and the bytes of a
// non-resident one read through its run list, with the stretches that no
// cluster holds (sparse runs, the part past the initialized size) told
// apart so that a reader can pass over them without reading anything.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "evidence/byte_source.h"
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
  std::vector<Run> runs;  // by VCN, sparse ones included, none overlapping
  uint64_t data_size = 0;
  uint64_t initialized_size = 0;  // bytes past it read as zeros
};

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
