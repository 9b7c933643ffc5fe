/*
 * Finds the change journal among MFT records, opens its $J stream and reads the records in it.
 * open_usn_journal yields a byte source together with the ranges stored in it, and these are what
 * read_usn_records takes; it moves a buffer over each range, has parse_usn_record judge the bytes
 * at each position, and hands named records to a callback while counting ranges and damage. The
 * flag functions at the end turn a record's bit masks into text.
 */
#include "ntfs/usn_journal.h"

#include <algorithm>
#include <cstring>

#include "common/errors.h"
#include "common/little_endian.h"

namespace trewint {
namespace {

using common::load_u16;
using common::load_u32;
using common::load_u64;

// Bytes before the name (versions 2 and 3) or the extents (version 4).
constexpr size_t kHeaderV2 = 0x3C;
constexpr size_t kHeaderV3 = 0x4C;
constexpr size_t kHeaderV4 = 0x40;

// Bytes read at a time, beside room for a record that starts near the end.
constexpr size_t kBlock = 4u << 20;

bool all_zero(const unsigned char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (p[i]) return false;
  }
  return true;
}

struct FlagName {
  uint32_t bit;
  const char* name;
};

// USN_REASON_*, in bit order.
constexpr FlagName kReasons[] = {
    {0x00000001, "DATA_OVERWRITE"},
    {0x00000002, "DATA_EXTEND"},
    {0x00000004, "DATA_TRUNCATION"},
    {0x00000010, "NAMED_DATA_OVERWRITE"},
    {0x00000020, "NAMED_DATA_EXTEND"},
    {0x00000040, "NAMED_DATA_TRUNCATION"},
    {0x00000100, "FILE_CREATE"},
    {0x00000200, "FILE_DELETE"},
    {0x00000400, "EA_CHANGE"},
    {0x00000800, "SECURITY_CHANGE"},
    {0x00001000, "RENAME_OLD_NAME"},
    {0x00002000, "RENAME_NEW_NAME"},
    {0x00004000, "INDEXABLE_CHANGE"},
    {0x00008000, "BASIC_INFO_CHANGE"},
    {0x00010000, "HARD_LINK_CHANGE"},
    {0x00020000, "COMPRESSION_CHANGE"},
    {0x00040000, "ENCRYPTION_CHANGE"},
    {0x00080000, "OBJECT_ID_CHANGE"},
    {0x00100000, "REPARSE_POINT_CHANGE"},
    {0x00200000, "STREAM_CHANGE"},
    {0x00400000, "TRANSACTED_CHANGE"},
    {0x00800000, "INTEGRITY_CHANGE"},
    {0x01000000, "DESIRED_STORAGE_CLASS_CHANGE"},
    {0x80000000, "CLOSE"},
};

// FILE_ATTRIBUTE_*, in bit order.  0x40000 has two names in the SDK
// (EA and RECALL_ON_OPEN); the one its documentation lists is used.
constexpr FlagName kAttributes[] = {
    {0x00000001, "READONLY"},
    {0x00000002, "HIDDEN"},
    {0x00000004, "SYSTEM"},
    {0x00000010, "DIRECTORY"},
    {0x00000020, "ARCHIVE"},
    {0x00000040, "DEVICE"},
    {0x00000080, "NORMAL"},
    {0x00000100, "TEMPORARY"},
    {0x00000200, "SPARSE_FILE"},
    {0x00000400, "REPARSE_POINT"},
    {0x00000800, "COMPRESSED"},
    {0x00001000, "OFFLINE"},
    {0x00002000, "NOT_CONTENT_INDEXED"},
    {0x00004000, "ENCRYPTED"},
    {0x00008000, "INTEGRITY_STREAM"},
    {0x00010000, "VIRTUAL"},
    {0x00020000, "NO_SCRUB_DATA"},
    {0x00040000, "RECALL_ON_OPEN"},
    {0x00080000, "PINNED"},
    {0x00100000, "UNPINNED"},
    {0x00400000, "RECALL_ON_DATA_ACCESS"},
    {0x20000000, "STRICTLY_SEQUENTIAL"},
};

// Each named bit is cleared once written, so what is left has no name and is added as one hex
// number: 0x80000108 as reasons gives FILE_CREATE|CLOSE|0x00000008. A value of zero adds nothing.
template <size_t N>
void append_flags(uint32_t value, const FlagName (&names)[N],
                  std::string& out) {
  bool first = true;
  for (const FlagName& f : names) {
    if (!(value & f.bit)) continue;
    if (!first) out += '|';
    out += f.name;
    first = false;
    value &= ~f.bit;
  }
  if (value) {
    if (!first) out += '|';
    static const char kHex[] = "0123456789ABCDEF";
    char text[10] = {'0', 'x'};
    for (int i = 0; i < 8; ++i)
      text[2 + i] = kHex[(value >> (28 - 4 * i)) & 0xF];
    // The array has no terminating zero, so its length of 10 has to be passed.
    out.append(text, sizeof text);
  }
}

// The low 64 bits of a file id, as a reference.
FileReference reference_at(const unsigned char* p) {
  return split_reference(load_u64(p));
}

// A source over bytes it owns: a resident $J.
class OwnedBytes : public ByteSource {
 public:
  // Takes over the string, so the stream does not depend on the attribute it was found in.
  explicit OwnedBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  uint64_t size() const override { return bytes_.size(); }
  size_t read_at(uint64_t offset, char* buffer, size_t size) override {
    return MemorySource(bytes_).read_at(offset, buffer, size);
  }

