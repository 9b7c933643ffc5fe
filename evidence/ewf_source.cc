/*
 * Presents the segments of an EWF image as one run of media bytes. The constructor walks the
 * segments in order, takes the geometry from the first and builds tables_, which maps chunk
 * numbers to table sections; these do not change afterwards. A read is split into chunks, and each
 * is looked up in tables_, placed by places(), read from the file segment() gives and then
 * checked. Chunks whose data is damaged are replaced by filler and recorded, while a missing or
 * shortened file throws. mutex_ guards what changes during reads: the open files, the kept places
 * and the failed chunks.
 */
#include "evidence/ewf_source.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "common/errors.h"
#include "common/little_endian.h"
#include "common/platform.h"
#include "evidence/ewf_chunk_cache.h"
#include "evidence/ewf_inflater.h"
#include "evidence/source_check.h"

namespace trewint {
namespace {

// Segments kept open at once; the others are opened again when needed.
constexpr size_t kMaxOpenSegments = 16;
// Tables whose chunk places are kept.
constexpr size_t kMaxTables = 8;

void fill_failed(unsigned char* out, size_t size) {
  for (size_t i = 0; i < size; ++i) out[i] = kEwfFiller[i % 4];
}

std::unique_ptr<ByteSource> open_segment_file(const std::string& name) {
  // Null stands for a missing file, which the callers turn into an error naming the segment.
  if (!common::path_exists(name)) return nullptr;
  check_source_kind(name);
  return std::make_unique<FileSource>(name);
}

}  // namespace

EwfSource::EwfSource(const std::string& first)
    : EwfSource(first, open_segment_file) {}

EwfSource::~EwfSource() = default;

EwfSource::EwfSource(const std::string& first, Opener open,
                     uint64_t cache_bytes)
    : open_(std::move(open)) {
  bool have_media = false;
  for (uint32_t number = 1;; ++number) {
    const std::optional<std::string> name = ewf_segment_name(first, number);
    // Segment 1 always has a name, so this can fail only from segment 2 on, when segments_ is not
    // empty and back() is valid.
    if (!name) {
      throw common::InputError(
          "EWF segment '" + segments_.back().name +
          "' is not the last, and the segment after it has no name: the "
          "first segment's name must end in .E01");
    }
    std::unique_ptr<ByteSource> file = open_(*name);
    if (!file) {
      throw common::InputError("EWF segment '" + *name + "' is missing");
    }
    const EwfSegmentLayout layout = read_ewf_segment(*file, *name);
    if (layout.number != number) {
      throw common::InputError(
          "EWF segment '" + *name + "' is numbered " +
          std::to_string(layout.number) + " where segment " +
          std::to_string(number) + " belongs" +
          (number == 1 ? ": name the first segment of the image" : ""));
    }
    // Only segment 1 comes here: it either sets the geometry or throws, so volume sections in
    // later segments are not consulted.
    if (!have_media) {
      auto volume = std::find_if(layout.sections.begin(), layout.sections.end(),
                                 [](const EwfSection& s) {
                                   return s.type == EwfSectionType::kVolume;
                                 });
      if (volume == layout.sections.end()) {
        throw common::InputError("EWF segment '" + *name +
                                 "' has no volume section");
      }
      // Room for the longer of the two volume layouts. A shorter section gives fewer bytes, and
      // parse_ewf_volume tells the layouts apart by that count.
      unsigned char data[1052];
      const uint64_t start = volume->offset + kEwfDescriptorSize;
      const size_t want = static_cast<size_t>(
          std::min<uint64_t>(sizeof data, volume->end - start));
      const size_t got =
          file->read_at(start, reinterpret_cast<char*>(data), want);
      const std::optional<EwfMedia> media = parse_ewf_volume(data, got);
      if (!media) {
        throw common::InputError("EWF segment '" + *name +
                                 "' is damaged: its volume section at "
                                 "offset " +
                                 std::to_string(volume->offset) +
                                 " fails its checksum");
      }
      const std::string why = check_ewf_media(*media);
      if (!why.empty()) {
        throw common::InputError("EWF segment '" + *name +
                                 "': its volume section gives " + why);
      }
      media_ = *media;
      chunk_size_ = media_.chunk_size();
      have_media = true;
    }
    // The entry goes in before its tables are read because add_segment_tables takes the name from
    // it. The file is handed over only afterwards, since it is still in use here.
    segments_.push_back({*name, nullptr});
    add_segment_tables(number - 1, layout, *file);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      segments_.back().open = std::move(file);
      // The front of open_order_ is the segment used last and the back is closed first. After
      // opening an image of 20 segments, the files of segments 5 to 20 are still open.
      open_order_.push_front(number - 1);
      if (open_order_.size() > kMaxOpenSegments) {
        segments_[open_order_.back()].open.reset();
        open_order_.pop_back();
      }
    }
    if (layout.last) break;
  }
  // Tables number their chunks without gaps, so the end of the last one is the total. A difference
  // either way would leave chunks without a table or tables without media.
  const uint64_t listed =
      tables_.empty() ? 0 : tables_.back().first_chunk + tables_.back().entries;
  if (listed != media_.chunk_count) {
    throw common::InputError(
        "EWF image '" + first + "' is damaged: its tables list " +
        std::to_string(listed) + " chunks, its volume section gives " +
        std::to_string(media_.chunk_count));
  }
  // The capacity is counted in chunks and is at least two: a budget of 64 MiB with chunks of 32
  // KiB keeps 2048.
  cache_ = std::make_unique<EwfChunkCache>(static_cast<size_t>(
      std::max<uint64_t>(2, cache_bytes / std::max<uint64_t>(chunk_size_, 1))));
}

