#pragma once
// The arbor written as an XML document, so that an XPath engine can answer the same questions
// as a query over the arbor and the two can be timed against each other.
//
// One element per node, in tree order, named after the node's kind (root, profile, jot, ...).
// Attributes:
//   xml:id      "n<NodeId>", so that XPath's id() hops to a node in constant time;
//   name        the node's name, when it has one;
//   traits      the node's traits joined by blanks, with a blank before and after each
//               (" jot todo urgent "), so contains(@traits, ' todo ') is the trait test;
//   importance, due (seconds since the epoch, when the due text reads as an instant), action
//               on todos; size (bytes) on attachments; profile on jots;
//   o.<label>   the targets of the node's outgoing edges with that label, as ids separated by
//               blanks in edge order, so id(@o.ref) is the hop along "ref" edges;
//   i.<label>   the sources of its incoming edges, likewise.
// Edge labels are written with every byte outside [A-Za-z0-9_.-] replaced by "_".

#include <string>

#include "kiv/src/arbor.h"

namespace bench {

// Walks the arbor without recursion; the text is UTF-8 with a standard XML declaration.
[[nodiscard]] std::string render_arbor_xml(const kiv::Arbor& arbor);

}  // namespace bench
