#pragma once
// The lists of decoded fact bodies and of the entry indexes made from them. A load makes tens
// of thousands of small lists that all live as long as the loaded vault: while a thread has an
// arena installed (ListArenaScope), the lists it makes are carved from that arena, so that
// making them costs a bump of a pointer and dropping them costs nothing; the arena's chunks go
// all at once. Lists made without an arena come from the heap as usual.
//
// Each block carries a small header telling where it came from, so that a list may be grown,
// moved or dropped on any thread, with or without an arena installed. A list carved from an
// arena must not outlive it: lists and arena belong to one loaded vault.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "kiv/src/text_arena.h"

namespace kiv {

namespace list_detail {
// The arena lists made on this thread are carved from; none: the heap.
inline thread_local TextArena* current_arena = nullptr;

// The header before each block: its origin, padded to keep the block aligned for any type.
constexpr size_t kHeader = alignof(std::max_align_t);
enum Origin : uint8_t { Heap = 0, Arena = 1 };

inline void* allocate(size_t bytes) {
  char* raw;
  Origin origin;
  if (TextArena* arena = current_arena) {
    raw = static_cast<char*>(arena->allocate(bytes + kHeader, kHeader));
    origin = Arena;
  } else {
    raw = static_cast<char*>(::operator new(bytes + kHeader));
    origin = Heap;
  }
  raw[0] = static_cast<char>(origin);
  return raw + kHeader;
}

inline void deallocate(void* block) noexcept {
  char* raw = static_cast<char*>(block) - kHeader;
  if (static_cast<Origin>(raw[0]) == Heap) ::operator delete(raw);
}
}  // namespace list_detail

// Installs `arena` for the lists this thread makes until destroyed; scopes nest. The arena must
// not be used by another thread meanwhile.
class ListArenaScope {
 public:
  explicit ListArenaScope(TextArena& arena) noexcept
      : saved_(std::exchange(list_detail::current_arena, &arena)) {}
  ~ListArenaScope() { list_detail::current_arena = saved_; }
  ListArenaScope(const ListArenaScope&) = delete;
  ListArenaScope& operator=(const ListArenaScope&) = delete;

 private:
  TextArena* saved_;
};

template <class T>
struct ListAllocator {
  using value_type = T;
  ListAllocator() noexcept = default;
  template <class U>
  ListAllocator(const ListAllocator<U>& /*other*/) noexcept {}
  T* allocate(size_t n) {
    if (n > (SIZE_MAX - list_detail::kHeader) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(list_detail::allocate(n * sizeof(T)));
  }
  void deallocate(T* block, size_t /*n*/) noexcept { list_detail::deallocate(block); }
  template <class U>
  bool operator==(const ListAllocator<U>& /*other*/) const noexcept {
    return true;
  }
};

template <class T>
using List = std::vector<T, ListAllocator<T>>;

}  // namespace kiv
