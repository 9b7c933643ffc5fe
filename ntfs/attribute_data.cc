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

// As for the MFT's own list: NTFS keeps one under 256 KiB.
constexpr uint64_t kMaxAttributeList = 8u << 20;
constexpr size_t kNonResidentHeader = 64;
constexpr size_t kListEntryHeader = 26;

bool by_vcn(const Run& a, const Run& b) { return a.vcn < b.vcn; }

bool same_name(const unsigned char* p, size_t units, std::u16string_view name) {
  if (units != name.size()) return false;
  for (size_t i = 0; i < units; ++i) {
    if (common::load_u16(p + 2 * i) != name[i]) return false;
  }
  return true;
}

// What one record holds of the attribute sought (its non-resident pieces
// go to the runs being gathered), and its attribute list.
struct Held {
  bool resident = false;
  std::string value;
  size_t pieces = 0;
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

  // What record `bytes` (fixed up and found readable) holds; the pieces of
  // the attribute sought are added to `pieces`.
  Held walk(const std::vector<unsigned char>& bytes, const std::string& thing,
            AttributeRuns& pieces) const {
    Held held;
    // parse_record has checked that names and values lie inside their
    // attributes.
    for_each_attribute(
        bytes.data(), bytes.size(), [&](const unsigned char* a, size_t length) {
          const uint32_t type = common::load_u32(a);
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
              add(a, length, pieces, thing);
              ++held.pieces;
            }
          } else if (type == kAttributeListType && name_units == 0 &&
                     !held.has_list) {
            held.has_list = true;
            if (!non_resident) {
              held.list_value.assign(
                  reinterpret_cast<const char*>(a + common::load_u16(a + 20)),
                  common::load_u32(a + 16));
            } else {
              add(a, length, held.list_runs, thing);
            }
          }
        });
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

  bool wanted(const ListEntry& e) const {
    return e.type == type_ && same_name(e.name, e.name_units, name_);
  }

 private:
  void add(const unsigned char* a, size_t length, AttributeRuns& runs,
           const std::string& thing) const {
    std::string why;
    if (!add_piece(a, length, runs, why)) throw fail(thing + ": " + why);
  }

  const MftAccess& access_;
  uint32_t type_;
  std::u16string_view name_;
  const std::string& what_;
};

}  // namespace

bool add_piece(const unsigned char* a, size_t length, AttributeRuns& runs,
               std::string& why) {
  if (length < kNonResidentHeader) {
    why = "a non-resident attribute of " + std::to_string(length) + " bytes";
    return false;
  }
  const size_t pairs = common::load_u16(a + 0x20);
  if (pairs >= length) {
    why = "its mapping pairs lie outside it";
    return false;
  }
  const uint64_t first_vcn = common::load_u64(a + 0x10);
  const size_t before = runs.runs.size();
  if (!decode_run_list(a + pairs, length - pairs, first_vcn, runs.runs, why)) {
    runs.runs.resize(before);
    return false;
  }
  if (before > 0 && before < runs.runs.size() &&
      by_vcn(runs.runs[before], runs.runs[before - 1])) {
    runs.sorted = false;
  }
  if (first_vcn == 0 && !runs.sized) {
    runs.sized = true;
    runs.data_size = common::load_u64(a + 0x30);
    runs.initialized_size =
        std::min(common::load_u64(a + 0x38), runs.data_size);
  }
  return true;
}

void sort_runs(AttributeRuns& runs) {
  if (!runs.sorted)
    std::stable_sort(runs.runs.begin(), runs.runs.end(), by_vcn);
  runs.sorted = true;
}

bool for_each_list_entry(std::string_view list,
                         const std::function<void(const ListEntry&)>& each) {
  // Each entry: type, length, name length and offset, first VCN, the
  // record that holds the attribute, then the name.
  size_t at = 0;
  while (at + kListEntryHeader <= list.size()) {
    const auto* e = reinterpret_cast<const unsigned char*>(list.data() + at);
    const size_t length = common::load_u16(e + 4);
    if (length < kListEntryHeader || length > list.size() - at) return false;
    ListEntry entry;
    entry.type = common::load_u32(e);
    entry.name_units = e[6];
    entry.name = e + e[7];
    entry.name_inside = e[7] + 2 * size_t{e[6]} <= length;
    entry.first_vcn = common::load_u64(e + 8);
    entry.holder = split_reference(common::load_u64(e + 16));
    each(entry);
    at += length;
  }
  return true;
}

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
  FoundAttribute found;
  AttributeRuns& pieces = found.runs;
  Held held =
      finder.walk(base_bytes, "record " + std::to_string(entry), pieces);
  bool resident = held.resident;
  std::string value = std::move(held.value);
  size_t piece_count = held.pieces;

  if (held.has_list) {
    const std::string list = finder.list(held);
    const auto broken = [&] {
      return finder.fail("record " + std::to_string(entry) +
                         "'s attribute list is broken");
    };
    // Each extension record is read once.
    std::set<uint64_t> read;
    const bool whole = for_each_list_entry(list, [&](const ListEntry& e) {
      if (!e.name_inside) throw broken();
      if (!finder.wanted(e) || e.holder.entry == entry ||
          !read.insert(e.holder.entry).second) {
        return;
      }
      const std::string thing = "record " + std::to_string(e.holder.entry);
      Record ext;
      const std::vector<unsigned char> bytes =
          finder.read_record(e.holder.entry, ext);
      if (!(ext.base == FileReference{entry, base.sequence})) {
        throw finder.fail(thing + " does not belong to record " +
                          std::to_string(entry));
      }
      Held more = finder.walk(bytes, thing, pieces);
      piece_count += more.pieces;
      if (more.resident && !resident) {
        resident = true;
        value = std::move(more.value);
      }
    });
    if (!whole) throw broken();
  }

  if (resident) {
    found = FoundAttribute();
    found.found = true;
    found.resident = true;
    found.value = std::move(value);
    return found;
  }
  if (piece_count == 0) return found;
  found.found = true;
  sort_runs(pieces);
  const std::vector<Run>& runs = pieces.runs;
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

