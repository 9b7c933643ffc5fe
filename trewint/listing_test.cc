#include "trewint/listing.h"

#include <gtest/gtest.h>

#include <string>

#include "ntfs/testing/record_builder.h"

namespace trewint {
namespace {

using testing::parsed;
using testing::RecordBuilder;

TEST(CsvFieldTest, QuotesOnlyWhatNeedsIt) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"plain name.txt", "plain name.txt"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"line\nbreak", "\"line\nbreak\""},
      {"cr\rhere", "\"cr\rhere\""},
      {"crlf\r\n", "\"crlf\r\n\""},
      {"tab\tand;semicolon's", "tab\tand;semicolon's"},
      {"\xE6\x97\xA5,\xE6\x9C\xAC", "\"\xE6\x97\xA5,\xE6\x9C\xAC\""},
  };
  for (const auto& c : cases) {
    std::string out = "|";
    append_csv_field(c.in, out);
    EXPECT_EQ(out, "|" + c.out) << c.in;
  }
}

TEST(ExtensionTest, FromTheLastDotUnlessItIsTheFirstCharacter) {
  const struct {
    std::string name, extension;
  } cases[] = {
      {"report.docx", ".docx"},
      {"archive.tar.gz", ".gz"},
      {"README", ""},
      {".bashrc", ""},
      {"trailing.", "."},
      {"...", "."},
      {"", ""},
      {".", ""},
      {"a.b c", ".b c"},
      {"f:Zone.Identifier", ".Identifier"},
      {":ads.x", ".x"},
      {"\xE5\x90\x8D.\xE6\x96\x87", ".\xE6\x96\x87"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extension_of(c.name), c.extension) << c.name;
  }
}

struct RowCase {
  const char* what;
  RecordBuilder record;
  std::string rows;
  size_t count;  // rows
};

TEST(RowWriterTest, WritesARowPerNameAndNamedStream) {
  FolderTable folders;
  KeptRecord root = parsed(
      5, RecordBuilder().sequence(5).directory(true).file_name({5, 5}, u"."));
  folders.add(5, 5, true, &root.record().names[0]);
  folders.finish();

  const uint64_t t = 116444736000000000ull;  // 1970-01-01
  const std::string si = "1970-01-01 00:00:00.0000000";
  const std::string fn = "1970-01-01 00:00:00.0000001";
  auto file = [&] {
    return RecordBuilder().sequence(2).standard_information({t, t, t, t});
  };
  const RowCase cases[] = {
      {"a file",
       file()
           .file_name({5, 5}, u"a.txt", kWin32Name, {t + 1, t + 1, 0, t + 1})
           .resident_data(u"", "abc"),
       "9,2,True,False,5,5,.,a.txt,.txt,3," + si + "," + si + "," + si + "," +
           si + "," + fn + "," + fn + ",," + fn + ",True,True,False,,MFT\n",
       1},
      {"a folder: no size, no extension",
       RecordBuilder()
           .directory(true)
           .file_name({5, 5}, u"dir.d")
           .resident_data(u"", "abc"),
       "9,1,True,True,5,5,.,dir.d,,0,,,,,,,,,,,,,MFT\n", 1},
      {"a name to quote",
       RecordBuilder().file_name({5, 5}, u"a,\"b\".txt").resident_data(u"", ""),
       "9,1,True,False,5,5,.,\"a,\"\"b\"\".txt\",.txt,0,,,,,,,,,,,,,MFT\n", 1},
      {"two hard links, one stream",
       RecordBuilder()
           .file_name({5, 5}, u"x")
           .file_name({77, 2}, u"y.log")
           .resident_data(u"s.1", "12"),
       "9,1,True,False,5,5,.,x,,0,,,,,,,,,,,,,MFT\n"
       "9,1,True,False,77,2,[unknown 77-2],y.log,.log,0,,,,,,,,,,,,,MFT\n"
       "9,1,True,False,5,5,.,x:s.1,.1,2,,,,,,,,,,,,,MFT\n",
       3},
      {"in use without a name",
       file().resident_data(u"", "abcd").resident_data(u"Zone.Identifier", "z"),
       "9,2,True,False,,,,,,4," + si + "," + si + "," + si + "," + si +
           ",,,,,,True,False,,MFT\n"
           "9,2,True,False,,,,:Zone.Identifier,.Identifier,1," +
           si + "," + si + "," + si + "," + si + ",,,,,,True,False,z,MFT\n",
       2},
      {"not in use without a name",
       RecordBuilder().in_use(false).resident_data(u"s", "1"), "", 0},
      {"not in use with a name",
       RecordBuilder().in_use(false).file_name({5, 5}, u"gone"),
       "9,1,False,False,5,5,.,gone,,0,,,,,,,,,,,,,MFT\n", 1},
      {"a name with a line break",
       RecordBuilder().file_name({5, 5}, u"two\r\nlines"),
       "9,1,True,False,5,5,.,\"two\r\nlines\",,0,,,,,,,,,,,,,MFT\n", 1},
  };
  PathScratch scratch;
  for (const RowCase& c : cases) {
    KeptRecord kept = parsed(9, c.record);
    FileView view;
    gather_file(kept.record(), {}, view);
    RowWriter writer(folders, "\n", scratch);
    std::string out;
    size_t rows = writer.append_rows(9, kept.record(), view, out);
    EXPECT_EQ(out, c.rows) << c.what;
    EXPECT_EQ(rows, c.count) << c.what;
  }
}

