/*
 * Produces the stored bytes of fact and state blobs: fact blobs by joining fixed key text, escaped
 * strings and the caller's body; state blobs through base::JsonWriter, members in a fixed order,
 * previous null when absent.
 */
#include "ingest/src/blob_json.h"

#include "base/src/json_write.h"
#include "blobstore/src/blob_hash.h"

namespace ingest {

using blobstore::BlobHash;

std::string fact_blob_json(std::string_view kind, std::string_view entry,
                           std::string_view body_json) {
  std::string out = R"({"type":"fact","version":1,"kind":)";
  base::append_json_string(out, kind);
  out += R"(,"entry":)";
  base::append_json_string(out, entry);
  out += R"(,"body":)";
  // Copied unescaped and unchecked, so the caller must pass JSON text.
  out += body_json;
  out += '}';
  return out;
}

std::string state_blob_json(const std::optional<BlobHash>& previous,
                            const std::vector<BlobHash>& added_facts, std::int64_t created_at_ns) {
  std::string out;
  // A capacity hint only; a longer result still grows the string.
  out.reserve(96 + 67 * added_facts.size());
  base::JsonWriter w(out);
  w.begin_object();
  w.key("type");
  w.string("state");
  w.key("version");
  w.int64(1);
  w.key("previous");
  if (previous) {
    w.string(blobstore::hash_to_hex(*previous));
  } else {
    w.null();
  }
  w.key("added_facts");
  w.begin_array();
  for (const auto& hash : added_facts) w.string(blobstore::hash_to_hex(hash));
  w.end_array();
  w.key("created_at_ns");
  w.int64(created_at_ns);
  w.end_object();
  return out;
}

}  // namespace ingest
