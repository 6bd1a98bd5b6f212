#pragma once
// Checks of an index.db found on disk before it is trusted. The index is derived data, so
// whatever it holds may be thrown away and rebuilt from the state chain; these checks decide
// when it must be.

#include <expected>

#include "vault/src/sqlite.h"
#include "vault/src/state.h"

namespace vault {

// True when the database holds nothing but objects of the index schema, exactly as the schema
// batch creates them (objects it lacks are fine: the batch adds them). False for a file that is
// not a database, a damaged one, and one with any other table, index, view or trigger, or with
// a table or index of another definition: a view or trigger in place of a table could run any
// query, endless recursive ones included, on every read.
[[nodiscard]] std::expected<bool, VaultError> index_schema_is_ours(Connection& db);

// How much of the index schema the database holds: something that is not ours (as above), ours
// with objects missing (an empty database included), or every object of the schema.
enum class IndexSchema { Foreign, Partial, Complete };
[[nodiscard]] std::expected<IndexSchema, VaultError> index_schema_state(Connection& db);

// True when the index is at schema version 2 and records `head` as its indexed head, so that
// opening it writes nothing; false also when that cannot be read.
[[nodiscard]] bool index_is_current(Connection& db, const BlobHash& head);

}  // namespace vault
