// The media of an EWF (Expert Witness) version 1 image as a ByteSource:
// the segments found beside the first by name, the chunks read through
// their tables, inflated or checked, and kept in a cache bounded in size.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "evidence/byte_source.h"
#include "evidence/ewf_chunk_cache.h"
#include "evidence/ewf_format.h"

namespace trewint {

// What stands in for the bytes of a chunk that fails its check: "BAAD"
// over and over, which no MFT record, boot sector or partition table
// passes for, and which is not all zero (an unused record slot).
inline constexpr char kEwfFiller[4] = {'B', 'A', 'A', 'D'};

class EwfSource : public ByteSource {
 public:
  // Opens a segment by name: nullptr when there is nothing by that name;
  // throws common::InputError when it cannot be opened.
  using Opener =
      std::function<std::unique_ptr<ByteSource>(const std::string& name)>;

  // Opens the image whose first segment is `first` and every segment after
  // it, named as ewf_segment_name() says, through `open`; reads their
  // section chains and table headers, not their chunks.  Throws
  // common::InputError naming the segment when one is missing, truncated or
  // damaged (see read_ewf_segment), numbered out of order, or the image's
  // volume section or tables are missing or do not agree with each other.
  // `cache_bytes` bounds the chunks kept.
  EwfSource(const std::string& first, Opener open,
            uint64_t cache_bytes = 32u << 20);
  // Opens the segment files on disk.
  explicit EwfSource(const std::string& first);
  ~EwfSource() override;

  uint64_t size() const override { return media_.size(); }
  // Reads the media.  A chunk that fails its check (stored bytes outside
  // its segment, a zlib stream that is broken, fails its own check or
  // inflates to more than a chunk or less than the chunk's media, plain
  // data that fails its Adler-32) reads as kEwfFiller and is counted.
  // Throws common::InputError when a segment cannot be read.
  size_t read_at(uint64_t offset, char* buffer, size_t size) override;

  const EwfMedia& media() const { return media_; }
  size_t segment_count() const { return segments_.size(); }
  // The file names of the segments, the first first.
  std::vector<std::string> segment_names() const;
  // The chunks that failed their check so far, by number from 0, in order.
  std::vector<uint64_t> failed_chunks() const;
  // The segment file that holds chunk `chunk`.
  const std::string& segment_of(uint64_t chunk) const;
  // Seconds spent so far reading, inflating and checking chunks, summed
  // over the threads that read.
  double decoding_seconds() const {
    return static_cast<double>(decoding_nanoseconds_.load()) * 1e-9;
  }

 private:
  struct Segment {
    std::string name;
    std::shared_ptr<ByteSource> open;  // null while closed
  };
  struct Table {
    uint32_t segment = 0;
    uint64_t first_chunk = 0;
    uint32_t entries = 0;
    uint64_t base = 0;
    uint64_t offsets[2] = {};  // data of the table and of its table2 copy
    uint64_t ends[2] = {};
    uint64_t region_begin = 0, region_end = 0;
  };

  void add_segment_tables(uint32_t index, const EwfSegmentLayout& layout,
                          ByteSource& segment);
  std::shared_ptr<ByteSource> segment(uint32_t index);
  std::shared_ptr<const std::vector<EwfChunkPlace>> places(size_t table);
  // Decodes chunk `chunk` into `out` (room for a whole chunk); false when
  // it fails its check.
  bool decode(uint64_t chunk, unsigned char* out);
  // Decodes chunk `chunk` into `out`, or fills it with kEwfFiller and counts
  // it as failed.
  void decode_or_fill(uint64_t chunk, unsigned char* out);
  uint64_t media_length(uint64_t chunk) const;
  // Chunk `chunk` from the cache, or decoded (or filled) and kept there.
  std::shared_ptr<const std::vector<unsigned char>> cached_chunk(
      uint64_t chunk);

  Opener open_;
  EwfMedia media_;
  uint64_t chunk_size_ = 0;
  std::vector<Segment> segments_;
  std::vector<Table> tables_;

  std::atomic<uint64_t> decoding_nanoseconds_{0};
  mutable std::mutex mutex_;
  std::list<uint32_t> open_order_;  // open segments, most recent first
  std::set<uint64_t> failed_;
  std::unique_ptr<EwfChunkCache> cache_;
  // Tables' chunk places, most recently used first.
  std::list<
      std::pair<size_t, std::shared_ptr<const std::vector<EwfChunkPlace>>>>
      places_;
};

}  // namespace trewint
