/*
 * Validates, decodes and re-encodes UTF-8 around one classifier, sequence_length, which returns
 * the length of the well-formed sequence at a position or, when there is none, the length of its
 * maximal ill-formed subpart. is_valid_utf8 stops at the first ill-formed sequence. decode_utf8
 * turns one into U+FFFD and skips the subpart. to_valid_utf8 chains decode_utf8 and append_utf8
 * only when validation fails.
 */
#include "base/src/utf8.h"

namespace base {
namespace {

// Length of the well-formed sequence starting at `pos`, or 0 when the bytes there do not start
// one; `bad_len` receives the length of the maximal ill-formed subpart in that case.
size_t sequence_length(std::string_view s, size_t pos, size_t& bad_len) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const size_t n = s.size();
  unsigned char c = b(pos);
  // bad_len is set before any return, so a lead byte that starts nothing reports a one-byte
  // subpart.
  bad_len = 1;
  if (c < 0x80) return 1;
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 3;
    // Narrowing the second byte's range rejects overlongs (E0 needs A0-BF) and surrogates (ED
    // needs 80-9F); F0 and F4 do the same for 4-byte overlongs and for values above U+10FFFF.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    // Continuation bytes, the overlong leads C0 and C1, and F5 and above never start a sequence.
    return 0;
  }
  for (size_t i = 1; i < need; ++i) {
    // This stops before reading past the view. A truncated sequence's subpart is the bytes
    // present, e.g. E2 82 at the end gives bad_len 2.
    if (pos + i >= n) {
      bad_len = i;
      return 0;
    }
    unsigned char t = b(pos + i);
    unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
    if (t < l || t > h) {
      bad_len = i;
      return 0;
    }
  }
  return need;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  size_t pos = 0, bad = 0;
  while (pos < text.size()) {
    // ASCII bytes skip the call to sequence_length.
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    size_t len = sequence_length(text, pos, bad);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

char32_t decode_utf8(std::string_view text, size_t& pos) {
  size_t bad = 0;
  size_t len = sequence_length(text, pos, bad);
  if (len == 0) {
    pos += bad;
    return 0xFFFD;
  }
  const auto b = [&](size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(text[pos + i]));
  };
  char32_t cp;
  switch (len) {
    case 1:
      cp = b(0);
      break;
    case 2:
      cp = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
      break;
    case 3:
      cp = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
      break;
    default:
      cp = ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
  pos += len;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  // Surrogates and values past U+10FFFF are not scalar values.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string to_valid_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  size_t pos = 0;
  while (pos < bytes.size()) append_utf8(out, decode_utf8(bytes, pos));
  return out;
}

}  // namespace base
