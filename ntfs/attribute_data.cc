#include "ntfs/attribute_data.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "common/errors.h"
#include "common/little_endian.h"
#include "ntfs/record.h"

namespace trewint {
namespace {

constexpr uint32_t kAttributeList = 0x20;
constexpr uint32_t kEndMarker = 0xFFFFFFFF;
// As for the MFT's own list: NTFS keeps one under 256 KiB.
constexpr uint64_t kMaxAttributeList = 8u << 20;

bool same_name(const unsigned char* p, size_t units, std::u16string_view name) {
  if (units != name.size()) return false;
  for (size_t i = 0; i < units; ++i) {
    if (common::load_u16(p + 2 * i) != name[i]) return false;
  }
  return true;
}

// A non-resident piece of the attribute sought.
struct Piece {
  uint64_t first_vcn = 0;
  uint64_t data_size = 0;
  uint64_t initialized_size = 0;
  std::vector<Run> runs;
};

// What one record holds of the attribute sought, and its attribute list.
struct Held {
  bool resident = false;
  std::string value;
  std::vector<Piece> pieces;
  bool has_list = false;
  std::string list_value;
  AttributeRuns list_runs;
};

class Finder {
 public:
  Finder(const MftAccess& access, uint32_t type, std::u16string_view name,
         const std::string& what)
      : access_(access), type_(type), name_(name), what_(what) {}

  common::InputError fail(const std::string& why) const {
    return common::InputError("cannot read " + what_ + ": " + why);
  }

  // Record `entry`, fixed up; `record` describes it.
  std::vector<unsigned char> read_record(uint64_t entry, Record& record) const {
    const uint64_t size = access_.record_size;
    const std::string thing = "record " + std::to_string(entry);
    if (size == 0 || entry >= access_.mft.size() / size) {
      throw fail(thing + " lies past the end of the MFT");
    }
    std::vector<unsigned char> bytes(size);
    if (access_.mft.read_at(entry * size, reinterpret_cast<char*>(bytes.data()),
                            size) != size) {
      throw fail(thing + " cannot be read whole");
    }
    if (parse_record(bytes.data(), size, record) != RecordState::kReadable) {
      throw fail(thing + " of the MFT is damaged");
    }
    return bytes;
  }

  // What record `bytes` (fixed up and found readable) holds.
  Held walk(const std::vector<unsigned char>& bytes,
            const std::string& thing) const {
    Held held;
    const size_t size = bytes.size();
    size_t at = common::load_u16(bytes.data() + 0x14);
    // parse_record has checked that every attribute lies inside the record.
    while (at + 8 <= size) {
      const unsigned char* a = bytes.data() + at;
      const uint32_t type = common::load_u32(a);
      if (type == kEndMarker) break;
      const size_t length = common::load_u32(a + 4);
      if (length < 24 || length > size - at) break;
      const bool non_resident = a[8] != 0;
      const size_t name_units = a[9];
      const unsigned char* name = a + common::load_u16(a + 10);
      if (type == type_ && same_name(name, name_units, name_)) {
        if (!non_resident) {
          held.resident = true;
          held.value.assign(
              reinterpret_cast<const char*>(a + common::load_u16(a + 20)),
              common::load_u32(a + 16));
        } else {
          Piece p;
          p.first_vcn = common::load_u64(a + 0x10);
          p.data_size = common::load_u64(a + 0x30);
          p.initialized_size = common::load_u64(a + 0x38);
          p.runs = runs_of(a, length, p.first_vcn, thing);
          held.pieces.push_back(std::move(p));
        }
      } else if (type == kAttributeList && name_units == 0 && !held.has_list) {
        held.has_list = true;
        if (!non_resident) {
          held.list_value.assign(
              reinterpret_cast<const char*>(a + common::load_u16(a + 20)),
              common::load_u32(a + 16));
        } else {
          held.list_runs.runs = runs_of(a, length, 0, thing);
          held.list_runs.data_size = common::load_u64(a + 0x30);
          held.list_runs.initialized_size = common::load_u64(a + 0x38);
        }
      }
      at += length;
    }
    return held;
  }

