/*
 * Walks the nodes in index order and each one's outgoing links, copying a link into up to three
 * arrays by its store flags. The first refused weight ends the walk with an exception, so a caller
 * gets a whole snapshot or none.
 */
#include "hierarchy/snapshot.hpp"

#include <cmath>
#include <sstream>
#include <stdexcept>

namespace routelace {

namespace {

[[noreturn]] void refuse_weight(const CGraph& graph, const std::string& weight_name, const LinkRecord& link,
                                double weight) {
  std::ostringstream message;
  message << "weight " << weight << " of '" << weight_name << "' on link " << graph.node_at(link.tail) << " -> "
          << graph.node_at(link.head) << ": a contraction hierarchy needs non-negative weights";
  throw std::invalid_argument(message.str());
}

}  // namespace

GraphSnapshot take_snapshot(const CGraph& graph, const std::string& weight_name) {
  GraphSnapshot snapshot;
  snapshot.weight_name = weight_name;
  snapshot.node_ids = graph.index_to_node();
  const auto node_total = snapshot.node_ids.size();
  snapshot.centroid.resize(node_total);
  for (std::size_t i = 0; i < node_total; ++i)
    snapshot.centroid[i] = graph.is_centroid_index(static_cast<NodeIndex>(i)) ? 1 : 0;

  auto name_id = graph.attribute_id(weight_name);
  // Clamped before the cast, since a negative count would become a huge size_t and make reserve
  // throw.
  snapshot.ordinary.reserve(static_cast<std::size_t>(std::max(graph.link_count(), 0)));
  for (std::size_t tail = 0; tail < node_total; ++tail) {
    for (std::uint32_t id : graph.outgoing_links(static_cast<NodeIndex>(tail))) {
      const LinkRecord& link = graph.link(id);
      double weight = graph.weight_or_one(link, name_id);
      // Negated so that NaN, which fails every comparison, is refused too: -0.5 and NaN throw,
      // while -0.0 and infinity pass.
      if (!(weight >= 0.0)) refuse_weight(graph, weight_name, link, weight);
      SnapshotLink copy{link.tail, link.head, weight};
      // The flags are tested independently: a link with two of them set lands in two arrays.
      if (link.stores & kOrdinaryLink) snapshot.ordinary.push_back(copy);
      if (link.stores & kCentroidOutLink) snapshot.centroid_out.push_back(copy);
      if (link.stores & kCentroidInLink) snapshot.centroid_in.push_back(copy);
    }
  }
  return snapshot;
}

}  // namespace routelace
