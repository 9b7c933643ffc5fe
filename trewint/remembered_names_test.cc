#include "trewint/remembered_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/little_endian.h"
#include "evidence/byte_source.h"
#include "ntfs/mft_file.h"
#include "ntfs/testing/index_builder.h"
#include "ntfs/testing/record_builder.h"
#include "trewint/list_mft.h"

namespace trewint {
namespace {

using testing::EntrySpec;
using testing::index_entry;
using testing::MftBuilder;
using testing::parsed;
using testing::RecordBuilder;

NameKey key_of(FileReference file, FileReference parent,
               const std::u16string& name) {
  const std::string bytes = testing::utf16le(name);
  return name_key(file, parent,
                  reinterpret_cast<const unsigned char*>(bytes.data()),
                  name.size());
}

MftNames names_of(uint64_t entry, const RecordBuilder& record) {
  KeptRecord kept = parsed(entry, record);
  FileView view;
  gather_file(kept.record(), {}, view);
  std::vector<NameKey> keys;
  MftNames::collect(entry, kept.record(), view, keys);
  MftNames names;
  names.add(keys);
  names.finish();
  return names;
}

// Which names of a file its MFT rows stand for: each listed name with the
// record's sequence number, and for a freed record also with the one its
// file had, by which its folders' indexes and the journal still name it.
TEST(MftNamesTest, ListsTheRowsNamesUnderTheSequenceTheirFileHad) {
  const struct {
    const char* what;
    RecordBuilder record;
    FileReference file;
    FileReference parent;
    std::u16string name;
    bool listed;
  } cases[] = {
      {"in use: its name",
       RecordBuilder().sequence(3).file_name({5, 5}, u"a"),
       {40, 3},
       {5, 5},
       u"a",
       true},
      {"another file's entry",
       RecordBuilder().sequence(3).file_name({5, 5}, u"a"),
       {41, 3},
       {5, 5},
       u"a",
       false},
      {"an older file in the slot",
       RecordBuilder().sequence(3).file_name({5, 5}, u"a"),
       {40, 2},
       {5, 5},
       u"a",
       false},
      {"another folder",
       RecordBuilder().sequence(3).file_name({5, 5}, u"a"),
       {40, 3},
       {5, 4},
       u"a",
       false},
      {"another letter case",
       RecordBuilder().sequence(3).file_name({5, 5}, u"a"),
       {40, 3},
       {5, 5},
       u"A",
       false},
      {"a longer name",
       RecordBuilder().sequence(3).file_name({5, 5}, u"a"),
       {40, 3},
       {5, 5},
       std::u16string(u"a\0", 2),
       false},
      {"freed: the sequence before",
       RecordBuilder().sequence(3).in_use(false).file_name({5, 5}, u"a"),
       {40, 2},
       {5, 5},
       u"a",
       true},
      {"freed: its own sequence",
       RecordBuilder().sequence(3).in_use(false).file_name({5, 5}, u"a"),
       {40, 3},
       {5, 5},
       u"a",
       true},
      {"freed: not two before",
       RecordBuilder().sequence(3).in_use(false).file_name({5, 5}, u"a"),
       {40, 1},
       {5, 5},
       u"a",
       false},
      {"in use: not the sequence before",
       RecordBuilder().sequence(3).file_name({5, 5}, u"a"),
       {40, 2},
       {5, 5},
       u"a",
       false},
      {"freed at sequence 1: counted up from 0xFFFF",
       RecordBuilder().sequence(1).in_use(false).file_name({5, 5}, u"a"),
       {40, 0xFFFF},
       {5, 5},
       u"a",
       true},
      {"freed at sequence 0: none before",
       RecordBuilder().sequence(0).in_use(false).file_name({5, 5}, u"a"),
       {40, 0xFFFF},
       {5, 5},
       u"a",
       false},
      {"a DOS name beside the long one: no row, not listed",
       RecordBuilder()
           .file_name({5, 5}, u"LONGNA~1.TXT", kDosName)
           .file_name({5, 5}, u"Long name.txt"),
       {40, 1},
       {5, 5},
       u"LONGNA~1.TXT",
       false},
      {"a DOS name alone: its row",
       RecordBuilder().file_name({5, 5}, u"ONLY.TXT", kDosName),
       {40, 1},
       {5, 5},
       u"ONLY.TXT",
       true},
      {"a hard link's second name",
       RecordBuilder().file_name({5, 5}, u"x").file_name({30, 2}, u"y"),
       {40, 1},
       {30, 2},
       u"y",
       true},
      {"a name of 17 units, past two words",
       RecordBuilder().file_name({5, 5}, u"seventeen letters"),
       {40, 1},
       {5, 5},
       u"seventeen letters",
       true},
      {"the same but its last unit",
       RecordBuilder().file_name({5, 5}, u"seventeen letters"),
       {40, 1},
       {5, 5},
       u"seventeen letterz",
       false},
  };
  for (const auto& c : cases) {
    const MftNames names = names_of(40, c.record);
    EXPECT_EQ(names.lists(key_of(c.file, c.parent, c.name)), c.listed)
        << c.what;
  }
}

// Many names, a slot's first and the others (every third slot has three,
// as hard links or a freed record give): each found, none of the others.
TEST(MftNamesTest, FindsEachOfManyNames) {
  auto name = [](uint64_t i, int link) {
    return u"file" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) +
           std::u16string(static_cast<size_t>(link), u'+');
  };
  auto links = [](uint64_t i) { return i % 3 == 0 ? 3 : 1; };
  constexpr uint64_t kSlots = 30000;
  std::vector<NameKey> keys;
  for (uint64_t i = 0; i < kSlots; ++i) {
    for (int l = 0; l < links(i); ++l) {
      keys.push_back(key_of({i, 1}, {5, 5}, name(i, l)));
    }
  }
  keys.push_back(keys.front());  // a repeat
  MftNames names;
  // In two parts, the second before the first.
  const std::vector<NameKey> first(keys.begin(), keys.begin() + 100);
  const std::vector<NameKey> rest(keys.begin() + 100, keys.end());
  names.add(rest);
  names.add(first);
  names.finish();
  for (uint64_t i = 0; i < kSlots; ++i) {
    for (int l = 0; l < 4; ++l) {
      ASSERT_EQ(names.lists(key_of({i, 1}, {5, 5}, name(i, l))), l < links(i))
          << i << " " << l;
    }
    ASSERT_FALSE(names.lists(key_of({i, 2}, {5, 5}, name(i, 0)))) << i;
    ASSERT_FALSE(names.lists(key_of({i, 1}, {5, 4}, name(i, 0)))) << i;
  }
  EXPECT_FALSE(names.lists(key_of({kSlots, 1}, {5, 5}, name(kSlots, 0))));
  EXPECT_FALSE(names.lists(key_of({1ull << 47, 1}, {5, 5}, name(0, 0))));
  EXPECT_FALSE(MftNames().lists(keys.front()));
}

constexpr uint64_t kFolder = 70;
constexpr uint16_t kFolderSequence = 3;
const uint64_t kTime = 132223104000000000ull;  // 2020-01-01 00:00:00
const char kWhen[] = "2020-01-01 00:00:00.0000000";

EntrySpec entry(uint64_t file, uint16_t sequence, const std::u16string& name,
                uint8_t name_space = kWin32Name) {
  EntrySpec s;
  s.file = {file, sequence};
  s.parent = {kFolder, kFolderSequence};
  s.name = name;
  s.name_space = name_space;
  s.size = 1234;
  return s;
}

// A folder "Case" (record 70) whose root holds live entries and whose
// record's slack holds old ones, and the files they name; records of 4096
// bytes, room for both.
constexpr uint32_t kRecord = 4096;

std::string case_mft() {
  MftBuilder mft(kRecord);
  mft.set(5, RecordBuilder(kRecord).sequence(5).directory(true).file_name(
                 {5, 5}, u"."));
  RecordBuilder folder(kRecord);
  folder.sequence(kFolderSequence)
      .directory(true)
      .file_name({5, 5}, u"Case")
      .attribute(testing::index_root(
          4096,
          // Named so by its record: no row.
          index_entry(entry(80, 1, u"kept.txt")) +
              // Its record now names it otherwise: the index's old name.
              index_entry(entry(81, 1, u"old name.txt")) +
              // The slot holds another file now.
              index_entry(entry(82, 1, u"gone.doc")) +
              // A DOS name beside a long one the index holds: dropped.
              index_entry(entry(83, 1, u"REPORT~1.DOC", kDosName)) +
              index_entry(entry(83, 1, u"report, final.doc"))));
  std::string record = folder.image();
  const size_t used = common::load_u32(
      reinterpret_cast<const unsigned char*>(record.data()) + 0x18);
  const std::string slack =
      // Deleted, its record freed and not reused: the MFT row names it.
      index_entry(entry(84, 1, u"deleted.txt")) +
      // Deleted and its record cleared: only the slack remembers it.
      index_entry(entry(85, 1, u"erased.txt")) +
      // A second copy of it: listed once.
      index_entry(entry(85, 1, u"erased.txt")) +
      // An old copy of a live entry that no MFT row lists: listed again,
      // as from the slack.
      index_entry(entry(81, 1, u"old name.txt"));
  record.replace((used + 7) & ~size_t{7}, slack.size(), slack);
  testing::protect(record);
  mft.set(kFolder, record);
  mft.set(80, RecordBuilder(kRecord).file_name({kFolder, kFolderSequence},
                                               u"kept.txt"));
  mft.set(81, RecordBuilder(kRecord).file_name({kFolder, kFolderSequence},
                                               u"new name.txt"));
  mft.set(82, RecordBuilder(kRecord).sequence(2).file_name(
                  {kFolder, kFolderSequence}, u"other.doc"));
  mft.set(83,
          RecordBuilder(kRecord)
              .file_name({kFolder, kFolderSequence}, u"REPORT~1.DOC", kDosName)
              .file_name({kFolder, kFolderSequence}, u"report, final.doc"));
  mft.set(84, RecordBuilder(kRecord).sequence(2).in_use(false).file_name(
                  {kFolder, kFolderSequence}, u"deleted.txt"));
  return mft.bytes(90);
}

std::string index_row(const std::string& file, const std::string& name,
                      const std::string& extension, const char* source) {
  const std::string t = kWhen;
  return file + ",,False,70,3,.\\Case," + name + "," + extension +
         ",1234,,,,," + t + "," + t + "," + t + "," + t + ",,,,," + source +
         "\n";
}

// The rows that follow the MFT's: each index entry whose name no MFT row
// lists, once a source, in the order the folder's index holds them.
TEST(WriteIndexRowsTest, ListsTheIndexNamesNoMftRowLists) {
  const std::string bytes = case_mft();
  for (unsigned threads : {1u, 4u}) {
    MemorySource source(bytes);
    const MftLayout layout = check_mft(source, "test.mft");
    std::string text;
    const IndexReading reading;  // a raw MFT: roots and record slack
    const ListingCounts counts = write_listing(
        source, layout, "\n", threads, [&](std::string_view s) { text += s; },
        nullptr, nullptr, {}, nullptr, &reading);
    const std::string rows = text.substr(text.rfind(",MFT\n") + 5);
    EXPECT_EQ(rows, index_row("81,1", "old name.txt", ".txt", "$I30") +
                        index_row("82,1", "gone.doc", ".doc", "$I30") +
                        index_row("85,1", "erased.txt", ".txt", "$I30 slack") +
                        index_row("81,1", "old name.txt", ".txt", "$I30 slack"))
        << threads;
    EXPECT_EQ(counts.index.rows, 4u);
    // Entries handed on: five live ones (the DOS name dropped), four
    // carved.
    EXPECT_EQ(counts.index.read.entries, 8u);
    EXPECT_EQ(counts.index.read.carved, 4u);
    EXPECT_EQ(counts.index.read.folders, 2u);  // the root and Case
    EXPECT_EQ(counts.rows, 8u + 4u);
  }
}

// Many folders read on several threads: their rows in folder order.
TEST(WriteIndexRowsTest, KeepsFolderOrderOnManyThreads) {
  MftBuilder mft;
  mft.set(5,
          RecordBuilder().sequence(5).directory(true).file_name({5, 5}, u"."));
  const uint64_t kFolders = 300;
  for (uint64_t f = 0; f < kFolders; ++f) {
    EntrySpec e;
    e.file = {1000 + f, 1};
    e.parent = {100 + f, 1};
    e.name = u"only in the index " +
             std::u16string(1, static_cast<char16_t>(u'a' + f % 26));
    mft.set(100 + f, RecordBuilder()
                         .directory(true)
                         .file_name({5, 5}, u"d")
                         .attribute(testing::index_root(4096, index_entry(e))));
  }
  const std::string bytes = mft.bytes();
  std::string expected;
  for (unsigned threads : {1u, 3u, 8u}) {
    MemorySource source(bytes);
    const MftLayout layout = check_mft(source, "test.mft");
    std::string text;
    const IndexReading reading;
    const ListingCounts counts = write_listing(
        source, layout, "\n", threads, [&](std::string_view s) { text += s; },
        nullptr, nullptr, {}, nullptr, &reading);
    EXPECT_EQ(counts.index.rows, kFolders);
    if (expected.empty()) {
      expected = text;
      size_t at = text.find(",$I30\n");
      for (uint64_t f = 0; f < kFolders; ++f) {
        ASSERT_NE(at, std::string::npos);
        const size_t start = text.rfind('\n', at) + 1;
        EXPECT_EQ(text.substr(start, 6), std::to_string(1000 + f) + ",1");
        at = text.find(",$I30\n", at + 1);
      }
    }
    EXPECT_EQ(text, expected) << threads;
  }
}

struct Noted {
  uint64_t entry;
  uint16_t sequence;
  uint64_t parent;
  std::u16string name;
  uint32_t reasons;
  uint32_t attributes;
  uint64_t seconds;  // after kTime
};

// The journal's names: one row each that no MFT row lists, in the order of
// their first records, with the file's creation and the name's last
// record.
TEST(JournalNamesTest, OneRowForEachNameTheMftDoesNotList) {
  constexpr uint32_t kCreate = 0x100, kDelete = 0x200, kOld = 0x1000,
                     kNew = 0x2000, kWrite = 0x2, kClose = 0x80000000;
  constexpr uint32_t kFile = 0x20, kDir = 0x10;
  const Noted records[] = {
      // A folder the journal alone names, with a file made in it.
      {300, 2, 5, u"Tern", kCreate, kDir, 1},
      {301, 1, 300, u"plan.docx", kCreate, kFile, 2},
      {301, 1, 300, u"plan.docx", kWrite, kFile, 3},
      // Made as one name, renamed to the name the MFT lists.
      {40, 1, 5, u"New file.txt", kCreate, kFile, 4},
      {40, 1, 5, u"New file.txt", kOld, kFile, 5},
      {40, 1, 5, u"listed.txt", kNew, kFile, 5},
      {40, 1, 5, u"listed.txt", kClose, kFile, 6},
      // Renamed twice: the middle name has no creation of its own.
      {301, 1, 300, u"plan.docx", kOld, kFile, 7},
      {301, 1, 300, u"plan v2.docx", kNew, kFile, 7},
      {301, 1, 300, u"plan v2.docx", kDelete | kClose, kFile, 8},
      // Seen only written: no creation.
      {302, 4, 5, u"old.log", kWrite, kFile, 9},
  };
  MftNames mft;
  mft.add({key_of({40, 1}, {5, 5}, u"listed.txt")});
  mft.finish();
  JournalNames names(mft);
  JournalFolders folders;
  std::vector<std::string> units;
  for (const Noted& n : records) {
    units.push_back(testing::utf16le(n.name));
    UsnRecord r;
    r.major_version = 2;
    r.file = {n.entry, n.sequence};
    r.parent = {n.parent, n.parent == 5 ? uint16_t{5} : uint16_t{2}};
    r.timestamp = kTime + n.seconds * 10000000ull;
    r.reasons = n.reasons;
    r.attributes = n.attributes;
    r.name = reinterpret_cast<const unsigned char*>(units.back().data());
    r.name_units = n.name.size();
    folders.note(r);
    names.note(r);
  }
  FolderTable table;
  KeptRecord root = parsed(
      5, RecordBuilder().sequence(5).directory(true).file_name({5, 5}, u"."));
  table.add(5, 5, true, &root.record().names[0]);
  table.finish();
  folders.finish(table);
  EXPECT_EQ(names.size(), 5u);
  std::string out;
  int flushes = 0;
  names.append_rows(folders, "\n", out, [&](std::string&) { ++flushes; });
  EXPECT_EQ(flushes, 0);
  EXPECT_EQ(
      out,
      "300,2,,True,5,5,.,Tern,,,2020-01-01 00:00:01.0000000,"
      "2020-01-01 00:00:01.0000000,,,,,,,,,,,$UsnJrnl\n"
      "301,1,,False,300,2,.\\Tern,plan.docx,.docx,,"
      "2020-01-01 00:00:02.0000000,2020-01-01 00:00:07.0000000,,,,,,,,,,,"
      "$UsnJrnl\n"
      "40,1,,False,5,5,.,New file.txt,.txt,,2020-01-01 00:00:04.0000000,"
      "2020-01-01 00:00:05.0000000,,,,,,,,,,,$UsnJrnl\n"
      "301,1,,False,300,2,.\\Tern,plan v2.docx,.docx,,"
      "2020-01-01 00:00:02.0000000,2020-01-01 00:00:08.0000000,,,,,,,,,,,"
      "$UsnJrnl\n"
      "302,4,,False,5,5,.,old.log,.log,,,2020-01-01 00:00:09.0000000,,,,,,"
      ",,,,,$UsnJrnl\n");
}

}  // namespace
}  // namespace trewint
