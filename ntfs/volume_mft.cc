#include "ntfs/volume_mft.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "common/errors.h"
#include "common/little_endian.h"
#include "ntfs/attribute_data.h"
#include "ntfs/record.h"

namespace trewint {
namespace {

// NTFS keeps an attribute list under 256 KiB; one of up to 8 MiB is read
// (some 260,000 entries), a larger one is not.
constexpr uint64_t kMaxAttributeList = 8u << 20;

// The unnamed $DATA's pieces and the $ATTRIBUTE_LIST of one record.
struct RecordParts {
  struct Piece {
    uint64_t first_vcn = 0;
    uint64_t data_size = 0;  // given only by the piece at VCN 0
    uint64_t initialized_size = 0;
    std::vector<Run> runs;
  };
  std::vector<Piece> pieces;
  bool has_list = false;
  std::string list_value;      // resident value
  std::vector<Run> list_runs;  // or non-resident runs and size
  uint64_t list_size = 0;
};

class Reader {
 public:
  Reader(ByteSource& volume, const BootSector& boot, const std::string& what)
      : volume_(volume), boot_(boot), what_(what) {}

  common::InputError fail(const std::string& why) const {
    return common::InputError("cannot read the MFT of " + what_ + ": " + why);
  }

  // Reads `size` bytes at byte `offset` of the volume, all inside it.
  std::vector<unsigned char> read(uint64_t offset, uint64_t size,
                                  const std::string& thing) const {
    if (offset > volume_.size() || size > volume_.size() - offset) {
      throw fail(thing + " lies past the end of the source");
    }
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    size_t got = volume_.read_at(offset, reinterpret_cast<char*>(bytes.data()),
                                 bytes.size());
    if (got != bytes.size()) throw fail(thing + " cannot be read whole");
    return bytes;
  }

  // Record `entry`, read at byte `offset`, fixed up and walked.
  RecordParts record(uint64_t entry, uint64_t offset) const {
    const std::string thing = "record " + std::to_string(entry);
    std::vector<unsigned char> bytes = read(offset, boot_.record_size, thing);
    Record parsed;
    if (parse_record(bytes.data(), bytes.size(), parsed) !=
        RecordState::kReadable) {
      throw fail(thing + " of the MFT is damaged");
    }
    if (!parsed.in_use() || (entry == 0) != parsed.is_base() ||
        (entry != 0 && parsed.base.entry != 0)) {
      throw fail(thing + " is not a record of the MFT's own file");
    }
    return walk(bytes, thing);
  }

  // Bytes [0, size) of data stored in `runs`; runs past the volume are
  // refused.
  std::string data(const std::vector<Run>& runs, uint64_t size,
                   const std::string& thing) const {
    std::string out;
    for (const Run& r : runs) {
      if (out.size() >= size) break;
      check_on_volume(r, thing);
      const uint64_t left = size - out.size();
      const uint64_t want = r.length > left / boot_.cluster_size
                                ? left
                                : std::min(left, r.length * boot_.cluster_size);
      if (r.sparse) {
        out.append(static_cast<size_t>(want), '\0');
        continue;
      }
      std::vector<unsigned char> bytes =
          read(r.lcn * boot_.cluster_size, want, thing);
      out.append(bytes.begin(), bytes.end());
    }
    if (out.size() < size) throw fail(thing + "'s runs fall short of its size");
    return out;
  }

  void check_on_volume(const Run& r, const std::string& thing) const {
    if (!r.sparse &&
        (r.lcn >= boot_.clusters() || r.length > boot_.clusters() - r.lcn)) {
      throw fail(thing + " has a run at cluster " + std::to_string(r.lcn) +
                 " of " + std::to_string(r.length) +
                 " clusters, past the volume's " +
                 std::to_string(boot_.clusters()) + " clusters");
    }
  }

 private:
  RecordParts walk(const std::vector<unsigned char>& bytes,
                   const std::string& thing) const {
    RecordParts parts;
    for_each_attribute(
        bytes.data(), bytes.size(), [&](const unsigned char* a, size_t length) {
          const uint32_t type = common::load_u32(a);
          const bool non_resident = a[8] != 0;
          const bool unnamed = a[9] == 0;
          if (unnamed && non_resident && length >= 64 &&
              (type == kDataType || type == kAttributeListType)) {
            const size_t pairs = common::load_u16(a + 0x20);
            if (pairs > length) throw fail(thing + " has a broken run list");
            std::vector<Run> runs;
            std::string why;
            const uint64_t first_vcn = common::load_u64(a + 0x10);
            if (!decode_run_list(a + pairs, length - pairs, first_vcn, runs,
                                 why)) {
              throw fail(thing + ": " + why);
            }
            if (type == kDataType) {
              RecordParts::Piece piece;
              piece.first_vcn = first_vcn;
              piece.data_size = common::load_u64(a + 0x30);
              piece.initialized_size = common::load_u64(a + 0x38);
              piece.runs = std::move(runs);
              parts.pieces.push_back(std::move(piece));
            } else if (!parts.has_list) {
              parts.has_list = true;
              parts.list_runs = std::move(runs);
              parts.list_size = common::load_u64(a + 0x30);
            }
          } else if (unnamed && !non_resident && type == kAttributeListType &&
                     !parts.has_list) {
            const size_t value_length = common::load_u32(a + 16);
            const size_t value_offset = common::load_u16(a + 20);
            if (value_offset + value_length <= length) {
              parts.has_list = true;
              parts.list_value.assign(
                  reinterpret_cast<const char*>(a + value_offset),
                  value_length);
            }
          }
        });
    return parts;
  }

