/*
 * Tells from the first bytes of a source what it holds, trying the kinds in a fixed order: a raw
 * MFT by its FILE signature, a volume by its OEM id, otherwise a disk whose partitions are each
 * tried for a boot sector. The volumes found go into one list, the volume number picks from it,
 * and open_volume_mft takes over the source. A raw MFT returns early, with only its layout and
 * bytes set.
 */
#include "trewint/open_source.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "evidence/partition_table.h"
#include "ntfs/boot_sector.h"
#include "ntfs/volume_mft.h"

namespace trewint {
namespace {

struct FoundVolume {
  uint64_t start = 0;
  uint64_t size = 0;  // bytes the partition (or the whole source) gives
  BootSector boot;
};

// Gives fewer bytes than kBootSectorBytes when the source ends early, and none when `offset` is at
// or past the end, so callers pass the real size on.
std::vector<unsigned char> head_of(ByteSource& source, uint64_t offset) {
  std::vector<unsigned char> head(kBootSectorBytes);
  const size_t got =
      offset < source.size()
          ? source.read_at(offset, reinterpret_cast<char*>(head.data()),
                           head.size())
          : 0;
  head.resize(got);
  return head;
}

std::string volume_count(size_t n) {
  return n == 1 ? "one NTFS volume" : std::to_string(n) + " NTFS volumes";
}

}  // namespace

OpenedMft open_mft(std::unique_ptr<ByteSource> source, const std::string& name,
                   std::optional<unsigned> volume) {
  const std::vector<unsigned char> head = head_of(*source, 0);
  // The size test comes first: memcmp on a shorter head would read past its end.
  if (head.size() >= 4 && std::memcmp(head.data(), "FILE", 4) == 0) {
    if (volume && *volume != 1) {
      throw common::InputError("volume = " + std::to_string(*volume) +
                               " but '" + name + "' is a raw MFT");
    }
    OpenedMft opened;
    // check_mft reads through `source`, so it has to run before the move.
    opened.layout = check_mft(*source, name);
    opened.mft = std::move(source);
    return opened;
  }

  std::vector<FoundVolume> found;
  std::string why;
  std::string note;
  if (has_ntfs_oem_id(head.data(), head.size())) {
    FoundVolume v;
    v.size = source->size();
    if (!parse_boot_sector(head.data(), head.size(), v.boot, why)) {
      throw common::InputError(
          "'" + name + "' is an NTFS volume that cannot be read: " + why);
    }
    found.push_back(v);
  } else {
    for (const Partition& p : read_partitions(*source, &note)) {
      const std::vector<unsigned char> boot = head_of(*source, p.start);
      FoundVolume v;
      v.start = p.start;
      v.size = p.size;
      // A partition that does not parse is skipped, not an error, and takes no number: with NTFS,
      // FAT, NTFS on the disk, volume 2 is the third partition.
      if (parse_boot_sector(boot.data(), boot.size(), v.boot, why)) {
        found.push_back(v);
      }
    }
    if (found.empty()) {
      throw common::InputError(
          "'" + name +
          "' is not an MFT: it is neither a raw MFT (no FILE record at its "
          "start), an NTFS volume (no NTFS boot sector) nor a disk with an "
          "NTFS volume (no partition that starts with one" +
          (note.empty() ? std::string(")") : "; " + note + ")"));
    }
  }

  if (!volume && found.size() > 1) {
    std::string text = "'" + name + "' holds " + volume_count(found.size()) +
                       "; pick one with [Paths] volume = N:";
    for (size_t i = 0; i < found.size(); ++i) {
      text += "\n  " + std::to_string(i + 1) + ": at byte " +
              std::to_string(found[i].start) + ", " +
              std::to_string(found[i].size) + " bytes";
    }
    throw common::InputError(text);
  }
  const unsigned pick = volume.value_or(1);
  // Refusing 0 here keeps `pick - 1` from wrapping round.
  if (pick < 1 || pick > found.size()) {
    throw common::InputError("volume = " + std::to_string(pick) + " but '" +
                             name + "' holds " + volume_count(found.size()));
  }
  const FoundVolume& chosen = found[pick - 1];
  OpenedMft opened = open_volume_mft(std::move(source), name, chosen.start,
                                     chosen.size, chosen.boot);
  opened.note = note;
  return opened;
}

}  // namespace trewint
