#include "common/file_digest.h"

#include <memory>

#include "common/platform.h"
#include "common/sha256.h"

namespace common {

FileDigest digest_file(const std::string& path) {
  constexpr size_t kBlock = size_t{4} << 20;
  InputFile in(path);
  Sha256 hash;
  std::unique_ptr<char[]> buffer(new char[kBlock]);
  while (size_t got = in.read(buffer.get(), kBlock)) {
    hash.update(std::string_view(buffer.get(), got));
  }
  return {hash.size(), to_hex(hash.finish())};
}

}  // namespace common