  ByteSource& volume_;
  const BootSector& boot_;
  const std::string& what_;
};

}  // namespace

MftRuns find_mft_runs(ByteSource& volume, const BootSector& boot,
                      const std::string& what) {
  Reader reader(volume, boot, what);
  const uint64_t cluster = boot.cluster_size;
  RecordParts zero = reader.record(0, boot.mft_cluster * cluster);

  std::vector<RecordParts::Piece> pieces = std::move(zero.pieces);
  if (zero.has_list) {
    std::string list = zero.list_value;
    if (list.empty()) {
      if (zero.list_size > kMaxAttributeList) {
        throw reader.fail("record 0's attribute list is " +
                          std::to_string(zero.list_size) + " bytes");
      }
      list = reader.data(zero.list_runs, zero.list_size,
                         "record 0's attribute list");
    }
    // The extension records that hold pieces wait under the VCN of the MFT
    // they lie in, each once.
    std::multimap<uint64_t, uint64_t> waiting;  // VCN -> record
    std::set<uint64_t> listed;
    uint64_t unplaceable = ~uint64_t{0};  // the lowest past any VCN
    const bool whole = for_each_list_entry(list, [&](const ListEntry& e) {
      const uint64_t entry = e.holder.entry;
      if (e.type == kDataType && e.name_units == 0 && entry != 0 &&
          listed.insert(entry).second) {
        if (entry > ~uint64_t{0} / boot.record_size) {
          unplaceable = std::min(unplaceable, entry);
        } else {
          waiting.emplace(entry * boot.record_size / cluster, entry);
        }
      }
    });
    if (!whole) throw reader.fail("record 0's attribute list is broken");
    // Each run, as it becomes known, places the records that wait in it;
    // their pieces bring runs of their own.  Every record and every run is
    // taken once, so that a chain of N records costs N reads and N log N
    // steps, whatever their order.
    std::vector<Run> known;
    for (const RecordParts::Piece& p : pieces) {
      known.insert(known.end(), p.runs.begin(), p.runs.end());
    }
    for (size_t next = 0; next < known.size() && !waiting.empty(); ++next) {
      const Run r = known[next];
      if (r.sparse) continue;
      for (auto it = waiting.lower_bound(r.vcn);
           it != waiting.end() && it->first - r.vcn < r.length;) {
        reader.check_on_volume(r, "the MFT");
        const uint64_t entry = it->second;
        const uint64_t byte = entry * boot.record_size;
        const uint64_t where =
            (r.lcn + (it->first - r.vcn)) * cluster + byte % cluster;
        it = waiting.erase(it);
        RecordParts ext = reader.record(entry, where);
        for (RecordParts::Piece& q : ext.pieces) {
          known.insert(known.end(), q.runs.begin(), q.runs.end());
          pieces.push_back(std::move(q));
        }
      }
    }
    for (const auto& [vcn, entry] : waiting) {
      unplaceable = std::min(unplaceable, entry);
    }
    if (unplaceable != ~uint64_t{0}) {
      throw reader.fail("extension record " + std::to_string(unplaceable) +
                        " of the MFT lies outside its runs");
    }
  }

  MftRuns out;
  bool sized = false;
  for (const RecordParts::Piece& p : pieces) {
    if (p.first_vcn == 0 && !sized) {
      sized = true;
      out.data_size = p.data_size;
      out.initialized_size = std::min(p.initialized_size, p.data_size);
    }
    out.runs.insert(out.runs.end(), p.runs.begin(), p.runs.end());
  }
  if (!sized) throw reader.fail("record 0 has no unnamed $DATA at VCN 0");
  if (out.data_size < boot.record_size || out.data_size > boot.volume_size()) {
    throw reader.fail("record 0 gives the MFT a size of " +
                      std::to_string(out.data_size) + " bytes");
  }
  std::sort(out.runs.begin(), out.runs.end(),
            [](const Run& a, const Run& b) { return a.vcn < b.vcn; });
  // The runs must hold VCN 0 to the data's end in order, each once.
  const uint64_t needed = (out.data_size + cluster - 1) / cluster;
  uint64_t next_vcn = 0;
  size_t used = 0;
  for (const Run& r : out.runs) {
    if (next_vcn >= needed) break;
    if (r.vcn != next_vcn) {
      throw reader.fail(r.vcn < next_vcn
                            ? "two runs of the MFT hold cluster " +
                                  std::to_string(r.vcn) + " of its data"
                            : "no run holds cluster " +
                                  std::to_string(next_vcn) + " of its data");
    }
    if (r.sparse) throw reader.fail("the MFT has a sparse run");
    reader.check_on_volume(r, "the MFT");
    if ((r.lcn + r.length) * cluster > volume.size()) {
      throw reader.fail("a run of the MFT lies past the end of the source");
    }
    next_vcn += r.length;
    ++used;
  }
  if (next_vcn < needed) {
    throw reader.fail("record 0's runs hold " +
                      std::to_string(next_vcn * cluster) +
                      " bytes of the MFT's " + std::to_string(out.data_size));
  }
  out.runs.resize(used);
  // No two runs may share a cluster of the volume.
  std::vector<Run> by_lcn = out.runs;
  std::sort(by_lcn.begin(), by_lcn.end(),
            [](const Run& a, const Run& b) { return a.lcn < b.lcn; });
  for (size_t i = 1; i < by_lcn.size(); ++i) {
    if (by_lcn[i - 1].lcn + by_lcn[i - 1].length > by_lcn[i].lcn) {
      throw reader.fail("two runs of the MFT share cluster " +
                        std::to_string(by_lcn[i].lcn) + " of the volume");
    }
  }
  return out;
}

namespace {

class RunSource : public ByteSource {
 public:
  RunSource(std::unique_ptr<ByteSource> volume, const MftRuns& runs,
            uint32_t cluster)
      : volume_(std::move(volume)),
        size_(runs.data_size),
        initialized_(runs.initialized_size) {
    for (const Run& r : runs.runs) {
      extents_.push_back({r.vcn * cluster, r.lcn * cluster});
    }
  }
  uint64_t size() const override { return size_; }