// Reads bytes [offset, offset + size) of the data that sorted `runs` hold,
// all before the data size, into `out`.  When `strict`, returns false at a
// byte that no run holds, a run that lies past the volume or a short read
// of it; otherwise those bytes read as zeros.
bool read_through(ByteSource& volume, uint32_t cluster_size,
                  const AttributeRuns& runs, uint64_t offset,
                  unsigned char* out, size_t size, bool strict) {
  const uint64_t volume_clusters = volume.size() / cluster_size;
  size_t done = 0;
  while (done < size) {
    const uint64_t at = offset + done;
    const uint64_t vcn = at / cluster_size;
    const uint64_t left = size - done;
    // Bytes from `at` to the end of `clusters` clusters from `vcn`, or to
    // the end of the read, without multiplying past 2^64.
    const auto span = [&](uint64_t clusters) {
      return static_cast<size_t>(
          clusters > left / cluster_size + 1
              ? left
              : std::min(left, clusters * cluster_size - at % cluster_size));
    };
    // The run that holds `vcn`: the last that starts at or before it.
    auto it =
        std::upper_bound(runs.runs.begin(), runs.runs.end(), vcn,
                         [](uint64_t v, const Run& r) { return v < r.vcn; });
    if (it == runs.runs.begin() || vcn - (it - 1)->vcn >= (it - 1)->length) {
      if (strict) return false;
      const size_t n = it == runs.runs.end() ? left : span(it->vcn - vcn);
      std::memset(out + done, 0, n);
      done += n;
      continue;
    }
    const Run& r = *(it - 1);
    const size_t n = span(r.length - (vcn - r.vcn));
    size_t stored = 0;
    if (!r.sparse && at < runs.initialized_size && r.lcn < volume_clusters &&
        r.length <= volume_clusters - r.lcn) {
      const size_t want = static_cast<size_t>(
          std::min<uint64_t>(n, runs.initialized_size - at));
      const uint64_t where = r.lcn * cluster_size + (at - r.vcn * cluster_size);
      stored = volume.read_at(where, reinterpret_cast<char*>(out + done), want);
      if (strict && stored != want) return false;
    } else if (strict && !r.sparse && at < runs.initialized_size) {
      return false;
    }
    std::memset(out + done + stored, 0, n - stored);
    done += n;
  }
  return true;
}

class AttributeSource : public ByteSource {
 public:
  AttributeSource(ByteSource& volume, const AttributeRuns& runs,
                  uint32_t cluster, const std::string& what)
      : volume_(volume), runs_(runs), cluster_(cluster) {
    runs_.initialized_size = std::min(runs.initialized_size, runs.data_size);
    const uint64_t clusters = volume.size() / cluster;
    const uint64_t needed = (runs.data_size + cluster - 1) / cluster;
    for (const Run& r : runs.runs) {
      if (r.vcn >= needed) break;
      if (!r.sparse && (r.lcn >= clusters || r.length > clusters - r.lcn)) {
        throw common::InputError(
            "cannot read " + what + ": its run at cluster " +
            std::to_string(r.lcn) + " lies past the end of the volume");
      }
    }
  }
  uint64_t size() const override { return runs_.data_size; }

  size_t read_at(uint64_t offset, char* buffer, size_t size) override {
    if (offset >= runs_.data_size) return 0;
    size =
        static_cast<size_t>(std::min<uint64_t>(size, runs_.data_size - offset));
    read_through(volume_, cluster_, runs_, offset,
                 reinterpret_cast<unsigned char*>(buffer), size, false);
    return size;
  }

 private:
  ByteSource& volume_;
  AttributeRuns runs_;
  uint32_t cluster_;
};

}  // namespace

bool read_runs(ByteSource& volume, uint32_t cluster_size,
               const AttributeRuns& runs, uint64_t offset, unsigned char* out,
               size_t size) {
  if (!runs.sorted) return false;
  if (offset > runs.data_size || size > runs.data_size - offset) return false;
  return read_through(volume, cluster_size, runs, offset, out, size, true);
}

std::unique_ptr<ByteSource> attribute_data(ByteSource& volume,
                                           const AttributeRuns& runs,
                                           uint32_t cluster_size,
                                           const std::string& what) {
  return std::make_unique<AttributeSource>(volume, runs, cluster_size, what);
}

}  // namespace trewint