void EwfSource::add_segment_tables(uint32_t index,
                                   const EwfSegmentLayout& layout,
                                   ByteSource& segment) {
  const std::string& name = segments_[index].name;
  const EwfSection* sectors = nullptr;
  const auto& sections = layout.sections;
  for (size_t i = 0; i < sections.size(); ++i) {
    const EwfSection& s = sections[i];
    // Remembers the sectors section whose chunks the next table describes.
    if (s.type == EwfSectionType::kSectors) sectors = &s;
    if (s.type != EwfSectionType::kTable && s.type != EwfSectionType::kTable2)
      continue;
    // A table and the copy that follows it are one table.
    const EwfSection* copy = nullptr;
    if (s.type == EwfSectionType::kTable && i + 1 < sections.size() &&
        sections[i + 1].type == EwfSectionType::kTable2) {
      copy = &sections[++i];
    }
    Table table;
    table.segment = index;
    std::optional<EwfTableHeader> header;
    int k = 0;
    for (const EwfSection* t : {&s, copy}) {
      if (!t) continue;
      const uint64_t data = t->offset + kEwfDescriptorSize;
      // Both positions are recorded even when the first header is good, because places() may still
      // need the copy if the entries of the first table fail their checksum.
      table.offsets[k] = data;
      table.ends[k] = t->end;
      ++k;
      unsigned char bytes[kEwfTableHeaderSize];
      if (header || t->end - data < sizeof bytes ||
          segment.read_at(data, reinterpret_cast<char*>(bytes), sizeof bytes) !=
              sizeof bytes) {
        continue;
      }
      header = parse_ewf_table_header(bytes);
      // A header may pass its checksum and still claim more entries than the limit or the section
      // allows. Dropping it lets the loop try the copy; the bound also limits what places()
      // allocates later.
      if (header &&
          (header->entries > kEwfMaxTableEntries ||
           t->end - data - sizeof bytes < 4 * uint64_t{header->entries})) {
        header.reset();
      }
    }
    if (!header) {
      throw common::InputError(
          "EWF segment '" + name + "' is damaged: the table at offset " +
          std::to_string(s.offset) + " fails its checksum or does not fit" +
          (copy ? ", and so does its copy" : ""));
    }
    table.entries = header->entries;
    table.base = header->base;
    if (sectors) {
      table.region_begin = sectors->offset + kEwfDescriptorSize;
      table.region_end = sectors->end;
    } else {
      // The oldest layout keeps the chunks in the table section, after the
      // entries.
      table.region_begin = table.offsets[0] + kEwfTableHeaderSize +
                           4 * uint64_t{header->entries};
      table.region_end = table.ends[0];
    }
    // A sectors section serves one table. A later table without its own is then read as the oldest
    // layout and not matched to chunks that belong to another.
    sectors = nullptr;
    // Leaving out empty tables keeps first_chunk strictly rising through tables_.
    if (table.entries == 0) continue;
    table.first_chunk =
        tables_.empty() ? 0
                        : tables_.back().first_chunk + tables_.back().entries;
    // Checked for each table, so that a damaged image cannot make tables_ grow past the chunk
    // count before the final comparison.
    if (table.first_chunk + table.entries > media_.chunk_count) {
      throw common::InputError(
          "EWF segment '" + name + "' is damaged: its table at offset " +
          std::to_string(s.offset) + " lists chunks past the " +
          std::to_string(media_.chunk_count) + " of the volume section");
    }
    tables_.push_back(table);
  }
}

