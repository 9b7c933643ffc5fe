#include "ntfs/index_entry.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/testing/little_endian.h"
#include "ntfs/testing/index_builder.h"
#include "ntfs/utf16.h"

namespace trewint {
namespace {

using common::testing::put_u16;
using common::testing::put_u64;
using testing::EntrySpec;
using testing::index_entry;

constexpr FileReference kFolder{70, 3};

EntrySpec child(const std::u16string& name) {
  EntrySpec s;
  s.file = {200, 1};
  s.parent = kFolder;
  s.name = name;
  return s;
}

struct Found {
  std::string name;
  size_t offset;
  bool operator==(const Found&) const = default;
};

std::vector<Found> carve(const std::string& bytes, size_t at, size_t end,
                         bool folder_in_use = true,
                         FileReference folder = kFolder) {
  std::vector<Found> found;
  IndexEntry entry;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = carve_index_entries(p, at, end, folder, folder_in_use, entry,
                                       [&](const IndexEntry& e, size_t offset) {
                                         std::string name;
                                         append_utf16le_as_utf8(
                                             e.name.name, e.name.length, name);
                                         found.push_back({name, offset});
                                       });
  EXPECT_EQ(n, found.size());
  return found;
}

// One entry between 24 bytes of other slack, changed as each case says:
// `kept` tells whether the carving finds it.
struct CarveCase {
  const char* what;
  std::function<void(EntrySpec&)> spec;
  std::function<void(std::string&)> bytes;  // the entry's bytes
  bool kept;
  bool folder_in_use = true;
};

// Freeing a record counts its sequence number up, from 0xFFFF to 1 as 0
// is not used: a freed folder's entries keep the number before.
TEST(CarveIndexEntriesTest, FreedFolderAcrossTheSequenceWrap) {
  const struct {
    uint16_t folder, parent;
    bool kept;
  } cases[] = {
      {1, 0xFFFF, true}, {1, 0, true},           {0, 0xFFFF, false},
      {2, 1, true},      {0xFFFF, 0xFFFE, true}, {3, 1, false},
  };
  for (const auto& c : cases) {
    EntrySpec spec = child(u"report.docx");
    spec.parent = {70, c.parent};
    const std::string area = index_entry(spec);
    EXPECT_EQ(carve(area, 0, area.size(), false, {70, c.folder}).size(),
              c.kept ? 1u : 0u)
        << c.folder << " " << c.parent;
  }
}

TEST(CarveIndexEntriesTest, KeepsWholePlausibleEntriesOnly) {
  auto none = [](auto&) {};
  const CarveCase cases[] = {
      {"whole and plausible", none, none, true},
      {"a name outside the BMP",
       [](EntrySpec& s) { s.name = u"\U0001F389 party.jpg"; }, none, true},
      {"DOS name space", [](EntrySpec& s) { s.name_space = kDosName; }, none,
       true},
      {"times at the end of 2200",
       [](EntrySpec& s) { s.times[2] = kLatestPlausibleTime - 1; }, none, true},
      {"time in 2201", [](EntrySpec& s) { s.times[3] = kLatestPlausibleTime; },
       none, false},
      {"time far out", [](EntrySpec& s) { s.times[0] = ~uint64_t{0}; }, none,
       false},
      {"parent another folder", [](EntrySpec& s) { s.parent.entry = 71; }, none,
       false},
      {"parent an older folder in the same record",
       [](EntrySpec& s) { s.parent.sequence = 2; }, none, false},
      {"parent's sequence one before, folder in use",
       [](EntrySpec& s) { s.parent.sequence = 2; }, none, false, true},
      {"parent's sequence one before, folder freed",
       [](EntrySpec& s) { s.parent.sequence = 2; }, none, true, false},
      {"parent's sequence the same, folder freed", none, none, true, false},
      {"lone high surrogate", [](EntrySpec& s) { s.name = u"ab\xD800"; }, none,
       false},
      {"lone low surrogate", [](EntrySpec& s) { s.name = u"a\xDC00z"; }, none,
       false},
      {"surrogates reversed", [](EntrySpec& s) { s.name = u"\xDC00\xD800"; },
       none, false},
      {"U+0000 in the name",
       [](EntrySpec& s) { s.name = std::u16string(u"a\0b", 3); }, none, false},
      {"slash in the name", [](EntrySpec& s) { s.name = u"a/b"; }, none, false},
      {"empty name", [](EntrySpec& s) { s.name = u""; }, none, false},
      {"name space 4", none, [](std::string& e) { e[16 + 65] = 4; }, false},
      {"key shorter than the name", none,
       [](std::string& e) { put_u16(e, 10, 66 + 2); }, false},
      {"key longer than the entry", none,
       [](std::string& e) { put_u16(e, 10, static_cast<uint16_t>(e.size())); },
       false},
      {"entry length not a multiple of 8", none,
       [](std::string& e) {
         put_u16(e, 8, static_cast<uint16_t>(e.size() + 4));
       },
       false},
      {"entry runs past the area, name whole", none,
       [](std::string& e) {
         put_u16(e, 8, static_cast<uint16_t>(e.size() + 64));
       },
       true},
  };
  for (const CarveCase& c : cases) {
    EntrySpec spec = child(u"report.docx");
    c.spec(spec);
    std::string entry = index_entry(spec);
    c.bytes(entry);
    const std::string area = std::string(24, '\x5A') + entry;
    const std::vector<Found> found =
        carve(area, 0, area.size(), c.folder_in_use);
    if (c.kept) {
      ASSERT_EQ(found.size(), 1u) << c.what;
      EXPECT_EQ(found[0].offset, 24u) << c.what;
    } else {
      EXPECT_TRUE(found.empty()) << c.what;
    }
  }
}

TEST(CarveIndexEntriesTest, NeedsTheWholeNameInsideTheArea) {
  const std::string entry = index_entry(child(u"cut off.txt"));
  const size_t name_end = 16 + 66 + 2 * 11;
  const std::string area = std::string(8, '\0') + entry;
  for (size_t end = 8 + 16 + 66; end <= area.size(); ++end) {
    EXPECT_EQ(carve(area, 0, end).size(), end >= 8 + name_end ? 1u : 0u)
        << "area of " << end << " bytes";
  }
}

TEST(CarveIndexEntriesTest, FindsEntriesAtEightByteStepsOnly) {
  // Old entries side by side, one overwritten at its start, then one at an
  // odd place, which no index would hold.
  const std::string a = index_entry(child(u"first.txt"));
  std::string b = index_entry(child(u"second.txt"));
  b.replace(0, 12, std::string(12, '\x11'));  // its header overwritten
  const std::string c = index_entry(child(u"third.txt"));
  const std::string d = index_entry(child(u"fourth.txt"));
  const std::string area = a + b + c + std::string(4, '\0') + d;
  const std::vector<Found> want = {{"first.txt", 0},
                                   {"third.txt", a.size() + b.size()}};
  EXPECT_EQ(carve(area, 0, area.size()), want);
  // Carving that starts inside the first entry finds the later ones.
  EXPECT_EQ(carve(area, 3, area.size()), std::vector<Found>{want[1]});
}

TEST(WalkIndexEntriesTest, StopsAtTheLastEntryOrWhereAnEntryBreaks) {
  const std::string a = index_entry(child(u"a.txt"));
  const std::string b = index_entry(child(u"b.txt"));
  const std::string last = testing::last_index_entry();
  auto walk = [](const std::string& bytes, std::vector<std::string>& names) {
    IndexEntry entry;
    return walk_index_entries(
        reinterpret_cast<const unsigned char*>(bytes.data()), 0, bytes.size(),
        entry, [&](const IndexEntry& e, size_t) {
          std::string name;
          append_utf16le_as_utf8(e.name.name, e.name.length, name);
          names.push_back(name);
        });
  };
  std::vector<std::string> names;
  std::string whole = a + b + last + index_entry(child(u"after.txt"));
  EXPECT_EQ(walk(whole, names), whole.size());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt"}));

  names.clear();
  std::string broken = a + b + last;
  put_u16(broken, a.size() + 10, 10);  // b's key shorter than its name
  EXPECT_EQ(walk(broken, names), a.size());
  EXPECT_EQ(names, std::vector<std::string>{"a.txt"});

  names.clear();
  std::string past = a + b;  // no last entry, b's length past the end
  put_u16(past, a.size() + 8, static_cast<uint16_t>(b.size() + 8));
  EXPECT_EQ(walk(past, names), a.size());
}

TEST(ReadIndexEntryTest, ReadsTheFileNameFields) {
  EntrySpec spec = child(u"Отчёт.docx");
  spec.file = {123456789012ull, 7};
  spec.times = {1, 2, 3, 4};
  spec.size = 5000;
  spec.name_space = kPosixName;
  const std::string bytes = index_entry(spec);
  IndexEntry e;
  EXPECT_EQ(
      read_index_entry(reinterpret_cast<const unsigned char*>(bytes.data()), 0,
                       bytes.size(), e),
      bytes.size());
  EXPECT_EQ(e.file, spec.file);
  EXPECT_EQ(e.name.parent, kFolder);
  EXPECT_EQ(std::vector<uint64_t>(e.name.times, e.name.times + 4),
            (std::vector<uint64_t>{1, 2, 3, 4}));
  EXPECT_EQ(e.data_size, 5000u);
  EXPECT_EQ(e.allocated_size, 5000u);
  EXPECT_EQ(e.attributes, 0x20u);
  EXPECT_EQ(e.name.name_space, kPosixName);
  std::string name;
  append_utf16le_as_utf8(e.name.name, e.name.length, name);
  EXPECT_EQ(name, "Отчёт.docx");
}

}  // namespace
}  // namespace trewint
