/*
 * Builds every error and problem text of the importer from fixed pieces. Errors that fail an
 * operation come back as IngestError, mostly through the local error helper, which joins
 * string_view pieces with cat. Operating-system failures go through os_failure, which appends
 * std::strerror's text for the errno code. Per-file import problems are plain strings or fixed
 * character arrays, and the description writer's errors wrap inner errors with the member and
 * index that led to them.
 */
#include "ingest/src/errors.h"

#include <cstring>
#include <initializer_list>

namespace ingest {
namespace {

// The pieces of a text joined.
std::string cat(std::initializer_list<std::string_view> pieces) {
  // Each piece is copied into the result, so temporaries passed inline, such as std::to_string
  // results, only need to live until the call returns.
  std::string out;
  for (std::string_view piece : pieces) out += piece;
  return out;
}

IngestError error(std::initializer_list<std::string_view> pieces) {
  return IngestError{cat(pieces)};
}

// "{what} {path}: {os text}"
IngestError os_failure(std::string_view what, std::string_view path, int code) {
  // Example: cannot_write("/v/x", code) gives "cannot write /v/x: " followed by the system's text
  // for that code; the text is copied into the result before returning.
  return error({what, " ", path, ": ", std::strerror(code)});
}

}  // namespace

// ---- writing files of the vault ----

IngestError cannot_create(std::string_view path, int code) {
  return os_failure("cannot create", path, code);
}

IngestError cannot_open(std::string_view path, int code) {
  return os_failure("cannot open", path, code);
}

IngestError cannot_write(std::string_view path, int code) {
  return os_failure("cannot write", path, code);
}

IngestError cannot_flush(std::string_view path, int code) {
  return os_failure("cannot flush", path, code);
}

IngestError cannot_replace(std::string_view path, int code) {
  return os_failure("cannot replace", path, code);
}

IngestError cannot_move_head(std::string_view root, int code) {
  return os_failure("cannot move the head of", root, code);
}

// ---- the vault a writer starts from ----

IngestError vault_already_exists(std::string_view root) {
  return error({"a kiv vault already exists at ", root, "; nothing was changed"});
}

IngestError no_kiv_vault_at(std::string_view root) {
  return error({"no kiv vault at ", root, " (run `kiv init` first)"});
}

IngestError cannot_prepare_cella(std::string_view root, const vault::VaultError& e) {
  return error({"cannot prepare ", root, "/cella: ", e.display()});
}

IngestError cannot_read_head(const base::IoError& e) {
  return error({"cannot read the vault's head: ", e.text});
}

// Fixed texts with no pieces are built directly as IngestError, skipping the join.
IngestError head_damaged() {
  return IngestError{
      "the vault's head is damaged (head pinax bytes are not 64 lowercase hex digits); nothing "
      "was written"};
}

IngestError head_state_unreadable(const vault::VaultError& e) {
  return error({"the vault's head state cannot be read (", e.display(), "); nothing was written"});
}

IngestError head_moved() {
  return IngestError{
      "head moved concurrently (conflict): another program changed the vault during the import; "
      "nothing was changed, run the import again"};
}

IngestError cannot_open_lock(std::string_view path, int code) {
  return os_failure("cannot open the vault's lock", path, code);
}

IngestError cannot_lock(std::string_view path, int code) {
  // Built with error rather than os_failure because the path sits in parentheses before the colon:
  // "cannot lock the vault (/v/lock): " then the system text.
  return error({"cannot lock the vault (", path, "): ", std::strerror(code)});
}

IngestError vault_locked() {
  return IngestError{
      "the vault is locked by another writer (another kiv import or init is running); try again "
      "when it has finished"};
}

IngestError cannot_read_vault(const vault::VaultError& e) {
  return error({"cannot read the vault: ", e.display()});
}

IngestError not_a_kiv_vault() {
  return IngestError{"not a kiv vault (no kiv/vault fact; run `kiv init`)"};
}

IngestError protocol_not_written(std::string_view protocol) {
  return error({"vault protocol ", protocol, " is not one this build writes"});
}

// ---- the folder of an import ----

IngestError cannot_open_folder(std::string_view folder, int code) {
  return os_failure("cannot open the folder", folder, code);
}

IngestError not_a_folder(std::string_view folder) { return error({folder, " is not a folder"}); }

IngestError unusable_space_name(std::string_view space) {
  return error({"not a usable space name: \"", space, "\" (give one with --space NAME)"});
}

IngestError folder_path_not_utf8(std::string_view folder) {
  return error({"the folder's path ", folder, " is not valid UTF-8"});
}

IngestError space_from_other_folder(std::string_view space, std::string_view source,
                                    std::string_view folder) {
  return error({"the space ", space, " was imported from ", source, ", not from ", folder,
                "; give another space with --space NAME"});
}

// ---- problems: the texts of an import's summary ----

std::string skipped(std::string_view why) { return cat({why, " (skipped)"}); }

// Both suffix builders take any why text, including the fixed arrays below, e.g.
// skipped(kNotARegularFile) gives "not a regular file (skipped)".
std::string kept_as_last_imported(std::string_view why) {
  return cat({why, " (kept as last imported)"});
}

std::string cannot_read_file(int code) { return cat({"cannot read: ", std::strerror(code)}); }

std::string larger_than(std::uint64_t limit_bytes) {
  // Whole MiB, rounded down by the shift: 10485760 bytes gives "larger than 10 MiB", 1572864 gives
  // "larger than 1 MiB", and anything under 1048576 gives "larger than 0 MiB".
  return "larger than " + std::to_string(limit_bytes >> 20) + " MiB";
}

std::string cannot_list_folder(int code) {
  return cat({"cannot list the folder: ", std::strerror(code)});
}

// The header's extern declarations give these const arrays external linkage; a namespace-scope
// const would otherwise be private to this file.
const char kNotARegularFile[] = "not a regular file";
const char kSymbolicLinkLoop[] = "a symbolic-link loop";
const char kSymbolicLinkToNothing[] = "a symbolic link to nothing";
const char kFolderLinkedTwice[] = "a symbolic-link loop or a second link to a folder";
const char kNoteNotUtf8[] = "not valid UTF-8 (indexed with U+FFFD in place of the bad bytes)";
const char kFrontMatterNotClosed[] =
    "the front matter is not closed by a line `---` (read as text)";

// Example: front_matter_skipped(kFrontMatterTooLarge) gives "front matter: the front matter is too
// large (properties skipped)".
std::string front_matter_skipped(std::string_view why) {
  return cat({"front matter: ", why, " (properties skipped)"});
}

const char kYamlOutOfMemory[] = "out of memory";
const char kYamlError[] = "YAML error";

std::string yaml_problem(std::string_view problem, std::size_t line) {
  return cat({problem, " (line ", std::to_string(line), ")"});
}

const char kFrontMatterNotMapping[] = "the front matter is not a mapping of properties";
const char kFrontMatterTooLarge[] = "the front matter is too large";
const char kPropertyNameNotText[] = "a property name that is not a plain text";

// The name follows a literal asterisk, so passing "base" reads "alias *base names no anchor".
std::string alias_without_anchor(std::string_view name) {
  return cat({"alias *", name, " names no anchor"});
}

std::string front_matter_too_deep(std::size_t depth) {
  return "the front matter nests deeper than " + std::to_string(depth) + " levels";
}

// ---- the vault-description writer (tools/vault-writer) ----

vault::VaultError not_a_deposit_file() {
  // Returns the vault's own error type, as a malformed error, rather than IngestError, so it fits
  // a function that reports vault errors.
  return vault::VaultError::malformed("a deposit holds only bytes and meta");
}

IngestError description_not_json(std::string_view why) {
  return error({"description is not JSON: ", why});
}

IngestError description_not_object() {
  return IngestError{"the description must be a JSON object"};
}

IngestError not_an_array(std::string_view member) { return error({member, " must be an array"}); }

// Prefixes an inner error with where it was found, and nests: error "missing target" at index 2 of
// "damage" reads "damage[2]: missing target", and an outer in_member adds its own prefix before
// that.
IngestError in_element(std::string_view member, std::size_t index, const IngestError& e) {
  return error({member, "[", std::to_string(index), "]: ", e.text});
}

IngestError in_member(std::string_view member, const IngestError& e) {
  return error({member, ": ", e.text});
}

IngestError bad_hex_text() {
  return IngestError{"hex text must be an even number of lowercase hex digits"};
}

IngestError not_bytes() { return IngestError{"expected a string or {\"hex\": ...}"}; }

IngestError not_a_hash_text() { return IngestError{"expected a hash text"}; }

IngestError bad_hash(const blobstore::HashTextError& e) {
  // The display text is copied into an owned string, so the result does not depend on the hash
  // error staying alive.
  return IngestError{std::string(e.display())};
}

IngestError index_out_of_range(DescribedList list) {
  switch (list) {
    case DescribedList::Blob:
      return IngestError{"blob index out of range"};
    case DescribedList::State:
      return IngestError{"state index out of range"};
    case DescribedList::PreviousState:
      return IngestError{"previous state index out of range"};
    case DescribedList::Fact:
      return IngestError{"fact index out of range"};
  }
  // Reached only for a value outside the four named enumerators, such as one made by a cast; it
  // also gives every path a return.
  return IngestError{"index out of range"};
}

IngestError fact_not_described() {
  return IngestError{"a fact needs string members kind and entry (or raw, raw_hex, hash or blob)"};
}

IngestError bad_created_at_ns() {
  return IngestError{"created_at_ns must be a signed 64-bit integer"};
}

IngestError bad_fact_target() {
  return IngestError{"fact target must be [state index, fact index]"};
}

IngestError unknown_damage_target() { return IngestError{"unknown damage target"}; }

IngestError missing_target() { return IngestError{"missing target"}; }

IngestError head_damaged_by_member() {
  return IngestError{"the head is damaged with the description's \"head\" member"};
}

IngestError hex_member_not_text(std::string_view file) {
  return error({file, "_hex must be a string"});
}

// Keeps the vault writer's display text unchanged, with no prefix.
IngestError write_failed(const vault::VaultError& e) { return IngestError{e.display()}; }

}  // namespace ingest