 private:
  std::string bytes_;
};

}  // namespace

// `r` is filled only for versions 2 and 3, and may be partly overwritten when the name then proves
// damaged. `length` is fit for stepping on only when the result is kNamed or kRange. The name is
// not copied: r.name points into `p` and lasts only as long as those bytes do.
UsnRecordKind parse_usn_record(const unsigned char* p, size_t available,
                               UsnRecord& r, uint32_t& length) {
  if (available < 8) return UsnRecordKind::kDamaged;
  length = load_u32(p);
  const uint16_t major = load_u16(p + 4);
  const size_t header = major == 2   ? kHeaderV2
                        : major == 3 ? kHeaderV3
                        : major == 4 ? kHeaderV4
                                     : 0;
  // Later reads rely on this check: the whole header lies within `available`, and a length of at
  // least the header means that stepping by it always moves forward.
  if (header == 0 || length < header || length % 8 != 0 ||
      length > kMaxUsnRecord || length > available) {
    return UsnRecordKind::kDamaged;
  }
  if (major == 4) {
    const size_t extents = load_u16(p + 0x3C);
    const size_t extent_size = load_u16(p + 0x3E);
    // The subtraction cannot wrap, as the length is already known to cover the header, and the
    // product of two 16-bit numbers fits even a 32-bit size_t.
    return extents * extent_size <= length - kHeaderV4
               ? UsnRecordKind::kRange
               : UsnRecordKind::kDamaged;
  }
  r.major_version = major;
  r.minor_version = load_u16(p + 6);
  // Version 3 keeps 128-bit file ids where version 2 keeps 64-bit ones;
  // the fields after them are the same.
  const size_t id = major == 2 ? 8 : 16;
  r.file = reference_at(p + 0x08);
  r.parent = reference_at(p + 0x08 + id);
  // The fields after the ids start at 0x18 in version 2 and 0x28 in version 3. The last one read
  // ends at f + 0x24, which is exactly 0x3C or 0x4C, the header size checked above.
  const unsigned char* f = p + 0x08 + 2 * id;
  r.usn = static_cast<int64_t>(load_u64(f));
  r.timestamp = load_u64(f + 0x08);
  r.reasons = load_u32(f + 0x10);
  r.source_info = load_u32(f + 0x14);
  r.security_id = load_u32(f + 0x18);
  r.attributes = load_u32(f + 0x1C);
  const size_t name_length = load_u16(f + 0x20);
  const size_t name_offset = load_u16(f + 0x22);
  // The name may start later than the header's end but not inside it, and must end within the
  // record.
  if (name_length % 2 != 0 || name_offset < header ||
      name_offset + name_length > length) {
    return UsnRecordKind::kDamaged;
  }
  r.name = p + name_offset;
  r.name_units = name_length / 2;
  return UsnRecordKind::kNamed;
}

