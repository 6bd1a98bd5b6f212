#include "ingest/src/vault_description.h"

#include <simdjson.h>

#include <optional>
#include <vector>

#include "base/src/error.h"
#include "base/src/hex.h"
#include "base/src/json_write.h"
#include "ingest/src/blob_json.h"
#include "ingest/src/vault_writer.h"

namespace ingest {

namespace {

using Element = simdjson::dom::element;
using Fail = std::unexpected<std::string>;

constexpr std::int64_t kDefaultFirstInstant = 1'700'000'000'000'000'000;
constexpr std::int64_t kDefaultStep = 1'000'000'000;

std::optional<Element> field(Element object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  Element value;
  if (object[key].get(value) != simdjson::SUCCESS) return std::nullopt;
  return value;
}

// Arrays by value: a range-for over a member of a temporary result would dangle.
simdjson::dom::array array_of(Element value) { return value.get_array().value_unsafe(); }

std::expected<std::string, std::string> hex_bytes(std::string_view hex) {
  if (hex.size() % 2 != 0 || !base::is_lower_hex(hex)) {
    return Fail("hex text must be an even number of lowercase hex digits");
  }
  std::string out(hex.size() / 2, '\0');
  base::decode_lower_hex(
      hex, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(out.data()), out.size()));
  return out;
}

// A text given as a JSON string, or as {"hex": "..."}.
std::expected<std::string, std::string> bytes_of(Element value) {
  if (value.is_string()) return std::string(value.get_string().value_unsafe());
  if (auto hex = field(value, "hex"); hex && hex->is_string()) {
    return hex_bytes(hex->get_string().value_unsafe());
  }
  return Fail("expected a string or {\"hex\": ...}");
}

std::expected<BlobHash, std::string> hash_of(Element value) {
  if (!value.is_string()) return Fail("expected a hash text");
  auto hash = blobstore::parse_hash(value.get_string().value_unsafe());
  if (!hash) return Fail(std::string(hash.error().display()));
  return *hash;
}

std::expected<std::size_t, std::string> index_of(Element value, std::size_t size,
                                                 std::string_view what) {
  if (value.type() != simdjson::dom::element_type::INT64 || value.get_int64().value_unsafe() < 0 ||
      static_cast<std::uint64_t>(value.get_int64().value_unsafe()) >= size) {
    return Fail(std::string(what) + " index out of range");
  }
  return static_cast<std::size_t>(value.get_int64().value_unsafe());
}

class DescriptionWriter {
 public:
  explicit DescriptionWriter(VaultWriter writer) : writer_(std::move(writer)) {}

  std::expected<void, std::string> run(Element root) {
    if (!root.is_object()) return Fail("the description must be a JSON object");
    if (auto blobs = field(root, "blobs")) {
      TRY_VOID(write_blobs(*blobs));
    }
    std::optional<BlobHash> previous = writer_.head();
    if (auto states = field(root, "states")) {
      if (!states->is_array()) return Fail("states must be an array");
      std::size_t i = 0;
      for (Element state : array_of(*states)) {
        auto hash = write_state(state, i, previous);
        if (!hash) return Fail("states[" + std::to_string(i) + "]: " + hash.error());
        previous = *hash;
        ++i;
      }
    }
    if (auto head = field(root, "head")) {
      if (auto ok = write_head(*head); !ok) return Fail("head: " + ok.error());
    } else if (!states_.empty()) {
      if (auto ok = writer_.set_head(states_.back()); !ok) return Fail(ok.error().display());
    }
    if (auto damage = field(root, "damage")) {
      if (!damage->is_array()) return Fail("damage must be an array");
      std::size_t i = 0;
      for (Element item : array_of(*damage)) {
        if (auto ok = apply_damage(item); !ok) {
          return Fail("damage[" + std::to_string(i) + "]: " + ok.error());
        }
        ++i;
      }
    }
    return {};
  }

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
  std::expected<void, std::string> write_blobs(Element blobs) {
    if (!blobs.is_array()) return Fail("blobs must be an array");
    for (Element blob : array_of(blobs)) {
      auto bytes = bytes_of(blob);
      if (!bytes) return Fail("blobs[" + std::to_string(blobs_.size()) + "]: " + bytes.error());
      auto hash = writer_.put_blob(*bytes);
      if (!hash) return Fail(hash.error().display());
      blobs_.push_back(*hash);
    }
    return {};
  }