  size_t read_at(uint64_t offset, char* buffer, size_t size) override {
    if (offset >= size_) return 0;
    size = static_cast<size_t>(std::min<uint64_t>(size, size_ - offset));
    size_t done = 0;
    // The extent that holds `offset`: the last that starts at or before it.
    size_t i = static_cast<size_t>(
        std::upper_bound(extents_.begin(), extents_.end(), offset,
                         [](uint64_t o, const Extent& e) { return o < e.at; }) -
        extents_.begin() - 1);
    while (done < size) {
      const uint64_t at = offset + done;
      const uint64_t end = i + 1 < extents_.size() ? extents_[i + 1].at : size_;
      const size_t n =
          static_cast<size_t>(std::min<uint64_t>(size - done, end - at));
      size_t got = 0;
      if (at < initialized_) {
        const size_t stored =
            static_cast<size_t>(std::min<uint64_t>(n, initialized_ - at));
        got = volume_->read_at(extents_[i].where + (at - extents_[i].at),
                               buffer + done, stored);
      }
      // Past the initialized size, or where the source has shrunk since,
      // the bytes read as zeros.
      std::memset(buffer + done + got, 0, n - got);
      done += n;
      ++i;
    }
    return done;
  }

 private:
  struct Extent {
    uint64_t at;     // byte of the MFT
    uint64_t where;  // byte of the volume
  };
  std::unique_ptr<ByteSource> volume_;
  uint64_t size_;
  uint64_t initialized_;
  std::vector<Extent> extents_;
};

}  // namespace

std::unique_ptr<ByteSource> mft_through_runs(std::unique_ptr<ByteSource> volume,
                                             const MftRuns& runs,
                                             uint32_t cluster_size) {
  return std::make_unique<RunSource>(std::move(volume), runs, cluster_size);
}

OpenedMft open_volume_mft(std::unique_ptr<ByteSource> source,
                          const std::string& name, uint64_t start,
                          uint64_t size, const BootSector& boot) {
  const std::string what =
      "the NTFS volume at byte " + std::to_string(start) + " of '" + name + "'";
  auto volume = std::make_unique<SliceSource>(std::move(source), start, size);
  const MftRuns runs = find_mft_runs(*volume, boot, what);
  OpenedMft opened;
  opened.volume = volume.get();
  opened.mft = mft_through_runs(std::move(volume), runs, boot.cluster_size);
  opened.layout = check_mft(*opened.mft, name);
  opened.from_volume = true;
  opened.volume_offset = start;
  opened.pieces = runs.runs.size();
  opened.cluster_size = boot.cluster_size;
  return opened;
}

}  // namespace trewint
