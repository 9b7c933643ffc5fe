#include "trewint/scratch_copy.h"

#include <string_view>

#include "common/errors.h"

namespace trewint {

ScratchCopy::ScratchCopy(const std::string& folder) {
  try {
    file_ = std::make_unique<common::ScratchFile>(folder);
  } catch (const common::OutputError&) {
    // The source is read twice instead.
  }
}

void ScratchCopy::keep(uint64_t offset, const unsigned char* bytes,
                       size_t size) {
  if (!file_ || dropped_) return;
  try {
    file_->write_at(
        offset, std::string_view(reinterpret_cast<const char*>(bytes), size));
  } catch (const common::OutputError&) {
    dropped_ = true;
  }
}

ByteSource* ScratchCopy::kept(uint64_t size) {
  if (!file_ || dropped_) return nullptr;
  size_ = size;
  return this;
}

size_t ScratchCopy::read_at(uint64_t offset, char* buffer, size_t size) {
  if (offset >= size_) return 0;
  return file_->read_at(
      offset, buffer,
      static_cast<size_t>(std::min<uint64_t>(size, size_ - offset)));
}

}  // namespace trewint