  std::expected<BlobHash, std::string> write_fact(Element fact) {
    if (auto raw = field(fact, "raw")) {
      auto bytes = bytes_of(*raw);
      if (!bytes) return Fail(bytes.error());
      return put(*bytes);
    }
    if (auto raw_hex = field(fact, "raw_hex"); raw_hex && raw_hex->is_string()) {
      auto bytes = hex_bytes(raw_hex->get_string().value_unsafe());
      if (!bytes) return Fail(bytes.error());
      return put(*bytes);
    }
    if (auto hash = field(fact, "hash")) return hash_of(*hash);
    if (auto blob = field(fact, "blob")) {
      auto index = index_of(*blob, blobs_.size(), "blob");
      if (!index) return Fail(index.error());
      return blobs_[*index];
    }
    auto kind = field(fact, "kind");
    auto entry = field(fact, "entry");
    if (!kind || !kind->is_string() || !entry || !entry->is_string()) {
      return Fail("a fact needs string members kind and entry (or raw, raw_hex, hash or blob)");
    }
    std::string body = "{}";
    if (auto b = field(fact, "body")) body = simdjson::minify(*b);
    return put(fact_blob_json(kind->get_string().value_unsafe(), entry->get_string().value_unsafe(),
                              body));
  }

  std::expected<BlobHash, std::string> write_state(Element state, std::size_t index,
                                                   const std::optional<BlobHash>& chained) {
    std::vector<BlobHash> fact_hashes;
    if (auto facts = field(state, "facts")) {
      if (!facts->is_array()) return Fail("facts must be an array");
      std::size_t j = 0;
      for (Element fact : array_of(*facts)) {
        auto hash = write_fact(fact);
        if (!hash) return Fail("facts[" + std::to_string(j) + "]: " + hash.error());
        fact_hashes.push_back(*hash);
        ++j;
      }
    }
    facts_.push_back(fact_hashes);
    std::expected<BlobHash, std::string> hash;
    if (auto raw = field(state, "raw")) {
      auto bytes = bytes_of(*raw);
      if (!bytes) return Fail(bytes.error());
      hash = put(*bytes);
    } else {
      std::optional<BlobHash> previous = chained;
      if (auto p = field(state, "previous")) {
        if (p->is_null()) {
          previous.reset();
        } else if (p->is_string()) {
          auto h = hash_of(*p);
          if (!h) return Fail("previous: " + h.error());
          previous = *h;
        } else {
          auto i = index_of(*p, states_.size(), "previous state");
          if (!i) return Fail(i.error());
          previous = states_[*i];
        }
      }
      std::int64_t created = kDefaultFirstInstant + static_cast<std::int64_t>(index) * kDefaultStep;
      if (auto c = field(state, "created_at_ns")) {
        if (c->type() != simdjson::dom::element_type::INT64) {
          return Fail("created_at_ns must be a signed 64-bit integer");
        }
        created = c->get_int64().value_unsafe();
      }
      hash = put(state_blob_json(previous, fact_hashes, created));
    }
    if (!hash) return hash;
    states_.push_back(*hash);
    return hash;
  }

  std::expected<void, std::string> write_head(Element head) {
    std::expected<void, VaultError> ok;
    if (head.is_null()) {
      ok = writer_.write_head_raw(std::nullopt);
    } else if (head.is_string()) {
      auto hash = hash_of(head);
      if (!hash) return Fail(hash.error());
      ok = writer_.set_head(*hash);
    } else if (auto raw = field(head, "raw")) {
      auto bytes = bytes_of(*raw);
      if (!bytes) return Fail(bytes.error());
      ok = writer_.write_head_raw(*bytes);
    } else {
      auto index = index_of(head, states_.size(), "state");
      if (!index) return Fail(index.error());
      ok = writer_.set_head(states_[*index]);
    }
    if (!ok) return Fail(ok.error().display());
    return {};
  }

