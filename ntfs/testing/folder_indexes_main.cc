// Test-only: reads every folder's $I30 index of the NTFS volume image
// IMAGE and writes one line an entry, so that scripts can compare the
// reader with other tools, then the counts and the time taken:
//
//   folder_indexes IMAGE [--count]
//
// Each line: folder entry, file entry, file sequence, parent entry, parent
// sequence, name space, "live" or "carved", "root", "block" or "record",
// and the name (UTF-8), separated by TABs.  --count writes only the counts
// line (on standard output), for timing the reading alone.
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "evidence/byte_source.h"
#include "ntfs/boot_sector.h"
#include "ntfs/folder_index.h"
#include "ntfs/utf16.h"
#include "ntfs/volume_mft.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 ||
      (argc == 3 && std::string(argv[2]) != "--count")) {
    std::fprintf(stderr, "usage: folder_indexes IMAGE [--count]\n");
    return 2;
  }
  const bool count_only = argc == 3;
  try {
    const auto start = std::chrono::steady_clock::now();
    const std::string path = argv[1];
    trewint::FileSource volume(path);
    std::vector<unsigned char> head(trewint::kBootSectorBytes);
    head.resize(
        volume.read_at(0, reinterpret_cast<char*>(head.data()), head.size()));
    trewint::BootSector boot;
    std::string why;
    if (!trewint::parse_boot_sector(head.data(), head.size(), boot, why)) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), why.c_str());
      return 1;
    }
    trewint::OpenedMft opened =
        trewint::open_volume_mft(std::make_unique<trewint::FileSource>(path),
                                 path, 0, volume.size(), boot);
    std::string out;
    const trewint::IndexCounts counts = trewint::read_folder_indexes(
        opened.volume, boot.cluster_size, *opened.mft, opened.layout,
        [&](uint64_t folder, const trewint::IndexEntry& e) {
          if (count_only) return;
          static const char* places[] = {"root", "block", "record"};
          out += std::to_string(folder) + '\t' + std::to_string(e.file.entry) +
                 '\t' + std::to_string(e.file.sequence) + '\t' +
                 std::to_string(e.name.parent.entry) + '\t' +
                 std::to_string(e.name.parent.sequence) + '\t' +
                 std::to_string(e.name.name_space) + '\t' +
                 (e.carved ? "carved" : "live") + '\t' +
                 places[static_cast<int>(e.place)] + '\t';
          trewint::append_utf16le_as_utf8(e.name.name, e.name.length, out);
          out += '\n';
          if (out.size() > (1u << 20)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
          }
        });
    std::fwrite(out.data(), 1, out.size(), stdout);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count();
    std::fprintf(count_only ? stdout : stderr,
                 "folders %llu entries %llu carved %llu blocks %llu damaged "
                 "%llu seconds %.3f\n",
                 static_cast<unsigned long long>(counts.folders),
                 static_cast<unsigned long long>(counts.entries),
                 static_cast<unsigned long long>(counts.carved),
                 static_cast<unsigned long long>(counts.blocks),
                 static_cast<unsigned long long>(counts.damaged), seconds);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
