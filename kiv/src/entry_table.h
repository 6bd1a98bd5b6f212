#pragma once
// Tables keyed by text (mostly entry id texts), made for the load: one open-addressed array of
// small slots for the lookup and the entries in insertion order in chunked storage, so that a
// table of n entries makes a few dozen allocations instead of one per entry, a lookup touches
// one slot before it compares a key, and dropping the table frees a handful of blocks.
//
// Keys are views: the texts must outlive the table (the loaded vault keeps them in its arena).
// References to values stay valid while entries are added (the storage never moves an entry);
// iteration is in insertion order.

#include <cstdint>
#include <cstring>
#include <deque>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace kiv {

// The hash of the tables keyed by entry id text: eight bytes at a time, multiplied and folded.
// On a 36-byte id it costs a fraction of the standard string hash. It takes any text.
struct EntryTextHash {
  using is_transparent = void;
  uint64_t operator()(std::string_view text) const {
    constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
    uint64_t h = text.size() * kMul;
    const char* p = text.data();
    size_t n = text.size();
    const auto mix = [&](uint64_t word) {
      h = (h ^ word) * kMul;
      h ^= h >> 29;
    };
    for (; n >= 8; p += 8, n -= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      mix(word);
    }
    if (n > 0) {
      uint64_t word = 0;
      for (size_t i = 0; i < n; ++i) word |= uint64_t(static_cast<unsigned char>(p[i])) << (8 * i);
      mix(word);
    }
    return h;
  }
};

template <class T>
class EntryTable {
 public:
  using mapped_type = T;
  using value_type = std::pair<const std::string_view, T>;
  using iterator = typename std::deque<value_type>::iterator;
  using const_iterator = typename std::deque<value_type>::const_iterator;

  EntryTable() = default;
  EntryTable(EntryTable&&) noexcept = default;
  EntryTable& operator=(EntryTable&&) noexcept = default;
  EntryTable(const EntryTable&) = delete;
  EntryTable& operator=(const EntryTable&) = delete;

  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  [[nodiscard]] size_t size() const { return items_.size(); }
  [[nodiscard]] bool empty() const { return items_.empty(); }

  // Makes room for `n` entries without growing the lookup array.
  void reserve(size_t n) {
    if (n > capacity_for(slots_.size())) rebuild(n);
  }

  iterator find(std::string_view key) {
    const uint32_t at = index_of(key, EntryTextHash()(key));
    return at == kNone ? items_.end() : items_.begin() + at;
  }
  const_iterator find(std::string_view key) const {
    const uint32_t at = index_of(key, EntryTextHash()(key));
    return at == kNone ? items_.end() : items_.begin() + at;
  }
  [[nodiscard]] bool contains(std::string_view key) const {
    return index_of(key, EntryTextHash()(key)) != kNone;
  }

  // Adds `key` with a value made from `args` unless it is present; the entry and whether it
  // was added.
  template <class... Args>
  std::pair<iterator, bool> try_emplace(std::string_view key, Args&&... args) {
    const uint64_t hash = EntryTextHash()(key);
    if (uint32_t at = index_of(key, hash); at != kNone) return {items_.begin() + at, false};
    if (items_.size() + 1 > capacity_for(slots_.size())) rebuild(items_.size() + 1);
    items_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                        std::forward_as_tuple(std::forward<Args>(args)...));
    place(hash, static_cast<uint32_t>(items_.size() - 1));
    return {items_.end() - 1, true};
  }
  template <class V>
  std::pair<iterator, bool> insert_or_assign(std::string_view key, V&& value) {
    auto [it, fresh] = try_emplace(key, std::forward<V>(value));
    if (!fresh) it->second = std::forward<V>(value);
    return {it, fresh};
  }
  T& operator[](std::string_view key) { return try_emplace(key).first->second; }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  // One slot: the high half of the key's hash and the entry's position plus one (0: empty).
  struct Slot {
    uint32_t tag = 0;
    uint32_t at = 0;
  };

  // Entries the lookup array takes before it grows: at most half full.
  static size_t capacity_for(size_t slots) { return slots / 2; }

  uint32_t index_of(std::string_view key, uint64_t hash) const {
    if (slots_.empty()) return kNone;
    const size_t mask = slots_.size() - 1;
    const auto tag = static_cast<uint32_t>(hash >> 32);
    for (size_t pos = hash & mask;; pos = (pos + 1) & mask) {
      const Slot& s = slots_[pos];
      if (s.at == 0) return kNone;
      if (s.tag == tag && items_[s.at - 1].first == key) return s.at - 1;
    }
  }
  void place(uint64_t hash, uint32_t at) {
    const size_t mask = slots_.size() - 1;
    size_t pos = hash & mask;
    while (slots_[pos].at != 0) pos = (pos + 1) & mask;
    slots_[pos] = Slot{static_cast<uint32_t>(hash >> 32), at + 1};
  }
  void rebuild(size_t entries) {
    size_t slots = 16;
    while (capacity_for(slots) < entries) slots *= 2;
    slots_.assign(slots, Slot{});
    for (uint32_t i = 0; i < items_.size(); ++i) place(EntryTextHash()(items_[i].first), i);
  }

  std::deque<value_type> items_;
  std::vector<Slot> slots_;
};

// A set of texts: an entry table without values.
class EntryTextSet {
 public:
  // Whether `key` was added (it was not present).
  bool insert(std::string_view key) { return table_.try_emplace(key).second; }
  [[nodiscard]] bool contains(std::string_view key) const { return table_.contains(key); }
  [[nodiscard]] size_t size() const { return table_.size(); }
  void reserve(size_t n) { table_.reserve(n); }

 private:
  struct Nothing {};
  EntryTable<Nothing> table_;
};

}  // namespace kiv