  std::expected<std::string, std::string> target_name(Element target) {
    if (auto state = field(target, "state")) {
      auto i = index_of(*state, states_.size(), "state");
      if (!i) return Fail(i.error());
      return blobstore::hash_to_hex(states_[*i]);
    }
    if (auto blob = field(target, "blob")) {
      auto i = index_of(*blob, blobs_.size(), "blob");
      if (!i) return Fail(i.error());
      return blobstore::hash_to_hex(blobs_[*i]);
    }
    if (auto hash = field(target, "hash")) {
      auto h = hash_of(*hash);
      if (!h) return Fail(h.error());
      return blobstore::hash_to_hex(*h);
    }
    if (auto fact = field(target, "fact"); fact && fact->is_array()) {
      auto pair = fact->get_array().value_unsafe();
      if (pair.size() != 2) return Fail("fact target must be [state index, fact index]");
      auto i = index_of(pair.at(0).value_unsafe(), facts_.size(), "state");
      if (!i) return Fail(i.error());
      auto j = index_of(pair.at(1).value_unsafe(), facts_[*i].size(), "fact");
      if (!j) return Fail(j.error());
      return blobstore::hash_to_hex(facts_[*i][*j]);
    }
    return Fail("unknown damage target");
  }

  std::expected<void, std::string> apply_damage(Element item) {
    auto target = field(item, "target");
    if (!target) return Fail("missing target");
    const bool remove = field(item, "remove").has_value();
    if (target->is_string() && target->get_string().value_unsafe() == "head") {
      if (!remove) return Fail("the head is damaged with the description's \"head\" member");
      if (auto ok = writer_.write_head_raw(std::nullopt); !ok) return Fail(ok.error().display());
      return {};
    }
    auto name = target_name(*target);
    if (!name) return Fail(name.error());
    if (remove) {
      if (auto ok = writer_.remove_deposit(*name); !ok) return Fail(ok.error().display());
      return {};
    }
    for (std::string_view file : {"bytes", "meta"}) {
      std::optional<std::string> content;
      auto value = field(item, file);
      auto hex = field(item, std::string(file) + "_hex");
      if (!value && !hex) continue;
      if (hex) {
        if (!hex->is_string()) return Fail(std::string(file) + "_hex must be a string");
        auto bytes = hex_bytes(hex->get_string().value_unsafe());
        if (!bytes) return Fail(bytes.error());
        content = std::move(*bytes);
      } else if (!value->is_null()) {
        auto bytes = bytes_of(*value);
        if (!bytes) return Fail(bytes.error());
        content = std::move(*bytes);
      }
      if (auto ok = writer_.write_deposit_file(*name, file, content); !ok) {
        return Fail(ok.error().display());
      }
    }
    return {};
  }

  std::expected<BlobHash, std::string> put(std::string_view bytes) {
    auto hash = writer_.put_blob(bytes);
    if (!hash) return Fail(hash.error().display());
    return *hash;
  }

  VaultWriter writer_;
  std::vector<BlobHash> blobs_;
  std::vector<BlobHash> states_;
  std::vector<std::vector<BlobHash>> facts_;
};

}  // namespace

std::expected<std::string, std::string> write_vault_description(const std::string& root,
                                                                std::string_view description) {
  simdjson::dom::parser parser;
  Element doc;
  if (auto error = parser.parse(description.data(), description.size()).get(doc)) {
    return Fail(std::string("description is not JSON: ") + simdjson::error_message(error));
  }
  auto writer = VaultWriter::create(root);
  if (!writer) return Fail(writer.error().display());
  DescriptionWriter run(std::move(*writer));
  if (auto ok = run.run(doc); !ok) return Fail(ok.error());
  return run.result();
}

}  // namespace ingest
