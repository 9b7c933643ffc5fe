#include "ntfs/usn_journal.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/little_endian.h"
#include "common/testing/little_endian.h"
#include "evidence/testing/disk_builder.h"
#include "ntfs/boot_sector.h"
#include "ntfs/testing/record_builder.h"
#include "ntfs/testing/usn_builder.h"
#include "ntfs/testing/volume_builder.h"
#include "ntfs/utf16.h"
#include "ntfs/volume_mft.h"

namespace trewint {
namespace {

using common::testing::put_u16;
using common::testing::put_u32;
using testing::encode_runs;
using testing::JournalBuilder;
using testing::MftBuilder;
using testing::non_resident_attribute;
using testing::RecordBuilder;
using testing::usn_range_record;
using testing::usn_record;
using testing::UsnFields;

const unsigned char* bytes_of(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

std::string name_of(const UsnRecord& r) {
  std::string out;
  append_utf16le_as_utf8(r.name, r.name_units, out);
  return out;
}

UsnFields fields(uint16_t major, const std::u16string& name) {
  UsnFields f;
  f.major = major;
  f.file = {0x123456789ABCull, 0x4321};
  f.parent = {0xF00Dull, 7};
  f.usn = 0x1122334455;
  f.timestamp = 0x01D9000000000000ull;
  f.reasons = 0x80000102;
  f.source_info = 4;
  f.security_id = 0x105;
  f.attributes = 0x2020;
  f.name = name;
  return f;
}

TEST(UsnRecordTest, ReadsVersionsTwoAndThreeAndRefusesWhatCannotBe) {
  const std::string v2 = usn_record(fields(2, u"Report.docx"));
  UsnFields f3 = fields(3, u"b");
  f3.high_id_bits = 0xFFFFFFFFFFFFFFFFull;  // not NTFS's: left aside
  const std::string v3 = usn_record(f3);
  auto with = [](std::string r, size_t at, uint32_t value, int width) {
    if (width == 2) put_u16(r, at, static_cast<uint16_t>(value));
    if (width == 4) put_u32(r, at, value);
    return r;
  };
  const struct {
    const char* what;
    std::string bytes;
    size_t available;  // 0: the record's size
    UsnRecordKind kind;
    std::string name;
  } cases[] = {
      {"version 2", v2, 0, UsnRecordKind::kNamed, "Report.docx"},
      {"version 3", v3, 0, UsnRecordKind::kNamed, "b"},
      {"version 4", usn_range_record({9, 1}, 5, 3), 0, UsnRecordKind::kRange,
       ""},
      {"more bytes after it", v2, 4096, UsnRecordKind::kNamed, "Report.docx"},
      {"version 1", with(v2, 4, 1, 2), 0, UsnRecordKind::kDamaged, ""},
      {"version 5", with(v2, 4, 5, 2), 0, UsnRecordKind::kDamaged, ""},
      {"shorter than its header", with(v2, 0, 0x38, 4), 0,
       UsnRecordKind::kDamaged, ""},
      {"version 3 with a version 2 length", with(v3, 0, 0x48, 4), 0,
       UsnRecordKind::kDamaged, ""},
      {"length not a multiple of 8", with(v2, 0, 0x54, 4), 0,
       UsnRecordKind::kDamaged, ""},
      {"longer than the stream", v2, v2.size() - 8, UsnRecordKind::kDamaged,
       ""},
      {"longer than any record", with(v2, 0, kMaxUsnRecord + 8, 4), 1 << 20,
       UsnRecordKind::kDamaged, ""},
      {"a name past its end", with(v2, 0x38, 0x20, 2), 0,
       UsnRecordKind::kDamaged, ""},
      {"a name over its header", with(v2, 0x3A, 0x38, 2), 0,
       UsnRecordKind::kDamaged, ""},
      {"a name of an odd number of bytes", with(v2, 0x38, 5, 2), 0,
       UsnRecordKind::kDamaged, ""},
      {"extents past its end", with(usn_range_record({9, 1}, 5, 3), 0x3C, 4, 2),
       0, UsnRecordKind::kDamaged, ""},
      {"an empty name", with(with(v2, 0x38, 0, 2), 0, 0x40, 4), 0,
       UsnRecordKind::kNamed, ""},
  };
  for (const auto& c : cases) {
    std::string bytes = c.bytes;
    const size_t available = c.available ? c.available : bytes.size();
    bytes.resize(std::max(bytes.size(), available), '\0');
    UsnRecord r;
    uint32_t length = 0;
    EXPECT_EQ(parse_usn_record(bytes_of(bytes), available, r, length), c.kind)
        << c.what;
    if (c.kind == UsnRecordKind::kNamed) {
      EXPECT_EQ(name_of(r), c.name) << c.what;
      EXPECT_EQ(r.file, (FileReference{0x123456789ABCull, 0x4321})) << c.what;
      EXPECT_EQ(r.parent, (FileReference{0xF00Dull, 7})) << c.what;
      EXPECT_EQ(r.usn, 0x1122334455) << c.what;
      EXPECT_EQ(r.timestamp, 0x01D9000000000000ull) << c.what;
      EXPECT_EQ(r.reasons, 0x80000102u) << c.what;
      EXPECT_EQ(r.source_info, 4u) << c.what;
      EXPECT_EQ(r.security_id, 0x105u) << c.what;
      EXPECT_EQ(r.attributes, 0x2020u) << c.what;
    }
    if (c.kind != UsnRecordKind::kDamaged) {
      EXPECT_EQ(length, common::load_u32(bytes_of(bytes))) << c.what;
      EXPECT_LE(length, c.bytes.size()) << c.what;
    }
  }
}

TEST(UsnRecordTest, NamesReasonsAndAttributesInBitOrder) {
  const struct {
    uint32_t reasons;
    const char* reason_names;
    uint32_t attributes;
    const char* attribute_names;
  } cases[] = {
      {0, "", 0, ""},
      {0x80000100, "FILE_CREATE|CLOSE", 0x30, "DIRECTORY|ARCHIVE"},
      {0x00000001, "DATA_OVERWRITE", 0x00000080, "NORMAL"},
      {0x80003000, "RENAME_OLD_NAME|RENAME_NEW_NAME|CLOSE", 0x20002026,
       "HIDDEN|SYSTEM|ARCHIVE|NOT_CONTENT_INDEXED|STRICTLY_SEQUENTIAL"},
      {0x01E00000,
       "STREAM_CHANGE|TRANSACTED_CHANGE|INTEGRITY_CHANGE|"
       "DESIRED_STORAGE_CLASS_CHANGE",
       0x005F0000,
       "VIRTUAL|NO_SCRUB_DATA|RECALL_ON_OPEN|PINNED|UNPINNED|"
       "RECALL_ON_DATA_ACCESS"},
      // Bits without a name: one hex word at the end.
      {0x00000208, "FILE_DELETE|0x00000008", 0x00000008, "0x00000008"},
      {0x7E000080, "0x7E000080", 0xC0200021, "READONLY|ARCHIVE|0xC0200000"},
  };
  for (const auto& c : cases) {
    std::string reasons, attributes;
    append_reason_names(c.reasons, reasons);
    append_attribute_names(c.attributes, attributes);
    EXPECT_EQ(reasons, c.reason_names) << std::hex << c.reasons;
    EXPECT_EQ(attributes, c.attribute_names) << std::hex << c.attributes;
  }
}

// A source that remembers which bytes were read.
class WatchedSource : public ByteSource {
 public:
  explicit WatchedSource(std::string bytes) : bytes_(std::move(bytes)) {}
  uint64_t size() const override { return bytes_.size(); }
  size_t read_at(uint64_t offset, char* buffer, size_t size) override {
    reads.push_back({offset, size});
    read_bytes += size;
    return MemorySource(bytes_).read_at(offset, buffer, size);
  }
  std::vector<ByteRange> reads;
  uint64_t read_bytes = 0;

 private:
  std::string bytes_;
};

struct Seen {
  uint64_t offset;
  uint16_t major;
  std::string name;
  bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& s, std::ostream* os) {
  *os << "{" << s.offset << ", v" << s.major << ", " << s.name << "}";
}

std::vector<Seen> read_all(ByteSource& journal,
                           const std::vector<ByteRange>& stored,
                           UsnCounts& counts) {
  std::vector<Seen> seen;
  counts = read_usn_records(journal, stored, [&](const UsnRecord& r) {
    seen.push_back({r.offset, r.major_version, name_of(r)});
  });
  return seen;
}

TEST(UsnReaderTest, SkipsGapsAndDamageAndReadsOnlyTheStoredStretches) {
  JournalBuilder j;
  // Page 0 is left out of the stored stretches; were it read, its record
  // would show.
  j.add(usn_record(fields(2, u"never read")));
  j.end_page();
  const uint64_t a = j.add(usn_record(fields(2, u"a.txt")));
  const uint64_t b = j.add(usn_record(fields(3, u"b")));
  j.add(usn_range_record({9, 1}, 5, 2));
  // A zero length: the rest of the page is not looked at, even though
  // bytes that read as a record stand there.
  j.raw(std::string(8, '\0'));
  j.raw(usn_record(fields(2, u"hidden by the gap")));
  j.end_page();
  // Damage in the middle of a page: one place, and the next record found
  // 8 bytes at a time, over zeros too.
  const uint64_t c = j.add(usn_record(fields(2, u"c")));
  j.raw(std::string(40, '\x7F') + std::string(16, '\0'));
  const uint64_t d = j.add(usn_record(fields(2, u"d")));
  j.end_page();
  // Damage up to the end of a page, then a record at the next.
  j.raw(std::string(24, '\x01'));
  j.end_page();
  const uint64_t e = j.add(usn_record(fields(3, u"e")));
  j.end_page();
  // A stretch that the sparse part cuts off; then a stretch whose last
  // record runs past its end.
  const uint64_t f = j.add(usn_record(fields(2, u"f")));
  j.end_page();
  j.end_page();
  const uint64_t g = j.add(usn_record(fields(2, u"g")));
  const uint64_t cut = j.add(usn_record(fields(2, u"cut short")));
  WatchedSource source(j.bytes());
  const std::vector<ByteRange> stored = {{4096, 4 * 4096 + 100},
                                         {6 * 4096, cut + 20 - 6 * 4096}};
  UsnCounts counts;
  const std::vector<Seen> seen = read_all(source, stored, counts);
  const std::vector<Seen> expected = {{a, 2, "a.txt"}, {b, 3, "b"}, {c, 2, "c"},
                                      {d, 2, "d"},     {e, 3, "e"}, {f, 2, "f"},
                                      {g, 2, "g"}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(counts.named, 7u);
  EXPECT_EQ(counts.ranges, 1u);
  EXPECT_EQ(counts.damaged, 3u);
  EXPECT_EQ(counts.records(), 11u);
  for (const ByteRange& r : source.reads) {
    const bool inside =
        std::any_of(stored.begin(), stored.end(), [&](const ByteRange& s) {
          return r.offset >= s.offset && r.offset + r.size <= s.offset + s.size;
        });
    EXPECT_TRUE(inside) << r.offset << "+" << r.size;
  }
}

TEST(UsnReaderTest, ReadsRecordsAcrossTheEdgesOfItsBuffer) {
  // Some 6 MB of records of every length from 64 to 584 bytes, so that
  // records fall across the edges of the reader's 4 MiB blocks.
  JournalBuilder j;
  std::vector<Seen> expected;
  for (uint32_t i = 0; expected.size() < 25000; ++i) {
    UsnFields f = fields(i % 3 ? 2 : 3, std::u16string(i % 255, u'x'));
    f.name += static_cast<char16_t>(u'A' + i % 26);
    const std::string r = usn_record(f);
    std::string name(i % 255, 'x');
    name += static_cast<char>('A' + i % 26);
    expected.push_back({j.add(r), f.major, name});
  }
  WatchedSource source(j.bytes());
  UsnCounts counts;
  EXPECT_EQ(read_all(source, {{0, j.bytes().size()}}, counts), expected);
  EXPECT_EQ(counts.damaged, 0u);
  EXPECT_GT(j.bytes().size(), 6u << 20);
}

// A volume whose MFT holds $Extend (11) and a journal in record 40 or, with
// its $J in two extension records (42 and 43), in record 41; its $J is
// sparse for 1 GiB, then stored in clusters 100-101, sparse for 10
// clusters, and stored in cluster 200.
struct JournalVolume {
  std::string image;
  std::string j;  // the stored bytes: clusters 100-101 then 200
  uint64_t head = (1ull << 30);
  uint64_t data_size = 0;
};

std::string attribute_list_entry(uint32_t type, const std::u16string& name,
                                 uint64_t first_vcn, FileReference holder) {
  std::string e((0x1A + 2 * name.size() + 7) & ~size_t{7}, '\0');
  put_u32(e, 0, type);
  put_u16(e, 4, static_cast<uint16_t>(e.size()));
  e[6] = static_cast<char>(name.size());
  e[7] = 0x1A;
  common::testing::put_u64(e, 8, first_vcn);
  common::testing::put_u64(
      e, 16, holder.entry | static_cast<uint64_t>(holder.sequence) << 48);
  for (size_t i = 0; i < name.size(); ++i) put_u16(e, 0x1A + 2 * i, name[i]);
  return e;
}

JournalVolume journal_volume(const std::string& extra_j_attribute = {}) {
  JournalVolume v;
  const uint64_t head_clusters = v.head / 4096;
  const std::vector<Run> runs = {{0, 0, head_clusters, true},
                                 {head_clusters, 100, 2, false},
                                 {head_clusters + 2, 0, 10, true},
                                 {head_clusters + 12, 200, 1, false}};
  v.data_size = (head_clusters + 13) * 4096 - 1000;
  JournalBuilder j;
  j.add(usn_record(fields(2, u"first")));
  j.end_page();
  j.add(usn_record(fields(3, u"second")));
  j.end_page();
  j.add(usn_record(fields(2, u"third")));
  v.j = j.bytes();

  MftBuilder mft(1024);
  mft.set(11, RecordBuilder().sequence(11).directory(true).file_name(
                  {5, 5}, u"$Extend"));
  mft.set(40, RecordBuilder()
                  .sequence(2)
                  .file_name({11, 11}, u"$UsnJrnl")
                  .attribute(extra_j_attribute.empty()
                                 ? non_resident_attribute(
                                       0x80, 0, head_clusters + 12, v.data_size,
                                       encode_runs(runs), u"$J")
                                 : extra_j_attribute));
  // Record 41: the same $J in two pieces, each in an extension record.
  const std::vector<Run> first(runs.begin(), runs.begin() + 2);
  const std::vector<Run> second(runs.begin() + 2, runs.end());
  std::string list =
      attribute_list_entry(0x30, u"", 0, {41, 3}) +
      attribute_list_entry(0x80, u"$J", 0, {42, 1}) +
      attribute_list_entry(0x80, u"$J", head_clusters + 2, {43, 1});
  mft.set(41, RecordBuilder()
                  .sequence(3)
                  .file_name({11, 11}, u"$UsnJrnl")
                  .attribute(testing::resident_attribute(0x20, u"", list)));
  mft.set(42, RecordBuilder().base(41, 3).attribute(non_resident_attribute(
                  0x80, 0, head_clusters + 1, v.data_size, encode_runs(first),
                  u"$J")));
  std::string second_piece =
      non_resident_attribute(0x80, head_clusters + 2, head_clusters + 12, 0,
                             encode_runs(second), u"$J");
  mft.set(43, RecordBuilder().base(41, 3).attribute(second_piece));

  testing::TestVolume tv;
  tv.clusters = 256;
  tv.runs = {{0, 4, 16, false}};
  tv.records = mft.bytes(64).substr(1024);
  v.image = testing::build_volume(tv);
  testing::place(v.image, 100 * 4096, v.j.substr(0, 8192));
  testing::place(v.image, 200 * 4096, v.j.substr(8192));
  return v;
}

OpenedMft open(const JournalVolume& v, WatchedSource*& watched) {
  auto source = std::make_unique<WatchedSource>(v.image);
  watched = source.get();
  BootSector boot;
  std::string why;
  EXPECT_TRUE(parse_boot_sector(bytes_of(v.image), v.image.size(), boot, why))
      << why;
  return open_volume_mft(std::move(source), "journal.img", 0, v.image.size(),
                         boot);
}

TEST(UsnJournalTest, FindsJThroughItsRunsAndReadsNoSparseByte) {
  const JournalVolume v = journal_volume();
  for (uint64_t entry : {40, 41}) {
    WatchedSource* watched = nullptr;
    OpenedMft opened = open(v, watched);
    const MftAccess access{*opened.mft, opened.layout.record_size,
                           opened.volume, opened.cluster_size};
    const JournalStream stream = open_usn_journal(access, entry);
    EXPECT_EQ(stream.data_size, v.data_size) << entry;
    const std::vector<ByteRange> stored = {{v.head, 8192},
                                           {v.head + 12 * 4096, 4096 - 1000}};
    EXPECT_EQ(stream.stored, stored) << entry;
    watched->read_bytes = 0;
    UsnCounts counts;
    const std::vector<Seen> seen =
        read_all(*stream.bytes, stream.stored, counts);
    const std::vector<Seen> expected = {{v.head, 2, "first"},
                                        {v.head + 4096, 3, "second"},
                                        {v.head + 12 * 4096, 2, "third"}};
    EXPECT_EQ(seen, expected) << entry;
    EXPECT_EQ(counts.damaged, 0u) << entry;
    // The stored clusters, not the gigabyte before them.
    EXPECT_LE(watched->read_bytes, 3u * 4096) << entry;
  }
}

TEST(UsnJournalTest, SaysWhyTheJournalCannotBeRead) {
  const std::string prefix = "cannot read the change journal ($UsnJrnl, ";
  const struct {
    const char* what;
    std::string j_attribute;  // replaces record 40's $J
    uint64_t entry;
    std::string error;
  } cases[] = {
      {"no $J", testing::resident_attribute(0x80, u"$Max", "x"), 40,
       "record 40): it has no $J stream"},
      {"a run past the volume",
       non_resident_attribute(0x80, 0, 9, 40960,
                              encode_runs({{0, 250, 10, false}}), u"$J"),
       40,
       "record 40): its run at cluster 250 lies past the end of the volume"},
      {"an extension record", "", 42, "record 42): record 42 is an extension"},
      {"past the MFT", "", 64, "record 64): record 64 lies past the end"},
  };
  for (const auto& c : cases) {
    const JournalVolume v = journal_volume(c.j_attribute);
    WatchedSource* watched = nullptr;
    OpenedMft opened = open(v, watched);
    const MftAccess access{*opened.mft, opened.layout.record_size,
                           opened.volume, opened.cluster_size};
    try {
      open_usn_journal(access, c.entry);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const common::InputError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(prefix + c.error, 0), 0u)
          << c.what << ": " << e.what();
    }
  }
}

TEST(UsnJournalTest, KnowsTheJournalByItsNameInExtend) {
  const struct {
    const char* what;
    RecordBuilder record;
    bool is_journal;
  } cases[] = {
      {"the journal", RecordBuilder().file_name({11, 11}, u"$UsnJrnl"), true},
      {"another name", RecordBuilder().file_name({11, 11}, u"$UsnJrnX"), false},
      {"in another folder", RecordBuilder().file_name({5, 5}, u"$UsnJrnl"),
       false},
      {"not in use",
       RecordBuilder().in_use(false).file_name({11, 11}, u"$UsnJrnl"), false},
      {"its second name",
       RecordBuilder()
           .file_name({5, 5}, u"other")
           .file_name({11, 11}, u"$UsnJrnl"),
       true},
  };
  for (const auto& c : cases) {
    const KeptRecord kept = testing::parsed(40, c.record);
    FileView view;
    gather_file(kept.record(), {}, view);
    EXPECT_EQ(is_usn_journal(kept.record(), view), c.is_journal) << c.what;
  }
}

}  // namespace
}  // namespace trewint
