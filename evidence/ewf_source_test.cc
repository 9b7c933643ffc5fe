/*
 * Builds EWF images in memory with build_ewf, opens them as EwfSource through memory_opener and
 * compares what comes back with the media they were built from. Damage goes in at one of two
 * points: EwfSpec::stored replaces a chunk's stored bytes before the image is laid out, or the
 * finished segment strings are altered at places the builder reports. A damaged chunk must show up
 * as filler and in failed_chunks() while reading; a damaged structure must make the constructor
 * throw common::InputError. Where a case alters bytes under a checksum but aims at a later check,
 * it calls reseal first.
 */
#include "evidence/ewf_source.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/testing/little_endian.h"
#include "evidence/testing/ewf_builder.h"

namespace trewint {
namespace {

using common::testing::put_u32;
using common::testing::put_u64;

using testing::build_ewf;
using testing::EwfImage;
using testing::EwfSpec;
using testing::memory_opener;

// Media of `sectors` sectors: runs of zeros and of random bytes, so that
// chunks compress to very different sizes.
std::string make_media(size_t sectors) {
  // The fixed seed gives the same media on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string media(sectors * 512, '\0');
  for (size_t i = 0; i < media.size(); ++i) {
    // Bytes 0 to 2999 stay zero, 3000 to 8999 are random, 9000 to 11999 are zero again. With
    // chunks of 4096 bytes, chunk 1 is therefore all random and hardly shrinks, while chunk 2
    // holds 3000 zeros and shrinks a lot.
    if ((i / 3000) % 3 != 0) media[i] = static_cast<char>(random());
  }
  return media;
}

// `data` as one zlib stream with a window of 2^window_bits bytes.
std::string zlib(const std::string& data, int window_bits = 15) {
  z_stream z{};
  // A positive window_bits makes deflate write the zlib header and the Adler-32 trailer, both of
  // which the damage cases below alter.
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY),
            Z_OK);
  // deflateBound gives room for the worst case, so the single Z_FINISH call below can end the
  // stream; total_out then trims the rest.
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Reads from offset 0 until read_at returns 0. It advances by the bytes returned, not by those
// asked for, so a short read loses nothing; `piece` decides how reads fall across chunk borders.
std::string read_all(EwfSource& source, size_t piece) {
  std::string out;
  std::string buffer(piece, '\0');
  for (uint64_t at = 0;;) {
    const size_t got = source.read_at(at, buffer.data(), buffer.size());
    if (got == 0) break;
    out.append(buffer, 0, got);
    at += got;
  }
  return out;
}

TEST(EwfSource, ReadsTheMediaOfEveryLayout) {
  struct Case {
    size_t sectors;
    uint32_t sectors_per_chunk;
    bool compressed;
    uint32_t chunks_per_segment;
    size_t segments;
  };
  // The last column follows from the others: 61 sectors at 8 a chunk make 8 chunks, the last of 5
  // sectors, and 3 chunks a segment spread them over 3 segments. 130 sectors at 64 a chunk make 3
  // chunks, the last of 2 sectors, in 2 segments. A 0 for chunks per segment puts them all in one.
  const Case cases[] = {
      {64, 8, false, 0, 1}, {64, 8, true, 0, 1}, {61, 8, false, 3, 3},
      {61, 8, true, 3, 3},  // a short last chunk
      {64, 16, true, 1, 4}, {1, 1, false, 0, 1}, {130, 64, true, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sectors) + " sectors, " +
                 std::to_string(c.sectors_per_chunk) + " a chunk, " +
                 (c.compressed ? "compressed" : "plain") + ", " +
                 std::to_string(c.chunks_per_segment) + " a segment");
    EwfSpec spec;
    spec.media = make_media(c.sectors);
    spec.sectors_per_chunk = c.sectors_per_chunk;
    spec.compressed = c.compressed;
    spec.chunks_per_segment = c.chunks_per_segment;
    const EwfImage image = build_ewf(spec);
    // Checks the builder before the reader, since a wrong split would make the case test another
    // layout than the one it names.
    ASSERT_EQ(image.segments.size(), c.segments);
    // A cache of two chunks, so that reads also go past it.
    EwfSource source(testing::ewf_name(0), memory_opener(image.segments), 0);
    EXPECT_EQ(source.size(), spec.media.size());
    EXPECT_EQ(source.segment_count(), c.segments);
    // Whole chunks at once, and pieces that start and end inside chunks.
    EXPECT_EQ(read_all(source, 1 << 20), spec.media);
    EXPECT_EQ(read_all(source, 1000), spec.media);
    // The two substrings add up to the whole media. Pieces of 7 bytes straddle chunk borders: 585
    // of them end at 4095, so the next one takes one byte before 4096 and six after it.
    EXPECT_EQ(read_all(source, 7),
              spec.media.substr(0, 7 * (spec.media.size() / 7)) +
                  spec.media.substr(7 * (spec.media.size() / 7)));
    char byte;
    // Reading exactly at the end returns 0 and does not throw, which is also what ends read_all.
    EXPECT_EQ(source.read_at(spec.media.size(), &byte, 1), 0u);
    EXPECT_TRUE(source.failed_chunks().empty());
  }
}

