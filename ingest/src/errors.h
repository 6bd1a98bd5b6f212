#pragma once
// The importer's error value and every text it shows, kept together in errors.cc: the texts are
// part of the interface (kiv raises them unchanged, the import summary lists them, tests compare
// them byte for byte).
//
// IngestError: why creating a vault, importing into one or writing one from a description failed
// as a whole. Problems with single files of an import are not errors: they are texts in the
// import's summary, built by the "problems" builders below.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/src/error.h"
#include "base/src/io.h"
#include "blobstore/src/errors.h"
#include "vault/src/errors.h"

namespace ingest {

struct IngestError {
  std::string text;  // shown to the user as it is

  [[nodiscard]] const std::string& display() const { return text; }
};
static_assert(base::ErrorValue<IngestError>);

// ---- writing files of the vault ----
// Each ends with the operating system's text for errno `code`.

// "cannot create {path}: {os text}"
[[nodiscard]] IngestError cannot_create(std::string_view path, int code);
// "cannot open {path}: {os text}"
[[nodiscard]] IngestError cannot_open(std::string_view path, int code);
// "cannot write {path}: {os text}"
[[nodiscard]] IngestError cannot_write(std::string_view path, int code);
// "cannot flush {path}: {os text}"
[[nodiscard]] IngestError cannot_flush(std::string_view path, int code);
// "cannot replace {path}: {os text}"
[[nodiscard]] IngestError cannot_replace(std::string_view path, int code);
// "cannot move the head of {root}: {os text}"
[[nodiscard]] IngestError cannot_move_head(std::string_view root, int code);

// ---- the vault a writer starts from ----

// "a kiv vault already exists at {root}; nothing was changed"
[[nodiscard]] IngestError vault_already_exists(std::string_view root);
// "no kiv vault at {root} (run `kiv init` first)"
[[nodiscard]] IngestError no_kiv_vault_at(std::string_view root);
// "cannot prepare {root}/cella: {vault error}"
[[nodiscard]] IngestError cannot_prepare_cella(std::string_view root,
                                               const vault::VaultError& error);
// "cannot read the vault's head: {io text}"
[[nodiscard]] IngestError cannot_read_head(const base::IoError& error);
// "the vault's head is damaged (head pinax bytes are not 64 lowercase hex digits); nothing was
// written"
[[nodiscard]] IngestError head_damaged();
// "the vault's head state cannot be read ({vault error}); nothing was written"
[[nodiscard]] IngestError head_state_unreadable(const vault::VaultError& error);
// "head moved concurrently (conflict): another program changed the vault during the import;
// nothing was changed, run the import again"
[[nodiscard]] IngestError head_moved();
// "cannot open the vault's lock {path}: {os text}"
[[nodiscard]] IngestError cannot_open_lock(std::string_view path, int code);
// "cannot lock the vault ({path}): {os text}"
[[nodiscard]] IngestError cannot_lock(std::string_view path, int code);
// "the vault is locked by another writer (another kiv import or init is running); try again
// when it has finished"
[[nodiscard]] IngestError vault_locked();
// "cannot read the vault: {vault error}"
[[nodiscard]] IngestError cannot_read_vault(const vault::VaultError& error);
// "not a kiv vault (no kiv/vault fact; run `kiv init`)"
[[nodiscard]] IngestError not_a_kiv_vault();
// "vault protocol {protocol} is not one this build writes"
[[nodiscard]] IngestError protocol_not_written(std::string_view protocol);

// ---- the folder of an import ----

// "cannot open the folder {folder}: {os text}", the folder as given
[[nodiscard]] IngestError cannot_open_folder(std::string_view folder, int code);
// "{folder} is not a folder", the folder as given
[[nodiscard]] IngestError not_a_folder(std::string_view folder);
// "not a usable space name: \"{space}\" (give one with --space NAME)"
[[nodiscard]] IngestError unusable_space_name(std::string_view space);
// "the folder's path {folder} is not valid UTF-8"
[[nodiscard]] IngestError folder_path_not_utf8(std::string_view folder);
// "the space {space} was imported from {source}, not from {folder}; give another space with
// --space NAME"
[[nodiscard]] IngestError space_from_other_folder(std::string_view space, std::string_view source,
                                                  std::string_view folder);

// ---- problems: the texts of an import's summary ----

// "{why} (skipped)"
[[nodiscard]] std::string skipped(std::string_view why);
// "{why} (kept as last imported)"
[[nodiscard]] std::string kept_as_last_imported(std::string_view why);
// "cannot read: {os text}"
[[nodiscard]] std::string cannot_read_file(int code);
// "larger than {limit in MiB} MiB"
[[nodiscard]] std::string larger_than(std::uint64_t limit_bytes);
// "cannot list the folder: {os text}"
[[nodiscard]] std::string cannot_list_folder(int code);
extern const char kNotARegularFile[];        // "not a regular file"
extern const char kSymbolicLinkLoop[];       // "a symbolic-link loop"
extern const char kSymbolicLinkToNothing[];  // "a symbolic link to nothing"
// "a symbolic-link loop or a second link to a folder"
extern const char kFolderLinkedTwice[];
// "not valid UTF-8 (indexed with U+FFFD in place of the bad bytes)"
extern const char kNoteNotUtf8[];
// "the front matter is not closed by a line `---` (read as text)"
extern const char kFrontMatterNotClosed[];
// "front matter: {why} (properties skipped)", where `why` is one of the texts below
[[nodiscard]] std::string front_matter_skipped(std::string_view why);
extern const char kYamlOutOfMemory[];  // "out of memory"
extern const char kYamlError[];        // "YAML error", when the parser names no problem
// "{problem} (line {line})", the YAML parser's problem and its 1-based line
[[nodiscard]] std::string yaml_problem(std::string_view problem, std::size_t line);
// "the front matter is not a mapping of properties"
extern const char kFrontMatterNotMapping[];
// "the front matter is too large"
extern const char kFrontMatterTooLarge[];
// "a property name that is not a plain text"
extern const char kPropertyNameNotText[];
// "alias *{name} names no anchor"
[[nodiscard]] std::string alias_without_anchor(std::string_view name);
// "the front matter nests deeper than {depth} levels"
[[nodiscard]] std::string front_matter_too_deep(std::size_t depth);

// ---- the vault-description writer (tools/vault-writer) ----

// Malformed "a deposit holds only bytes and meta", of VaultWriter::write_deposit_file.
[[nodiscard]] vault::VaultError not_a_deposit_file();

// What an index in a description points into.
enum class DescribedList { Blob, State, PreviousState, Fact };

// "description is not JSON: {why}"
[[nodiscard]] IngestError description_not_json(std::string_view why);
// "the description must be a JSON object"
[[nodiscard]] IngestError description_not_object();
// "{member} must be an array", `member` naming the description's member
[[nodiscard]] IngestError not_an_array(std::string_view member);
// "{member}[{index}]: {error}": the error of one element of an array member
[[nodiscard]] IngestError in_element(std::string_view member, std::size_t index,
                                     const IngestError& error);
// "{member}: {error}": the error of a member
[[nodiscard]] IngestError in_member(std::string_view member, const IngestError& error);
// "hex text must be an even number of lowercase hex digits"
[[nodiscard]] IngestError bad_hex_text();
// "expected a string or {\"hex\": ...}"
[[nodiscard]] IngestError not_bytes();
// "expected a hash text"
[[nodiscard]] IngestError not_a_hash_text();
// The hash error's own text.
[[nodiscard]] IngestError bad_hash(const blobstore::HashTextError& error);
// "blob index out of range", "state index out of range", "previous state index out of range",
// "fact index out of range"
[[nodiscard]] IngestError index_out_of_range(DescribedList list);
// "a fact needs string members kind and entry (or raw, raw_hex, hash or blob)"
[[nodiscard]] IngestError fact_not_described();
// "created_at_ns must be a signed 64-bit integer"
[[nodiscard]] IngestError bad_created_at_ns();
// "fact target must be [state index, fact index]"
[[nodiscard]] IngestError bad_fact_target();
// "unknown damage target"
[[nodiscard]] IngestError unknown_damage_target();
// "missing target"
[[nodiscard]] IngestError missing_target();
// "the head is damaged with the description's \"head\" member"
[[nodiscard]] IngestError head_damaged_by_member();
// "{file}_hex must be a string", `file` being bytes or meta
[[nodiscard]] IngestError hex_member_not_text(std::string_view file);
// The vault writer's error: its display text.
[[nodiscard]] IngestError write_failed(const vault::VaultError& error);

}  // namespace ingest
