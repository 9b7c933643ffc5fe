// Prints "{hex}  {name}" for each file named, as sha256sum does, using the
// programs' own file digest; with --portable first, without the SHA
// extensions.  For the comparison in compare_with_sha256sum.py.
#include <cstdio>
#include <string>

#include "common/cpu.h"
#include "common/errors.h"
#include "common/file_digest.h"
#include "common/sha256.h"

int main(int argc, char** argv) {
  int first = 1;
  if (argc > 1 && std::string(argv[1]) == "--portable") {
    common::set_use_sha_extensions(false);
    first = 2;
  }
  for (int i = first; i < argc; ++i) {
    try {
      const common::FileDigest digest = common::digest_file(argv[i]);
      std::printf("%s  %s\n", digest.sha256.c_str(), argv[i]);
    } catch (const common::Failure& e) {
      std::fprintf(stderr, "sha256_of: %s\n", e.what());
      return 1;
    }
  }
  return 0;
}