// The buffer holds the stream's bytes from `base` to `base + filled`, and `at` is the offset of
// the next record to try. One UsnRecord is reused for every call of `on_record` and its name
// points into the buffer, so the callback must copy what it wants to keep.
UsnCounts read_usn_records(
    ByteSource& journal, const std::vector<ByteRange>& stored,
    const std::function<void(const UsnRecord&)>& on_record) {
  UsnCounts counts;
  uint64_t largest = 0;
  for (const ByteRange& range : stored) largest = std::max(largest, range.size);
  // The extra kMaxUsnRecord bytes leave room for the unread tail that a refill carries over, which
  // is always shorter than that.
  std::vector<unsigned char> buffer(
      static_cast<size_t>(std::min<uint64_t>(largest, kBlock)) + kMaxUsnRecord);
  UsnRecord record;
  for (const ByteRange& range : stored) {
    // Skipping these ranges first also keeps the subtraction below from wrapping.
    if (range.offset >= journal.size()) continue;
    const uint64_t end =
        range.offset + std::min(range.size, journal.size() - range.offset);
    uint64_t base = range.offset;  // the byte of the stream at buffer[0]
    size_t filled = 0;
    uint64_t at = range.offset;
    // Starts afresh for each range, so damage at the end of one range and at the start of the next
    // counts twice.
    bool resyncing = false;
    while (at < end) {
      // Keep a whole record's worth ahead of `at` in the buffer.
      const uint64_t want = std::min<uint64_t>(end - at, kMaxUsnRecord);
      // Refills so that `at` becomes buffer[0]. With base 0, 1000 bytes filled and `at` 900, the
      // last 100 bytes move to the front and reading goes on at 1000. After a page skip `at` may
      // lie beyond what is held; then nothing is kept.
      if (at + want > base + filled) {
        const uint64_t held_end = base + filled;
        const size_t keep =
            at < held_end ? static_cast<size_t>(held_end - at) : 0;
        std::memmove(buffer.data(), buffer.data() + (filled - keep), keep);
        base = at;
        filled = keep;
        const size_t n = static_cast<size_t>(
            std::min<uint64_t>(buffer.size() - filled, end - (base + filled)));
        const size_t got = journal.read_at(
            base + filled, reinterpret_cast<char*>(buffer.data() + filled), n);
        // A file that shrank since it was measured reads as zeros.
        std::memset(buffer.data() + filled + got, 0, n - got);
        filled += n;
      }
      const unsigned char* p = buffer.data() + (at - base);
      const size_t available = static_cast<size_t>(base + filled - at);
      // A zero length is the padding after a page's last record, so reading goes on at the next
      // page. While resyncing it may just as well be a zero field inside a broken record, so the
      // search keeps to its 8-byte steps instead.
      if (!resyncing && available >= 4 && load_u32(p) == 0) {
        at = std::min(end, (at / kJournalPage + 1) * kJournalPage);
        continue;
      }
      uint32_t length = 0;
      switch (parse_usn_record(p, available, record, length)) {
        case UsnRecordKind::kNamed:
          record.offset = at;
          ++counts.named;
          on_record(record);
          at += length;
          resyncing = false;
          break;
        case UsnRecordKind::kRange:
          ++counts.ranges;
          at += length;
          resyncing = false;
          break;
        case UsnRecordKind::kDamaged:
          // So few bytes are left only at the end of a range, and zeros there are not counted as
          // damage.
          if (available < 8 && all_zero(p, available)) {
            at = end;
            break;
          }
          // A damaged stretch counts once however long it is: 24 bad bytes before the next
          // readable record take three steps and add one. Steps of 8 suffice to meet that record
          // because record lengths are multiples of 8.
          if (!resyncing) ++counts.damaged;
          resyncing = true;
          at += 8;
          break;
      }
    }
  }
  return counts;
}

