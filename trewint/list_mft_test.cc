#include "trewint/list_mft.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "common/errors.h"
#include "common/sha256.h"
#include "common/testing/little_endian.h"
#include "ntfs/chunks.h"
#include "ntfs/mft_file.h"
#include "ntfs/testing/record_builder.h"
#include "trewint/copy_pipeline.h"

namespace trewint {
namespace {

using common::testing::put_u32;

using testing::MftBuilder;
using testing::RecordBuilder;

struct Listed {
  ListingCounts counts;
  std::string text;
};

Listed list(const std::string& file, unsigned threads = 1) {
  MemorySource source(file);
  MftLayout layout = check_mft(source, "test.mft");
  Listed out;
  out.counts = write_listing(source, layout, "\n", threads,
                             [&](std::string_view s) { out.text += s; });
  return out;
}

// The rows without the header, and only the given columns (0-based).
std::string columns(const std::string& text, std::initializer_list<int> keep) {
  std::string out;
  size_t start = text.find('\n') + 1;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end - start);
    std::string row;
    int column = 0;
    bool quoted = false;
    std::string field;
    auto flush = [&] {
      for (int k : keep) {
        if (k == column) row += (row.empty() ? "" : ",") + field;
      }
      field.clear();
      ++column;
    };
    for (char c : line) {
      if (c == '"') quoted = !quoted;
      if (c == ',' && !quoted) {
        flush();
      } else {
        field += c;
      }
    }
    flush();
    out += row + "\n";
    start = end + 1;
  }
  return out;
}

TEST(WriteListingTest, ListsATreeWithPathsStreamsAndDeletedFiles) {
  MftBuilder mft;
  mft.set(30, RecordBuilder()
                  .sequence(2)
                  .directory(true)
                  .standard_information({1, 1, 1, 1})
                  .file_name({5, 5}, u"Users"));
  mft.set(31, RecordBuilder()
                  .sequence(4)
                  .directory(true)
                  .file_name({30, 2}, u"PUBLIC~1", kDosName)
                  .file_name({30, 2}, u"Public"));
  mft.set(40, RecordBuilder()
                  .sequence(1)
                  .file_name({31, 4}, u"notes.txt")
                  .resident_data(u"", "twelve bytes")
                  .resident_data(u"Zone.Identifier", "zz"));
  // A folder deleted after its file: its sequence number was raised.
  mft.set(41,
          RecordBuilder().sequence(9).directory(true).in_use(false).file_name(
              {5, 5}, u"Old"));
  mft.set(42, RecordBuilder()
                  .sequence(3)
                  .in_use(false)
                  .file_name({41, 8}, u"gone.doc")
                  .non_resident_data(u"", 0, 70000));
  // Deleted without a name: no row.
  mft.set(43, RecordBuilder().in_use(false));
  // In use without a name: one row with empty name columns.
  mft.set(44, RecordBuilder().sequence(2).resident_data(u"", "x"));
  mft.set(45, std::string(1024, 'x'));  // damaged
  Listed l = list(mft.bytes(47));
  EXPECT_EQ(l.counts.slots, 47u);
  EXPECT_EQ(l.counts.damaged, 1u);
  EXPECT_EQ(l.counts.rows, 9u);
  EXPECT_EQ(l.text.substr(0, l.text.find('\n')),
            "EntryNumber,SequenceNumber,InUse,IsDirectory,ParentEntryNumber,"
            "ParentSequenceNumber,ParentPath,FileName,Extension,FileSize,"
            "Created,LastModified,RecordChanged,LastAccess,FnCreated,"
            "FnLastModified,FnRecordChanged,FnLastAccess,SiBeforeFn,"
            "NoFractions,Copied,ZoneIdentifier,Source");
  EXPECT_EQ(columns(l.text, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 22}),
            "0,1,True,False,5,5,.,$MFT,,1048576,MFT\n"
            "5,5,True,True,5,5,.,.,,0,MFT\n"
            "30,2,True,True,5,5,.,Users,,0,MFT\n"
            "31,4,True,True,30,2,.\\Users,Public,,0,MFT\n"
            "40,1,True,False,31,4,.\\Users\\Public,notes.txt,.txt,12,MFT\n"
            "40,1,True,False,31,4,.\\Users\\Public,notes.txt:Zone.Identifier,"
            ".Identifier,2,MFT\n"
            "41,9,False,True,5,5,.,Old,,0,MFT\n"
            "42,3,False,False,41,8,.\\Old,gone.doc,.doc,70000,MFT\n"
            "44,2,True,False,,,,,,1,MFT\n");
}

