// The size and SHA-256 of a file, for the record of a copy.
#pragma once

#include <string>

namespace common {

struct FileDigest {
  unsigned long long size = 0;  // bytes read
  std::string sha256;           // lower-case hexadecimal
};

// Reads the file at `path` once, from start to end, in large blocks, and
// hashes what it reads.  Throws InputError naming `path` when it cannot be
// opened (a folder cannot) or read.
FileDigest digest_file(const std::string& path);

}  // namespace common