// Each way a chunk can fail its check: that chunk alone reads as the filler
// and is counted; the others read as they are.
TEST(EwfSource, AChunkThatFailsReadsAsFillerAndIsCounted) {
  const std::string media = make_media(48);  // 6 chunks of 4 KiB
  const size_t chunk = 4096;
  // `spec` changes what the builder is given and `damage` changes the built image; a case leaves
  // the one it does not need empty.
  struct Case {
    const char* what;
    bool compressed;
    std::function<void(EwfSpec&)> spec;
    std::function<void(EwfImage&)> damage;
  };
  // Flips one bit of chunk 2 as stored. XOR is sure to change the byte, and chunk 2 has intact
  // neighbours on both sides that would show any spill.
  const auto flip = [](size_t byte) {
    return [byte](EwfImage& image) {
      const EwfImage::Place& p = image.chunks[2];
      image.segments[p.segment][p.offset + byte] ^= 0x10;
    };
  };
  // A plain chunk is stored as its 4096 bytes followed by a checksum, so byte 100 is data and byte
  // 4097 is the checksum's second byte.
  const Case cases[] = {
      {"a plain chunk's byte", false, {}, flip(100)},
      {"a plain chunk's checksum", false, {}, flip(chunk + 1)},
      {"a compressed chunk's byte", true, {}, flip(40)},
      {"a compressed chunk's zlib check",
       true,
       {},
       [](EwfImage& image) {
         // The last stored byte belongs to the stream's Adler-32, so the data still inflates to
         // the right bytes and only the final comparison can fail.
         const EwfImage::Place& p = image.chunks[2];
         image.segments[p.segment][p.offset + p.stored - 1] ^= 1;
       }},
      {"a zlib header whose check fails",
       true,
       [&](EwfSpec& s) {
         s.stored[2] = zlib(media.substr(2 * chunk, chunk));
         // A zlib header, read as a big-endian 16-bit number, must be a multiple of 31; changing
         // its lowest bit moves it by one and breaks that.
         s.stored[2][1] ^= 1;
       },
       {}},
      {"a zlib header that asks for a preset dictionary",
       true,
       [&](EwfSpec& s) {
         std::string z = zlib(media.substr(2 * chunk, chunk));
         // The flag set and the header's check made good again.
         unsigned flags = (static_cast<unsigned char>(z[1]) | 0x20) & ~0x1Fu;
         // For a header of 78 9C, setting the flag and clearing the five check bits gives A0.
         // 0x78A0 leaves 4 over 31, so 27 is added and the byte becomes BB. The outer % 31 adds 0
         // when nothing is left over. With the header check passing, only the dictionary flag is
         // left to refuse.
         flags +=
             (31 - (static_cast<unsigned char>(z[0]) * 256 + flags) % 31) % 31;
         z[1] = static_cast<char>(flags);
         s.stored[2] = z;
       },
       {}},
      {"a zlib stream without its check",
       true,
       [&](EwfSpec& s) {
         s.stored[2] = zlib(media.substr(2 * chunk, chunk));
         // Cuts off just the four bytes of Adler-32: the deflate data is complete, but the stream
         // never reaches its proper end.
         s.stored[2].resize(s.stored[2].size() - 4);
       },
       {}},
      {"a chunk that inflates past the chunk size",
       true,
       [&](EwfSpec& s) { s.stored[2] = zlib(media.substr(0, chunk) + "x"); },
       {}},
      {"a chunk that inflates short of it",
       true,
       [&](EwfSpec& s) {
         // A valid stream of 4095 bytes whose own check passes, so only its length gives it away.
         s.stored[2] = zlib(media.substr(2 * chunk, chunk - 1));
       },
       {}},
      {"a plain chunk stored short",
       false,
       [&](EwfSpec& s) {
         // 3584 bytes of data, then four spaces where the checksum would be, so the chunk is both
         // short and wrongly summed.
         std::string data = media.substr(2 * chunk, chunk - 512);
         s.stored[2] = data + "    ";
       },
       {}},
      {"a table entry past the segment",
       false,
       {},
       [](EwfImage& image) {
         // Skips the 76-byte section header and the 24-byte table header to reach the 4-byte
         // entries. Byte 3 of entry 2 is its highest: 0x7F moves the offset to almost 2 GiB and
         // leaves the top bit, which marks compression, clear. Both copies are altered and
         // resealed over their six entries, so the checksums pass and the offset itself must be
         // caught.
         std::string& s = image.segments[0];
         const size_t entries = image.sections[0]["table"] + 76 + 24;
         for (size_t t : {entries, image.sections[0]["table2"] + 76 + 24}) {
           s[t + 4 * 2 + 3] = 0x7F;
           testing::reseal(s, t, 4 * 6);
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EwfSpec spec;
    spec.media = media;
    spec.compressed = c.compressed;
    // Calling an empty std::function would throw std::bad_function_call, hence the test here and
    // on `damage`.
    if (c.spec) c.spec(spec);
    EwfImage image = build_ewf(spec);
    if (c.damage) c.damage(image);
    EwfSource source(testing::ewf_name(0), memory_opener(image.segments));
    const std::string got = read_all(source, 1 << 20);
    // Asserted before the substr calls below, which throw when they start past the end of a
    // shorter string.
    ASSERT_EQ(got.size(), media.size());
    EXPECT_EQ(got.substr(0, 2 * chunk), media.substr(0, 2 * chunk));
    EXPECT_EQ(got.substr(3 * chunk), media.substr(3 * chunk));
    EXPECT_EQ(got.substr(2 * chunk, 8), "BAADBAAD");
    // No other letter may appear anywhere in the chunk, so bytes inflated before the failure was
    // noticed must not leak through.
    EXPECT_EQ(got.substr(2 * chunk, chunk).find_first_not_of("BAD"),
              std::string::npos);
    EXPECT_EQ(source.failed_chunks(), std::vector<uint64_t>{2});
    // A small read of the chunk again, through the cache: still the filler,
    // still one chunk counted.
    char bytes[4];
    // The filler starts over with each chunk, and 8 is a multiple of its four letters, so this
    // read begins on a B; from offset 9 it would give AADB.
    ASSERT_EQ(source.read_at(2 * chunk + 8, bytes, 4), 4u);
    EXPECT_EQ(std::string(bytes, 4), "BAAD");
    EXPECT_EQ(source.failed_chunks(), std::vector<uint64_t>{2});
  }
}

// Imagers may deflate with a window smaller than 32 KiB; the stream's header
// says which.
TEST(EwfSource, InflatesChunksOfEveryWindowSize) {
  const std::string media = make_media(64);  // 8 chunks of 4 KiB
  const size_t chunk = 4096;
  EwfSpec spec;
  spec.media = media;
  spec.compressed = true;
  for (int k = 0; k < 8; ++k) {
    // Window bits run from 9 to 15 for chunks 0 to 6, and chunk 7 is back at 9. 8 is left out
    // because zlib's deflate turns it into 9.
    spec.stored[k] = zlib(media.substr(k * chunk, chunk), 9 + k % 7);
  }
  EwfImage image = build_ewf(spec);
  EwfSource source(testing::ewf_name(0), memory_opener(image.segments));
  // Compared inside EXPECT_TRUE, so a mismatch does not print 32 KiB of binary twice.
  EXPECT_TRUE(read_all(source, 3000) == media);
  EXPECT_TRUE(source.failed_chunks().empty());
}

// Damages table and table2 without resealing them, so it is their checksums that choose which copy
// is used.
TEST(EwfSource, ATableThatFailsItsChecksumIsReadFromItsCopy) {
  EwfSpec spec;
  spec.media = make_media(48);
  spec.compressed = true;
  EwfImage image = build_ewf(spec);
  const size_t table = image.sections[0]["table"] + 76;
  // The entries in one image, the header in another.
  for (size_t byte : {size_t{24 + 5}, size_t{2}}) {
    EwfImage damaged = image;
    // Byte 24 + 5 is the second byte of entry 1, and byte 2 lies in the header's entry count.
    // Either way table2 is intact and must supply the places.
    damaged.segments[0][table + byte] ^= 0x40;
    EwfSource source(testing::ewf_name(0), memory_opener(damaged.segments));
    EXPECT_EQ(read_all(source, 1 << 20), spec.media) << byte;
    EXPECT_TRUE(source.failed_chunks().empty());
  }
  // With both broken, the chunks cannot be placed: all fail.
  EwfImage both = image;
  // Broken entries do not stop the constructor, which reads table headers only; the failure
  // appears when the chunks are read, as six counted chunks and no exception.
  both.segments[0][table + 24 + 5] ^= 0x40;
  both.segments[0][image.sections[0]["table2"] + 76 + 24 + 5] ^= 0x40;
  EwfSource source(testing::ewf_name(0), memory_opener(both.segments));
  read_all(source, 1 << 20);
  EXPECT_EQ(source.failed_chunks().size(), 6u);
}

// Each case damages the structure of a good three-segment image, and the constructor itself must
// throw, before any read.
TEST(EwfSource, RefusesImagesItCannotReadWhole) {
  EwfSpec spec;
  spec.media = make_media(48);
  spec.chunks_per_segment = 2;  // three segments
  const EwfImage image = build_ewf(spec);
  ASSERT_EQ(image.segments.size(), 3u);
  struct Case {
    const char* what;
    std::function<void(std::vector<std::string>&)> damage;
    std::string message;
  };
  // Start of the volume section's data, past its 76-byte section header. The cases write the chunk
  // count at +4, sectors per chunk at +8, bytes per sector at +12 and the sector count at +16,
  // then reseal the 1048 bytes its checksum covers.
  const size_t volume = image.sections[0].at("volume") + 76;
  const Case cases[] = {
      {"a missing segment", [](auto& s) { s.pop_back(); },
       "EWF segment 'image.E03' is missing"},
      {"segments out of order", [](auto& s) { std::swap(s[1], s[2]); },
       "EWF segment 'image.E02' is numbered 3 where segment 2 belongs"},
      {"a later segment named first", [](auto& s) { s[0] = s[1]; },
       "EWF segment 'image.E01' is numbered 2 where segment 1 belongs: name "
       "the first segment of the image"},
      {"a truncated segment", [](auto& s) { s[1].resize(s[1].size() / 2); },
       "EWF segment 'image.E02' is truncated"},
      {"a volume section that fails its checksum",
       [&](auto& s) { s[0][volume + 8] ^= 1; },
       "EWF segment 'image.E01' is damaged: its volume section at offset"},
      {"more chunks in the volume than in the tables",
       [&](auto& s) {
         // Chunk count and sector count rise together, 7 chunks of 8 sectors being 56, so the
         // volume agrees with itself and only the tables contradict it.
         put_u32(s[0], volume + 4, 7);
         put_u32(s[0], volume + 16, 7 * 8);
         testing::reseal(s[0], volume, 1048);
       },
       "EWF image 'image.E01' is damaged: its tables list 6 chunks, its "
       "volume section gives 7"},
      {"a table listing more chunks than there are",
       [&](auto& s) {
         // One chunk of 8 sectors is consistent in itself, but the first segment's table already
         // lists two chunks.
         put_u32(s[0], volume + 4, 1);
         put_u32(s[0], volume + 16, 8);
         testing::reseal(s[0], volume, 1048);
       },
       "lists chunks past the 1 of the volume section"},
      {"an odd sector size",
       [&](auto& s) {
         put_u32(s[0], volume + 12, 520);
         testing::reseal(s[0], volume, 1048);
       },
       "its volume section gives a sector size of 520 bytes"},
      {"a sector count whose bytes wrap, with no chunks",
       [&](auto& s) {
         // 2^52 - 1 sectors of 4096 bytes are 2^64 - 4096 bytes, which still fits 64 bits.
         // Rounding that up to chunks of 64 * 4096 = 262144 bytes wraps to 258047, which divides
         // to 0 chunks and would agree with the count of 0 written here.
         put_u32(s[0], volume + 4, 0);
         put_u32(s[0], volume + 8, 64);
         put_u32(s[0], volume + 12, 4096);
         put_u64(s[0], volume + 16, (uint64_t{1} << 52) - 1);
         testing::reseal(s[0], volume, 1048);
       },
       "EWF segment 'image.E01': its volume section gives a sector count of "
       "4503599627370495 sectors of 4096 bytes"},
      {"a table header that fails, with its copy",
       [&](auto& s) {
         // Left unsealed in both copies. Unlike damaged entries, a damaged header with no good
         // copy is refused at opening.
         s[1][image.sections[1].at("table") + 76] ^= 1;
         s[1][image.sections[1].at("table2") + 76] ^= 1;
       },
       "EWF segment 'image.E02' is damaged: the table at offset"},
      {"a table too long for its section",
       [&](auto& s) {
         // 1000 entries need 4000 bytes in a section built for two chunks. The 20 header bytes are
         // resealed, so the length is what fails and not the checksum.
         for (const char* t : {"table", "table2"}) {
           const size_t at = image.sections[1].at(t) + 76;
           put_u32(s[1], at, 1000);
           testing::reseal(s[1], at, 20);
         }
       },
       "fails its checksum or does not fit, and so does its copy"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that no damage carries over to the next.
    std::vector<std::string> segments = image.segments;
    c.damage(segments);
    try {
      EwfSource source(testing::ewf_name(0), memory_opener(segments));
      ADD_FAILURE() << c.what << ": no error";
    } catch (const common::InputError& e) {
      // Looks for a part of the message only, since some expected texts stop before an offset that
      // depends on the layout.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.what << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace trewint
