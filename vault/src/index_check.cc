/*
 * Decides whether an index database can be used as is. It compares the database's schema objects
 * with a reference, which is built by running the same schema batch in an in-memory database, and
 * it reads the user version and the head row. The reference is computed once and shared by every
 * later check.
 */
#include "vault/src/index_check.h"

#include <algorithm>
#include <vector>

#include "base/src/error.h"
#include "base/src/fault.h"
#include "blobstore/src/blob_hash.h"
#include "vault/src/index_sql.h"

namespace vault {

namespace {

// The objects the schema batch creates, read back from an in-memory database once per process.
const std::vector<SchemaObject>& index_schema_objects() {
  // A function-local static is initialized only once, even with concurrent callers. A failure here
  // faults, because it means the schema batch itself does not build.
  static const std::vector<SchemaObject> objects = [] {
    auto db = Connection::open(":memory:");
    if (!db) base::fault("index schema reference: " + db.error().display());
    if (auto ok = db->exec(std::string(sql::kSchema)); !ok) {
      base::fault("index schema reference: " + ok.error().display());
    }
    auto schema = db->schema();
    // An unreadable schema gives no reference at all, so the process faults rather than judging
    // databases against an empty list.
    if (!schema || !*schema) base::fault("index schema reference: cannot be read");
    return std::move(**schema);
  }();
  return objects;
}

}  // namespace

std::expected<bool, VaultError> index_schema_is_ours(Connection& db) {
  return TRY(index_schema_state(db)) != IndexSchema::Foreign;
}

std::expected<IndexSchema, VaultError> index_schema_state(Connection& db) {
  auto schema = TRY(db.schema());
  if (!schema) return IndexSchema::Foreign;
  const std::vector<SchemaObject>& ours = index_schema_objects();
  const auto in = [](const std::vector<SchemaObject>& objects, const SchemaObject& object) {
    return std::find(objects.begin(), objects.end(), object) != objects.end();
  };
  // Objects are compared by their whole definition. Any object in the database that equals none in
  // the reference makes it Foreign, before missing objects are considered.
  if (!std::all_of(schema->begin(), schema->end(),
                   [&](const SchemaObject& object) { return in(ours, object); }))
    return IndexSchema::Foreign;
  // With no foreign objects, an empty database lacks every reference object and so comes out
  // Partial.
  return std::all_of(ours.begin(), ours.end(),
                     [&](const SchemaObject& object) { return in(*schema, object); })
             ? IndexSchema::Complete
             : IndexSchema::Partial;
}

bool index_is_current(Connection& db, const BlobHash& head) {
  auto version = db.user_version();
  if (!version || *version != sql::kSchemaVersion) return false;
  auto stmt = db.prepare(sql::kReadHead);
  if (!stmt) return false;
  auto row = stmt->step();
  // The row must exist and be read without error. An index with no head row is never current, and
  // any read error gives false.
  return row && *row && stmt->column_text(0) == blobstore::hash_to_hex(head);
}

}  // namespace vault
