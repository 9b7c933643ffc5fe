/*
 * Checks the EWF format functions one by one, mostly with tables of cases that pair an input with
 * the result or message expected. The checksum is compared with zlib's over many lengths and
 * alignments. The section chain tests build a sound image in memory, damage a fresh copy of its
 * first segment for each case and match the error text. The name, geometry and chunk placement
 * tests need no image: they pass plain values, chosen mostly at the edges of what is accepted.
 */
#include "evidence/ewf_format.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/cpu.h"
#include "common/errors.h"
#include "common/testing/little_endian.h"
#include "evidence/testing/ewf_builder.h"

namespace trewint {
namespace {

using common::testing::put_u64;

using testing::build_ewf;
using testing::EwfSpec;

// zlib's Adler-32 is the reference: lengths around the vector widths and
// the runs between reductions, bytes all 0xFF (the largest sums) and random,
// at every alignment, with and without AVX2.
TEST(EwfAdler32, AgreesWithZlib) {
  // The fixed seed makes a failure repeatable. The 64 spare bytes let the longest length, 70000,
  // start at the largest shift, 31, and still end inside the string.
  std::mt19937 random(11);
  std::string noise(70000 + 64, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  const std::string ones(70000 + 64, '\xFF');
  const size_t lengths[] = {0,    1,    15,   16,    17,    31,    32,   33,
                            63,   64,   65,   5535,  5536,  5537,  5551, 5552,
                            5553, 5568, 5600, 11104, 11105, 65536, 70000};
  for (bool avx2 : {false, true}) {
    common::set_use_avx2(avx2);
    for (const std::string* bytes :
         std::initializer_list<const std::string*>{&noise, &ones}) {
      for (size_t length : lengths) {
        for (size_t shift : {0, 1, 7, 31}) {
          const auto* p =
              reinterpret_cast<const unsigned char*>(bytes->data()) + shift;
          // The inner call with a null pointer returns zlib's starting value, 1, which is also the
          // checksum wanted for length 0.
          const uint32_t want = static_cast<uint32_t>(
              adler32(adler32(0, nullptr, 0), p, static_cast<uInt>(length)));
          EXPECT_EQ(ewf_adler32(p, length), want)
              << "avx2 " << avx2 << ", " << (bytes == &ones ? "0xFF" : "noise")
              << ", length " << length << ", shift " << shift;
        }
      }
    }
  }
  // The switch is global and outlives the test, so AVX2 is left on for whatever runs next in the
  // process.
  common::set_use_avx2(true);
}

TEST(EwfSegmentName, RunsFromE01ToZZZ) {
  struct Case {
    std::string first;
    uint32_t number;
    std::optional<std::string> name;
  };
  // Each first letter gives 26 * 26 = 676 names, so .EAA is segment 100, .EBA is 100 + 26 = 126
  // and .EZZ is 99 + 676 = 775. E to Z are 22 letters, which puts .ZZZ at 99 + 22 * 676 = 14971
  // and leaves 14972 without a name.
  const Case cases[] = {
      {"case/disk.E01", 1, "case/disk.E01"},
      {"case/disk.E01", 2, "case/disk.E02"},
      {"case/disk.E01", 10, "case/disk.E10"},
      {"case/disk.E01", 99, "case/disk.E99"},
      {"case/disk.E01", 100, "case/disk.EAA"},
      {"case/disk.E01", 101, "case/disk.EAB"},
      {"case/disk.E01", 126, "case/disk.EBA"},
      {"case/disk.E01", 99 + 676, "case/disk.EZZ"},
      {"case/disk.E01", 100 + 676, "case/disk.FAA"},
      {"case/disk.E01", 99 + 22 * 676, "case/disk.ZZZ"},
      {"case/disk.E01", 100 + 22 * 676, std::nullopt},
      {"disk.e01", 2, "disk.e02"},
      {"disk.e01", 100, "disk.eaa"},
      {"disk.e01", 100 + 676, "disk.faa"},
      // Only a first segment's name leads to the others.
      {"disk.E02", 2, std::nullopt},
      {"disk.bin", 1, "disk.bin"},
      {"disk.bin", 2, std::nullopt},
      {"E01", 2, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ewf_segment_name(c.first, c.number), c.name)
        << c.first << " segment " << c.number;
  }
}

// A two-segment image and the error read_ewf_segment gives for each way of
// breaking its first segment.
TEST(ReadEwfSegment, RefusesBrokenChainsNamingTheSegment) {
  EwfSpec spec;
  // Enough media to fill two segments at four chunks each, so that the first one ends in "next"
  // and its layout is expected not to be the last.
  spec.media = std::string(8 * 4096, 'x');
  spec.chunks_per_segment = 4;
  const testing::EwfImage image = build_ewf(spec);
  ASSERT_EQ(image.segments.size(), 2u);
  // Maps a section's name to the offset of its descriptor in the first segment. The cases patch
  // bytes relative to it.
  const auto& at = image.sections[0];
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    std::string message;  // empty: no error
  };
  const Case cases[] = {
      {"sound", [](std::string&) {}, ""},
      {"not EWF", [](std::string& s) { s[0] = 'X'; },
       "does not start with the EWF signature"},
      {"cut inside the sectors section",
       [&](std::string& s) { s.resize(at.at("sectors") + 200); },
       "is truncated: the 'sectors' section at offset"},
      {"cut before a descriptor",
       [&](std::string& s) { s.resize(at.at("table") + 10); },
       "is truncated: the section descriptor at offset"},
      {"cut after the last section",
       [&](std::string& s) { s.resize(at.at("next")); },
       "is truncated: its sections end without a 'next' or 'done' section"},
      {"descriptor checksum", [&](std::string& s) { s[at.at("table") + 3]++; },
       "the section descriptor at offset " + std::to_string(at.at("table")) +
           " fails its checksum"},
      {"a chain that goes back",
       [&](std::string& s) {
         // In a descriptor the offset of the next section is at byte 16 and the section's size at
         // byte 24. Resealing recomputes the checksum over the first 72 bytes; without it the
         // reader would stop at the checksum and the chain check would go untested.
         put_u64(s, at.at("table") + 16, at.at("sectors"));
         put_u64(s, at.at("table") + 24, 0);
         testing::reseal(s, at.at("table"), 72);
       },
       "is damaged: the 'table' section at offset"},
      {"a chain that stays",
       [&](std::string& s) {
         // A section that names itself as the next would be followed forever if the reader asked
         // only that the chain does not go back.
         put_u64(s, at.at("table") + 16, at.at("table"));
         put_u64(s, at.at("table") + 24, 0);
         testing::reseal(s, at.at("table"), 72);
       },
       "is damaged: the 'table' section"},
      {"a size past the next section",
       [&](std::string& s) {
         // Only the size is changed here: the next offset still points at the table, so the two
         // fields contradict each other and the file counts as damaged, not truncated.
         put_u64(s, at.at("sectors") + 24, 1u << 30);
         testing::reseal(s, at.at("sectors"), 72);
       },
       "is damaged: the 'sectors' section"},
      {"a next section past the end",
       [&](std::string& s) {
         // 1 << 30 is the 1073741824 looked for in the message. The size is zeroed so that the
         // next offset alone decides where the section ends.
         put_u64(s, at.at("sectors") + 16, 1u << 30);
         put_u64(s, at.at("sectors") + 24, 0);
         testing::reseal(s, at.at("sectors"), 72);
       },
       "runs to 1073741824, past the end of the file"},
      {"a damaged section whose name is not text",
       [&](std::string& s) {
         // The bytes t, a, b, 0xE9, a backslash and 0x01 in place of
         // "table", and the section made to run past the end.
         s.replace(at.at("table"), 6, std::string("tab\xE9\\\x01", 6));
         // The name now has to appear in the message, where the bytes that are not plain text, and
         // the backslash itself, must come out as \x and two hex digits.
         put_u64(s, at.at("table") + 16, 1u << 30);
         put_u64(s, at.at("table") + 24, 0);
         testing::reseal(s, at.at("table"), 72);
       },
       "is truncated: the 'tab\\xE9\\x5C\\x01' section at offset"},
  };
  for (const Case& c : cases) {
    // Each case damages its own copy, so no damage carries over to the next.
    std::string bytes = image.segments[0];
    c.damage(bytes);
    MemorySource source(bytes);
    if (c.message.empty()) {
      const EwfSegmentLayout layout = read_ewf_segment(source, "d.E01");
      EXPECT_EQ(layout.number, 1);
      EXPECT_FALSE(layout.last);
      // The volume, sectors, table and table2 sections are kept; the closing "next" only ends the
      // chain and is not listed.
      ASSERT_EQ(layout.sections.size(), 4u);
      EXPECT_EQ(layout.sections[0].type, EwfSectionType::kVolume);
      EXPECT_EQ(layout.sections[1].type, EwfSectionType::kSectors);
      EXPECT_EQ(layout.sections[1].offset, at.at("sectors"));
      // The data of a section runs up to the descriptor that follows it.
      EXPECT_EQ(layout.sections[1].end, at.at("table"));
      EXPECT_EQ(layout.sections[3].type, EwfSectionType::kTable2);
      continue;
    }
    try {
      read_ewf_segment(source, "d.E01");
      ADD_FAILURE() << c.what << ": no error";
    } catch (const common::InputError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.what << ": " << e.what();
      // rfind with position 0 can match only at the start, so this asks that the message begins
      // with the segment's name.
      EXPECT_EQ(std::string(e.what()).rfind("EWF segment 'd.E01' ", 0), 0u)
          << e.what();
    }
  }
}

TEST(CheckEwfMedia, TakesOnlyGeometryItCanRead) {
  struct Case {
    EwfMedia media;
    bool sound;
  };
  // The chunk count must be the sector count divided by the sectors per chunk, rounded up: 129
  // sectors at 64 a chunk need 3 chunks, while 128 need 2. The case with 0x40000000 sectors a
  // chunk has chunks of 2^42 bytes, a product that would be 0 in 32 bits. The last case stays
  // sound because 2^32 chunks of 2^15 bytes are only 2^47 bytes.
  const Case cases[] = {
      {{3, 64, 512, 3 * 64}, true},
      {{3, 64, 512, 2 * 64 + 1}, true},   // a short last chunk
      {{3, 64, 512, 2 * 64}, false},      // one chunk too many
      {{2, 64, 512, 2 * 64 + 1}, false},  // one too few
      {{0, 64, 512, 0}, true},
      {{1, 64, 4096, 64}, true},
      {{1, 64, 500, 64}, false},
      {{1, 64, 8192, 64}, false},
      {{1, 0, 512, 0}, false},
      {{1, 65536, 512, 65536}, false},  // chunks of 32 MiB
      {{4, 0x40000000, 4096, 0x40000000}, false},
      // Counts whose bytes would wrap: 2^52 - 1 sectors of 4096 bytes
      // (with no chunks, once taken as covering them), and the most a
      // count can say.
      {{0, 64, 4096, (uint64_t{1} << 52) - 1}, false},
      {{1, 1, 4096, (uint64_t{1} << 52) - 1}, false},
      {{0, 64, 512, ~uint64_t{0}}, false},
      {{0, 64, 4096, uint64_t{1} << 48}, false},
      // The most chunks a volume section can give, each of 64 sectors.
      {{0xFFFFFFFF, 64, 512, uint64_t{64} * 0xFFFFFFFF}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_ewf_media(c.media).empty(), c.sound)
        << c.media.chunk_count << " chunks of " << c.media.sectors_per_chunk
        << " x " << c.media.bytes_per_sector << " for " << c.media.sector_count
        << ": " << check_ewf_media(c.media);
  }
}

TEST(PlaceEwfChunks, EndsEachChunkAtTheNextAndKeepsToItsRegion) {
  // Region [1000, 2000) of a segment, offsets counted from 900, chunks of
  // 512 bytes.
  struct Case {
    std::vector<uint32_t> entries;
    std::vector<EwfChunkPlace> places;  // offset, stored, compressed, sound
  };
  const uint32_t z = 0x80000000u;
  // Worked for the first case: entry 100 lies at 900 + 100 = 1000 and the next at 1516, which
  // leaves 516 bytes, 512 of data and 4 of checksum. The third starts at 1816 and runs to the
  // region's end, 2000 - 1816 = 184. A lone compressed chunk keeps all 1000 bytes, since its limit
  // is 512 + 32 + 1024 = 1568.
  const Case cases[] = {
      {{100, 100 + 516, (100 + 516 + 300) | z},
       {{1000, 516, false, true},
        {1516, 300, false, true},  // ends where the next begins
        {1816, 184, true, true}}},
      {{100 | z, 90 | z}, {{1000, 0, true, false}, {990, 0, true, false}}},
      {{50, 2000}, {{950, 0, false, false}, {2900, 0, false, false}}},
      // The last chunk is cut to what a plain chunk holds.
      {{100}, {{1000, 516, false, true}}},
      {{100 | z}, {{1000, 1000, true, true}}},
      {{1098}, {{1998, 0, false, false}}},  // two bytes: no data and sum
  };
  for (const Case& c : cases) {
    std::string bytes;
    for (uint32_t e : c.entries) {
      // Table entries are stored with the lowest byte first.
      for (int i = 0; i < 4; ++i) bytes += static_cast<char>(e >> (8 * i));
    }
    std::vector<EwfChunkPlace> out;
    place_ewf_chunks(reinterpret_cast<const unsigned char*>(bytes.data()),
                     static_cast<uint32_t>(c.entries.size()), 900, 1000, 2000,
                     512, out);
    ASSERT_EQ(out.size(), c.places.size());
    for (size_t i = 0; i < out.size(); ++i) {
      SCOPED_TRACE("entry " + std::to_string(i) + " of case starting " +
                   std::to_string(c.entries[0]));
      EXPECT_EQ(out[i].sound, c.places[i].sound);
      EXPECT_EQ(out[i].compressed, c.places[i].compressed);
      // For a chunk that is not sound the offset and size mean nothing to a reader, so they are
      // not compared.
      if (c.places[i].sound) {
        EXPECT_EQ(out[i].offset, c.places[i].offset);
        EXPECT_EQ(out[i].stored, c.places[i].stored);
      }
    }
  }
}

}  // namespace
}  // namespace trewint