// The body file comes from the same pass as the listing, in entry order
// whatever the threads, and a stream's bytes in an extension record are
// kept from the first pass for the ZoneIdentifier column.
TEST(WriteListingTest, WritesTheBodyFileAndZoneTextsBesideTheListing) {
  const uint64_t t = 116444736000000000ull + 5 * 10000000ull;  // 1970, +5 s
  MftBuilder mft;
  mft.set(30, RecordBuilder()
                  .sequence(2)
                  .directory(true)
                  .standard_information({t, t, t, t})
                  .file_name({5, 5}, u"Downloads")
                  .attribute(testing::resident_attribute(0x90, u"$I30",
                                                         std::string(48, 0))));
  mft.set(6000, RecordBuilder()
                    .standard_information({t, t, t, t})
                    .file_name({30, 2}, u"setup.exe", kWin32Name, {t, t, t, t})
                    .non_resident_data(u"", 0, 70000));
  mft.set(9000, RecordBuilder().base(6000, 1).resident_data(
                    u"Zone.Identifier",
                    "[ZoneTransfer]\r\nZoneId=3\r\n"
                    "HostUrl=https://d\xe9p\x81t.example/"));
  const std::string file = mft.bytes(12000);
  for (unsigned threads : {1u, 3u}) {
    MemorySource source(file);
    const MftLayout layout = check_mft(source, "test.mft");
    std::string listing, body;
    const ListingCounts counts = write_listing(
        source, layout, "\n", threads,
        [&](std::string_view s) { listing += s; }, nullptr, nullptr,
        [&](std::string_view s) { body += s; });
    EXPECT_EQ(columns(listing, {0, 7, 18, 19, 20, 21}),
              "0,$MFT,,False,False,\n"
              "5,.,,False,False,\n"
              "30,Downloads,,True,False,\n"
              "6000,setup.exe,False,True,False,\n"
              "6000,setup.exe:Zone.Identifier,False,True,False,"
              "[ZoneTransfer]\\r\\nZoneId=3\\r\\nHostUrl=https://"
              "d\xc3\xa9p\\x81t.example/\n")
        << threads;
    const std::string si = "|5|5|5|5\n";
    // MftBuilder's $MFT and root have times of one tick after 1601, and
    // the root no $INDEX_ROOT: a line without a stream.
    const std::string tick = "|-11644473599.9999999";
    EXPECT_EQ(
        body,
        "0|/$MFT ($FILE_NAME)|0-48-1|r/rrwxrwxrwx|0|0|74|0|0|0|0\n"
        "0|/$MFT|0-128-2|r/rrwxrwxrwx|0|0|1048576" +
            tick + tick + tick + tick +
            "\n"
            "0|/ ($FILE_NAME)|5-48-1|d/drwxrwxrwx|0|0|68|0|0|0|0\n"
            "0|/|5|d/drwxrwxrwx|0|0|0" +
            tick + tick + tick + tick +
            "\n"
            "0|/Downloads ($FILE_NAME)|30-48-1|d/drwxrwxrwx|0|0|84|0|0|0|0\n"
            "0|/Downloads|30-144-2|d/drwxrwxrwx|0|0|48" +
            si +
            "0|/Downloads/setup.exe ($FILE_NAME)|6000-48-1|r/rrwxrwxrwx|"
            "0|0|84" +
            si + "0|/Downloads/setup.exe|6000-128-2|r/rrwxrwxrwx|0|0|70000" +
            si +
            "0|/Downloads/setup.exe:Zone.Identifier|6000-128-0|"
            "r/rrwxrwxrwx|0|0|56" +
            si)
        << threads;
    EXPECT_EQ(counts.body_lines, 9u);
  }
}