// Returns the open file of a segment, opening it again if it was closed. The caller shares
// ownership, so a file dropped from the list by another thread stays open until the read using it
// is over.
std::shared_ptr<ByteSource> EwfSource::segment(uint32_t index) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (segments_[index].open) {
      open_order_.remove(index);
      open_order_.push_front(index);
      return segments_[index].open;
    }
  }
  // Opened without the lock, so that a slow open does not hold up reads of other segments.
  std::shared_ptr<ByteSource> file = open_(segments_[index].name);
  if (!file) {
    throw common::InputError("EWF segment '" + segments_[index].name +
                             "' is missing");
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Another thread may have opened the same segment meanwhile. Its file then stays in the list,
  // and this one serves only the present call.
  if (!segments_[index].open) {
    segments_[index].open = file;
    open_order_.push_front(index);
    if (open_order_.size() > kMaxOpenSegments) {
      segments_[open_order_.back()].open.reset();
      open_order_.pop_back();
    }
  }
  return file;
}

// Gives the chunk places of one table, read from the segment on first use and kept for the
// kMaxTables tables used last.
std::shared_ptr<const std::vector<EwfChunkPlace>> EwfSource::places(
    size_t index) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = places_.begin(); it != places_.end(); ++it) {
      if (it->first == index) {
        // Moves the entry to the front without copying it; the one at the back is the next to be
        // dropped.
        places_.splice(places_.begin(), places_, it);
        return it->second;
      }
    }
  }
  const Table& table = tables_[index];
  std::shared_ptr<ByteSource> file = segment(table.segment);
  // The entries and the Adler-32 after them; the copy when the table
  // fails it.  When neither holds, no chunk of the table is placed.
  auto result = std::make_shared<std::vector<EwfChunkPlace>>(table.entries,
                                                             EwfChunkPlace{});
  const size_t length = 4 * size_t{table.entries};
  std::vector<unsigned char> bytes(length + 4);
  for (int k = 0; k < 2; ++k) {
    // Zero means there is no copy: a real table's data starts after a descriptor, so its offset is
    // at least kEwfDescriptorSize.
    if (table.offsets[k] == 0) continue;
    const uint64_t at = table.offsets[k] + kEwfTableHeaderSize;
    if (table.ends[k] < at || table.ends[k] - at < length) continue;
    // A section may end right after its entries. They are then used without a check, as there is
    // no checksum to compare.
    const bool has_sum = table.ends[k] - at >= length + 4;
    const size_t want = has_sum ? length + 4 : length;
    if (file->read_at(at, reinterpret_cast<char*>(bytes.data()), want) !=
        want) {
      continue;
    }
    if (has_sum && ewf_adler32(bytes.data(), length) !=
                       common::load_u32(bytes.data() + length)) {
      continue;
    }
    place_ewf_chunks(bytes.data(), table.entries, table.base,
                     table.region_begin, table.region_end, chunk_size_,
                     *result);
    break;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  places_.emplace_front(index, result);
  if (places_.size() > kMaxTables) places_.pop_back();
  return result;
}

uint64_t EwfSource::media_length(uint64_t chunk) const {
  // The last chunk may be short: 66048 bytes of media in chunks of 32768 leave 66048 - 65536 = 512
  // for chunk 2. The chunk must lie within the media, or the subtraction wraps.
  return std::min(chunk_size_, media_.size() - chunk * chunk_size_);
}

// Decodes one chunk into `out`, which must have room for a full chunk_size_ even when the chunk is
// the short last one. False means the stored data cannot be used; a file that ends too soon throws
// instead, so that it is not taken for a damaged chunk.
bool EwfSource::decode(uint64_t chunk, unsigned char* out) {
  const auto after = std::upper_bound(
      tables_.begin(), tables_.end(), chunk,
      [](uint64_t c, const Table& t) { return c < t.first_chunk; });
  // The tables cover every chunk of the media (checked when opened); a
  // chunk they do not list is not read.
  if (after == tables_.begin()) return false;
  // The table wanted is the one before the first that starts past the chunk. With tables starting
  // at 0 and 100, chunk 99 gives index 0 and chunk 100 gives index 1.
  const size_t index = static_cast<size_t>(after - tables_.begin()) - 1;
  if (chunk - tables_[index].first_chunk >= tables_[index].entries) {
    return false;
  }
  const EwfChunkPlace place =
      (*places(index))[static_cast<size_t>(chunk - tables_[index].first_chunk)];
  if (!place.sound) return false;
  const Table& table = tables_[index];
  std::shared_ptr<ByteSource> file = segment(table.segment);
  auto ends_early = [&] {
    return common::InputError(
        "cannot read EWF segment '" + segments_[table.segment].name +
        "': it ends before its chunk at offset " +
        std::to_string(place.offset) + " (was it changed while being read?)");
  };
  const uint64_t wanted = media_length(chunk);
  if (place.compressed) {
    // Each thread reuses its own buffer and zlib stream, which avoids allocating for each chunk
    // and needs no lock.
    thread_local std::vector<unsigned char> stored;
    thread_local EwfInflater inflater;
    stored.resize(place.stored);
    if (file->read_at(place.offset, reinterpret_cast<char*>(stored.data()),
                      place.stored) != place.stored) {
      throw ends_early();
    }
    const std::optional<size_t> length = inflater.run(
        stored.data(), stored.size(), out, static_cast<size_t>(chunk_size_));
    // The last chunk may inflate to more than the media has left, so extra bytes are accepted and
    // only a shortfall fails.
    return length && *length >= wanted;
  }
  // A sound place of a plain chunk includes its 4 checksum bytes, so this does not wrap.
  const size_t length = place.stored - 4;
  unsigned char sum[4];
  if (length < wanted || length > chunk_size_) return false;
  if (file->read_at(place.offset, reinterpret_cast<char*>(out), length) !=
          length ||
      file->read_at(place.offset + length, reinterpret_cast<char*>(sum), 4) !=
          4) {
    throw ends_early();
  }
  return ewf_adler32(out, length) == common::load_u32(sum);
}

