/*
 * Maps each value to a SortKey and compares keys, class rank first and then within the class.
 * Instants and durations collapse into the Number class as seconds, quantities as their base
 * magnitude, and so do texts that read as a number, quantity, duration or instant. Other texts are
 * compared byte-wise, and lists and records by their display text.
 */
#include "brask/src/value/sort_key.h"

#include <bit>
#include <cstring>

#include "brask/src/value/quantity.h"
#include "brask/src/value/temporal.h"

namespace brask {
namespace {

double seconds_of(int64_t seconds, uint32_t nanos) {
  return static_cast<double>(seconds) + static_cast<double>(nanos) / 1e9;
}

// Maps a double to an unsigned integer whose order is the total order of doubles.
uint64_t total_order_bits(double d) {
  auto bits = std::bit_cast<uint64_t>(d);
  // For a negative double every bit is flipped; for a positive one the sign bit is set. So -1.0
  // (0xBFF0…) becomes 0x400F…, which is below +1.0's 0xBFF0…, and unsigned order matches numeric
  // order.
  return (bits & 0x8000000000000000ull) ? ~bits : bits | 0x8000000000000000ull;
}

int three_way(auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); }

}  // namespace

int SortKey::compare(const SortKey& o) const {
  // The class decides first, so every bool sorts before every number and every number before any
  // text.
  if (cls != o.cls) return three_way(static_cast<int>(cls), static_cast<int>(o.cls));
  switch (cls) {
    case SortClass::Null:
      return 0;
    case SortClass::Bool:
      return three_way(flag, o.flag);
    case SortClass::Number:
      return three_way(total_order_bits(number), total_order_bits(o.number));
    default: {
      int c = bytes.compare(o.bytes);
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
  }
}

SortKey sort_key(const Value& v) {
  SortKey k;
  const auto number = [&](double d) {
    k.cls = SortClass::Number;
    k.number = d;
    return k;
  };
  switch (v.kind()) {
    case Kind::Null:
      return k;
    case Kind::Bool:
      k.cls = SortClass::Bool;
      k.flag = v.bool_value();
      return k;
    case Kind::Int:
      return number(static_cast<double>(v.int_value()));
    case Kind::Float:
      return number(v.float_value());
    case Kind::Instant:
      return number(seconds_of(v.instant().seconds, v.instant().nanos));
    case Kind::Duration:
      return number(seconds_of(v.duration().seconds, v.duration().nanos));
    case Kind::Quantity:
      return number(v.quantity().base_magnitude);
    case Kind::Text: {
      const std::string& t = v.text();
      // The tries run in this order, so "5" sorts as the number 5 and "5 kg" as its base
      // magnitude. All of these share the Number class, so a 3 kg quantity and a 2-second duration
      // compare as 3 against 2.
      if (auto d = text_as_finite_float(t)) return number(*d);
      if (auto q = parse_quantity_text(t)) return number(q->base_magnitude);
      if (auto d = parse_duration_text(t)) return number(seconds_of(d->seconds, d->nanos));
      if (auto i = parse_instant_text(t)) return number(seconds_of(i->seconds, i->nanos));
      k.cls = SortClass::Text;
      k.bytes = t;
      return k;
    }
    case Kind::List:
      k.cls = SortClass::List;
      k.bytes = display_text(v);
      return k;
    case Kind::Record:
      k.cls = SortClass::Record;
      k.bytes = display_text(v);
      return k;
  }
  return k;
}

int compare_sort(const Value& a, const Value& b) { return sort_key(a).compare(sort_key(b)); }

int compare_key_lists(std::span<const SortKey> a, std::span<const SortKey> b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (int c = a[i].compare(b[i])) return c;
  // When one list is a prefix of the other, the shorter one sorts first.
  return three_way(a.size(), b.size());
}

}  // namespace brask
