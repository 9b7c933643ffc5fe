/*
 * Builds an EWF image in memory: the media is cut into chunks, and each segment gets a file
 * header, its chunks in a sectors section, their table with a copy, and an end section. The first
 * segment also holds the volume section. Section and chunk positions are returned next to the
 * bytes, so a caller can change a field and renew its checksum with reseal(). memory_opener()
 * serves the segments under the names ewf_name() gives.
 */
#include "evidence/testing/ewf_builder.h"

#include <zlib.h>

#include <algorithm>

#include "common/testing/little_endian.h"
#include "evidence/ewf_format.h"

namespace trewint::testing {
namespace {

using common::testing::put_u16;
using common::testing::put_u32;
using common::testing::put_u64;

uint32_t sum(const std::string& s, size_t at, size_t size) {
  return ewf_adler32(reinterpret_cast<const unsigned char*>(s.data()) + at,
                     size);
}

// Appends a section descriptor and its data.
size_t add_section(std::string& file, const std::string& type,
                   const std::string& data, bool chain_end = false) {
  const size_t at = file.size();
  std::string d(kEwfDescriptorSize, '\0');
  d.replace(0, type.size(), type);
  // The end section points to itself with size 0; the others point just past their data, where the
  // next one is appended.
  put_u64(d, 16, chain_end ? at : at + kEwfDescriptorSize + data.size());
  put_u64(d, 24, chain_end ? 0 : kEwfDescriptorSize + data.size());
  // Covers the 72 bytes before it, so the fields above must be set first.
  put_u32(d, 72, sum(d, 0, 72));
  file += d;
  file += data;
  return at;
}

std::string deflate_bytes(const std::string& in) {
  uLongf size = compressBound(static_cast<uLong>(in.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(in.data()),
            static_cast<uLong>(in.size()), 9);
  // compress2 has replaced the upper bound in `size` by the real length.
  out.resize(size);
  return out;
}

}  // namespace

void reseal(std::string& bytes, size_t at, size_t size) {
  // The checksum goes into the 4 bytes right behind the range, which must exist already.
  put_u32(bytes, at + size, sum(bytes, at, size));
}

EwfImage build_ewf(const EwfSpec& spec) {
  const size_t chunk_size = size_t{spec.sectors_per_chunk} * 512;
  // Rounded up: with 64 sectors a chunk holds 32768 bytes, so 40000 bytes make 2 chunks, the last
  // one short.
  const uint64_t chunk_count =
      (spec.media.size() + chunk_size - 1) / chunk_size;
  const uint64_t per_segment =
      spec.chunks_per_segment ? spec.chunks_per_segment : chunk_count;
  EwfImage image;
  uint64_t chunk = 0;
  // Empty media has no chunks, yet still gets one segment.
  for (size_t number = 1; chunk < chunk_count || number == 1; ++number) {
    std::string file = "EVF\x09\x0D\x0A\xFF";
    // A string made from a literal ends at its first zero byte, so the zero is added by itself.
    file += '\0';
    file += '\x01';
    file += std::string(4, '\0');
    put_u16(file, 9, static_cast<uint16_t>(number));
    std::map<std::string, size_t> sections;
    if (number == 1) {
      std::string volume(1052, '\0');
      volume[0] = 1;
      put_u32(volume, 4, static_cast<uint32_t>(chunk_count));
      put_u32(volume, 8, spec.sectors_per_chunk);
      put_u32(volume, 12, 512);
      put_u64(volume, 16, spec.media.size() / 512);
      reseal(volume, 0, 1048);
      sections["volume"] = add_section(file, "volume", volume);
    }
    // The chunks, then their table and its copy.
    const uint64_t end = std::min(chunk_count, chunk + per_segment);
    std::string stored_all;
    std::vector<uint32_t> entries;
    // Offsets in the table count from the sectors section's descriptor, so the first chunk is at
    // kEwfDescriptorSize.
    const size_t base = file.size();
    for (; chunk < end; ++chunk) {
      const std::string data = spec.media.substr(
          static_cast<size_t>(chunk * chunk_size), chunk_size);
      std::string stored;
      auto given = spec.stored.find(chunk);
      if (given != spec.stored.end()) {
        // Taken as given, with no deflating and no checksum added; the table's flag still follows
        // spec.compressed.
        stored = given->second;
      } else if (spec.compressed) {
        stored = deflate_bytes(data);
      } else {
        stored = data + std::string(4, '\0');
        reseal(stored, 0, data.size());
      }
      const size_t offset = kEwfDescriptorSize + stored_all.size();
      entries.push_back(static_cast<uint32_t>(offset) |
                        (spec.compressed ? 0x80000000u : 0));
      image.chunks.push_back({number - 1, base + offset, stored.size()});
      stored_all += stored;
    }
    sections["sectors"] = add_section(file, "sectors", stored_all);
    std::string table(kEwfTableHeaderSize + 4 * entries.size() + 4, '\0');
    put_u32(table, 0, static_cast<uint32_t>(entries.size()));
    put_u64(table, 8, base);
    reseal(table, 0, 20);
    for (size_t i = 0; i < entries.size(); ++i) {
      put_u32(table, kEwfTableHeaderSize + 4 * i, entries[i]);
    }
    reseal(table, kEwfTableHeaderSize, 4 * entries.size());
    sections["table"] = add_section(file, "table", table);
    sections["table2"] = add_section(file, "table2", table);
    const bool last = chunk >= chunk_count;
    sections[last ? "done" : "next"] =
        add_section(file, last ? "done" : "next", "", true);
    image.segments.push_back(file);
    image.sections.push_back(sections);
  }
  return image;
}

std::string ewf_name(size_t segment) {
  return *ewf_segment_name("image.E01", static_cast<uint32_t>(segment + 1));
}

EwfSource::Opener memory_opener(const std::vector<std::string>& segments) {
  // Holds a reference: `segments` must outlive the opener.
  return [&segments](const std::string& name) -> std::unique_ptr<ByteSource> {
    for (size_t i = 0; i < segments.size(); ++i) {
      if (name == ewf_name(i))
        return std::make_unique<MemorySource>(segments[i]);
    }
    return nullptr;
  };
}

}  // namespace trewint::testing
