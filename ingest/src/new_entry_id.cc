/*
 * Builds version-7 UUID text: the first six bytes hold the milliseconds big-endian, the other ten
 * come from getrandom, and then the version and variant bits are set over them.
 */
#include "ingest/src/new_entry_id.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <random>

#include "vault/src/entry_id.h"

namespace ingest {

namespace {

void random_bytes(std::uint8_t* out, std::size_t n) {
  std::size_t done = 0;
  // getrandom may return fewer bytes than asked or be interrupted, so the loop runs until all n
  // are filled, and EINTR simply retries.
  while (done < n) {
    ssize_t got = ::getrandom(out + done, n - done, 0);
    if (got > 0) {
      done += static_cast<std::size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      // No kernel randomness: the ids need uniqueness, not secrecy.
      static thread_local std::mt19937_64 fallback{std::random_device{}()};
      for (; done < n; ++done) out[done] = static_cast<std::uint8_t>(fallback());
    }
  }
}

}  // namespace

std::string new_entry_id(std::int64_t unix_ms) {
  vault::EntryId id;
  random_bytes(id.bytes.data() + 6, 10);
  // Negative times clamp to 0, and only the low 48 bits survive the six shifts.
  const auto ms = static_cast<std::uint64_t>(unix_ms < 0 ? 0 : unix_ms);
  for (int i = 0; i < 6; ++i) id.bytes[i] = static_cast<std::uint8_t>(ms >> (8 * (5 - i)));
  // Byte 6 keeps its low nibble under version 7, and byte 8 keeps its low six bits under variant
  // bits 10.
  id.bytes[6] = static_cast<std::uint8_t>(0x70 | (id.bytes[6] & 0x0f));
  id.bytes[8] = static_cast<std::uint8_t>(0x80 | (id.bytes[8] & 0x3f));
  return vault::entry_id_text(id);
}

}  // namespace ingest