  // The whole attribute list of the base record.
  std::string list(const Held& base) const {
    if (!base.list_runs.runs.empty() || base.list_runs.data_size) {
      const uint64_t size = base.list_runs.data_size;
      if (size > kMaxAttributeList) {
        throw fail("its attribute list is " + std::to_string(size) + " bytes");
      }
      if (!access_.volume) {
        throw fail("its attribute list lies outside the MFT");
      }
      auto data = attribute_data(*access_.volume, base.list_runs,
                                 access_.cluster_size, what_);
      std::string bytes(static_cast<size_t>(size), '\0');
      bytes.resize(data->read_at(0, bytes.data(), bytes.size()));
      return bytes;
    }
    return base.list_value;
  }

  bool wanted(const unsigned char* entry) const {
    const size_t name_units = entry[6];
    const size_t name_offset = entry[7];
    return common::load_u32(entry) == type_ &&
           same_name(entry + name_offset, name_units, name_);
  }

 private:
  std::vector<Run> runs_of(const unsigned char* a, size_t length,
                           uint64_t first_vcn, const std::string& thing) const {
    const size_t pairs = common::load_u16(a + 0x20);
    if (length < 64 || pairs > length) {
      throw fail(thing + " has a broken run list");
    }
    std::vector<Run> runs;
    std::string why;
    if (!decode_run_list(a + pairs, length - pairs, first_vcn, runs, why)) {
      throw fail(thing + ": " + why);
    }
    return runs;
  }

  const MftAccess& access_;
  uint32_t type_;
  std::u16string_view name_;
  const std::string& what_;
};

}  // namespace

FoundAttribute find_attribute(const MftAccess& access, uint64_t entry,
                              uint32_t type, std::u16string_view name,
                              const std::string& what) {
  Finder finder(access, type, name, what);
  Record base;
  const std::vector<unsigned char> base_bytes = finder.read_record(entry, base);
  if (!base.is_base()) {
    throw finder.fail("record " + std::to_string(entry) +
                      " is an extension record");
  }
  Held held = finder.walk(base_bytes, "record " + std::to_string(entry));
  std::vector<Piece> pieces = std::move(held.pieces);
  bool resident = held.resident;
  std::string value = std::move(held.value);

  if (held.has_list) {
    const std::string list = finder.list(held);
    // Each entry: type, length, name length and offset, first VCN, the
    // record that holds the piece.  Each extension record is read once.
    std::set<uint64_t> read;
    size_t at = 0;
    while (at + 26 <= list.size()) {
      const auto* e = reinterpret_cast<const unsigned char*>(list.data() + at);
      const size_t length = common::load_u16(e + 4);
      if (length < 26 || length > list.size() - at ||
          e[7] + 2 * size_t{e[6]} > length) {
        throw finder.fail("record " + std::to_string(entry) +
                          "'s attribute list is broken");
      }
      const FileReference holder = split_reference(common::load_u64(e + 16));
      if (finder.wanted(e) && holder.entry != entry &&
          read.insert(holder.entry).second) {
        const std::string thing = "record " + std::to_string(holder.entry);
        Record ext;
        const std::vector<unsigned char> bytes =
            finder.read_record(holder.entry, ext);
        if (!(ext.base == FileReference{entry, base.sequence})) {
          throw finder.fail(thing + " does not belong to record " +
                            std::to_string(entry));
        }
        Held more = finder.walk(bytes, thing);
        for (Piece& p : more.pieces) pieces.push_back(std::move(p));
        if (more.resident && !resident) {
          resident = true;
          value = std::move(more.value);
        }
      }
      at += length;
    }
  }

  FoundAttribute found;
  if (resident) {
    found.found = true;
    found.resident = true;
    found.value = std::move(value);
    return found;
  }
  if (pieces.empty()) return found;
  found.found = true;
  std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
    return a.first_vcn < b.first_vcn;
  });
  const Piece& first = pieces.front();
  if (first.first_vcn == 0) {
    found.runs.data_size = first.data_size;
    found.runs.initialized_size =
        std::min(first.initialized_size, first.data_size);
  }
  for (Piece& p : pieces) {
    found.runs.runs.insert(found.runs.runs.end(), p.runs.begin(), p.runs.end());
  }
  std::vector<Run>& runs = found.runs.runs;
  std::sort(runs.begin(), runs.end(),
            [](const Run& a, const Run& b) { return a.vcn < b.vcn; });
  for (size_t i = 1; i < runs.size(); ++i) {
    if (runs[i - 1].vcn + runs[i - 1].length > runs[i].vcn) {
      throw finder.fail("two of its runs hold cluster " +
                        std::to_string(runs[i].vcn) + " of its data");
    }
  }
  return found;
}

