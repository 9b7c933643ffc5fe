#include "trewint/scratch_copy.h"

#include "common/errors.h"

namespace trewint {

ScratchCopy::ScratchCopy(const std::string& folder) {
  try {
    file_ = std::make_unique<common::ScratchFile>(folder);
  } catch (const common::OutputError&) {
    // Read the source twice instead.
  }
}

void ScratchCopy::append(std::string_view bytes) {
  if (!file_) return;
  try {
    file_->append(bytes);
  } catch (const common::OutputError&) {
    file_.reset();
  }
}

size_t ScratchCopy::read_at(uint64_t offset, char* buffer, size_t size) {
  return file_ ? file_->read_at(offset, buffer, size) : 0;
}

}  // namespace trewint
