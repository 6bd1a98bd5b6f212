// The vault-description writer refuses a bad description with a text naming the offending part;
// each refusal is compared byte for byte.

#include "ingest/src/vault_description.h"

#include <gtest/gtest.h>

#include "blobstore/tests/temp_dir.h"
#include "ingest/src/vault_writer.h"

namespace ingest {
namespace {

using blobstore::testing::TempDir;

// Each description breaks one rule. The expected text carries a prefix such as `states[1]:
// facts[1]:` that locates the part in error.
TEST(VaultDescription, RefusalsNameTheOffendingPart) {
  // Pairs of a description and the exact display text its refusal must have.
  const struct {
    const char* description;
    const char* error;
  } cases[] = {
      {R"([])", "the description must be a JSON object"},
      {R"({"blobs": 1})", "blobs must be an array"},
      {R"({"blobs": [1]})", R"(blobs[0]: expected a string or {"hex": ...})"},
      {R"({"blobs": ["a", {"hex": "abc"}]})",
       "blobs[1]: hex text must be an even number of lowercase hex digits"},
      {R"({"states": 1})", "states must be an array"},
      {R"({"states": [{"facts": 1}]})", "states[0]: facts must be an array"},
      {R"({"states": [{}, {"facts": [{"raw": "x"}, {"kind": "a/b"}]}]})",
       "states[1]: facts[1]: a fact needs string members kind and entry (or raw, raw_hex, hash "
       "or blob)"},
      {R"({"states": [{"facts": [{"blob": 0}]}]})", "states[0]: facts[0]: blob index out of range"},
      {R"({"states": [{"facts": [{"hash": "ab"}]}]})",
       "states[0]: facts[0]: hash must be 64 hex digits"},
      {R"({"states": [{"facts": [{"hash": 1}]}]})", "states[0]: facts[0]: expected a hash text"},
      {R"({"states": [{"previous": 2}]})", "states[0]: previous state index out of range"},
      {R"({"states": [{"previous": "Z"}]})", "states[0]: previous: hash must be 64 hex digits"},
      {R"({"states": [{"created_at_ns": 1.5}]})",
       "states[0]: created_at_ns must be a signed 64-bit integer"},
      {R"({"head": 3})", "head: state index out of range"},
      {R"({"damage": 1})", "damage must be an array"},
      {R"({"damage": [{}]})", "damage[0]: missing target"},
      {R"({"damage": [{"target": "head"}]})",
       R"(damage[0]: the head is damaged with the description's "head" member)"},
      {R"({"damage": [{"target": {"x": 1}}]})", "damage[0]: unknown damage target"},
      {R"({"damage": [{"target": {"fact": [0]}}]})",
       "damage[0]: fact target must be [state index, fact index]"},
      {R"({"states": [{}], "damage": [{"target": {"fact": [0, 0]}}]})",
       "damage[0]: fact index out of range"},
      {R"({"blobs": ["x"], "damage": [{"target": {"blob": 0}, "meta_hex": 1}]})",
       "damage[0]: meta_hex must be a string"},
  };
  // Each case gets a fresh directory, so no case sees files left by another.
  for (const auto& c : cases) {
    TempDir dir;
    auto result = write_vault_description(dir.str() + "/v", c.description);
    // The description is streamed into the failure message, so a failing case names itself.
    ASSERT_FALSE(result) << c.description;
    EXPECT_EQ(result.error().display(), c.error) << c.description;
  }
  // Malformed JSON is checked apart from the table. Only the prefix is fixed, and the rest of the
  // text is not compared.
  TempDir dir;
  auto not_json = write_vault_description(dir.str() + "/v", "{");
  ASSERT_FALSE(not_json);
  EXPECT_TRUE(not_json.error().display().starts_with("description is not JSON: "));
}

TEST(VaultDescription, DepositHoldsOnlyBytesAndMeta) {
  TempDir dir;
  auto writer = VaultWriter::create(dir.str()).value();
  // A real deposit exists, so only the file name `other` can cause the refusal.
  auto hash = writer.put_blob("x").value();
  auto ok = writer.write_deposit_file(blobstore::hash_to_hex(hash), "other", std::string("y"));
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error().display(), "malformed: a deposit holds only bytes and meta");
}

}  // namespace
}  // namespace ingest
