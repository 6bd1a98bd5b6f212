/*
 * Turns a JSON description into vault objects through a VaultWriter, then reports their hashes as
 * JSON. write_vault_description parses the text with simdjson and hands the root to
 * DescriptionWriter::run, which processes blobs, then states (each writing its facts first), then
 * the head, then damage. The writer keeps lists of blob, state and per-state fact hashes that
 * later parts address by position, so an index can only name something written earlier. Any
 * failure returns at once, and objects already written stay in the vault.
 */
#include "ingest/src/vault_description.h"

#include <simdjson.h>

#include <optional>
#include <vector>

#include "base/src/error.h"
#include "base/src/hex.h"
#include "base/src/json_write.h"
#include "ingest/src/blob_json.h"
#include "ingest/src/errors.h"
#include "ingest/src/vault_writer.h"

namespace ingest {

namespace {

using Element = simdjson::dom::element;
using Fail = std::unexpected<IngestError>;

// State i without created_at_ns gets first + i·step nanoseconds, so the step is one second; index
// 2 gives 1,700,000,002,000,000,000.
constexpr std::int64_t kDefaultFirstInstant = 1'700'000'000'000'000'000;
constexpr std::int64_t kDefaultStep = 1'000'000'000;

// A non-object and a missing key both give none, so callers treat wrong shapes as absent members.
std::optional<Element> field(Element object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  Element value;
  if (object[key].get(value) != simdjson::SUCCESS) return std::nullopt;
  return value;
}

// Arrays by value: a range-for over a member of a temporary result would dangle.
simdjson::dom::array array_of(Element value) { return value.get_array().value_unsafe(); }

// Accepts only even-length lowercase hex: "00ff" gives the bytes 0x00 0xff, while "0f0" or "00FF"
// fail with bad_hex_text. The output is sized first and then decoded in place.
std::expected<std::string, IngestError> hex_bytes(std::string_view hex) {
  if (hex.size() % 2 != 0 || !base::is_lower_hex(hex)) {
    return Fail(bad_hex_text());
  }
  std::string out(hex.size() / 2, '\0');
  base::decode_lower_hex(
      hex, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(out.data()), out.size()));
  return out;
}

// A text given as a JSON string, or as {"hex": "..."}.
std::expected<std::string, IngestError> bytes_of(Element value) {
  // A JSON string is taken byte for byte; anything else must be an object whose "hex" member is a
  // string, or the result is not_bytes.
  if (value.is_string()) return std::string(value.get_string().value_unsafe());
  if (auto hex = field(value, "hex"); hex && hex->is_string()) {
    return hex_bytes(hex->get_string().value_unsafe());
  }
  return Fail(not_bytes());
}

std::expected<BlobHash, IngestError> hash_of(Element value) {
  // Only a string is parsed, and a parse failure becomes bad_hash through TRY_WITH.
  if (!value.is_string()) return Fail(not_a_hash_text());
  return TRY_WITH(blobstore::parse_hash(value.get_string().value_unsafe()), bad_hash);
}

std::expected<std::size_t, IngestError> index_of(Element value, std::size_t size,
                                                 DescribedList list) {
  // Accepts only values simdjson stored as signed 64-bit integers, so 1.0 fails. A valid index
  // lies below `size`: index 3 fails against three written states. `list` names the list in the
  // error.
  if (value.type() != simdjson::dom::element_type::INT64 || value.get_int64().value_unsafe() < 0 ||
      static_cast<std::uint64_t>(value.get_int64().value_unsafe()) >= size) {
    return Fail(index_out_of_range(list));
  }
  return static_cast<std::size_t>(value.get_int64().value_unsafe());
}

// Holds the VaultWriter and the hashes written so far. run must come before result, which reads
// those lists.
class DescriptionWriter {
 public:
  explicit DescriptionWriter(VaultWriter writer) : writer_(std::move(writer)) {}

  std::expected<void, IngestError> run(Element root) {
    if (!root.is_object()) return Fail(description_not_object());
    if (auto blobs = field(root, "blobs")) {
      TRY_VOID(write_blobs(*blobs));
    }
    // Chaining starts from the vault's current head, so a first state without "previous" extends
    // it; each written state then becomes the next default.
    std::optional<BlobHash> previous = writer_.head();
    if (auto states = field(root, "states")) {
      if (!states->is_array()) return Fail(not_an_array("states"));
      std::size_t i = 0;
      for (Element state : array_of(*states)) {
        auto hash = write_state(state, i, previous);
        // The error is wrapped with the state's position in the array.
        if (!hash) return Fail(in_element("states", i, hash.error()));
        previous = *hash;
        ++i;
      }
    }
    // An explicit head wins. Otherwise the last written state becomes the head, and with no states
    // the head is left as it was.
    if (auto head = field(root, "head")) {
      if (auto ok = write_head(*head); !ok) return Fail(in_member("head", ok.error()));
    } else if (!states_.empty()) {
      if (auto ok = writer_.set_head(states_.back()); !ok) return Fail(write_failed(ok.error()));
    }
    // Damage runs after the head is set, so it can break the head or any deposit named earlier.
    if (auto damage = field(root, "damage")) {
      if (!damage->is_array()) return Fail(not_an_array("damage"));
      std::size_t i = 0;
      for (Element item : array_of(*damage)) {
        if (auto ok = apply_damage(item); !ok) {
          return Fail(in_element("damage", i, ok.error()));
        }
        ++i;
      }
    }
    return {};
  }

