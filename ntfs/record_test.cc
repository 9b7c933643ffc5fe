/*
 * Checks the record reader against records built byte by byte. The parse tests take an image from
 * the builder, change some bytes or none, and compare the state or the fields read back with what
 * went in; the others feed the attribute walk, the reference packing and the record size with
 * small tables. A record is parsed in place and its names point into the parsed string, so that
 * string has to stay alive and unchanged while the record is looked at.
 */
#include "ntfs/record.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/testing/little_endian.h"
#include "ntfs/testing/record_builder.h"

namespace trewint {
namespace {

using common::testing::put_u16;
using common::testing::put_u32;

using testing::RecordBuilder;

// Takes a non-const reference because the parser restores the sector ends in this very buffer.
RecordState parse(std::string& bytes, Record& record) {
  return parse_record(reinterpret_cast<unsigned char*>(bytes.data()),
                      bytes.size(), record);
}

// In 1024 bytes the attributes start at 56, 152 and 256 and the end marker lies at 288: they take
// 96, 104 and 32 bytes for values of 72, 76 and 5.
RecordBuilder plain_file() {
  return RecordBuilder()
      .standard_information({1, 2, 3, 4})
      .file_name({5, 5}, u"a.txt")
      .resident_data(u"", "hello");
}

// Each case changes a readable record; `state` is what it then reads as.
struct DamageCase {
  const char* what;
  std::function<std::string()> bytes;
  RecordState state;
};

TEST(ParseRecordTest, TellsEmptyDamagedAndReadableRecords) {
  const RecordBuilder file = plain_file();
  const size_t first = file.attribute_offset(0);  // $STANDARD_INFORMATION
  const size_t name = file.attribute_offset(1);   // $FILE_NAME
  const size_t data = file.attribute_offset(2);   // $DATA
  const size_t end = file.attribute_offset(3);    // end marker
  // The change is made before protect, so the fixups agree with the changed bytes and a damaged
  // result comes from the change itself, not from a sector end that differs. A size other than
  // 1024 gives a record without attributes.
  auto changed = [&](std::function<void(std::string&)> change,
                     uint32_t size = 1024) {
    return [=] {
      RecordBuilder b = size == 1024 ? plain_file() : RecordBuilder(size);
      std::string r = b.image();
      change(r);
      testing::protect(r);
      return r;
    };
  };
  auto none = [](std::string&) {};
  // Two sectors need an array of 3 slots, the sequence number and one for each sector, which is 6
  // bytes: at 1018 it ends at 1024 and fits, at 1020 it would end at 1026. Neighbouring cases such
  // as 31 and 32 bytes pin a limit from both sides.
  const DamageCase cases[] = {
      {"as built", changed(none), RecordState::kReadable},
      {"all zero", [] { return std::string(1024, '\0'); }, RecordState::kEmpty},
      {"4096-byte record", changed(none, 4096), RecordState::kReadable},
      {"512-byte record", changed(none, 512), RecordState::kReadable},
      {"signature BAAD",
       changed([](std::string& r) { r.replace(0, 4, "BAAD"); }),
       RecordState::kDamaged},
      {"zero but one byte",
       [] {
         std::string r(1024, '\0');
         r[700] = 1;
         return r;
       },
       RecordState::kDamaged},
      {"fixup of the second sector differs",
       [] {
         // build has already put the sequence number at the sector ends, so a bit flipped
         // afterwards no longer matches the array's first slot.
         std::string r = plain_file().build();
         r[1022] ^= 1;
         return r;
       },
       RecordState::kDamaged},
      {"fixup of the first sector differs",
       [] {
         std::string r = plain_file().build();
         r[511] ^= 0x40;
         return r;
       },
       RecordState::kDamaged},
      {"update-sequence count one short",
       changed([](std::string& r) { put_u16(r, 6, 2); }),
       RecordState::kDamaged},
      {"update-sequence count one over",
       changed([](std::string& r) { put_u16(r, 6, 4); }),
       RecordState::kDamaged},
      {"array runs past the record",
       changed([](std::string& r) { put_u16(r, 4, 1020); }),
       RecordState::kDamaged},
      {"array ends at the record's end",
       changed([](std::string& r) { put_u16(r, 4, 1018); }),
       RecordState::kReadable},
      {"first attribute past the end",
       changed([](std::string& r) { put_u16(r, 0x14, 1022); }),
       RecordState::kDamaged},
      {"attribute length past the end",
       changed([&](std::string& r) { put_u32(r, name + 4, 1024); }),
       RecordState::kDamaged},
      {"attribute length zero",
       changed([&](std::string& r) { put_u32(r, data + 4, 0); }),
       RecordState::kDamaged},
      {"resident attribute of 23 bytes", changed([&](std::string& r) {
         // Writes a fourth attribute over the end marker. A resident header takes 24 bytes, so a
         // length of 23 is damage whatever follows, and no new marker is written.
         put_u32(r, end, 0x100);
         put_u32(r, end + 4, 23);
       }),
       RecordState::kDamaged},
      {"resident attribute of 24 bytes", changed([&](std::string& r) {
         put_u32(r, end, 0x100);
         put_u32(r, end + 4, 24);
         // With 24 bytes the attribute is a bare header, and the walk goes on to 288 + 24 = 312,
         // where it has to find a marker.
         put_u32(r, end + 24, 0xFFFFFFFF);
       }),
       RecordState::kReadable},
      {"non-resident attribute of 63 bytes", changed([&](std::string& r) {
         put_u32(r, end, 0x80);
         put_u32(r, end + 4, 63);
         r[end + 8] = 1;
         // The marker is put where the next attribute would start, so that its absence cannot be
         // what makes the record damaged.
         put_u32(r, end + 63, 0xFFFFFFFF);
       }),
       RecordState::kDamaged},
      {"value past its attribute",
       changed([&](std::string& r) { put_u32(r, data + 16, 200); }),
       RecordState::kDamaged},
      {"$STANDARD_INFORMATION of 31 bytes",
       changed([&](std::string& r) { put_u32(r, first + 16, 31); }),
       RecordState::kDamaged},
      {"$STANDARD_INFORMATION of 32 bytes",
       changed([&](std::string& r) { put_u32(r, first + 16, 32); }),
       RecordState::kReadable},
      {"$FILE_NAME shorter than its name",
       changed([&](std::string& r) { put_u32(r, name + 16, 66 + 2 * 5 - 1); }),
       RecordState::kDamaged},
      {"$FILE_NAME of 65 bytes", changed([&](std::string& r) {
         put_u32(r, name + 16, 65);
         // With a name length of 0 just the fixed 66 bytes are needed, and the value is one short
         // of them.
         r[name + 24 + 64] = 0;
       }),
       RecordState::kDamaged},
      {"name of an attribute past it",
       changed([&](std::string& r) { r[data + 9] = 8; }),
       RecordState::kDamaged},
      {"no end marker", changed([&](std::string& r) {
         put_u32(r, end, 0x100);
         // 1024 - 288 = 736 bytes: the attribute ends with the record and leaves no room for a
         // marker.
         put_u32(r, end + 4, static_cast<uint32_t>(1024 - end));
       }),
       RecordState::kDamaged},
      {"end marker in the record's last four bytes",
       changed([&](std::string& r) {
         put_u32(r, end, 0x100);
         put_u32(r, end + 4, static_cast<uint32_t>(1020 - end));
         // The marker's last two bytes are also the second sector's end, so they have to be
         // restored from the array before the marker can be seen.
         put_u32(r, 1020, 0xFFFFFFFF);
       }),
       RecordState::kReadable},
      {"bytes in use say less than the attributes take",
       changed([](std::string& r) { put_u32(r, 0x18, 0x40); }),
       RecordState::kReadable},
      {"attributes not aligned", changed([&](std::string& r) {
         // Moves the attributes and the marker, 288 + 4 - 56 = 236 bytes, up by one to offset 57.
         // They are copied out first because the two ranges overlap.
         std::string rest = r.substr(first, end + 4 - first);
         r.replace(first + 1, rest.size(), rest);
         put_u16(r, 0x14, static_cast<uint16_t>(first + 1));
       }),
       RecordState::kReadable},
  };
  for (const DamageCase& c : cases) {
    Record record;
    std::string bytes = c.bytes();
    EXPECT_EQ(parse(bytes, record), c.state) << c.what;
  }
}

// The times differ from one another and between the two attributes, so a value read from the wrong
// place shows up.
TEST(ParseRecordTest, ReadsHeaderTimesNamesAndStreams) {
  std::string bytes =
      RecordBuilder()
          .sequence(7)
          .directory(true)
          .base(0, 0)
          .standard_information({10, 20, 30, 40})
          .file_name({812, 3}, u"Drafts", kPosixName, {1, 2, 3, 4})
          .resident_data(u"", "abc")
          .non_resident_data(u"Zone", 9, 5000)
          .build();
  Record r;
  ASSERT_EQ(parse(bytes, r), RecordState::kReadable);
  EXPECT_EQ(r.sequence, 7);
  EXPECT_TRUE(r.in_use());
  EXPECT_TRUE(r.is_directory());
  EXPECT_TRUE(r.is_base());
  ASSERT_TRUE(r.has_standard_information);
  EXPECT_EQ(r.times[0], 10u);
  EXPECT_EQ(r.times[3], 40u);
  ASSERT_EQ(r.names.size(), 1u);
  EXPECT_EQ(r.names[0].parent, (FileReference{812, 3}));
  EXPECT_EQ(r.names[0].name_space, kPosixName);
  EXPECT_EQ(r.names[0].times[2], 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.names[0].name), 12),
            std::string("D\0r\0a\0f\0t\0s\0", 12));
  ASSERT_EQ(r.streams.size(), 2u);
  EXPECT_EQ(r.streams[0].name_length, 0);
  EXPECT_EQ(r.streams[0].size, 3u);
  EXPECT_EQ(r.streams[1].name_length, 4);
  EXPECT_EQ(r.streams[1].first_vcn, 9u);
  EXPECT_EQ(r.streams[1].size, 5000u);
}

