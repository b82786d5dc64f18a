// routelace._core.NetworkHierarchyCore: a contraction hierarchy of one weight
// of a NetworkCore. Contraction and queries run without the interpreter lock:
// the hierarchy and the snapshot it keeps are immutable, and the call holds a
// reference to both.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/state_sections.hpp"
#include "hierarchy/hierarchy_state.hpp"
#include "module/bindings.hpp"
#include "module/network_bindings.hpp"
#include "module/released_call.hpp"
#include "network/network_hierarchy.hpp"

namespace routelace::bind {

namespace {

using HierarchyPtr = std::shared_ptr<const network::NetworkHierarchy>;

// node_ids, when given, are the network's 64-bit node IDs by node index, so
// that a route's nodes come back as IDs from the pass that finds its rows
// rather than from a second, cache-cold gather in Python.
struct NetworkHierarchyHandle {
  // Shared, so a running call can hold its own reference. It can be null, which is why the
  // functions below go through hierarchy_of instead of reading it directly.
  HierarchyPtr core;
  // Null when no IDs were given; route then returns node indices. Otherwise it holds exactly one
  // ID per node, as node_ids_of ensures.
  std::shared_ptr<const std::vector<std::int64_t>> node_ids;
};

// Turns a null core into a Python TypeError instead of a null dereference. It returns a reference
// into the handle, so callers that release the lock first copy it into a local HierarchyPtr, which
// keeps the hierarchy alive for the whole call.
const HierarchyPtr& hierarchy_of(const NetworkHierarchyHandle& handle) {
  if (!handle.core) throw py::type_error("NetworkHierarchyCore object is not initialised");
  return handle.core;
}

// Copies the IDs, so later changes to the caller's array have no effect. None gives a null
// pointer, which is different from an empty vector: the latter is what a network without nodes
// gets.
std::shared_ptr<const std::vector<std::int64_t>> node_ids_of(const py::object& values, std::int32_t node_count) {
  if (values.is_none()) return nullptr;
  // ensure returns a null array and clears the Python error when conversion fails, so
  // unconvertible values end in the same ValueError as a wrong shape. The dimension count is
  // tested before shape(0), which would throw for a zero-dimensional array.
  auto ids = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(values);
  if (!ids || ids.ndim() != 1 || ids.shape(0) != node_count)
    throw py::value_error("node_ids must be one int64 ID per node of the network");
  return std::make_shared<const std::vector<std::int64_t>>(ids.data(), ids.data() + node_count);
}

// Everything that touches Python objects happens before without_gil: the snapshot is fetched, the
// weight name checked and the IDs copied. The work inside then uses C++ data only.
NetworkHierarchyHandle make_hierarchy(const NetworkHandle& network, const std::string& weight, std::int64_t num_thread,
                                      const py::object& node_ids) {
  auto snapshot = snapshot_of(network);
  // Called only for its exception: an unknown weight raises KeyError here, before the expensive
  // contraction starts.
  weight_column(*snapshot, weight);
  auto ids = node_ids_of(node_ids, snapshot->links.node_count);
  return without_gil([&](Interrupt& interrupt) {
    return NetworkHierarchyHandle{
        std::make_shared<const network::NetworkHierarchy>(snapshot, weight, num_thread, interrupt), ids};
  });
}

// The node IDs of nodes (node indices), prefetched first so that the misses
// of a long route's scattered nodes overlap.
std::vector<std::int64_t> ids_along(const std::vector<std::int64_t>& node_ids, const NodeList& nodes) {
  for (NodeIndex v : nodes) __builtin_prefetch(node_ids.data() + v);
  std::vector<std::int64_t> ids(nodes.size());
  // With node_ids = 100, 200, 300 and nodes = 2, 0 this gives 300, 100. There is no bounds check,
  // so the nodes must be valid indices, as those of a route found in this network are.
  for (std::size_t k = 0; k < nodes.size(); ++k) ids[k] = node_ids[static_cast<std::size_t>(nodes[k])];
  return ids;
}

// Pairs the arrays by position: origin k goes with destination k, unlike cost_table, which
// combines every origin with every destination. Both are copied into vectors first, since the
// search runs without the lock and Python code could change the caller's arrays meanwhile.
py::tuple routes(const NetworkHierarchyHandle& self, const py::handle& origins, const py::handle& destinations,
                 bool with_links, std::int64_t num_thread) {
  HierarchyPtr hierarchy = hierarchy_of(self);
  const std::int32_t n = hierarchy->network().links.node_count;
  std::vector<NodeIndex> from = node_indices(origins, n, "origin");
  std::vector<NodeIndex> to = node_indices(destinations, n, "destination");
  // Two empty arrays pass and give an empty request; unequal lengths are refused because the
  // surplus entries would have no partner.
  if (from.size() != to.size()) throw py::value_error("origins and destinations differ in length");
  network::RouteSet found =
      without_gil([&](Interrupt& interrupt) { return hierarchy->routes(from, to, with_links, num_thread, interrupt); });
  return py::make_tuple(to_numpy(found.costs), to_numpy(found.rows), to_numpy(found.offsets));
}

// Answers a single pair without building input arrays. It is the only query here that applies
// node_ids; tree and nearest always report indices or positions.
py::tuple route(const NetworkHierarchyHandle& self, std::int64_t origin, std::int64_t destination) {
  HierarchyPtr hierarchy = hierarchy_of(self);
  const std::int32_t n = hierarchy->network().links.node_count;
  // The arguments arrive as 64-bit integers and are compared before being cast to NodeIndex, so a
  // value too large for that type is refused instead of being cut down to some valid node.
  if (origin < 0 || origin >= n || destination < 0 || destination >= n)
    throw py::value_error("origin and destination must be node indices");
  // Declared outside the lambda so that the IDs gathered without the lock survive it. They become
  // a NumPy array only afterwards, since creating Python objects needs the lock.
  std::vector<std::int64_t> ids;
  auto found = without_gil([&](Interrupt&) {
    auto one = hierarchy->route(static_cast<NodeIndex>(origin), static_cast<NodeIndex>(destination));
    if (self.node_ids) ids = ids_along(*self.node_ids, one.nodes);
    return one;
  });
  // Both results have the same three-part shape, so the caller has to know whether the object was
  // built with node_ids to tell IDs from indices.
  if (self.node_ids) return py::make_tuple(found.cost, to_numpy(ids), to_numpy(found.rows));
  return py::make_tuple(found.cost, to_numpy(found.nodes), to_numpy(found.rows));
}

// Returns three arrays of per-node results, all in node index order. As in route, the origin is
// range-checked at 64 bits before the cast.
py::tuple tree(const NetworkHierarchyHandle& self, std::int64_t origin) {
  HierarchyPtr hierarchy = hierarchy_of(self);
  if (origin < 0 || origin >= hierarchy->network().links.node_count)
    throw py::value_error("origin is not a node index");
  network::ShortestTree found =
      without_gil([&](Interrupt& interrupt) { return hierarchy->tree(static_cast<NodeIndex>(origin), interrupt); });
  return py::make_tuple(to_numpy(found.cost), to_numpy(found.predecessor), to_numpy(found.parent_row));
}

// The order of facilities matters, because the second result refers to positions in that array,
// not to node indices: with facilities 40, 7 the value 1 means node 7. Repeated facilities and an
// empty array pass the checks made here.
py::tuple nearest(const NetworkHierarchyHandle& self, const py::handle& facilities) {
  HierarchyPtr hierarchy = hierarchy_of(self);
  std::vector<NodeIndex> seeds = node_indices(facilities, hierarchy->network().links.node_count, "facility");
  network::NearestFacility found =
      without_gil([&](Interrupt& interrupt) { return hierarchy->nearest(seeds, interrupt); });
  return py::make_tuple(to_numpy(found.cost), to_numpy(found.facility));
}

py::array_t<double> cost_table(const NetworkHierarchyHandle& self, const py::handle& origins,
                               const py::handle& destinations, std::int64_t num_thread) {
  HierarchyPtr hierarchy = hierarchy_of(self);
  const std::int32_t n = hierarchy->network().links.node_count;
  std::vector<NodeIndex> from = node_indices(origins, n, "origin");
  std::vector<NodeIndex> to = node_indices(destinations, n, "destination");
  // Allocated while the lock is held, because this creates a Python object. The search then writes
  // straight into its memory, which saves a copy of what may be a very large table.
  py::array_t<double> cells({static_cast<py::ssize_t>(from.size()), static_cast<py::ssize_t>(to.size())});
  // A flat view of the whole table. The array is row-major, so with 2 origins and 3 destinations
  // it has 6 cells, and origin 1 with destination 2 is cell 1 * 3 + 2 = 5.
  std::span<double> out(cells.mutable_data(), from.size() * to.size());
  without_gil([&](Interrupt& interrupt) { hierarchy->cost_table(from, to, num_thread, interrupt, out); });
  return cells;
}

// The engine's state, in the house format: a dict led by its format version,
// every other entry one named little-endian array as bytes, the hierarchy's
// own sections (hierarchy/hierarchy_state.hpp). The network travels beside
// it in the Python engine's state.
constexpr long kStateVersion = 1;
// Shares the dict with the section names, so no section may be called this: its bytes would
// overwrite the version on saving, and loading would skip it.
constexpr const char* kVersionKey = "format_version";

// Runs with the lock held throughout, since it fills a Python dict. Neither the weight name nor
// the node IDs are added here, so from_state has to be given them again.
py::dict hierarchy_engine_state(const NetworkHierarchyHandle& self) {
  StateWriter writer;
  save_hierarchy_state(hierarchy_of(self)->hierarchy_data(), writer);
  py::dict state;
  // Set before the sections, and as dicts keep insertion order, this entry stays first.
  state[kVersionKey] = kStateVersion;
  // Each section is copied into a bytes object, so the dict stays valid after the writer is gone.
  for (StateSection& section : writer.sections())
    state[py::str(section.name)] = py::bytes(reinterpret_cast<const char*>(section.bytes.data()), section.bytes.size());
  return state;
}

// Loads a state of hierarchy_engine_state for network, checked completely
// (the hierarchy in itself, then against the network) before anything is
// built. The entries are copied first, so no Python code can change them
// while they are read.
NetworkHierarchyHandle hierarchy_engine_from_state(const NetworkHandle& network, const std::string& weight,
                                                   const py::dict& state, const py::object& node_ids) {
  auto snapshot = snapshot_of(network);
  // As in make_hierarchy, only the exception matters: a weight missing from this network is
  // reported before the state is looked at.
  weight_column(*snapshot, weight);
  auto ids = node_ids_of(node_ids, snapshot->links.node_count);
  // Tested separately because reading a missing key would raise a KeyError instead of this
  // ValueError.
  if (!state.contains(kVersionKey)) throw py::value_error("invalid hierarchy engine state: it has no format_version");
  py::object version = state[kVersionKey];
  // bool is a subclass of int in Python and True equals 1, so without the second test a version of
  // True would pass as version 1. Comparing Python ints keeps very large numbers from overflowing.
  if (!py::isinstance<py::int_>(version) || py::isinstance<py::bool_>(version) ||
      version.cast<py::int_>().not_equal(py::int_(kStateVersion)))
    throw py::value_error("unsupported hierarchy engine state format_version " + std::string(py::repr(version)));
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> entries;
  // Unknown names are not filtered here; every entry except the version is handed on to the
  // reader. A wrong key or value type is a TypeError, whereas bad contents give a ValueError.
  for (auto [key, value] : state) {
    if (!py::isinstance<py::str>(key)) throw py::type_error("hierarchy engine state keys must be str");
    std::string name = key.cast<std::string>();
    if (name == kVersionKey) continue;
    if (!py::isinstance<py::bytes>(value))
      throw py::type_error("hierarchy engine state entry '" + name + "' must be bytes");
    // Only a view of the bytes object, which the dict keeps alive; the next statement copies it
    // into a vector that no longer depends on Python.
    std::string_view bytes = py::reinterpret_borrow<py::bytes>(value);
    entries.emplace_back(std::move(name), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  }
  // Parsing and building need only entries, snapshot, weight and ids. All are locals or arguments
  // of this function and outlive the lambda, which captures them by reference.
  return without_gil([&](Interrupt&) {
    try {
      StateReader reader;
      for (const auto& [name, bytes] : entries) reader.add(name, bytes);
      // Throws std::invalid_argument for a bad state. The same handler also covers the constructor
      // below, so a hierarchy that is sound in itself but does not fit this network is reported
      // with the same prefix.
      HierarchyData data = load_hierarchy_state(reader);
      return NetworkHierarchyHandle{
          std::make_shared<const network::NetworkHierarchy>(snapshot, weight, std::move(data)), ids};
    } catch (const std::invalid_argument& error) {
      // py::value_error is a plain C++ exception that carries text, so it can be created here
      // without the lock; the Python error is made from it later.
      throw py::value_error(std::string("invalid hierarchy engine state: ") + error.what());
    }
  });
}

}  // namespace

// from_state is a static method taking network and weight because a saved state holds only the
// hierarchy. Thread counts default to 1, so parallel work has to be asked for.
void register_network_hierarchy(py::module_& core) {
  py::class_<NetworkHierarchyHandle>(core, "NetworkHierarchyCore",
                                     "A contraction hierarchy of one weight of a NetworkCore.")
      .def(py::init(&make_hierarchy), py::arg("network"), py::arg("weight"), py::arg("num_thread") = 1,
           py::arg("node_ids") = py::none(),
           "Contracts the network for weight on num_thread threads; with node_ids (int64, one per node), "
           "route gives node IDs rather than indices.")
      .def_static("from_state", &hierarchy_engine_from_state, py::arg("network"), py::arg("weight"), py::arg("state"),
                  py::arg("node_ids") = py::none(),
                  "The hierarchy of a state() for weight of network, checked completely first (ValueError).")
      .def("state", &hierarchy_engine_state,
           "The hierarchy as a dict of named little-endian arrays, led by its version.")
      .def_property_readonly(
          "weight", [](const NetworkHierarchyHandle& h) { return hierarchy_of(h)->weight_name(); },
          "The weight the hierarchy was built for.")
      .def("route", &route, py::arg("origin"), py::arg("destination"),
           "The cheapest route of one index pair: (cost, node IDs or indices, link rows).")
      .def("routes", &routes, py::arg("origins"), py::arg("destinations"), py::arg("with_links") = true,
           py::arg("num_thread") = 1, "Cheapest routes of index pairs: (costs, link rows end to end, offsets).")
      .def("tree", &tree, py::arg("origin"),
           "The tree of one origin: (cost, predecessor index or -9999, link row or -1) per node.")
      .def("nearest", &nearest, py::arg("facilities"),
           "Per node: the cost to the nearest facility and its position in facilities (-1 for none).")
      .def("cost_table", &cost_table, py::arg("origins"), py::arg("destinations"), py::arg("num_thread") = 1,
           "The origins x destinations cost table, +inf where unreachable.");
}

}  // namespace routelace::bind
