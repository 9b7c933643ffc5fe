// Test-only: the pieces of a folder's $I30 index written byte by byte:
// index entries, INDX blocks, the $INDEX_ROOT value and the named
// non-resident attributes of the index.
#pragma once

#include <cstdint>
#include <string>

#include "ntfs/record.h"
#include "ntfs/testing/record_builder.h"

namespace trewint::testing {

struct EntrySpec {
  FileReference file;
  FileReference parent;
  std::u16string name;
  uint8_t name_space = kWin32Name;
  // 2020-01-01 00:00:00 UTC, four times over.
  Times times = {132223104000000000ull, 132223104000000000ull,
                 132223104000000000ull, 132223104000000000ull};
  uint64_t size = 100;
};

// An index entry holding the $FILE_NAME of `spec`.
std::string index_entry(const EntrySpec& spec);

// The entry that ends a node: no key, the last-entry flag.
std::string last_index_entry();

// An INDX block of `size` bytes for VCN `vcn`: the header and its fixup
// array, `entries` followed by the last entry as its used part, then
// `slack` right after; protected with the update sequence.
std::string index_block(uint64_t vcn, const std::string& entries,
                        const std::string& slack = "", uint32_t size = 4096);

// The value of an $INDEX_ROOT indexing $FILE_NAME with blocks of
// `block_size` bytes: `entries` followed by the last entry.
std::string index_root_value(uint32_t block_size, const std::string& entries);

// The resident $INDEX_ROOT attribute named $I30 with that value.
std::string index_root(uint32_t block_size, const std::string& entries);

// A non-resident attribute of `type` named `name`, covering VCNs
// [first_vcn, last_vcn] of data of `size` bytes, with mapping pairs
// `pairs` (volume_builder's encode_runs).
std::string named_non_resident(uint32_t type, const std::u16string& name,
                               uint64_t first_vcn, uint64_t last_vcn,
                               uint64_t size, const std::string& pairs);

}  // namespace trewint::testing
