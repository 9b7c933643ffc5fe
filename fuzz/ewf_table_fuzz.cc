// The chunk tables of EWF images on arbitrary bytes: the first 6 bytes set
// the region's start and length and the chunk size, the rest is a table
// section's data (header and entries).  Every chunk placed lies inside its
// region and is no longer than a chunk of that size may be stored.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/little_endian.h"
#include "evidence/ewf_format.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6 + trewint::kEwfTableHeaderSize) return 0;
  const uint64_t region_begin = common::load_u16(data) * uint64_t{512};
  const uint64_t region_end =
      region_begin + common::load_u16(data + 2) * uint64_t{64};
  const uint64_t chunk_size = uint64_t{512} << (data[4] % 16);
  data += 6;
  size -= 6;
  std::optional<trewint::EwfTableHeader> header =
      trewint::parse_ewf_table_header(data);
  // The checksum stands in the way of most inputs: past it, the entries
  // are read whether it holds or not.
  const uint32_t claimed = header ? header->entries : common::load_u32(data);
  const uint64_t base = header ? header->base : common::load_u64(data + 8);
  const size_t room = (size - trewint::kEwfTableHeaderSize) / 4;
  const uint32_t count =
      static_cast<uint32_t>(std::min<uint64_t>(claimed, room));
  std::vector<trewint::EwfChunkPlace> places;
  trewint::place_ewf_chunks(data + trewint::kEwfTableHeaderSize, count, base,
                            region_begin, region_end, chunk_size, places);
  FUZZ_CHECK(places.size() == count, "one place per entry");
  for (const trewint::EwfChunkPlace& p : places) {
    if (!p.sound) continue;
    FUZZ_CHECK(p.offset >= region_begin && p.offset + p.stored <= region_end,
               "chunk outside its region");
    FUZZ_CHECK(
        p.stored <= (p.compressed ? trewint::ewf_max_compressed(chunk_size)
                                  : chunk_size + 4),
        "chunk stored longer than a chunk may be");
    FUZZ_CHECK(p.compressed || p.stored >= 5, "plain chunk without data");
  }
  return 0;
}
