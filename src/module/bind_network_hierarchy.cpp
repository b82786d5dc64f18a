// routelace._core.NetworkHierarchyCore: a contraction hierarchy of one weight
// of a NetworkCore. Contraction and queries run without the interpreter lock:
// the hierarchy and the snapshot it keeps are immutable, and the call holds a
// reference to both.
#include <memory>
#include <string>

#include "module/bindings.hpp"
#include "module/network_bindings.hpp"
#include "module/released_call.hpp"
#include "network/network_hierarchy.hpp"

namespace routelace::bind {

namespace {

using HierarchyPtr = std::shared_ptr<const network::NetworkHierarchy>;

struct NetworkHierarchyHandle {
  HierarchyPtr core;
};

const HierarchyPtr& hierarchy_of(const NetworkHierarchyHandle& handle) {
  if (!handle.core) throw py::type_error("NetworkHierarchyCore object is not initialised");
  return handle.core;
}

NetworkHierarchyHandle make_hierarchy(const NetworkHandle& network, const std::string& weight,
                                      std::int64_t num_thread) {
  auto snapshot = snapshot_of(network);
  weight_column(*snapshot, weight);
  return without_gil([&](Interrupt& interrupt) {
    return NetworkHierarchyHandle{
        std::make_shared<const network::NetworkHierarchy>(snapshot, weight, num_thread, interrupt)};
  });
}

py::tuple routes(const NetworkHierarchyHandle& self, const py::handle& origins, const py::handle& destinations,
                 bool with_links, std::int64_t num_thread) {
  HierarchyPtr hierarchy = hierarchy_of(self);
  const std::int32_t n = hierarchy->network().links.node_count;
  std::vector<NodeIndex> from = node_indices(origins, n, "origin");
  std::vector<NodeIndex> to = node_indices(destinations, n, "destination");
  if (from.size() != to.size()) throw py::value_error("origins and destinations differ in length");
  network::RouteSet found =
      without_gil([&](Interrupt& interrupt) { return hierarchy->routes(from, to, with_links, num_thread, interrupt); });
  return py::make_tuple(to_numpy(found.costs), to_numpy(found.rows), to_numpy(found.offsets));
}

py::tuple route(const NetworkHierarchyHandle& self, std::int64_t origin, std::int64_t destination) {
  HierarchyPtr hierarchy = hierarchy_of(self);
  const std::int32_t n = hierarchy->network().links.node_count;
  if (origin < 0 || origin >= n || destination < 0 || destination >= n)
    throw py::value_error("origin and destination must be node indices");
  auto found = without_gil([&](Interrupt&) {
    return hierarchy->route(static_cast<NodeIndex>(origin), static_cast<NodeIndex>(destination));
  });
  return py::make_tuple(found.first, to_numpy(found.second));
}

py::array_t<double> cost_table(const NetworkHierarchyHandle& self, const py::handle& origins,
                               const py::handle& destinations, std::int64_t num_thread) {
  HierarchyPtr hierarchy = hierarchy_of(self);
  const std::int32_t n = hierarchy->network().links.node_count;
  std::vector<NodeIndex> from = node_indices(origins, n, "origin");
  std::vector<NodeIndex> to = node_indices(destinations, n, "destination");
  py::array_t<double> cells({static_cast<py::ssize_t>(from.size()), static_cast<py::ssize_t>(to.size())});
  std::span<double> out(cells.mutable_data(), from.size() * to.size());
  without_gil([&](Interrupt& interrupt) { hierarchy->cost_table(from, to, num_thread, interrupt, out); });
  return cells;
}

}  // namespace

void register_network_hierarchy(py::module_& core) {
  py::class_<NetworkHierarchyHandle>(core, "NetworkHierarchyCore",
                                     "A contraction hierarchy of one weight of a NetworkCore.")
      .def(py::init(&make_hierarchy), py::arg("network"), py::arg("weight"), py::arg("num_thread") = 1,
           "Contracts the network for weight on num_thread threads.")
      .def_property_readonly(
          "weight", [](const NetworkHierarchyHandle& h) { return hierarchy_of(h)->weight_name(); },
          "The weight the hierarchy was built for.")
      .def("route", &route, py::arg("origin"), py::arg("destination"),
           "The cheapest route of one index pair: (cost, link rows).")
      .def("routes", &routes, py::arg("origins"), py::arg("destinations"), py::arg("with_links") = true,
           py::arg("num_thread") = 1, "Cheapest routes of index pairs: (costs, link rows end to end, offsets).")
      .def("cost_table", &cost_table, py::arg("origins"), py::arg("destinations"), py::arg("num_thread") = 1,
           "The origins x destinations cost table, +inf where unreachable.");
}

}  // namespace routelace::bind
