// The chunks of an EWF image kept once inflated, so that reads of a few
// records do not inflate the same chunk again: a cache bounded by a count
// of chunks, the least recently used dropped first.  Safe from several
// threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace trewint {

class EwfChunkCache {
 public:
  using Bytes = std::vector<unsigned char>;

  // Keeps at most `max_chunks` chunks.
  explicit EwfChunkCache(size_t max_chunks) : max_chunks_(max_chunks) {}

  // The bytes of chunk `chunk`, now the most recently used; null when it is
  // not kept.
  std::shared_ptr<const Bytes> find(uint64_t chunk);
  // Copies the first `size` bytes of chunk `chunk` to `out` when it is
  // kept, without counting it as used; false when it is not kept.
  bool copy_if_kept(uint64_t chunk, unsigned char* out, size_t size) const;
  // Keeps `bytes` as chunk `chunk` (unless it is kept already), dropping
  // the least recently used past the limit.
  void keep(uint64_t chunk, std::shared_ptr<const Bytes> bytes);

 private:
  const size_t max_chunks_;
  mutable std::mutex mutex_;
  // Most recently used first.
  std::list<std::pair<uint64_t, std::shared_ptr<const Bytes>>> chunks_;
  std::unordered_map<uint64_t, decltype(chunks_)::iterator> index_;
};

}  // namespace trewint