  // Hashes appear in write order; "facts" has one inner list per state, including states given as
  // raw bytes.
  std::string result() const {
    std::string out;
    base::JsonWriter w(out);
    w.begin_object();
    w.key("head");
    if (auto head = writer_.head()) {
      w.string(blobstore::hash_to_hex(*head));
    } else {
      w.null();
    }
    w.key("states");
    w.begin_array();
    for (const auto& hash : states_) w.string(blobstore::hash_to_hex(hash));
    w.end_array();
    w.key("facts");
    w.begin_array();
    for (const auto& list : facts_) {
      w.begin_array();
      for (const auto& hash : list) w.string(blobstore::hash_to_hex(hash));
      w.end_array();
    }
    w.end_array();
    w.key("blobs");
    w.begin_array();
    for (const auto& hash : blobs_) w.string(blobstore::hash_to_hex(hash));
    w.end_array();
    w.end_object();
    return out;
  }

 private:
  std::expected<void, IngestError> write_blobs(Element blobs) {
    if (!blobs.is_array()) return Fail(not_an_array("blobs"));
    for (Element blob : array_of(blobs)) {
      auto bytes = bytes_of(blob);
      // blobs_.size() equals this blob's position, because each earlier blob was appended on
      // success.
      if (!bytes) return Fail(in_element("blobs", blobs_.size(), bytes.error()));
      blobs_.push_back(TRY_WITH(writer_.put_blob(*bytes), write_failed));
    }
    return {};
  }

  // Members are tried in a fixed order: raw, raw_hex, hash, blob, then kind with entry, and the
  // first one present decides. hash and blob only name a hash and write nothing.
  std::expected<BlobHash, IngestError> write_fact(Element fact) {
    if (auto raw = field(fact, "raw")) return put(TRY(bytes_of(*raw)));
    if (auto raw_hex = field(fact, "raw_hex"); raw_hex && raw_hex->is_string()) {
      return put(TRY(hex_bytes(raw_hex->get_string().value_unsafe())));
    }
    if (auto hash = field(fact, "hash")) return hash_of(*hash);
    if (auto blob = field(fact, "blob")) {
      return blobs_[TRY(index_of(*blob, blobs_.size(), DescribedList::Blob))];
    }
    auto kind = field(fact, "kind");
    auto entry = field(fact, "entry");
    if (!kind || !kind->is_string() || !entry || !entry->is_string()) {
      return Fail(fact_not_described());
    }
    // A missing body becomes an empty object; a given one is minified before it goes into the fact
    // blob.
    std::string body = "{}";
    if (auto b = field(fact, "body")) body = simdjson::minify(*b);
    return put(fact_blob_json(kind->get_string().value_unsafe(), entry->get_string().value_unsafe(),
                              body));
  }

  std::expected<BlobHash, IngestError> write_state(Element state, std::size_t index,
                                                   const std::optional<BlobHash>& chained) {
    // Facts are written and recorded before the state itself, even when "raw" then supplies the
    // state's bytes, so facts_[i] lines up with the state at position i.
    std::vector<BlobHash> fact_hashes;
    if (auto facts = field(state, "facts")) {
      if (!facts->is_array()) return Fail(not_an_array("facts"));
      std::size_t j = 0;
      for (Element fact : array_of(*facts)) {
        auto hash = write_fact(fact);
        if (!hash) return Fail(in_element("facts", j, hash.error()));
        fact_hashes.push_back(*hash);
        ++j;
      }
    }
    facts_.push_back(fact_hashes);
    std::expected<BlobHash, IngestError> hash;
    if (auto raw = field(state, "raw")) {
      hash = put(TRY(bytes_of(*raw)));
    } else {
      // A "previous" of null cuts the chain and a string is a hash; anything else must index a
      // state already written, since states_ holds only earlier states at this point.
      std::optional<BlobHash> previous = chained;
      if (auto p = field(state, "previous")) {
        if (p->is_null()) {
          previous.reset();
        } else if (p->is_string()) {
          auto h = hash_of(*p);
          if (!h) return Fail(in_member("previous", h.error()));
          previous = *h;
        } else {
          previous = states_[TRY(index_of(*p, states_.size(), DescribedList::PreviousState))];
        }
      }
      std::int64_t created = kDefaultFirstInstant + static_cast<std::int64_t>(index) * kDefaultStep;
      // created_at_ns must be a signed 64-bit integer; any other JSON type is rejected, not
      // converted.
      if (auto c = field(state, "created_at_ns")) {
        if (c->type() != simdjson::dom::element_type::INT64) {
          return Fail(bad_created_at_ns());
        }
        created = c->get_int64().value_unsafe();
      }
      hash = put(state_blob_json(previous, fact_hashes, created));
    }
    // A failed write returns before the state is recorded.
    if (!hash) return hash;
    states_.push_back(*hash);
    return hash;
  }

