#include "trewint/body_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "common/errors.h"
#include "ntfs/testing/record_builder.h"

namespace trewint {
namespace {

using testing::parsed;
using testing::RecordBuilder;
using testing::resident_attribute;

constexpr uint64_t kSecond = 10000000;
constexpr uint64_t kUnixEpoch = 116444736000000000ull;

// Unix second `s` as a FILETIME.
constexpr uint64_t at(uint64_t s) { return kUnixEpoch + s * kSecond; }

struct BodyCase {
  const char* what;
  RecordBuilder record;
  std::string lines;
};

TEST(BodyWriterTest, WritesLinesAsFlsDoesSaveWhereItErrs) {
  FolderTable folders;
  KeptRecord root = parsed(
      5, RecordBuilder().sequence(5).directory(true).file_name({5, 5}, u"."));
  KeptRecord users =
      parsed(30, RecordBuilder().directory(true).file_name({5, 5}, u"Users"));
  folders.add(5, 5, true, &root.record().names[0]);
  folders.add(30, 1, true, &users.record().names[0]);
  folders.finish(FolderTable::kDefaultMemoBudget, &kBodyPath);

  // $STANDARD_INFORMATION created 1000, modified 1001, changed 1002,
  // accessed 1003 (the file's lines give them as atime, mtime, ctime,
  // crtime); each name's own $FILE_NAME times from 2000 or 3000.
  const testing::Times si = {at(1000), at(1001), at(1002), at(1003)};
  const testing::Times fn = {at(2000), at(2001), at(2002), at(2003)};
  const testing::Times fn2 = {at(3000) + 5, at(3001), 0, at(3003)};
  const std::string si_times = "1003|1001|1002|1000";
  const std::string index(48, 'i');
  const BodyCase cases[] = {
      {"a file with a stream: its $FILE_NAME line, then its streams",
       RecordBuilder()
           .standard_information(si)
           .file_name({30, 1}, u"a.txt", kWin32Name, fn)
           .resident_data(u"", "abc")
           .resident_data(u"Zone.Identifier", "[ZoneTransfer]"),
       "0|/Users/a.txt ($FILE_NAME)|9-48-1|r/rrwxrwxrwx|0|0|76|2003|2001|2002|"
       "2000\n"
       "0|/Users/a.txt|9-128-2|r/rrwxrwxrwx|0|0|3|" +
           si_times +
           "\n"
           "0|/Users/a.txt:Zone.Identifier|9-128-3|r/rrwxrwxrwx|0|0|14|" +
           si_times + "\n"},
      {"hard links: each name its own $FILE_NAME (fls gives every name the "
       "last one's), and every stream under each name",
       RecordBuilder()
           .standard_information(si)
           .file_name({30, 1}, u"first", kWin32Name, fn)
           .file_name({5, 5}, u"second name", kPosixName, fn2)
           .resident_data(u"", "abc"),
       "0|/Users/first ($FILE_NAME)|9-48-1|r/rrwxrwxrwx|0|0|76|2003|2001|2002|"
       "2000\n"
       "0|/Users/first|9-128-3|r/rrwxrwxrwx|0|0|3|" +
           si_times +
           "\n"
           "0|/second name ($FILE_NAME)|9-48-2|r/rrwxrwxrwx|0|0|88|3003|3001|0|"
           "3000.0000005\n"
           "0|/second name|9-128-3|r/rrwxrwxrwx|0|0|3|" +
           si_times + "\n"},
      {"a deleted folder, hidden and read-only, with an owner id: $I30 is the "
       "folder's own line, another index a stream",
       RecordBuilder()
           .in_use(false)
           .directory(true)
           .standard_information(si, 0x3, 264)
           .file_name({30, 1}, u"Old", kWin32Name, fn)
           .attribute(resident_attribute(0x90, u"$I30", index))
           .attribute(resident_attribute(0x90, u"$O", "oo")),
       "0|/Users/Old ($FILE_NAME) (deleted)|9-48-1|-/d--x--x--x|264|0|72|2003|"
       "2001|2002|2000\n"
       "0|/Users/Old (deleted)|9-144-2|-/d--x--x--x|264|0|48|" +
           si_times +
           "\n"
           "0|/Users/Old:$O (deleted)|9-144-3|-/d--x--x--x|264|0|2|" +
           si_times + "\n"},
      {"a folder's data stream: a line of the folder's mode",
       RecordBuilder()
           .directory(true)
           .standard_information(si)
           .file_name({5, 5}, u"d", kWin32Name, fn)
           .resident_data(u"s", "12")
           .attribute(resident_attribute(0x90, u"$I30", index)),
       "0|/d ($FILE_NAME)|9-48-1|d/drwxrwxrwx|0|0|68|2003|2001|2002|2000\n"
       "0|/d:s|9-128-2|d/drwxrwxrwx|0|0|2|" +
           si_times +
           "\n"
           "0|/d|9-144-3|d/drwxrwxrwx|0|0|48|" +
           si_times + "\n"},
      {"a folder that cannot be found: under $OrphanFiles, as fls puts it",
       RecordBuilder()
           .in_use(false)
           .standard_information(si)
           .file_name({77, 2}, u"lost.doc", kWin32Name, fn)
           .non_resident_data(u"", 0, 5000),
       "0|/$OrphanFiles/lost.doc ($FILE_NAME) (deleted)|9-48-1|-/rrwxrwxrwx|0|"
       "0|82|2003|2001|2002|2000\n"
       "0|/$OrphanFiles/lost.doc (deleted)|9-128-2|-/rrwxrwxrwx|0|0|5000|" +
           si_times + "\n"},
      {"in use without a name: no line",
       RecordBuilder().standard_information(si).resident_data(u"", "abc"), ""},
      {"a folder without any stream: a line without one",
       RecordBuilder().directory(true).standard_information(si).file_name(
           {30, 1}, u"empty", kWin32Name, fn),
       "0|/Users/empty ($FILE_NAME)|9-48-1|d/drwxrwxrwx|0|0|76|2003|2001|2002|"
       "2000\n"
       "0|/Users/empty|9|d/drwxrwxrwx|0|0|0|" +
           si_times + "\n"},
      {"no $STANDARD_INFORMATION and zero times: 0, and no permissions",
       RecordBuilder()
           .file_name({5, 5}, u"bare", kWin32Name, {})
           .resident_data(u"", ""),
       "0|/bare ($FILE_NAME)|9-48-0|r/r---------|0|0|74|0|0|0|0\n"
       "0|/bare|9-128-1|r/r---------|0|0|0|0|0|0|0\n"},
      {"times repeated within a line and from the file's into a name's, one "
       "tick apart or not",
       RecordBuilder()
           .standard_information({at(7) + 1, at(9), at(9), at(7) + 1})
           .file_name({5, 5}, u"same", kWin32Name,
                      {at(7) + 1, at(9), at(9), at(7) + 1})
           .file_name({5, 5}, u"tick", kPosixName,
                      {at(7) + 1, at(9), at(9) + 1, at(7)})
           .resident_data(u"", ""),
       "0|/same ($FILE_NAME)|9-48-1|r/rrwxrwxrwx|0|0|74|7.0000001|9|9|"
       "7.0000001\n"
       "0|/same|9-128-3|r/rrwxrwxrwx|0|0|0|7.0000001|9|9|7.0000001\n"
       "0|/tick ($FILE_NAME)|9-48-2|r/rrwxrwxrwx|0|0|74|7|9|9.0000001|"
       "7.0000001\n"
       "0|/tick|9-128-3|r/rrwxrwxrwx|0|0|0|7.0000001|9|9|7.0000001\n"},
      {"control characters as '^', '|' as %7C, in names and streams",
       RecordBuilder()
           .standard_information(si)
           .file_name({5, 5}, u"a|b\tc\n", kPosixName, fn)
           .resident_data(u"x|y\r", "1"),
       "0|/a%7Cb^c^ ($FILE_NAME)|9-48-1|r/rrwxrwxrwx|0|0|78|2003|2001|2002|"
       "2000\n"
       "0|/a%7Cb^c^:x%7Cy^|9-128-2|r/rrwxrwxrwx|0|0|1|" +
           si_times + "\n"},
  };
  PathScratch scratch;
  for (const BodyCase& c : cases) {
    KeptRecord kept = parsed(9, c.record);
    FileView view;
    gather_file(kept.record(), {}, view);
    BodyWriter writer(folders, "\n", scratch);
    std::string out;
    const size_t lines = writer.append_lines(9, kept.record(), view, out);
    EXPECT_EQ(out, c.lines) << c.what;
    EXPECT_EQ(lines,
              static_cast<size_t>(std::count(out.begin(), out.end(), '\n')))
        << c.what;
  }
}

TEST(BodyWriterTest, TheRootIsASlashAndLinesEndAsAsked) {
  FolderTable folders;
  KeptRecord root_folder = parsed(
      5, RecordBuilder().sequence(5).directory(true).file_name({5, 5}, u"."));
  folders.add(5, 5, true, &root_folder.record().names[0]);
  folders.finish(FolderTable::kDefaultMemoBudget, &kBodyPath);
  KeptRecord root = parsed(5, RecordBuilder()
                                  .sequence(5)
                                  .directory(true)
                                  .standard_information({}, 0x6)
                                  .file_name({5, 5}, u".")
                                  .resident_data(u"ads", "")
                                  .attribute(resident_attribute(
                                      0x90, u"$I30", std::string(56, 'i'))));
  FileView view;
  gather_file(root.record(), {}, view);
  PathScratch scratch;
  BodyWriter writer(folders, "\r\n", scratch);
  std::string out;
  EXPECT_EQ(writer.append_lines(5, root.record(), view, out), 3u);
  EXPECT_EQ(out,
            "0|/ ($FILE_NAME)|5-48-1|d/dr-xr-xr-x|0|0|68|0|0|0|0\r\n"
            "0|/:ads|5-128-2|d/dr-xr-xr-x|0|0|0|0|0|0|0\r\n"
            "0|/|5-144-3|d/dr-xr-xr-x|0|0|56|0|0|0|0\r\n");
}

// The pieces reach the file whole and in order, whatever the thread's pace
// against the one that adds them, and each add() leaves an empty string.
TEST(BodyOutputTest, WritesThePiecesInOrder) {
  for (size_t waiting : {1u, 3u}) {
    std::string written, expected;
    {
      BodyOutput output(
          [&](std::string_view piece) {
            if (piece.size() % 7 == 0) {
              std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            written += piece;
          },
          waiting);
      std::string piece;
      for (int i = 0; i < 300; ++i) {
        piece += "line " + std::to_string(i) + std::string(i % 50, 'x') + "\n";
        expected += piece;
        output.add(piece);
        ASSERT_TRUE(piece.empty()) << i;
      }
      output.finish();
    }
    EXPECT_EQ(written, expected) << waiting;
  }
}

// A failed write is thrown to the thread that adds the pieces, by add() or
// by finish() (on each call), and nothing after it is written.
TEST(BodyOutputTest, ThrowsAFailedWriteAndWritesNoMore) {
  std::atomic<int> writes{0};
  BodyOutput output([&](std::string_view) {
    if (++writes == 3) throw common::OutputError("cannot write 'x.body'");
  });
  bool thrown_by_add = false;
  std::string piece;
  for (int i = 0; i < 100 && !thrown_by_add; ++i) {
    piece = "piece";
    try {
      output.add(piece);
    } catch (const common::OutputError& e) {
      EXPECT_STREQ(e.what(), "cannot write 'x.body'");
      thrown_by_add = true;
    }
  }
  EXPECT_TRUE(thrown_by_add);
  for (int i = 0; i < 2; ++i) {
    EXPECT_THROW(output.finish(), common::OutputError);
  }
  EXPECT_EQ(writes, 3);
}

}  // namespace
}  // namespace trewint
