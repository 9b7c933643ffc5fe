#include "trewint/journal_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ntfs/testing/usn_builder.h"

namespace trewint {
namespace {

using testing::JournalBuilder;
using testing::usn_range_record;
using testing::usn_record;
using testing::UsnFields;

// 2023-11-14 18:53:20.1234567 UTC.
constexpr uint64_t kTime = 133444616001234567ull;

void add(FolderTable& table, uint64_t entry, uint16_t sequence,
         FileReference parent, const std::string& ascii_name) {
  std::string text;
  for (char c : ascii_name) {
    text += c;
    text += '\0';
  }
  NameAttribute n;
  n.parent = parent;
  n.length = static_cast<uint8_t>(ascii_name.size());
  n.name = reinterpret_cast<const unsigned char*>(text.data());
  table.add(entry, sequence, true, &n);
}

UsnFields record(uint16_t major, FileReference file, FileReference parent,
                 const std::u16string& name, uint32_t reasons,
                 uint32_t attributes) {
  UsnFields f;
  f.major = major;
  f.file = file;
  f.parent = parent;
  f.name = name;
  f.reasons = reasons;
  f.attributes = attributes;
  f.timestamp = kTime;
  f.usn = 4096;
  f.security_id = 265;
  return f;
}

TEST(JournalFileTest, WritesARowForEachNamedRecordInJournalOrder) {
  FolderTable mft;
  add(mft, 5, 5, {5, 5}, ".");
  add(mft, 30, 2, {5, 5}, "Users");
  mft.finish();

  JournalBuilder j;
  j.add(usn_record(
      record(2, {70, 4}, {30, 2}, u"budget, final.xlsx", 0x80000100, 0x20)));
  // A file made in a folder that the journal names only later: its row
  // takes the folder's last name all the same.
  j.add(usn_record(record(3, {71, 1}, {60, 3}, u"notes.txt", 0x100, 0x2020)));
  j.add(usn_range_record({71, 1}, 8192, 1));
  j.add(usn_record(record(2, {60, 3}, {30, 2}, u"Old", 0x100, 0x10)));
  j.add(usn_record(record(2, {60, 3}, {30, 2}, u"Old", 0x1000, 0x10)));
  j.add(usn_record(record(2, {60, 3}, {30, 2}, u"Tern.v2", 0x2000, 0x10)));
  UsnFields odd =
      record(2, {72, 9}, {812, 1}, u".profile", 0x7E000000, 0x40040008);
  odd.timestamp = 0;
  odd.usn = -1;
  odd.source_info = 2;
  j.add(usn_record(odd));
  j.end_page();
  j.raw(std::string(8, '\xEE'));  // damage
  j.add(usn_record(record(2, {73, 1}, {5, 5}, u"\"q\"", 0x200, 0x80)));

  MemorySource source(j.bytes());
  std::string text;
  size_t pieces = 0;
  const UsnCounts counts = write_journal_file(
      source, {{0, j.bytes().size()}}, mft, "\r\n", [&](std::string_view s) {
        text += s;
        ++pieces;
      });
  const std::string expected =
      "UpdateTimestamp,EntryNumber,SequenceNumber,ParentEntryNumber,"
      "ParentSequenceNumber,ParentPath,Name,Extension,UpdateReasons,"
      "FileAttributes,UpdateSequenceNumber,SourceInfo,SecurityId,"
      "MajorVersion,Offset\r\n"
      "2023-11-14 18:53:20.1234567,70,4,30,2,.\\Users,\"budget, final.xlsx\","
      ".xlsx,FILE_CREATE|CLOSE,ARCHIVE,4096,0,265,2,0\r\n"
      "2023-11-14 18:53:20.1234567,71,1,60,3,.\\Users\\Tern.v2,notes.txt,"
      ".txt,FILE_CREATE,ARCHIVE|NOT_CONTENT_INDEXED,4096,0,265,3,96\r\n"
      "2023-11-14 18:53:20.1234567,60,3,30,2,.\\Users,Old,,FILE_CREATE,"
      "DIRECTORY,4096,0,265,2,272\r\n"
      "2023-11-14 18:53:20.1234567,60,3,30,2,.\\Users,Old,,RENAME_OLD_NAME,"
      "DIRECTORY,4096,0,265,2,344\r\n"
      "2023-11-14 18:53:20.1234567,60,3,30,2,.\\Users,Tern.v2,,"
      "RENAME_NEW_NAME,DIRECTORY,4096,0,265,2,416\r\n"
      ",72,9,812,1,[unknown 812-1],.profile,,0x7E000000,RECALL_ON_OPEN|"
      "0x40000008,-1,2,265,2,496\r\n"
      "2023-11-14 18:53:20.1234567,73,1,5,5,.,\"\"\"q\"\"\",,FILE_DELETE,"
      "NORMAL,4096,0,265,2,4104\r\n";
  EXPECT_EQ(text, expected);
  EXPECT_EQ(counts.named, 7u);
  EXPECT_EQ(counts.ranges, 1u);
  EXPECT_EQ(counts.damaged, 1u);
  EXPECT_EQ(pieces, 1u);

  // No journal: the header row alone.
  MemorySource nothing("");
  text.clear();
  write_journal_file(nothing, {}, mft, "\n",
                     [&](std::string_view s) { text += s; });
  EXPECT_EQ(text, std::string(kJournalHeader) + "\n");
}

TEST(JournalFileTest, HandsTheRowsOverInPiecesAsTheyGrow) {
  FolderTable mft;
  mft.finish();
  JournalBuilder j;
  for (int i = 0; i < 20000; ++i) {
    j.add(usn_record(
        record(2, {uint64_t(100 + i), 1}, {5, 5}, u"a file.txt", 0x100, 0x20)));
  }
  MemorySource source(j.bytes());
  size_t largest = 0, total = 0, rows = 0;
  write_journal_file(source, {{0, j.bytes().size()}}, mft, "\n",
                     [&](std::string_view s) {
                       largest = std::max(largest, s.size());
                       total += s.size();
                       rows += std::count(s.begin(), s.end(), '\n');
                     });
  EXPECT_EQ(rows, 20001u);
  EXPECT_GT(total, 2u << 20);
  EXPECT_LT(largest, (1u << 20) + 4096);
}

}  // namespace
}  // namespace trewint