std::vector<ByteRange> stored_ranges(const AttributeRuns& runs,
                                     uint32_t cluster_size) {
  std::vector<ByteRange> out;
  const uint64_t end = std::min(runs.initialized_size, runs.data_size);
  for (const Run& r : runs.runs) {
    if (r.sparse) continue;
    // Runs are in VCN order; the products below stay under end + a cluster.
    if (r.vcn >= (end + cluster_size - 1) / cluster_size) break;
    const uint64_t from = r.vcn * cluster_size;
    const uint64_t left = (end - from + cluster_size - 1) / cluster_size;
    const uint64_t to = r.length >= left ? end : from + r.length * cluster_size;
    if (!out.empty() && out.back().offset + out.back().size == from) {
      out.back().size = to - out.back().offset;
    } else {
      out.push_back({from, to - from});
    }
  }
  return out;
}

namespace {

class AttributeSource : public ByteSource {
 public:
  AttributeSource(ByteSource& volume, const AttributeRuns& runs,
                  uint32_t cluster, const std::string& what)
      : volume_(volume),
        size_(runs.data_size),
        initialized_(std::min(runs.initialized_size, runs.data_size)) {
    const uint64_t clusters = volume.size() / cluster;
    const uint64_t needed = (size_ + cluster - 1) / cluster;
    for (const Run& r : runs.runs) {
      if (r.vcn >= needed) break;
      if (!r.sparse && (r.lcn >= clusters || r.length > clusters - r.lcn)) {
        throw common::InputError(
            "cannot read " + what + ": its run at cluster " +
            std::to_string(r.lcn) + " lies past the end of the volume");
      }
      const uint64_t length = std::min(r.length, needed - r.vcn);
      extents_.push_back({r.vcn * cluster, (r.vcn + length) * cluster,
                          r.lcn * cluster, r.sparse});
    }
  }
  uint64_t size() const override { return size_; }

  size_t read_at(uint64_t offset, char* buffer, size_t size) override {
    if (offset >= size_) return 0;
    size = static_cast<size_t>(std::min<uint64_t>(size, size_ - offset));
    std::memset(buffer, 0, size);
    // The first extent that ends past `offset`.
    auto it =
        std::upper_bound(extents_.begin(), extents_.end(), offset,
                         [](uint64_t o, const Extent& e) { return o < e.end; });
    const uint64_t end = offset + size;
    for (; it != extents_.end() && it->at < end; ++it) {
      const uint64_t from = std::max(offset, it->at);
      const uint64_t to = std::min({end, it->end, initialized_});
      if (it->sparse || from >= to) continue;
      volume_.read_at(it->where + (from - it->at), buffer + (from - offset),
                      static_cast<size_t>(to - from));
    }
    return size;
  }

 private:
  struct Extent {
    uint64_t at;     // byte of the data
    uint64_t end;    // the byte after the extent
    uint64_t where;  // byte of the volume
    bool sparse;
  };
  ByteSource& volume_;
  uint64_t size_;
  uint64_t initialized_;
  std::vector<Extent> extents_;  // by `at`, none overlapping
};

}  // namespace

std::unique_ptr<ByteSource> attribute_data(ByteSource& volume,
                                           const AttributeRuns& runs,
                                           uint32_t cluster_size,
                                           const std::string& what) {
  return std::make_unique<AttributeSource>(volume, runs, cluster_size, what);
}

}  // namespace trewint
