/*
 * Checks how base and extension records combine into a file's view, and how the store finds the
 * extensions of a base. A table case builds records, parses them, passes the extensions through
 * the store and compares a one-line description of the gathered view. A second test calls the
 * store alone, with extensions whose base entries arrive unsorted. In both, finish() comes between
 * the last add() and the first attached().
 */
#include "ntfs/file_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ntfs/testing/record_builder.h"
#include "ntfs/utf16.h"

namespace trewint {
namespace {

using testing::parsed;
using testing::RecordBuilder;
using testing::Times;

std::string text(const unsigned char* p, size_t units) {
  std::string out;
  append_utf16le_as_utf8(p, units, out);
  return out;
}

// The view in short: listed names, the unnamed size, named streams.
std::string describe(const FileView& v) {
  std::string out;
  for (const NameAttribute* n : v.names) {
    // The parent's entry shows which directory each hard link is in, as in "one@30 two@31 "; the
    // closing space parts the names from the size.
    out +=
        text(n->name, n->length) + "@" + std::to_string(n->parent.entry) + " ";
  }
  out += "size=" + std::to_string(v.data_size);
  for (const StreamRow& s : v.streams) {
    out += " :" + text(s.name, s.name_length) + "=" + std::to_string(s.size);
  }
  // The first time stands for all four, which the cases set alike. Without $STANDARD_INFORMATION
  // the text ends at the sizes.
  if (v.times) out += " si=" + std::to_string(v.times[0]);
  return out;
}

// One table row. An extension's pair holds its own entry number, which sets its place among the
// others; the base it belongs to is in its builder. `view` is the exact text describe() must
// return.
struct EntryCase {
  const char* what;
  RecordBuilder base;
  std::vector<std::pair<uint64_t, RecordBuilder>> extensions;
  std::string view;
};

TEST(GatherFileTest, PicksNamesStreamsAndExtensionRecords) {
  const Times t{7, 7, 7, 7};
  auto file = [] { return RecordBuilder().sequence(3); };
  // The base is looked up as entry 100 and has sequence 3, so ext(3) belongs to it and ext(2) is
  // stale.
  auto ext = [](uint16_t base_sequence) {
    return RecordBuilder().base(100, base_sequence);
  };
  // Sizes follow from the data given: stream b holding "12" gives ":b=2", and an unnamed "12345"
  // gives "size=5". The size is printed even without an unnamed stream, as 0.
  const EntryCase cases[] = {
      {"Win32 and DOS names: the Win32 one",
       file()
           .file_name({5, 5}, u"LONGNA~1.TXT", kDosName)
           .file_name({5, 5}, u"Long name.txt", kWin32Name),
       {},
       "Long name.txt@5 size=0"},
      {"one name for both",
       file().file_name({5, 5}, u"A.TXT", kWin32AndDosName),
       {},
       "A.TXT@5 size=0"},
      {"POSIX and DOS",
       file()
           .file_name({5, 5}, u"x", kPosixName)
           .file_name({5, 5}, u"X", kDosName),
       {},
       "x@5 size=0"},
      {"DOS only",
       file().file_name({5, 5}, u"DOSONLY.TXT", kDosName),
       {},
       "DOSONLY.TXT@5 size=0"},
      {"DOS only and an unknown name space",
       file()
           .file_name({5, 5}, u"odd", 4)
           .file_name({5, 5}, u"D.TXT", kDosName),
       {},
       "D.TXT@5 size=0"},
      {"only an unknown name space",
       file().file_name({5, 5}, u"odd", 9),
       {},
       "size=0"},
      {"hard links, each with its parent",
       file().file_name({30, 1}, u"one").file_name({31, 1}, u"two", kPosixName),
       {},
       "one@30 two@31 size=0"},
      {"resident data and named streams in order",
       file()
           .file_name({5, 5}, u"f")
           .resident_data(u"b", "12")
           .resident_data(u"", "12345")
           .resident_data(u"a", "1"),
       {},
       "f@5 size=5 :b=2 :a=1"},
      {"stream names differ in case",
       file().resident_data(u"s", "1").resident_data(u"S", "22"),
       {},
       "size=0 :s=1 :S=2"},
      {"non-resident data",
       file().non_resident_data(u"", 0, 1u << 30),
       {},
       "size=1073741824"},
      {"standard information",
       file().standard_information(t),
       {},
       "size=0 si=7"},
      {"names and data in an extension record",
       file().file_name({5, 5}, u"base").non_resident_data(u"", 0, 99),
       {{200, ext(3).file_name({6, 1}, u"more").resident_data(u"ads", "xy")}},
       "base@5 more@6 size=99 :ads=2"},
      {"extension records by entry",
       file(),
       {{200, ext(3).file_name({5, 5}, u"second")},
        {300, ext(3).file_name({5, 5}, u"third")},
        {150, ext(3).file_name({5, 5}, u"first")}},
       "first@5 second@5 third@5 size=0"},
      {"an extension for another sequence number",
       file().file_name({5, 5}, u"base"),
       {{200, ext(2).file_name({5, 5}, u"stale")}},
       "base@5 size=0"},
      {"an extension for another entry",
       file().file_name({5, 5}, u"base"),
       {{200, RecordBuilder().base(101, 3).file_name({5, 5}, u"other")}},
       "base@5 size=0"},
      {"an extension not in use, of a base in use",
       file().file_name({5, 5}, u"base"),
       {{200, ext(3).in_use(false).file_name({5, 5}, u"freed")}},
       "base@5 size=0"},
      {"an extension not in use, of a base not in use",
       file().in_use(false).file_name({5, 5}, u"base"),
       {{200, ext(3).in_use(false).file_name({5, 5}, u"kept")}},
       "base@5 kept@5 size=0"},
      {"a DOS name in the base, a Win32 one in an extension",
       file().file_name({5, 5}, u"SHORT~1", kDosName),
       {{200, ext(3).file_name({5, 5}, u"Short name")}},
       "Short name@5 size=0"},
      {"times from an extension when the base has none",
       file(),
       {{200, ext(3).standard_information({9, 9, 9, 9})}},
       "size=0 si=9"},
      {"the unnamed stream split: size from the VCN 0 piece",
       file().non_resident_data(u"", 0, 123456789),
       {{200, ext(3).non_resident_data(u"", 30000, 5)}},
       "size=123456789"},
      {"the unnamed stream split, VCN 0 piece in the extension",
       file().non_resident_data(u"", 30000, 5),
       {{200, ext(3).non_resident_data(u"", 0, 777)}},
       "size=777"},
      {"a named stream split over three records: one stream",
       file().non_resident_data(u"big", 40, 1),
       {{200, ext(3).non_resident_data(u"big", 0, 5000000)},
        {201, ext(3).non_resident_data(u"big", 80, 2)}},
       "size=0 :big=5000000"},
      {"a named stream without its VCN 0 piece",
       file().non_resident_data(u"lost", 40, 1),
       {},
       "size=0 :lost=0"},
  };
  for (const EntryCase& c : cases) {
    ExtensionStore store;
    std::vector<std::pair<uint64_t, RecordBuilder>> sorted = c.extensions;
    // The store keeps the order of add(), so the sort decides the order of the names: extensions
    // listed as 200, 300, 150 are added as 150, 200, 300.
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [entry, builder] : sorted) {
      store.add(parsed(entry, builder));
    }
    store.finish();
    // Must stay alive until describe() is done, because the view points into this record as well
    // as into the store.
    KeptRecord base = parsed(100, c.base);
    std::vector<const Record*> attached;
    store.attached(100, base.record(), attached);
    FileView view;
    gather_file(base.record(), attached, view);
    EXPECT_EQ(describe(view), c.view) << c.what;
  }
}

// The pass adds extension records in entry order, but their bases come in
// any order.
TEST(ExtensionStoreTest, FindsRecordsOfBasesAddedOutOfOrder) {
  ExtensionStore store;
  store.add(parsed(20, RecordBuilder().base(300, 1).file_name({5, 5}, u"c")));
  store.add(parsed(21, RecordBuilder().base(100, 1).file_name({5, 5}, u"a")));
  store.add(parsed(22, RecordBuilder().base(300, 1).file_name({5, 5}, u"d")));
  store.add(parsed(23, RecordBuilder().base(200, 1).file_name({5, 5}, u"b")));
  // Sorts the index to (100, 1), (200, 3), (300, 0), (300, 2): c stays ahead of d although records
  // of other bases were added between them.
  store.finish();
  // attached() reads just the sequence number and the in-use flag of this header; the entry is
  // passed apart, so one base serves all the lookups.
  const Record base = parsed(0, RecordBuilder()).record();
  std::string found;
  for (uint64_t entry : {100, 200, 300, 400}) {
    std::vector<const Record*> attached;
    store.attached(entry, base, attached);
    for (const Record* r : attached) {
      found += text(r->names[0].name, r->names[0].length);
    }
    // A bar closes each lookup, so entry 400, which has no extensions, adds a bar alone and the
    // text ends in two.
    found += "|";
  }
  EXPECT_EQ(found, "a|b|cd||");
}

}  // namespace
}  // namespace trewint