// Zone.Identifier texts as Windows writes them on downloads, and what the
// ZoneIdentifier column makes of them: one line, quoted as any field.
TEST(RowWriterTest, ZoneIdentifierColumn) {
  FolderTable folders;
  folders.finish();
  const struct {
    const char* what;
    std::u16string stream;
    RecordBuilder record;
    std::string field;  // the last column of the stream's row
  } cases[] = {
      {"the zone alone", u"Zone.Identifier",
       RecordBuilder().resident_data(u"Zone.Identifier",
                                     "[ZoneTransfer]\r\nZoneId=3\r\n"),
       "[ZoneTransfer]\\r\\nZoneId=3\\r\\n"},
      {"with the page and the file's address, a comma in it: quoted",
       u"Zone.Identifier",
       RecordBuilder().resident_data(
           u"Zone.Identifier",
           "[ZoneTransfer]\r\nZoneId=3\r\nReferrerUrl=https://www.example.com/"
           "downloads?a=1,2\r\nHostUrl=https://cdn.example.net/files/"
           "setup.exe\r\n"),
       "\"[ZoneTransfer]\\r\\nZoneId=3\\r\\nReferrerUrl=https://"
       "www.example.com/downloads?a=1,2\\r\\nHostUrl=https://cdn.example.net/"
       "files/setup.exe\\r\\n\""},
      {"Windows-1252 bytes, undefined ones, a lone LF and CR",
       u"Zone.Identifier",
       RecordBuilder().resident_data(
           u"Zone.Identifier",
           "HostUrl=file:///C:/Users/Jos\xe9/\x80\x93\x81\nx\ry\x9d"),
       "HostUrl=file:///C:/Users/Jos\xc3\xa9/\xe2\x82\xac\xe2\x80\x9c\\x81"
       "\\nx\\ry\\x9d"},
      {"its data outside the record", u"Zone.Identifier",
       RecordBuilder().non_resident_data(u"Zone.Identifier", 0, 5000),
       "(non-resident)"},
      {"the name in another letter case", u"zone.IDENTIFIER",
       RecordBuilder().resident_data(u"zone.IDENTIFIER", "ZoneId=4"),
       "ZoneId=4"},
      {"an empty stream", u"Zone.Identifier",
       RecordBuilder().resident_data(u"Zone.Identifier", ""), ""},
      {"another stream", u"Zone.Identifier2",
       RecordBuilder().resident_data(u"Zone.Identifier2", "ZoneId=3"), ""},
  };
  PathScratch scratch;
  for (const auto& c : cases) {
    KeptRecord kept =
        parsed(9, RecordBuilder(c.record).file_name({5, 5}, u"f"));
    FileView view;
    gather_file(kept.record(), {}, view);
    RowWriter writer(folders, "\n", scratch);
    std::string out;
    ASSERT_EQ(writer.append_rows(9, kept.record(), view, out), 2u) << c.what;
    // The name's row has none; the stream's row ends with it.
    const std::string name_row = out.substr(0, out.find('\n'));
    EXPECT_EQ(name_row.substr(name_row.size() - 8), ",,,,,MFT") << c.what;
    const std::string stream_row = out.substr(name_row.size() + 1);
    EXPECT_EQ(stream_row.substr(0, stream_row.size() - 5),
              "9,1,True,False,5,5,[unknown 5-5],f:" +
                  std::string(c.stream.begin(), c.stream.end()) + "," +
                  std::string(extension_of(
                      std::string(c.stream.begin(), c.stream.end()))) +
                  "," + std::to_string(view.streams[0].size) + ",,,,,,,,,,,," +
                  c.field)
        << c.what;
  }
}

TEST(RowWriterTest, EndsRowsWithTheLineEndGiven) {
  FolderTable folders;
  folders.finish();
  PathScratch scratch;
  RowWriter writer(folders, "\r\n", scratch);
  KeptRecord kept = parsed(3, RecordBuilder()
                                  .file_name({5, 5}, u"n")
                                  .resident_data(u"a", "")
                                  .resident_data(u"b", ""));
  FileView view;
  gather_file(kept.record(), {}, view);
  std::string out;
  EXPECT_EQ(writer.append_rows(3, kept.record(), view, out), 3u);
  EXPECT_EQ(out,
            "3,1,True,False,5,5,[unknown 5-5],n,,0,,,,,,,,,,,,,MFT\r\n"
            "3,1,True,False,5,5,[unknown 5-5],n:a,,0,,,,,,,,,,,,,MFT\r\n"
            "3,1,True,False,5,5,[unknown 5-5],n:b,,0,,,,,,,,,,,,,MFT\r\n");
}

}  // namespace
}  // namespace trewint
