#include "ntfs/journal_folders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ntfs/testing/usn_builder.h"

namespace trewint {
namespace {

struct Named {
  FileReference file;
  FileReference parent;
  std::u16string name;
  uint32_t attributes;
  uint32_t reasons;
};

// A journal record as the reader hands it over.
void note(JournalFolders& folders, const Named& n) {
  std::string name;
  for (char16_t c : n.name) {
    name += static_cast<char>(c & 0xFF);
    name += static_cast<char>(c >> 8);
  }
  UsnRecord r;
  r.file = n.file;
  r.parent = n.parent;
  r.attributes = n.attributes;
  r.reasons = n.reasons;
  r.name = reinterpret_cast<const unsigned char*>(name.data());
  r.name_units = n.name.size();
  folders.note(r);
}

void add(FolderTable& table, uint64_t entry, uint16_t sequence,
         FileReference parent, const std::u16string& name) {
  std::string text;
  for (char16_t c : name) {
    text += static_cast<char>(c & 0xFF);
    text += static_cast<char>(c >> 8);
  }
  NameAttribute n;
  n.parent = parent;
  n.length = static_cast<uint8_t>(name.size());
  n.name = reinterpret_cast<const unsigned char*>(text.data());
  table.add(entry, sequence, true, &n);
}

constexpr uint32_t kDir = kAttributeDirectory;
constexpr uint32_t kOld = kReasonRenameOldName;

TEST(JournalFoldersTest, ResolvesThroughTheMftFirstThenTheJournalsLastWord) {
  FolderTable mft;
  add(mft, 5, 5, {5, 5}, u".");
  add(mft, 30, 2, {5, 5}, u"Users");
  add(mft, 31, 1, {30, 2}, u"bob");
  mft.finish();
  const Named records[] = {
      // Gone from the MFT: record 40 was reused for another file since.
      {{40, 3}, {31, 1}, u"Project Tern", kDir, 0x100},
      {{41, 1}, {40, 3}, u"drafts", kDir, 0x100},
      // Renamed: the old name's record, then the new, then a record that
      // is not a folder's, then the old name again as it was left.
      {{50, 1}, {31, 1}, u"Before", kDir, 0x100},
      {{50, 1}, {31, 1}, u"Before", kDir, kOld},
      {{50, 1}, {31, 1}, u"After", kDir, 0x2000},
      {{50, 1}, {5, 5}, u"not a folder", 0x20, 0x100},
      {{50, 1}, {31, 1}, u"Before", kDir, kOld | 0x80000000},
      // The MFT's folder 31-1 named differently by the journal: the MFT wins.
      {{31, 1}, {5, 5}, u"robert", kDir, 0x100},
      // A folder under an unknown one, a cycle, the root, an empty name.
      {{60, 1}, {900, 2}, u"lost", kDir, 0x100},
      {{70, 1}, {71, 1}, u"A", kDir, 0x100},
      {{71, 1}, {70, 1}, u"B", kDir, 0x100},
      {{80, 1}, {5, 4}, u"under an old root", kDir, 0x100},
      {{5, 4}, {5, 4}, u".", kDir, 0x100},
      {{90, 1}, {5, 5}, u"", kDir, 0x100},
  };
  // Once with every path kept once worked out, once with none kept.
  for (size_t budget : {JournalFolders::kDefaultMemoBudget, size_t{0}}) {
    JournalFolders folders;
    for (const Named& n : records) note(folders, n);
    folders.finish(mft, budget);
    EXPECT_EQ(folders.size(), 9u);
    const struct {
      FileReference parent;
      const char* path;
    } cases[] = {
        {{31, 1}, ".\\Users\\bob"},
        {{40, 3}, ".\\Users\\bob\\Project Tern"},
        {{41, 1}, ".\\Users\\bob\\Project Tern\\drafts"},
        {{41, 1}, ".\\Users\\bob\\Project Tern\\drafts"},  // again, remembered
        {{40, 4}, "[unknown 40-4]"},
        {{50, 1}, ".\\Users\\bob\\After"},
        {{60, 1}, "[unknown 900-2]\\lost"},
        {{70, 1}, "[unknown 70-1]\\B\\A"},
        {{80, 1}, ".\\under an old root"},
        {{90, 1}, "[unknown 90-1]"},
    };
    // Twice: paths worked out, then paths kept.
    for (int round : {1, 2}) {
      for (const auto& c : cases) {
        std::string out = "<";
        folders.append_path(c.parent, out);
        EXPECT_EQ(out, std::string("<") + c.path)
            << c.parent.entry << "-" << c.parent.sequence << " budget "
            << budget << " round " << round;
      }
    }
  }
}

TEST(JournalFoldersTest, CutsAPathLongerThanWindowsCanAddress) {
  FolderTable mft;
  add(mft, 5, 5, {5, 5}, u".");
  add(mft, 6, 1, {5, 5}, std::u16string(200, u'm'));
  mft.finish();
  JournalFolders folders;
  const std::u16string long_name(255, u'n');
  note(folders, {{100, 1}, {6, 1}, long_name, kDir, 0});
  for (uint64_t e = 101; e < 300; ++e) {
    note(folders, {{e, 1}, {e - 1, 1}, long_name, kDir, 0});
  }
  folders.finish(mft);
  std::string deep, shallow;
  folders.append_path({299, 1}, deep);
  folders.append_path({150, 1}, shallow);
  // 127 names of 255 units and their separators fit in 32767 units; the
  // MFT's part does not fit beside them.
  EXPECT_EQ(deep.substr(0, deep.find('\\')), "[unknown 172-1]");
  EXPECT_EQ(std::count(deep.begin(), deep.end(), '\\'), 127);
  EXPECT_EQ(shallow.substr(0, 3 + 200), ".\\" + std::string(200, 'm') + "\\");
  EXPECT_EQ(std::count(shallow.begin(), shallow.end(), '\\'), 52);
}

}  // namespace
}  // namespace trewint
