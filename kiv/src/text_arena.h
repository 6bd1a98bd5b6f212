#pragma once
// Storage for the many small texts of one load: each text is copied once into large chunks and
// handed out as a view, so that a load makes a handful of allocations for its texts instead of
// one per text, and frees them all at once. Views stay valid as long as the arena lives, also
// when the arena is moved (the chunks themselves never move). The arena also hands out aligned
// room, for the lists of the load (list.h).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv {

class TextArena {
 public:
  TextArena() = default;
  ~TextArena() { release(); }
  TextArena(TextArena&& other) noexcept { *this = std::move(other); }
  TextArena& operator=(TextArena&& other) noexcept {
    if (this == &other) return *this;
    release();
    chunks_ = std::move(other.chunks_);
    next_ = std::exchange(other.next_, nullptr);
    left_ = std::exchange(other.left_, 0);
    held_ = std::exchange(other.held_, 0);
    other.chunks_.clear();
    return *this;
  }
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;

  // A view of a copy of `text` that lives as long as the arena.
  std::string_view store(std::string_view text) {
    if (text.empty()) return std::string_view("", 0);
    char* at;
    if (text.size() > kChunk / 4) {
      // A large text gets a chunk of its own; the current chunk stays in use.
      at = add_chunk(text.size());
    } else {
      if (text.size() > left_) {
        next_ = add_chunk(kChunk);
        left_ = kChunk;
      }
      at = next_;
      next_ += text.size();
      left_ -= text.size();
    }
    std::memcpy(at, text.data(), text.size());
    return {at, text.size()};
  }

  // `bytes` of uninitialised room aligned to `align` (a power of two of at most 16), living as
  // long as the arena.
  void* allocate(size_t bytes, size_t align) {
    if (bytes > kChunk / 4) return add_chunk(bytes);
    size_t pad = (align - reinterpret_cast<uintptr_t>(next_) % align) % align;
    if (bytes + pad > left_) {
      next_ = add_chunk(kChunk);
      left_ = kChunk;
      pad = 0;
    }
    char* at = next_ + pad;
    next_ = at + bytes;
    left_ -= bytes + pad;
    return at;
  }

  // Takes over the texts of `other`, whose views stay valid; `other` is left empty.
  void absorb(TextArena&& other) {
    chunks_.insert(chunks_.end(), other.chunks_.begin(), other.chunks_.end());
    held_ += std::exchange(other.held_, 0);
    other.chunks_.clear();
    other.next_ = nullptr;
    other.left_ = 0;
  }

  // Bytes held in chunks, for measuring.
  [[nodiscard]] size_t capacity() const { return held_; }

 private:
  static constexpr size_t kChunk = size_t{1} << 16;

  struct Chunk {
    char* data;
    size_t size;
  };

  // Chunks of the standard size come from, and go back to, a pool shared by all arenas, which
  // keeps a bounded number of them between loads: a load that follows another then writes to
  // memory already mapped instead of faulting in fresh pages for every chunk.
  static char* take_chunk(size_t size);
  static void give_chunk(Chunk chunk) noexcept;

  char* add_chunk(size_t size) {
    chunks_.reserve(chunks_.size() + 1);
    char* data = take_chunk(size);
    chunks_.push_back(Chunk{data, size});
    held_ += size;
    return data;
  }
  void release() noexcept {
    for (const Chunk& chunk : chunks_) give_chunk(chunk);
    chunks_.clear();
  }

  std::vector<Chunk> chunks_;
  char* next_ = nullptr;
  size_t left_ = 0;
  size_t held_ = 0;
};

}  // namespace kiv