// Extension records before and after their base, a folder known by a name
// in an extension record, a parent that is a file, 4096-byte records and a
// cut-off last record.
TEST(WriteListingTest, JoinsExtensionRecordsFromEitherSide) {
  MftBuilder mft(4096);
  mft.set(20, RecordBuilder(4096).sequence(1).base(60, 4).file_name(
                  {5, 5}, u"Project files"));
  mft.set(60, RecordBuilder(4096).sequence(4).directory(true).file_name(
                  {5, 5}, u"PROJEC~1", kDosName));
  mft.set(61, RecordBuilder(4096).file_name({60, 4}, u"plan.txt"));
  mft.set(70, RecordBuilder(4096).file_name({71, 1}, u"orphan"));
  mft.set(71, RecordBuilder(4096).file_name({5, 5}, u"not a folder"));
  mft.set(72, RecordBuilder(4096)
                  .sequence(6)
                  .file_name({5, 5}, u"big.bin")
                  .non_resident_data(u"", 500, 1));
  mft.set(90, RecordBuilder(4096)
                  .base(72, 6)
                  .file_name({60, 4}, u"link.bin")
                  .non_resident_data(u"", 0, 123456));
  mft.set(91, RecordBuilder(4096).base(72, 5).file_name({5, 5}, u"stale"));
  std::string file = mft.bytes(92) + std::string(4095, '\x7f');
  Listed l = list(file, 2);
  EXPECT_EQ(l.counts.slots, 92u);
  EXPECT_EQ(l.counts.damaged, 0u);
  EXPECT_EQ(columns(l.text, {0, 6, 7, 9}),
            "0,.,$MFT,1048576\n"
            "5,.,.,0\n"
            "60,.,Project files,0\n"
            "61,.\\Project files,plan.txt,0\n"
            "70,[unknown 71-1],orphan,0\n"
            "71,.,not a folder,0\n"
            "72,.,big.bin,123456\n"
            "72,.\\Project files,link.bin,123456\n");
}

TEST(WriteListingTest, GivesTheSameListingOnSeveralThreads) {
  MftBuilder mft;
  for (uint64_t e = 16; e < 20000; ++e) {
    RecordBuilder r;
    r.sequence(static_cast<uint16_t>(e % 7 + 1));
    if (e % 10 == 0) {
      r.directory(true).file_name(
          {e < 100 ? 5 : e - e % 100, 1},
          u"dir" +
              std::u16string(1, static_cast<char16_t>(u'0' + e % 100 / 10)));
    } else {
      r.file_name({e - e % 10, static_cast<uint16_t>((e - e % 10) % 7 + 1)},
                  u"f.txt")
          .resident_data(u"", std::string(e % 50, 'x'));
    }
    if (e % 997 == 0) {
      mft.set(e, std::string(1024, '\x01'));
    } else {
      mft.set(e, r);
    }
  }
  const std::string file = mft.bytes();
  Listed one = list(file, 1);
  Listed four = list(file, 4);
  EXPECT_EQ(one.counts.damaged, 20u);
  EXPECT_EQ(four.counts.rows, one.counts.rows);
  EXPECT_EQ(four.counts.damaged, one.counts.damaged);
  EXPECT_TRUE(four.text == one.text);
}

// What the second pass reads: the bytes kept in the first when all were
// kept, the source again when not.
TEST(WriteListingTest, ReadsTheSecondPassFromWhatTheFirstKept) {
  MftBuilder mft;
  mft.set(30, RecordBuilder().directory(true).file_name({5, 5}, u"Docs"));
  mft.set(31, RecordBuilder().file_name({30, 1}, u"a.txt"));
  const std::string file = mft.bytes(40);

  // Keeps what it is handed, with record 31 renamed, so that the listing
  // shows which bytes the rows came from.
  struct Kept : KeptReading {
    std::mutex mutex;
    std::string bytes, shown;
    bool lose = false;
    std::unique_ptr<MemorySource> source;
    void keep(uint64_t offset, const unsigned char* p, size_t size) override {
      std::lock_guard<std::mutex> lock(mutex);
      if (bytes.size() < offset + size) bytes.resize(offset + size);
      bytes.replace(offset, size, reinterpret_cast<const char*>(p), size);
    }
    ByteSource* kept(uint64_t size) override {
      if (lose) return nullptr;
      EXPECT_EQ(size, bytes.size());
      shown = bytes;
      const size_t name = shown.find(std::string("a\0.\0t\0x\0t\0", 10));
      if (name != std::string::npos) shown[name] = 'b';
      source = std::make_unique<MemorySource>(shown);
      return source.get();
    }
  };
  for (unsigned threads : {1u, 3u}) {
    for (bool lose : {false, true}) {
      MemorySource source(file);
      const MftLayout layout = check_mft(source, "test.mft");
      Kept kept;
      kept.lose = lose;
      std::string text;
      write_listing(
          source, layout, "\n", threads, [&](std::string_view s) { text += s; },
          {}, &kept);
      EXPECT_TRUE(kept.bytes == file);
      EXPECT_EQ(columns(text, {0, 6, 7}), std::string("0,.,$MFT\n"
                                                      "5,.,.\n"
                                                      "30,.,Docs\n"
                                                      "31,.\\Docs,") +
                                              (lose ? "a" : "b") + ".txt\n")
          << threads << " threads, lose " << lose;
    }
  }
}