void EwfSource::decode_or_fill(uint64_t chunk, unsigned char* out) {
  const auto start = std::chrono::steady_clock::now();
  const bool sound = decode(chunk, out);
  decoding_nanoseconds_ += static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::steady_clock::now() - start)
          .count());
  if (sound) return;
  // A failed decode may have written part of the chunk, so all of it is overwritten.
  fill_failed(out, static_cast<size_t>(chunk_size_));
  std::lock_guard<std::mutex> lock(mutex_);
  failed_.insert(chunk);
}

std::shared_ptr<const std::vector<unsigned char>> EwfSource::cached_chunk(
    uint64_t chunk) {
  if (auto kept = cache_->find(chunk)) return kept;
  auto bytes =
      std::make_shared<EwfChunkCache::Bytes>(static_cast<size_t>(chunk_size_));
  // Filler is kept like good data, so a damaged chunk is not decoded again while it stays in the
  // cache.
  decode_or_fill(chunk, bytes->data());
  cache_->keep(chunk, bytes);
  return bytes;
}

size_t EwfSource::read_at(uint64_t offset, char* buffer, size_t size) {
  const uint64_t media_size = media_.size();
  if (offset >= media_size) return 0;
  const size_t n =
      static_cast<size_t>(std::min<uint64_t>(size, media_size - offset));
  size_t done = 0;
  // With chunks of 32768, a read of 40000 bytes at 32000 takes 768 bytes from chunk 0, all of
  // chunk 1 and the remaining 6464 from chunk 2.
  while (done < n) {
    const uint64_t at = offset + done;
    const uint64_t chunk = at / chunk_size_;
    const size_t within = static_cast<size_t>(at % chunk_size_);
    const size_t take = static_cast<size_t>(
        std::min<uint64_t>(media_length(chunk) - within, n - done));
    auto* dest = reinterpret_cast<unsigned char*>(buffer + done);
    // A short last chunk fails this test and goes through the cache, whose buffer has the full
    // chunk size that decoding may write; the caller's might not.
    if (within == 0 && take == chunk_size_) {
      // A whole chunk goes straight to the caller, past the cache: a long
      // read is not read again soon, and would only push out what is.
      if (!cache_->copy_if_kept(chunk, dest, take)) decode_or_fill(chunk, dest);
    } else {
      std::shared_ptr<const EwfChunkCache::Bytes> bytes = cached_chunk(chunk);
      std::memcpy(dest, bytes->data() + within, take);
    }
    done += take;
  }
  return n;
}

// Lists only chunks that a read has already met and found damaged, so it can grow as more of the
// media is read.
std::vector<uint64_t> EwfSource::failed_chunks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return {failed_.begin(), failed_.end()};
}

std::vector<std::string> EwfSource::segment_names() const {
  std::vector<std::string> names;
  for (const Segment& s : segments_) names.push_back(s.name);
  return names;
}

const std::string& EwfSource::segment_of(uint64_t chunk) const {
  const auto after = std::upper_bound(
      tables_.begin(), tables_.end(), chunk,
      [](uint64_t c, const Table& t) { return c < t.first_chunk; });
  // Without a table at or before the chunk, as in an image with no chunks, the first segment is
  // named. A chunk past the end gets the segment of the last table.
  return segments_[after == tables_.begin() ? 0 : (after - 1)->segment].name;
}

}  // namespace trewint
