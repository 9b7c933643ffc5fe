#include "tarrabel/copy_check.h"

#include "common/errors.h"
#include "common/file_digest.h"
#include "common/platform.h"

namespace tarrabel {

std::string copy_path(const CopySettings& settings) {
  return common::join_path(settings.output_dir, settings.output_name);
}

bool verify_copy(const CopySettings& settings, RunLog& log) {
  const std::string path = copy_path(settings);
  if (!common::path_exists(path)) {
    log.error("Copy missing: " + path + " does not exist");
    return false;
  }
  common::FileDigest digest;
  try {
    digest = common::digest_file(path);
  } catch (const common::InputError& e) {
    log.error(std::string("Copy unreadable: ") + e.what());
    return false;
  }
  log.info("Copy verified: " + std::to_string(digest.size) +
           " bytes, SHA-256 " + digest.sha256);
  return true;
}

}  // namespace tarrabel
