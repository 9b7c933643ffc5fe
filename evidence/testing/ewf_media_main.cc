// Test-only: writes the media of an EWF image to a file, and on standard
// output the number of segments and chunks and each chunk that failed its
// check, so that scripts can compare the reader with other tools.
//
//   ewf_media FIRST_SEGMENT OUTPUT
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "common/platform.h"
#include "evidence/ewf_source.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ewf_media FIRST_SEGMENT OUTPUT\n");
    return 2;
  }
  try {
    trewint::EwfSource source(argv[1]);
    common::OutputFile out(argv[2]);
    std::vector<char> buffer(1 << 20);
    for (uint64_t at = 0; at < source.size();) {
      const size_t got = source.read_at(at, buffer.data(), buffer.size());
      out.write(std::string_view(buffer.data(), got));
      at += got;
    }
    out.close();
    std::printf("segments %zu chunks %u size %llu\n", source.segment_count(),
                source.media().chunk_count,
                static_cast<unsigned long long>(source.size()));
    for (uint64_t chunk : source.failed_chunks()) {
      std::printf("failed %llu %s\n", static_cast<unsigned long long>(chunk),
                  source.segment_of(chunk).c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