// The copy gets the MFT's bytes as read, whole and in order, from the
// buffers the listing read them into, while the listing is the one made
// without a copy: on one thread and several, with records of 1 and 4 KiB
// over several chunks, and bytes after the last whole record.  A copy that
// stalls until the rows begin does not hold up the first pass: the second
// hands it what the first could not.
TEST(WriteListingTest, CopiesTheBytesAsReadBesideTheListing) {
  for (uint32_t record_size : {1024u, 4096u}) {
    const uint64_t slots = kChunkBytes / record_size * 3 + 37;
    MftBuilder mft(record_size);
    for (uint64_t e = 16; e < slots; e += 3) {
      RecordBuilder r(record_size);
      if (e % 5 == 1) {
        // Folders and extension records: the ones the first pass reads.
        r.directory(true).file_name(
            {5, 5},
            u"d" + std::u16string(1, static_cast<char16_t>(u'a' + e % 26)));
      } else if (e % 5 == 2) {
        r.base(e - 1, 1).file_name({e - 1, 1}, u"more.txt");
      } else {
        r.file_name({e - e % 5 + 1, 1}, u"f.txt");
      }
      mft.set(e, r);
    }
    for (size_t tail : {size_t{0}, size_t{300}}) {
      const std::string file = mft.bytes(slots) + std::string(tail, '\x5a');
      const std::string without = list(file).text;
      for (unsigned threads : {1u, 3u}) {
        for (bool stalled : {false, true}) {
          SCOPED_TRACE(std::to_string(record_size) + "-byte records, tail " +
                       std::to_string(tail) + ", " + std::to_string(threads) +
                       " threads" + (stalled ? ", stalled" : ""));
          MemorySource source(file);
          const MftLayout layout = check_mft(source, "test.mft");
          std::mutex mutex;
          std::condition_variable changed;
          bool rows_begun = false, waited_out = false;
          std::string copied;
          common::Sha256 digest;
          CopyPipeline copy(
              {[&](std::string_view part) {
                 std::unique_lock<std::mutex> lock(mutex);
                 if (stalled && !waited_out &&
                     !changed.wait_for(lock, std::chrono::seconds(5),
                                       [&] { return rows_begun; })) {
                   waited_out = true;
                 }
                 copied += part;
               },
               [&](std::string_view part) { digest.update(part); }},
              2);
          std::string text;
          write_listing(
              source, layout, "\n", threads,
              [&](std::string_view s) {
                {
                  std::lock_guard<std::mutex> lock(mutex);
                  rows_begun = true;
                }
                changed.notify_all();
                text += s;
              },
              &copy);
          copy.finish();
          EXPECT_FALSE(waited_out) << "the first pass waited for the copy";
          EXPECT_TRUE(copied == file) << copied.size() << " bytes copied";
          EXPECT_EQ(common::to_hex(digest.finish()), common::sha256_hex(file));
          EXPECT_TRUE(text == without);
        }
      }
    }
  }
}

// A copy that fails part of the way (a full disk) fails the listing.
TEST(WriteListingTest, ThrowsWhenTheCopyFails) {
  const std::string file = MftBuilder().bytes(kChunkBytes / 1024 * 3);
  for (unsigned threads : {1u, 2u}) {
    MemorySource source(file);
    const MftLayout layout = check_mft(source, "test.mft");
    size_t parts = 0;
    CopyPipeline copy({[&](std::string_view) {
                        if (++parts == 2) {
                          throw common::OutputError("cannot write 'c.bin'");
                        }
                      }},
                      1);
    EXPECT_THROW(
        {
          write_listing(
              source, layout, "\n", threads, [](std::string_view) {}, &copy);
          copy.finish();
        },
        common::OutputError)
        << threads << " threads";
  }
}

