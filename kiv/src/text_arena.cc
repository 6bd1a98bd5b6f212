#include "kiv/src/text_arena.h"

#include <mutex>
#include <new>

namespace kiv {
namespace {

// Standard chunks kept for the next load: enough for the texts and lists of a vault of some ten
// thousand notes. Beyond that, chunks go back to the heap as they are given back.
constexpr size_t kPooledChunks = 512;

class ChunkPool {
 public:
  char* take() {
    std::lock_guard lock(mutex_);
    if (free_.empty()) return nullptr;
    char* chunk = free_.back();
    free_.pop_back();
    return chunk;
  }
  // False when the pool is full (or cannot grow); the caller then frees the chunk.
  bool keep(char* chunk) noexcept {
    std::lock_guard lock(mutex_);
    if (free_.size() >= kPooledChunks) return false;
    if (free_.capacity() == 0) {
      try {
        free_.reserve(kPooledChunks);
      } catch (const std::bad_alloc&) {
        return false;
      }
    }
    free_.push_back(chunk);
    return true;
  }

 private:
  std::mutex mutex_;
  std::vector<char*> free_;
};

// Never destroyed: arenas may be dropped while the process exits.
ChunkPool& pool() {
  static auto* const shared = new ChunkPool;
  return *shared;
}

}  // namespace

char* TextArena::take_chunk(size_t size) {
  if (size == kChunk) {
    if (char* chunk = pool().take()) return chunk;
  }
  return new char[size];
}

void TextArena::give_chunk(Chunk chunk) noexcept {
  if (chunk.size == kChunk && pool().keep(chunk.data)) return;
  delete[] chunk.data;
}

}  // namespace kiv