  std::expected<void, IngestError> write_head(Element head) {
    std::expected<void, VaultError> ok;
    // null and {"raw": ...} go to write_head_raw (null as an empty optional), while a hash string
    // or a state index goes to set_head.
    if (head.is_null()) {
      ok = writer_.write_head_raw(std::nullopt);
    } else if (head.is_string()) {
      ok = writer_.set_head(TRY(hash_of(head)));
    } else if (auto raw = field(head, "raw")) {
      ok = writer_.write_head_raw(TRY(bytes_of(*raw)));
    } else {
      ok = writer_.set_head(states_[TRY(index_of(head, states_.size(), DescribedList::State))]);
    }
    if (!ok) return Fail(write_failed(ok.error()));
    return {};
  }

  // Resolves a damage target to the deposit's hex name, trying state, blob, hash, then fact. A
  // fact target [i, j] picks state i's fact list and then its j-th entry, so [1, 0] is the first
  // fact of the second state.
  std::expected<std::string, IngestError> target_name(Element target) {
    if (auto state = field(target, "state")) {
      return blobstore::hash_to_hex(
          states_[TRY(index_of(*state, states_.size(), DescribedList::State))]);
    }
    if (auto blob = field(target, "blob")) {
      return blobstore::hash_to_hex(
          blobs_[TRY(index_of(*blob, blobs_.size(), DescribedList::Blob))]);
    }
    if (auto hash = field(target, "hash")) return blobstore::hash_to_hex(TRY(hash_of(*hash)));
    if (auto fact = field(target, "fact"); fact && fact->is_array()) {
      auto pair = fact->get_array().value_unsafe();
      if (pair.size() != 2) return Fail(bad_fact_target());
      auto i = TRY(index_of(pair.at(0).value_unsafe(), facts_.size(), DescribedList::State));
      auto j = TRY(index_of(pair.at(1).value_unsafe(), facts_[i].size(), DescribedList::Fact));
      return blobstore::hash_to_hex(facts_[i][j]);
    }
    return Fail(unknown_damage_target());
  }

  std::expected<void, IngestError> apply_damage(Element item) {
    auto target = field(item, "target");
    if (!target) return Fail(missing_target());
    // Only the presence of "remove" counts, not its value, and the "head" target accepts nothing
    // but removal.
    const bool remove = field(item, "remove").has_value();
    if (target->is_string() && target->get_string().value_unsafe() == "head") {
      if (!remove) return Fail(head_damaged_by_member());
      if (auto ok = writer_.write_head_raw(std::nullopt); !ok)
        return Fail(write_failed(ok.error()));
      return {};
    }
    const std::string name = TRY(target_name(*target));
    if (remove) {
      if (auto ok = writer_.remove_deposit(name); !ok) return Fail(write_failed(ok.error()));
      return {};
    }
    // bytes is handled before meta. For each file the _hex member wins over the plain one, and a
    // plain null passes an empty content; a file named by neither member is left alone.
    for (std::string_view file : {"bytes", "meta"}) {
      std::optional<std::string> content;
      auto value = field(item, file);
      auto hex = field(item, std::string(file) + "_hex");
      if (!value && !hex) continue;
      if (hex) {
        if (!hex->is_string()) return Fail(hex_member_not_text(file));
        content = TRY(hex_bytes(hex->get_string().value_unsafe()));
      } else if (!value->is_null()) {
        content = TRY(bytes_of(*value));
      }
      if (auto ok = writer_.write_deposit_file(name, file, content); !ok)
        return Fail(write_failed(ok.error()));
    }
    return {};
  }

  // Every blob write's VaultError becomes write_failed.
  std::expected<BlobHash, IngestError> put(std::string_view bytes) {
    return TRY_WITH(writer_.put_blob(bytes), write_failed);
  }

  // blobs_, states_ and facts_ only grow, in write order, and indices in the description resolve
  // against them.
  VaultWriter writer_;
  std::vector<BlobHash> blobs_;
  std::vector<BlobHash> states_;
  std::vector<std::vector<BlobHash>> facts_;
};

}  // namespace

std::expected<std::string, IngestError> write_vault_description(const std::string& root,
                                                                std::string_view description) {
  simdjson::dom::parser parser;
  Element doc;
  // The parser owns the parsed document, so it must stay alive while run reads elements from it.
  if (auto error = parser.parse(description.data(), description.size()).get(doc)) {
    return Fail(description_not_json(simdjson::error_message(error)));
  }
  // A failure of VaultWriter::create is reported as write_failed before any description part is
  // read.
  DescriptionWriter run(TRY_WITH(VaultWriter::create(root), write_failed));
  TRY_VOID(run.run(doc));
  return run.result();
}

}  // namespace ingest