TEST(WriteListingTest, FindsTheChangeJournalAndHandsTheFoldersOver) {
  MftBuilder mft;
  mft.set(11, RecordBuilder().sequence(11).directory(true).file_name(
                  {5, 5}, u"$Extend"));
  // Freed, then made again further on; a file of the same name elsewhere.
  mft.set(39, RecordBuilder().in_use(false).file_name({11, 11}, u"$UsnJrnl"));
  mft.set(40, RecordBuilder().file_name({5, 5}, u"$UsnJrnl"));
  mft.set(70000, RecordBuilder().sequence(4).file_name({11, 11}, u"$UsnJrnl"));
  mft.set(70001, RecordBuilder().sequence(2).file_name({11, 11}, u"$UsnJrnl"));
  const std::string file = mft.bytes();
  for (unsigned threads : {1u, 3u}) {
    MemorySource source(file);
    const MftLayout layout = check_mft(source, "test.mft");
    ListingFinds finds;
    std::string text;
    write_listing(
        source, layout, "\n", threads, [&](std::string_view s) { text += s; },
        nullptr, nullptr, {}, &finds);
    EXPECT_EQ(finds.usn_journal, 70000u) << threads;
    EXPECT_TRUE(finds.folders.holds({11, 11})) << threads;
    EXPECT_TRUE(finds.folders.holds({5, 5})) << threads;
    EXPECT_EQ(text, list(file).text) << threads;
  }
  const std::string plain = MftBuilder().bytes();
  MemorySource source(plain);
  ListingFinds none;
  write_listing(
      source, check_mft(source, "test.mft"), "\n", 1, [](std::string_view) {},
      nullptr, nullptr, {}, &none);
  EXPECT_FALSE(none.usn_journal);
}

TEST(CheckMftTest, RefusesWhatIsNotAnMft) {
  RecordBuilder not_mft;
  not_mft.file_name({5, 5}, u"$MFTMirr");
  std::string not_in_use =
      MftBuilder()
          .set(0, RecordBuilder().in_use(false).file_name({5, 5}, u"$MFT"))
          .bytes();
  std::string big = RecordBuilder(4096).file_name({5, 5}, u"$MFT").build();
  // Record 0 with an attribute list keeps its name in an extension record.
  auto name_in_extension = [](uint64_t base) {
    return MftBuilder()
        .set(0, RecordBuilder().standard_information({1, 1, 1, 1}))
        .set(15, RecordBuilder().base(base, 1).file_name({5, 5}, u"$MFT"))
        .bytes();
  };
  const struct {
    const char* what;
    std::string bytes;
    std::string error;  // empty: accepted
  } cases[] = {
      {"a text listing", "EntryNumber,SequenceNumber\n1,1\n",
       "record 0 is not a FILE record"},
      {"empty", "", "record 0 is not a FILE record"},
      {"odd record size",
       [] {
         std::string r = RecordBuilder().build();
         put_u32(r, 0x1C, 1000);
         return r;
       }(),
       "record 0 gives no record size"},
      {"shorter than its record", big.substr(0, 3000),
       "the file is shorter than one record"},
      {"4096-byte records", big, ""},
      {"damaged record 0",
       [] {
         std::string r = MftBuilder().bytes();
         r[510] ^= 1;
         return r;
       }(),
       "record 0 is damaged"},
      {"another file's record", not_mft.build(),
       "record 0 is not the MFT's own record"},
      {"record 0 not in use", not_in_use,
       "record 0 is not the MFT's own record"},
      {"name in an extension record of record 0", name_in_extension(0), ""},
      {"name in an extension record of record 7", name_in_extension(7),
       "record 0 is not the MFT's own record"},
      {"the MFT with a truncated last record",
       MftBuilder().bytes() + std::string(100, 'x'), ""},
  };
  for (const auto& c : cases) {
    MemorySource source(c.bytes);
    try {
      MftLayout layout = check_mft(source, "x.bin");
      EXPECT_EQ(c.error, "") << c.what;
      EXPECT_EQ(layout.slots, c.bytes.size() / layout.record_size) << c.what;
    } catch (const common::InputError& e) {
      EXPECT_EQ(e.what(), "'x.bin' is not an MFT: " + c.error) << c.what;
    }
  }
}

}  // namespace
}  // namespace trewint
