/*
 * Sorts a path into accepted or refused by its kind alone; returning means accepted, a throw
 * carries the reason.
 */
#include "evidence/source_check.h"

#include "common/errors.h"
#include "common/same_file.h"
#include "evidence/device_path.h"
#include "evidence/open_path.h"

namespace trewint {

void check_source_kind(const std::string& path) {
  // Device paths are settled by their text and do not reach file_kind().
  if (is_device_path(path)) {
    if (is_volume_or_disk_path(path)) return;
    throw common::InputError(
        "cannot read '" + path +
        "': it is no volume or disk device (\\\\.\\C:, "
        "\\\\.\\PhysicalDriveN, \\\\?\\Volume{...} and shadow copies are "
        "read)");
  }
  const common::FileKind kind = common::file_kind(path);
  switch (kind) {
    // A missing path passes, so returning is no proof that the file exists; the caller has to
    // report that.
    case common::FileKind::kMissing:
    case common::FileKind::kRegular:
    case common::FileKind::kBlockDevice:
      return;
    case common::FileKind::kFolder:
      throw common::InputError("cannot read '" + path + "': it is a folder");
    case common::FileKind::kOther:
      break;
  }
  throw common::InputError("cannot read '" + path + "': it is " +
                           common::describe_kind(path, kind) +
                           "; trewint reads files and disk or volume devices");
}

}  // namespace trewint
