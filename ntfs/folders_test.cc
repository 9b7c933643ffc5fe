#include "ntfs/folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ntfs/testing/record_builder.h"

namespace trewint {
namespace {

struct FolderGiven {
  uint64_t entry;
  uint16_t sequence;
  bool in_use;
  FileReference parent;
  std::u16string name;  // no name when empty
};

void add(FolderTable& table, const FolderGiven& f) {
  testing::RecordBuilder b;
  b.sequence(f.sequence).directory(true).in_use(f.in_use);
  if (!f.name.empty()) b.file_name(f.parent, f.name);
  KeptRecord kept = testing::parsed(f.entry, b);
  const Record& r = kept.record();
  table.add(f.entry, r.sequence, r.in_use(),
            r.names.empty() ? nullptr : &r.names[0]);
}

// A tree with each kind of step: the root, nested folders, deleted ones,
// one without a name, a cycle and a folder that is its own parent.
const std::vector<FolderGiven> kTree = {
    {5, 5, true, {5, 5}, u"."},
    {30, 2, true, {5, 5}, u"Users"},
    {31, 4, true, {30, 2}, u"Public"},
    {32, 1, true, {31, 4}, u"a,b \"c\""},
    // Deleted: sequence raised by one; 65535 raised is 1.
    {40, 8, false, {5, 5}, u"Old"},
    {41, 1, false, {40, 7}, u"Older"},
    {42, 3, true, {5, 5}, u"Live"},
    {43, 0, false, {5, 5}, u"Zero"},
    // Its parent is unknown.
    {50, 1, true, {812, 3}, u"Drafts"},
    {51, 1, true, {50, 1}, u"2019"},
    // No name.
    {60, 1, true, {}, u""},
    {61, 1, true, {60, 1}, u"Under"},
    // A cycle 70 -> 71 -> 70, a folder below it, a folder its own parent.
    {70, 1, true, {71, 1}, u"A"},
    {71, 1, true, {70, 1}, u"B"},
    {72, 1, true, {70, 1}, u"C"},
    {80, 1, true, {80, 1}, u"Self"},
};

TEST(FolderTableTest, ResolvesEachKindOfStep) {
  const struct {
    FileReference ref;
    std::string path;
  } cases[] = {
      {{5, 5}, "."},
      {{5, 4}, "[unknown 5-4]"},
      {{30, 2}, ".\\Users"},
      {{31, 4}, ".\\Users\\Public"},
      {{32, 1}, ".\\Users\\Public\\a,b \"c\""},
      {{31, 3}, "[unknown 31-3]"},  // in use: only the same number
      {{40, 7}, ".\\Old"},          // deleted, one more
      {{40, 8}, ".\\Old"},          // deleted, the same
      {{40, 6}, "[unknown 40-6]"},  // deleted, two more
      {{41, 65535}, ".\\Old\\Older"},
      {{41, 0}, ".\\Old\\Older"},
      {{43, 65535}, "[unknown 43-65535]"},  // raising skips 0
      {{42, 2}, "[unknown 42-2]"},          // in use, one more
      {{50, 1}, "[unknown 812-3]\\Drafts"},
      {{51, 1}, "[unknown 812-3]\\Drafts\\2019"},
      {{60, 1}, "[unknown 60-1]"},
      {{61, 1}, "[unknown 60-1]\\Under"},
      {{99, 1}, "[unknown 99-1]"},  // no folder there (or not a folder)
      {{70, 1}, "[unknown 70-1]\\B\\A"},
      {{71, 1}, "[unknown 71-1]\\A\\B"},
      {{72, 1}, "[unknown 70-1]\\B\\A\\C"},
      {{80, 1}, "[unknown 80-1]\\Self"},
  };
  // Once with every folder's path worked out ahead, once with none.
  for (size_t budget : {FolderTable::kDefaultMemoBudget, size_t{0}}) {
    FolderTable table;
    for (const FolderGiven& f : kTree) add(table, f);
    table.finish(budget);
    PathScratch scratch;
    for (const auto& c : cases) {
      std::string out = "<";
      table.append_path(c.ref, out, scratch);
      EXPECT_EQ(out, "<" + c.path)
          << c.ref.entry << "-" << c.ref.sequence << " budget " << budget;
    }
  }
}

TEST(FolderTableTest, CutsAPathLongerThanWindowsCanAddress) {
  const std::u16string long_name(255, u'n');
  for (size_t budget : {FolderTable::kDefaultMemoBudget, size_t{0}}) {
    FolderTable table;
    add(table, {5, 5, true, {5, 5}, u"."});
    add(table, {100, 1, true, {5, 5}, long_name});
    for (uint64_t e = 101; e < 300; ++e) {
      add(table, {e, 1, true, {e - 1, 1}, long_name});
    }
    table.finish(budget);
    PathScratch scratch;
    std::string deep, shallow;
    table.append_path({299, 1}, deep, scratch);
    table.append_path({150, 1}, shallow, scratch);
    // 127 names of 255 units and their separators fit in 32767 units.
    EXPECT_EQ(deep.substr(0, deep.find('\\')), "[unknown 172-1]") << budget;
    EXPECT_EQ(std::count(deep.begin(), deep.end(), '\\'), 127) << budget;
    EXPECT_EQ(shallow.substr(0, 2), ".\\") << budget;
    EXPECT_EQ(std::count(shallow.begin(), shallow.end(), '\\'), 51) << budget;
  }
}

}  // namespace
}  // namespace trewint
