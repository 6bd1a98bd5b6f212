#pragma once
// Storage for the many small texts of one load: each text is copied once into large chunks and
// handed out as a view, so that a load makes a handful of allocations for its texts instead of
// one per text, and frees them all at once. Views stay valid as long as the arena lives, also
// when the arena is moved (the chunks themselves never move).

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv {

class TextArena {
 public:
  TextArena() = default;
  TextArena(TextArena&& other) noexcept { *this = std::move(other); }
  TextArena& operator=(TextArena&& other) noexcept {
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

  // Takes over the texts of `other`, whose views stay valid; `other` is left empty.
  void absorb(TextArena&& other) {
    chunks_.reserve(chunks_.size() + other.chunks_.size());
    for (auto& chunk : other.chunks_) chunks_.push_back(std::move(chunk));
    held_ += std::exchange(other.held_, 0);
    other.chunks_.clear();
    other.next_ = nullptr;
    other.left_ = 0;
  }

  // Bytes held in chunks, for measuring.
  [[nodiscard]] size_t capacity() const { return held_; }

 private:
  static constexpr size_t kChunk = size_t{1} << 16;

  char* add_chunk(size_t size) {
    chunks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    held_ += size;
    return chunks_.back().get();
  }

  std::vector<std::unique_ptr<char[]>> chunks_;
  char* next_ = nullptr;
  size_t left_ = 0;
  size_t held_ = 0;
};

}  // namespace kiv
