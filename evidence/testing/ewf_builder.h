// Test-only: EWF version 1 images written byte by byte, in the layout of
// the EnCase 6 imagers (volume, sectors, table and table2 sections, base
// offsets), with a map of where each part lies so that a test can damage
// exactly one.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "evidence/ewf_source.h"

namespace trewint::testing {

struct EwfSpec {
  std::string media;  // whole sectors of 512 bytes
  uint32_t sectors_per_chunk = 8;
  bool compressed = false;
  uint32_t chunks_per_segment = 0;  // 0: one segment
  // Stored bytes that replace those of a chunk, by chunk number.
  std::map<uint64_t, std::string> stored;
};

struct EwfImage {
  std::vector<std::string> segments;
  struct Place {
    size_t segment = 0;
    size_t offset = 0;  // of the stored bytes
    size_t stored = 0;
  };
  std::vector<Place> chunks;
  // Per segment, the descriptor offset of each section by type ("table2"
  // and the others); "sectors" and "table" are each segment's only ones.
  std::vector<std::map<std::string, size_t>> sections;
};

EwfImage build_ewf(const EwfSpec& spec);

// Writes the Adler-32 of the `size` bytes at `at` after them.
void reseal(std::string& bytes, size_t at, size_t size);

// Segment names "image.E01", "image.E02", ... and an opener that finds them
// in `image` (which must outlive it).
std::string ewf_name(size_t segment);
EwfSource::Opener memory_opener(const std::vector<std::string>& segments);

}  // namespace trewint::testing
