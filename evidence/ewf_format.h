// The on-disk parts of an EWF (Expert Witness) version 1 image, as written
// by imagers in the EnCase 2 to 6 layouts: segment file names, the file
// header and chain of sections of each segment, the volume section with the
// media geometry, and the chunk tables.  Nothing here reads outside the
// bytes it is given or allocates more than a bound set here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "evidence/byte_source.h"

namespace trewint {

inline constexpr size_t kEwfFileHeaderSize = 13;
inline constexpr size_t kEwfDescriptorSize = 76;
inline constexpr size_t kEwfTableHeaderSize = 24;
// The most sections one segment may hold, and the most entries one table:
// bounds on what a damaged file can make the reader keep.
inline constexpr size_t kEwfMaxSections = 1 << 20;
inline constexpr uint32_t kEwfMaxTableEntries = 1 << 20;
// The largest chunk taken (32768 sectors of 512 bytes).
inline constexpr uint64_t kEwfMaxChunkSize = 16u << 20;
// The largest media taken: 2^60 bytes, so that sums of a media offset and
// a chunk's size cannot pass 2^64.
inline constexpr uint64_t kEwfMaxMediaSize = uint64_t{1} << 60;

// The Adler-32 checksum of `size` bytes, as EWF stores it.
uint32_t ewf_adler32(const unsigned char* bytes, size_t size);

// True when `bytes` start with the signature of an EWF version 1 segment.
bool is_ewf_signature(const unsigned char* bytes, size_t size);

// True when `source` starts with that signature.  Throws what it throws.
bool is_ewf_file(ByteSource& source);

// The file name of segment `number` (1, 2, ...) of the image whose first
// segment is `first`, found by its extension: .E01 to .E99, then .EAA to
// .EZZ, .FAA and on to .ZZZ, in the case of the first segment's extension.
// nullopt when `first` does not end in .E01 (only segment 1 is then named:
// `first` itself) or `number` is past .ZZZ.
std::optional<std::string> ewf_segment_name(const std::string& first,
                                            uint32_t number);

// The sections of a segment that the reader uses.
enum class EwfSectionType { kVolume, kSectors, kTable, kTable2 };

struct EwfSection {
  EwfSectionType type;
  uint64_t offset = 0;  // of its descriptor in the segment file
  uint64_t end = 0;     // of its data
};

struct EwfSegmentLayout {
  uint16_t number = 0;  // from the file header; 1 for the first segment
  bool last = false;    // the chain ends in "done", not "next"
  std::vector<EwfSection> sections;  // in the order of the chain
};

// Reads the file header and follows the chain of section descriptors of
// one segment, `name` in messages.  Throws common::InputError naming the
// segment when it is no EWF segment, a descriptor fails its checksum, a
// section lies past the end of the file (the segment is truncated), the
// chain does not move forward (a loop), it ends without a "next" or "done"
// section, or there are more than kEwfMaxSections sections.
EwfSegmentLayout read_ewf_segment(ByteSource& segment, const std::string& name);

// The media an image holds, from its volume (or disk) section.
struct EwfMedia {
  uint32_t chunk_count = 0;
  uint32_t sectors_per_chunk = 0;
  uint32_t bytes_per_sector = 0;
  uint64_t sector_count = 0;

  uint64_t chunk_size() const {
    return uint64_t{sectors_per_chunk} * bytes_per_sector;
  }
  uint64_t size() const { return sector_count * bytes_per_sector; }
};

// Reads the data of a volume or disk section: the 1052-byte layout, or the
// 94-byte layout of the original format, told apart by `size`.  nullopt
// when it is shorter than either or fails its checksum.
std::optional<EwfMedia> parse_ewf_volume(const unsigned char* data,
                                         size_t size);

// Why `media` cannot be read, or empty, naming the field at fault: a sector
// size that is not 512 to 4096 bytes, a power of two; a chunk of more than
// kEwfMaxChunkSize bytes; a sector count whose bytes pass
// kEwfMaxMediaSize; a chunk count that does not cover the sectors, or is
// larger than needed.  Nothing is computed that could overflow.
std::string check_ewf_media(const EwfMedia& media);

struct EwfTableHeader {
  uint32_t entries = 0;
  uint64_t base = 0;  // what the entries' offsets count from
};

// Reads the kEwfTableHeaderSize bytes that start a table section's data.
// nullopt when they fail their checksum.
std::optional<EwfTableHeader> parse_ewf_table_header(const unsigned char* data);

// Where one chunk's stored bytes lie in its segment.
struct EwfChunkPlace {
  uint64_t offset = 0;
  uint32_t stored = 0;      // bytes to read
  bool compressed = false;  // zlib data; otherwise data and an Adler-32
  bool sound = false;       // false: the table cannot place it
};

// Places the `count` chunks whose 4-byte table entries are at `entries`
// (offset in the low 31 bits, counted from `base`; the top bit marks a
// compressed chunk).  A chunk ends where the next begins, the last where
// its region [region_begin, region_end) of the segment ends: the sectors
// section before the table, or the table section itself in the oldest
// layout.  Stored sizes are cut to what a chunk of `chunk_size` can take
// (its data and checksum; a little more for zlib's worst case); a chunk
// that starts outside the region, ends before it starts or is cut below
// nothing is not sound.  Fills `out` with `count` places.
void place_ewf_chunks(const unsigned char* entries, uint32_t count,
                      uint64_t base, uint64_t region_begin, uint64_t region_end,
                      uint64_t chunk_size, std::vector<EwfChunkPlace>& out);

// The most bytes a compressed chunk of `chunk_size` bytes may take.
inline uint64_t ewf_max_compressed(uint64_t chunk_size) {
  return chunk_size + chunk_size / 16 + 1024;
}

}  // namespace trewint
