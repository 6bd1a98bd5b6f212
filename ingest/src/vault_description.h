#pragma once
// Writes a vault from a JSON description, the input format of the vault-writer tool
// (tools/vault-writer):
//
// {
//   "blobs":  ["text", {"hex": "00ff"}, ...],            stored as deposits, in order
//   "states": [                                           appended to the chain, in order
//     {"created_at_ns": 1700000000000000000,              default: 1.7e18 + index seconds
//      "previous": null | "<hash>" | <state index>,       default: the state before it, or the
//                                                         vault's existing head for the first
//      "facts": [
//        {"kind": "core/path", "entry": "<uuid>", "body": {...}},   a fact blob
//        {"raw": "text"} | {"raw_hex": "..."},            a blob of exactly these bytes
//        {"hash": "<hash>"} | {"blob": <blob index>},     a hash listed without writing a blob
//      ],
//      "raw": "text"}                                     instead: the state blob's exact bytes
//   ],
//   "head": <state index> | "<hash>" | {"raw": "text"} | null,   default: the last state
//   "damage": [                                           applied last, in order
//     {"target": {"state": i} | {"fact": [i, j]} | {"blob": k} | {"hash": "<hash>"} | "head",
//      "bytes": "text" | null, "meta": "text" | null,    replace a file; null removes it
//      "bytes_hex": "..."}
//     {"target": ..., "remove": true}                     the whole deposit (or the head)
//   ]
// }
//
// The result is JSON naming what was written:
// {"head": "<hash>"|null, "states": [...], "facts": [[...], ...], "blobs": [...]}.

#include <expected>
#include <string>
#include <string_view>

#include "ingest/src/errors.h"

namespace ingest {

// Writes the described objects into the vault at `root` (created when missing). The error names
// the offending part of the description or the failed write.
[[nodiscard]] std::expected<std::string, IngestError> write_vault_description(
    const std::string& root, std::string_view description);

}  // namespace ingest
