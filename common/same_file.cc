#include "common/same_file.h"

namespace common {

std::string describe_kind(const std::string& path, FileKind kind) {
  switch (kind) {
    case FileKind::kMissing:
      return "missing";
    case FileKind::kRegular:
      return "a file";
    case FileKind::kFolder:
      return "a folder";
    case FileKind::kBlockDevice:
      return "a block device";
    case FileKind::kOther:
      break;
  }
  return describe_other_kind(path);
}

}  // namespace common
