/*
 * Pairs a list in order of use with an index of iterators into it; both change together under one
 * mutex.
 */
#include "evidence/ewf_chunk_cache.h"

#include <cstring>

namespace trewint {

std::shared_ptr<const EwfChunkCache::Bytes> EwfChunkCache::find(
    uint64_t chunk) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = index_.find(chunk);
  if (it == index_.end()) return nullptr;
  // Splicing moves the node without invalidating its iterator, so the index needs no update.
  chunks_.splice(chunks_.begin(), chunks_, it->second);
  return it->second->second;
}

bool EwfChunkCache::copy_if_kept(uint64_t chunk, unsigned char* out,
                                 size_t size) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = index_.find(chunk);
  if (it == index_.end()) return false;
  // Here size must be at most the kept chunk's length.
  std::memcpy(out, it->second->second->data(), size);
  return true;
}

void EwfChunkCache::keep(uint64_t chunk, std::shared_ptr<const Bytes> bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index_.count(chunk) != 0) return;
  chunks_.emplace_front(chunk, std::move(bytes));
  index_[chunk] = chunks_.begin();
  if (chunks_.size() > max_chunks_) {
    // The key is read from the last node, so this must come before pop_back.
    index_.erase(chunks_.back().first);
    chunks_.pop_back();
  }
}

}  // namespace trewint
