// The graph layer: the store's node register, its link records and their
// attribute sets, removal and centroid conversion.
#include <vector>

#include "check.hpp"
#include "graph/cgraph.hpp"
#include "graph/node_register.hpp"

namespace {

using routelace::AttributeMap;
using routelace::CGraph;

//   7 --w=2--> -3 --w=5--> 11
//    \_______________________^  (no w: v=1 only)
void build(CGraph& graph) {
  // The order of these calls fixes the node indexes the tests expect: 7 gets 0, -3 gets 1 and 11
  // gets 2.
  graph.add_edge_impl(7, -3, AttributeMap{{"w", 2.0}});
  graph.add_edge_impl(-3, 11, AttributeMap{{"w", 5.0}, {"v", 4.0}});
  graph.add_edge_impl(7, 11, AttributeMap{{"v", 1.0}});
}

void nodes_are_numbered_in_order_of_first_use() {
  CGraph graph;
  build(graph);
  CHECK(graph.node_count() == 3);
  CHECK(graph.index_to_node() == std::vector<routelace::NodeId>{7, -3, 11});
  CHECK(graph.index_of(-3) == 1);
  CHECK(!graph.index_of(8).has_value());
}

void the_first_attribute_set_stays() {
  CGraph graph;
  build(graph);
  // A repeated pair of ends neither adds a link nor overwrites: the count stays 3 and "w" stays
  // 2.0, not 9.0.
  graph.add_edge_impl(7, -3, AttributeMap{{"w", 9.0}});
  CHECK(graph.link_count() == 3);
  const routelace::LinkRecord* link = graph.find_link(7, -3);
  CHECK(link != nullptr);
  CHECK(graph.find_attribute(*link, "w") == 2.0);
  // The link 7 to 11 has only "v", so it yields no value for "w" even though other links make that
  // name known to the graph. Names are case-sensitive, hence the failed lookup of "W".
  CHECK(!graph.find_attribute(*graph.find_link(7, 11), "w").has_value());
  CHECK(graph.find_weight_slot("w").has_value());
  CHECK(!graph.find_weight_slot("W").has_value());
}

void removal_keeps_nodes_and_bumps_the_version() {
  CGraph graph;
  build(graph);
  auto version = graph.edit_version();
  graph.remove_edge_impl(-3, 11);
  // Removing an absent link must change nothing: the count falls from 3 to 2 once, and nodes -3
  // and 11 keep their places in the register.
  graph.remove_edge_impl(-3, 11);
  CHECK(graph.link_count() == 2);
  CHECK(graph.find_link(-3, 11) == nullptr);
  CHECK(graph.node_count() == 3);
  CHECK(graph.edit_version() > version);
}

// Conversion keeps the links at the node but takes them out of the ordinary lookup. So 7 to -3 is
// still found by find_link and no longer by find_ordinary_link, while 7 to 11, which touches no
// centroid, is found as before.
void a_centroid_leaves_the_ordinary_links() {
  CGraph graph;
  build(graph);
  CHECK(graph.set_centroid_impl(-3) == routelace::CentroidOutcome::kConverted);
  CHECK(graph.set_centroid_impl(-3) == routelace::CentroidOutcome::kAlreadyCentroid);
  CHECK(graph.set_centroid_impl(42) == routelace::CentroidOutcome::kMissing);
  CHECK(graph.is_centroid(-3));
  CHECK(graph.find_link(7, -3) != nullptr);
  CHECK(graph.find_ordinary_link(7, -3) == nullptr);
  CHECK(graph.find_ordinary_link(7, 11) != nullptr);
}

// The columns spell out the links of build() row by row, with NaN where build() gives no such
// attribute. The fourth row repeats 7 to -3 with "w" 8.0, so both graphs must end with three links
// and the first value, 2.0.
void bulk_links_equal_links_one_by_one() {
  CGraph one_by_one;
  build(one_by_one);
  one_by_one.add_edge_impl(7, -3, AttributeMap{{"w", 8.0}});
  CGraph bulk;
  std::vector<routelace::NodeId> starts{7, -3, 7, 7};
  std::vector<routelace::NodeId> ends{-3, 11, 11, -3};
  const double nan = std::nan("");
  std::vector<double> w{2.0, 5.0, nan, 8.0};
  std::vector<double> v{nan, 4.0, 1.0, nan};
  std::vector<routelace::LinkColumn> columns{{"w", w, {}, {}}, {"v", v, {}, {}}};
  bulk.add_links(std::span<const routelace::NodeId>(starts), std::span<const routelace::NodeId>(ends), columns);
  CHECK(bulk.index_to_node() == one_by_one.index_to_node());
  CHECK(bulk.link_count() == one_by_one.link_count());
  CHECK(bulk.find_attribute(*bulk.find_link(7, -3), "w") == 2.0);
  CHECK(bulk.find_attribute(*bulk.find_link(-3, 11), "v") == 4.0);
  // Four starts against one end must be refused as a whole; the count checked afterwards shows
  // that no link was added before the throw.
  std::vector<routelace::NodeId> short_ends{-3};
  CHECK_THROWS(std::exception, bulk.add_links(std::span<const routelace::NodeId>(starts),
                                              std::span<const routelace::NodeId>(short_ends), columns));
  CHECK(bulk.link_count() == 3);
}

// The bulk numbering takes one of three paths (an ID table kept as the map,
// a table handed to the hash map, hash probes); each must number as add()
// does node by node, and the register must go on answering after it.
void bulk_numbering_equals_adding_one_by_one() {
  using routelace::NodeId;
  using routelace::NodeRegister;
  // IDs are read in pairs, a start and then its end, so a case needs an even count. The first one
  // gives the links 5 to 6, 6 to 7 and 5 to 9.
  const std::vector<std::vector<NodeId>> cases = {
      {5, 6, 6, 7, 5, 9},               // compact, empty register: the table stays
      {-2000000000, 3, 2000000000, 3},  // spread: hash probes
  };
  for (const auto& ids : cases) {
    for (bool preloaded : {false, true}) {
      NodeRegister bulk, single;
      // With 6 already held at index 0, the compact case no longer meets an empty register, and
      // numbering must continue from what is there: 5 gets 1, 7 gets 2 and 9 gets 3. Without it,
      // 5, 6, 7 and 9 get 0 to 3.
      if (preloaded) {
        bulk.add(6);
        single.add(6);
      }
      std::vector<NodeId> starts, ends;
      for (std::size_t k = 0; k + 1 < ids.size(); k += 2) {
        starts.push_back(ids[k]);
        ends.push_back(ids[k + 1]);
      }
      std::vector<std::uint32_t> tails, heads;
      bulk.number_ends(std::span<const NodeId>(starts), std::span<const NodeId>(ends), tails, heads);
      for (std::size_t k = 0; k < starts.size(); ++k) {
        // Adding a row's start and then its end sets the order the bulk call must follow. In the
        // spread case this gives 3 index 1 and 2000000000 index 2; numbering all starts before the
        // ends would swap them.
        CHECK(tails[k] == static_cast<std::uint32_t>(single.add(starts[k]).index));
        CHECK(heads[k] == static_cast<std::uint32_t>(single.add(ends[k]).index));
      }
      CHECK(bulk.ids() == single.ids());
      // A node beyond any table, then every node found again.
      CHECK(bulk.add(123456789).added);
      for (std::size_t index = 0; index < bulk.size(); ++index)
        CHECK(bulk.find(bulk.id_at(static_cast<routelace::NodeIndex>(index))) ==
              static_cast<routelace::NodeIndex>(index));
      // 8 lies between the compact IDs 5 and 9 but was never added, so a gap inside a table must
      // read as absent.
      CHECK(!bulk.find(8).has_value());
    }
  }
}

}  // namespace

int main() {
  nodes_are_numbered_in_order_of_first_use();
  the_first_attribute_set_stays();
  removal_keeps_nodes_and_bumps_the_version();
  a_centroid_leaves_the_ordinary_links();
  bulk_links_equal_links_one_by_one();
  bulk_numbering_equals_adding_one_by_one();
  return routelace::check::report("graph");
}
