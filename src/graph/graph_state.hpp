// The graph store as named arrays (see common/state_sections.hpp), for
// pickling: what a store holds that any query or later edit can observe, and
// nothing of its layout. Loading validates the whole state before it builds.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/state_sections.hpp"
#include "graph/cgraph.hpp"

namespace routelace {

// Appends the store's sections to out. Links go out in an order that keeps
// every node's outgoing and incoming links in their storage order, so a
// loaded store visits neighbours exactly as the saved one did. Throws
// StateError for an attribute name that is not valid UTF-8 (it could not be
// read back).
void save_graph_state(const CGraph& graph, StateWriter& out);

// Fills a newly constructed, empty store from the sections of in. Every
// section is checked first (lengths against each other, indices in range,
// names valid UTF-8 and unique, link stores consistent with the centroid
// flags, no repeated link); anything wrong throws StateError and leaves the
// store as it was.
void load_graph_state(StateReader& in, CGraph& graph);

// The friend of CGraph behind the two functions above: save in
// graph_state.cpp, load in graph_state_load.cpp.
struct GraphStateCodec {
  static void save(const CGraph& graph, StateWriter& out);
  static void load(StateReader& in, CGraph& graph);

 private:
  static std::vector<std::uint32_t> storage_order(const CGraph& graph);
};

// Whether text is well-formed UTF-8 (no overlong forms, no surrogates).
bool valid_utf8(std::string_view text);

}  // namespace routelace
