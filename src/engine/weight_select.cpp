// Weight selection, the fallback adjacencies derived from the ordinary links,
// and the edits of GraphAlgorithms, which release the idle workspaces.
#include "engine/weight_select.hpp"

#include <utility>

namespace routelace {

void GraphAlgorithms::add_edge_impl(NodeId start, NodeId end, AttributeMap attributes) {
  CGraph::add_edge_impl(start, end, std::move(attributes));
  // Reached only once the base edit has returned: an edit that throws leaves the idle workspaces
  // in place.
  workspaces_.release_idle();
}

void GraphAlgorithms::remove_edge_impl(NodeId start, NodeId end) {
  CGraph::remove_edge_impl(start, end);
  workspaces_.release_idle();
}

CentroidOutcome GraphAlgorithms::set_centroid_impl(NodeId node) {
  CentroidOutcome outcome = CGraph::set_centroid_impl(node);
  workspaces_.release_idle();
  return outcome;
}

// Rebuilds in place when the edit version has moved on, so a reference obtained before an edit
// shows the new links after the next call. The initial all-ones version makes the first call
// build.
const IndexAdjacency& GraphAlgorithms::unit_index_adjacency() const {
  if (unit_version_ != edit_version()) {
    unit_index_ = IndexAdjacency();
    unit_index_.ensure_rows(static_cast<std::size_t>(node_count()) + 1);
    for_each_ordinary_link([&](const LinkRecord& link) { unit_index_.push(link.tail, Arc{link.head, 1.0}); });
    unit_index_.pack();
    // Stamped last: if the build throws, the old version stays and the next call starts over.
    unit_version_ = edit_version();
  }
  return unit_index_;
}

const IndexAdjacency& GraphAlgorithms::fallback_adjacency(const std::string& weight_name, bool forward) const {
  auto& cached = fallbacks_[weight_name];
  if (!cached || cached->edit_version != edit_version()) {
    // Entries of other names built against an older graph are dropped, so
    // the cache never holds more than the names used since the last edit.
    for (auto it = fallbacks_.begin(); it != fallbacks_.end();) {
      // The entry for weight_name must survive because cached refers to it; erasing other elements
      // of a std::map leaves that reference valid.
      if (it->first != weight_name && it->second && it->second->edit_version != edit_version())
        it = fallbacks_.erase(it);
      else
        ++it;
    }
    cached = std::make_unique<FallbackAdjacencies>();
    cached->edit_version = edit_version();
  }
  // Each half is filled by the first call for its direction, and filling one leaves the other
  // untouched.
  std::optional<IndexAdjacency>& half = forward ? cached->out : cached->in;
  if (!half) {
    half.emplace();
    auto name_id = attribute_id(weight_name);
    // A link from index 2 to index 5 of weight 3.0 becomes {5, 3.0} in row 2 of the forward half,
    // or {2, 3.0} in row 5 of the reverse half.
    for_each_ordinary_link([&](const LinkRecord& link) {
      double weight = weight_or_one(link, name_id);
      if (forward)
        half->push(link.tail, Arc{link.head, weight});
      else
        half->push(link.head, Arc{link.tail, weight});
    });
    half->pack();
  }
  return *half;
}

// Without a weight slot every link weighs 1.0 here, whereas the out and in selections ask
// weight_or_one link by link, so costs under the same name can differ between them.
WeightView select_index_adjacency(const GraphAlgorithms& graph, const std::string& weight_name) {
  if (auto slot = graph.find_weight_slot(weight_name)) {
    return {graph.weight_index_view(*slot), weight_name};
  }
  return {graph.unit_index_adjacency(), weight_name};
}

WeightView select_out_adjacency(const GraphAlgorithms& graph, const std::string& weight_name) {
  if (auto slot = graph.find_weight_slot(weight_name)) {
    return {graph.weight_out_view(*slot), weight_name};
  }
  return {graph.fallback_adjacency(weight_name, true), weight_name};
}

// Must test the slot just as select_out_adjacency does, so that both sides of a bidirectional
// search read the same weights.
WeightView select_in_adjacency(const GraphAlgorithms& graph, const std::string& weight_name) {
  if (auto slot = graph.find_weight_slot(weight_name)) {
    return {graph.weight_in_view(*slot), weight_name};
  }
  return {graph.fallback_adjacency(weight_name, false), weight_name};
}

}  // namespace routelace