bool is_usn_journal(const Record& record, const FileView& view) {
  if (!record.in_use() || !record.is_base()) return false;
  // The name in UTF-16LE, 8 units in 16 bytes. The length is compared first, so memcmp does not
  // read past a shorter name, and the parent must match too, so a file of this name in another
  // folder is not taken for the journal.
  static const unsigned char kName[] = {'$', 0, 'U', 0, 's', 0, 'n', 0,
                                        'J', 0, 'r', 0, 'n', 0, 'l', 0};
  for (const NameAttribute* n : view.names) {
    if (n->parent.entry == kExtendEntry && n->length == 8 &&
        std::memcmp(n->name, kName, sizeof kName) == 0) {
      return true;
    }
  }
  return false;
}

JournalStream open_usn_journal(const MftAccess& access, uint64_t entry) {
  const std::string what =
      "the change journal ($UsnJrnl, record " + std::to_string(entry) + ")";
  FoundAttribute j = find_attribute(access, entry, kDataType, u"$J", what);
  if (!j.found) {
    throw common::InputError("cannot read " + what + ": it has no $J stream");
  }
  JournalStream stream;
  if (j.resident) {
    // Both uses of the size must come before the value is moved away. A resident $J needs no
    // volume, so this case is settled before the check for one.
    stream.data_size = j.value.size();
    stream.stored.push_back({0, j.value.size()});
    stream.bytes = std::make_unique<OwnedBytes>(std::move(j.value));
    return stream;
  }
  if (!access.volume) {
    throw common::InputError("cannot read " + what +
                             ": its $J lies on the volume, which is not read");
  }
  stream.bytes =
      attribute_data(*access.volume, j.runs, access.cluster_size, what);
  stream.stored = stored_ranges(j.runs, access.cluster_size);
  stream.data_size = j.runs.data_size;
  return stream;
}

namespace {

// Records of a journal repeat a few values: the text of the last few of
// each kind is kept, in a cache of the caller's.
struct FlagCache {
  struct Kept {
    bool set = false;
    uint32_t value = 0;
    std::string text;
  };
  Kept kept[8];
};

template <size_t N>
void append_flags_kept(uint32_t value, const FlagName (&names)[N],
                       FlagCache& cache, std::string& out) {
  // The product wraps at 32 bits and its top 3 bits pick one of the 8 slots: value 1 goes to slot
  // 4, value 2 to slot 1. Values that share a slot replace each other, which costs only a new
  // formatting.
  FlagCache::Kept& k = cache.kept[(value * 0x9E3779B9u) >> 29];
  if (!k.set || k.value != value) {
    k.text.clear();
    append_flags(value, names, k.text);
    k.value = value;
    k.set = true;
  }
  out += k.text;
}

}  // namespace

void append_reason_names(uint32_t reasons, std::string& out) {
  // Reasons and attributes each need a cache of their own, since the same bit has another name in
  // each: 1 is DATA_OVERWRITE here and READONLY there. Being per thread, the caches need no lock.
  thread_local FlagCache cache;
  append_flags_kept(reasons, kReasons, cache, out);
}

void append_attribute_names(uint32_t attributes, std::string& out) {
  thread_local FlagCache cache;
  append_flags_kept(attributes, kAttributes, cache, out);
}

}  // namespace trewint
