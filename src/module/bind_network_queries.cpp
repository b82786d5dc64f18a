// The queries of routelace._core.NetworkCore. Each one converts and checks
// its arguments, then runs with the interpreter lock released (the snapshot
// is immutable and the call holds its own reference to it, so nothing it
// reads can change or go away), then wraps the owned results as numpy arrays.
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "module/bindings.hpp"
#include "module/network_bindings.hpp"
#include "module/released_call.hpp"
#include "network/k_routes.hpp"
#include "network/network_queries.hpp"

namespace routelace::bind {

namespace {

using network::NetworkSnapshot;
using SnapshotPtr = std::shared_ptr<const NetworkSnapshot>;

// Shared by routes and k_routes, so both return the same layout: one cost per route, the link rows
// of all routes end to end in one array, and the offsets that split that array by route.
py::tuple route_set_tuple(const network::RouteSet& found) {
  return py::make_tuple(to_numpy(found.costs), to_numpy(found.rows), to_numpy(found.offsets));
}

// Pairs by position: origins[i] goes with destinations[i], so three origins and three destinations
// make three routes, not the nine cells that skim would fill.
py::tuple routes(const NetworkHandle& self, const py::handle& origins, const py::handle& destinations,
                 const std::string& weight, bool with_links, std::int64_t num_thread) {
  SnapshotPtr network = snapshot_of(self);
  const std::int32_t n = network->links.node_count;
  // Reading the arguments touches Python objects, so it has to happen here, while the interpreter
  // lock is still held.
  std::vector<NodeIndex> from = node_indices(origins, n, "origin");
  std::vector<NodeIndex> to = node_indices(destinations, n, "destination");
  // The search receives two separate sequences and matches them by position, so unequal lengths
  // must be refused before it starts.
  if (from.size() != to.size()) throw py::value_error("origins and destinations differ in length");
  // A span owns nothing, so the `network` pointer above has to outlive each use of the column,
  // including the search that runs without the lock.
  std::span<const double> column = weight_column(*network, weight);
  network::RouteSet found = without_gil([&](Interrupt& interrupt) {
    return network::find_routes(*network, column, from, to, with_links, num_thread, interrupt);
  });
  return route_set_tuple(found);
}

py::tuple route(const NetworkHandle& self, std::int64_t origin, std::int64_t destination, const std::string& weight) {
  SnapshotPtr network = snapshot_of(self);
  const std::int32_t n = network->links.node_count;
  // Tested on the 64-bit values, because narrowing to NodeIndex first could turn an out-of-range
  // number into a valid index. With n = 5, 0 to 4 pass, while -1 and 5 raise ValueError.
  if (origin < 0 || origin >= n || destination < 0 || destination >= n)
    throw py::value_error("origin and destination must be node indices");
  std::span<const double> column = weight_column(*network, weight);
  const NodeIndex from = static_cast<NodeIndex>(origin), to = static_cast<NodeIndex>(destination);
  network::RouteSet found = without_gil([&](Interrupt& interrupt) {
    // The single pair is passed as two one-element views of the locals `from` and `to`, which is
    // why these are named variables and not temporaries. Links are always wanted here, and one
    // thread is enough for one pair.
    return network::find_routes(*network, column, {&from, 1}, {&to, 1}, true, 1, interrupt);
  });
  // One pair gives one cost, returned as a plain number. The offsets are dropped, since the whole
  // row array belongs to this route.
  return py::make_tuple(found.costs[0], to_numpy(found.rows));
}

// Crosses each origin with each destination, so the two lists may differ in length, and it fills
// arrays allocated up front where the other queries wrap results returned by the search.
py::tuple skim(const NetworkHandle& self, const py::handle& origins, const py::handle& destinations,
               const std::string& weight, const std::vector<std::string>& also, std::int64_t num_thread) {
  SnapshotPtr network = snapshot_of(self);
  const std::int32_t n = network->links.node_count;
  std::vector<NodeIndex> from = node_indices(origins, n, "origin");
  std::vector<NodeIndex> to = node_indices(destinations, n, "destination");
  std::span<const double> column = weight_column(*network, weight);
  std::vector<std::span<const double>> sums_of;
  // The order of `also` is the order of the first axis of `sums`. A name given twice simply gets
  // two layers.
  for (const std::string& name : also) sums_of.push_back(weight_column(*network, name));
  const auto rows = static_cast<py::ssize_t>(from.size()), cols = static_cast<py::ssize_t>(to.size());
  py::array_t<double> costs({rows, cols});
  // One origins x destinations layer per name: 2 names, 3 origins and 4 destinations give shape
  // (2, 3, 4), or 24 cells. With no names the shape is (0, 3, 4) and the view below is empty.
  py::array_t<double> sums({static_cast<py::ssize_t>(also.size()), rows, cols});
  // Fresh arrays that no other Python code can see yet: written without the lock.
  std::span<double> cost_cells(costs.mutable_data(), static_cast<std::size_t>(rows * cols));
  // Both views are flat, with lengths that must equal the products of the array shapes. Taking the
  // data pointers belongs before the lock is released, as it goes through the Python array
  // objects.
  std::span<double> sum_cells(sums.mutable_data(), also.size() * static_cast<std::size_t>(rows * cols));
  without_gil([&](Interrupt& interrupt) {
    network::skim_table(*network, column, sums_of, from, to, num_thread, interrupt, cost_cells, sum_cells);
  });
  return py::make_tuple(costs, sums);
}

py::tuple tree(const NetworkHandle& self, std::int64_t origin, const std::string& weight) {
  SnapshotPtr network = snapshot_of(self);
  // Checked before the cast to NodeIndex inside the lambda, for the same reason as in route.
  if (origin < 0 || origin >= network->links.node_count) throw py::value_error("origin is not a node index");
  std::span<const double> column = weight_column(*network, weight);
  network::ShortestTree found = without_gil([&](Interrupt& interrupt) {
    return network::shortest_tree(*network, column, static_cast<NodeIndex>(origin), interrupt);
  });
  return py::make_tuple(to_numpy(found.cost), to_numpy(found.predecessor), to_numpy(found.parent_row));
}

py::tuple isochrone(const NetworkHandle& self, const py::handle& origins, double cut_off, const std::string& weight,
                    std::int64_t num_thread) {
  SnapshotPtr network = snapshot_of(self);
  std::vector<NodeIndex> from = node_indices(origins, network->links.node_count, "origin");
  // Each ordered comparison with NaN is false, so it cannot serve as a limit. Infinite and
  // negative values pass this check and reach the search.
  if (std::isnan(cut_off)) throw py::value_error("cut_off is NaN");
  std::span<const double> column = weight_column(*network, weight);
  network::Reach found = without_gil([&](Interrupt& interrupt) {
    return network::reach_within(*network, column, from, cut_off, num_thread, interrupt);
  });
  // Two groups of three: nodes and links each have their own offsets, since an origin may reach
  // different numbers of them.
  return py::make_tuple(to_numpy(found.node_offsets), to_numpy(found.nodes), to_numpy(found.node_costs),
                        to_numpy(found.link_offsets), to_numpy(found.link_rows), to_numpy(found.link_costs));
}

// The second array holds positions in `facilities`, not node indices: with facilities [7, 3], a
// node closest to node 3 gets 1.
py::tuple nearest(const NetworkHandle& self, const py::handle& facilities, const std::string& weight) {
  SnapshotPtr network = snapshot_of(self);
  std::vector<NodeIndex> seeds = node_indices(facilities, network->links.node_count, "facility");
  std::span<const double> column = weight_column(*network, weight);
  network::NearestFacility found =
      without_gil([&](Interrupt& interrupt) { return network::nearest_facility(*network, column, seeds, interrupt); });
  return py::make_tuple(to_numpy(found.cost), to_numpy(found.facility));
}

// The search may find fewer than k routes, so the number found is the length of the costs, not k.
py::tuple k_routes(const NetworkHandle& self, std::int64_t origin, std::int64_t destination, std::int64_t k,
                   const std::string& weight) {
  SnapshotPtr network = snapshot_of(self);
  const std::int32_t n = network->links.node_count;
  if (origin < 0 || origin >= n || destination < 0 || destination >= n)
    throw py::value_error("origin and destination must be node indices");
  std::span<const double> column = weight_column(*network, weight);
  network::RouteSet found = without_gil([&](Interrupt& interrupt) {
    return network::k_cheapest_routes(*network, column, static_cast<NodeIndex>(origin),
                                      static_cast<NodeIndex>(destination), k, interrupt);
  });
  return route_set_tuple(found);
}

py::tuple nearest_nodes(const NetworkHandle& self, const py::handle& x, const py::handle& y) {
  SnapshotPtr network = snapshot_of(self);
  // Coordinates are optional in a network, so this comes before the grid is asked for.
  if (!network->has_coordinates()) throw py::value_error("the network has no node coordinates");
  std::vector<double> px = real_values(x, "x"), py_ = real_values(y, "y");
  if (px.size() != py_.size()) throw py::value_error("x and y differ in length");
  // Sized to the number of points before the search fills them: entry i of both answers point i,
  // and no points give two empty arrays.
  std::vector<NodeIndex> nodes(px.size());
  std::vector<double> distances(px.size());
  without_gil([&](Interrupt& interrupt) { network->node_grid().nearest(px, py_, nodes, distances, interrupt); });
  return py::make_tuple(to_numpy(nodes), to_numpy(distances));
}

}  // namespace

// The py::arg names are the keywords Python callers use, and they bind by position: they must
// follow the order of the C++ parameters after `self`.
void register_network_queries(NetworkClass& cls) {
  cls.def("route", &route, py::arg("origin"), py::arg("destination"), py::arg("weight"),
          "The cheapest route of one index pair: (cost, link rows).")
      .def("routes", &routes, py::arg("origins"), py::arg("destinations"), py::arg("weight"),
           py::arg("with_links") = true, py::arg("num_thread") = 1,
           "Cheapest routes of index pairs: (costs, link rows end to end, offsets).")
      .def("skim", &skim, py::arg("origins"), py::arg("destinations"), py::arg("weight"),
           py::arg("also") = std::vector<std::string>{}, py::arg("num_thread") = 1,
           "The cost table (origins x destinations) and the sums of `also` along its routes.")
      .def("tree", &tree, py::arg("origin"), py::arg("weight"),
           "The tree of one origin: (cost, predecessor index or -9999, link row or -1) per node.")
      .def("isochrone", &isochrone, py::arg("origins"), py::arg("cut_off"), py::arg("weight"),
           py::arg("num_thread") = 1,
           "Nodes and fully travelled links within cut_off of each origin, with their costs and offsets.")
      .def("nearest", &nearest, py::arg("facilities"), py::arg("weight"),
           "Per node: the cost to the nearest facility and its position in facilities (-1 for none).")
      .def("k_routes", &k_routes, py::arg("origin"), py::arg("destination"), py::arg("k"), py::arg("weight"),
           "Up to k loop-free routes, cheapest first: (costs, link rows end to end, offsets).")
      .def("nearest_nodes", &nearest_nodes, py::arg("x"), py::arg("y"),
           "The nearest node index of every point and its planar distance.");
}

}  // namespace routelace::bind