// The fixups restore each sector's last two bytes, which a name may span.
TEST(ParseRecordTest, RestoresSectorEndsBeforeReadingValues) {
  RecordBuilder b;
  b.standard_information({1, 1, 1, 1});
  // Pad so that the name's text crosses offset 510.
  b.attribute(testing::resident_attribute(0x100, u"", std::string(224, 'x')));
  // The attribute starts at 56 + 96 + 248 = 400 and its text at 400 + 24 + 66 = 490, running to
  // 542. The letter K lies on bytes 510 and 511, where build leaves the sequence number.
  b.file_name({5, 5}, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  std::string bytes = b.build();
  Record r;
  ASSERT_EQ(parse(bytes, r), RecordState::kReadable);
  ASSERT_EQ(r.names.size(), 1u);
  const unsigned char* n = r.names[0].name;
  // These two checks make the test fail, rather than pass for nothing, if a new layout moves the
  // text off the sector end.
  ASSERT_LT(n - reinterpret_cast<unsigned char*>(bytes.data()), 510);
  ASSERT_GT(n + 52 - reinterpret_cast<unsigned char*>(bytes.data()), 512);
  for (int i = 0; i < 26; ++i) {
    EXPECT_EQ(n[2 * i], 'A' + i) << i;
    EXPECT_EQ(n[2 * i + 1], 0) << i;
  }
}

TEST(ForEachAttributeTest, WalksToTheEndMarkerOrABrokenLength) {
  const RecordBuilder file = plain_file();  // $STANDARD_INFORMATION, a
                                            // $FILE_NAME, a $DATA
  const struct {
    const char* what;
    size_t attribute;  // whose length is set to `length`, unless 3
    uint32_t length;
    // The types reported before the walk stops. An attribute with a broken length is not reported
    // itself, so 16 on the $FILE_NAME leaves just 0x10.
    std::vector<uint32_t> types;
  } cases[] = {
      {"whole", 3, 0, {0x10, 0x30, 0x80}},
      {"shorter than a header", 1, 16, {0x10}},
      {"past the record", 2, 1024, {0x10, 0x30}},
  };
  for (const auto& c : cases) {
    std::string bytes = file.image();
    if (c.attribute < 3) {
      put_u32(bytes, file.attribute_offset(c.attribute) + 4, c.length);
    }
    std::vector<uint32_t> types;
    for_each_attribute(reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size(),
                       [&](const unsigned char* a, size_t length) {
                         types.push_back(a[0] | a[1] << 8);
                         EXPECT_EQ(length, a[4] | a[5] << 8) << c.what;
                       });
    EXPECT_EQ(types, c.types) << c.what;
  }
}

// The low 48 bits hold the entry and the top 16 the sequence.
TEST(FileReferenceTest, SplitsAndJoinsEntryAndSequence) {
  const struct {
    uint64_t raw;
    FileReference ref;
  } cases[] = {
      {0x0005000000000005ull, {5, 5}},
      {0x1234BA9876543210ull, {0xBA9876543210ull, 0x1234}},
      {~uint64_t{0}, {0xFFFFFFFFFFFFull, 0xFFFF}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_reference(c.raw), c.ref) << std::hex << c.raw;
    EXPECT_EQ(raw_reference(c.ref), c.raw) << std::hex << c.raw;
  }
}

// 256 is a power of two but too small, 1536 a multiple of 512 but no power of two, and 131072 a
// power of two but too large.
TEST(RecordSizeTest, TakesPowersOfTwoFrom512To65536) {
  const struct {
    uint32_t allocated;
    uint32_t size;
  } cases[] = {{512, 512}, {1024, 1024}, {4096, 4096}, {65536, 65536}, {256, 0},
               {1000, 0},  {131072, 0},  {0, 0},       {1536, 0}};
  for (const auto& c : cases) {
    std::string header(0x20, '\0');
    put_u32(header, 0x1C, c.allocated);
    EXPECT_EQ(record_size_from_header(
                  reinterpret_cast<const unsigned char*>(header.data()),
                  header.size()),
              c.size)
        << c.allocated;
  }
  // One byte too few to hold the field at 0x1C, so the length has to be checked before the null
  // pointer is read.
  EXPECT_EQ(record_size_from_header(nullptr, 0x1F), 0u);
}

}  // namespace
}  // namespace trewint
