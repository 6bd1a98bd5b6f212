/*
 * Default bodies for Dataset's non-pure virtual members: name filtering over `children`, no `-->`
 * resolution, empty provenance, and unit parsing through `resolve_unit`.
 */
#include "brask/src/eval/dataset.h"

namespace brask {

std::vector<NodeId> Dataset::children_named(NodeId node, std::string_view wanted) const {
  std::vector<NodeId> out;
  for (NodeId child : children(node)) {
    auto n = name(child);
    // Children without a name never match.
    if (n && *n == wanted) out.push_back(child);
  }
  return out;
}

std::optional<NodeId> Dataset::resolve(NodeId, std::string_view,
                                       std::optional<std::string_view>) const {
  return std::nullopt;
}

Provenance Dataset::provenance(NodeId) const { return {}; }

std::optional<UnitResolution> Dataset::parse_quantity(std::string_view unit_expression) const {
  return resolve_unit(unit_expression);
}

}  // namespace brask
