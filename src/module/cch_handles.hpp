// What the Python classes of the customizable hierarchy hold: the shared,
// immutable topology; for a customized hierarchy also its metric, which
// update() changes in place under an exclusive lock while queries hold it
// shared; and the node and link names the queries translate at the edge.
#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "cch/metric.hpp"
#include "cch/query.hpp"
#include "cch/topology.hpp"
#include "common/flat_id_map.hpp"
#include "module/opaque.hpp"
#include "network/network_snapshot.hpp"

namespace routelace::bind {

namespace py = pybind11;

// The caller's names of nodes and links. Integer node IDs are looked up
// natively; a network with other IDs is asked through its pandas index.
struct CchNames {
  bool from_graph = false;
  std::vector<std::int64_t> node_ids;  // per node, when the IDs are integers
  FlatIdMap index_of_id;
  py::object node_labels;  // pandas Index of a network's node IDs, or None
  py::object link_labels;  // pandas Index of a network's link IDs, or None
  bool integer_ids() const { return !node_ids.empty() || node_labels.is_none(); }
};

struct CchSource {
  std::shared_ptr<const network::NetworkSnapshot> network;  // for weight names; null for a graph
  py::object graph;                                         // weakref to the graph, or None
  std::uint64_t graph_version = 0;
};

struct CustomizableHandle {
  std::shared_ptr<const cch::Topology> topology;
  std::shared_ptr<const CchNames> names;
  CchSource source;
};

struct CustomizedState {
  cch::Metric metric;
  std::string weight_name;  // the name customized, or "" for an array
  mutable std::shared_mutex lock;
  mutable cch::WorkspacePool pool;
};

struct CustomizedHandle {
  std::shared_ptr<const cch::Topology> topology;
  std::shared_ptr<const CchNames> names;
  std::shared_ptr<CustomizedState> state;
};

inline const CustomizableHandle& checked(const CustomizableHandle& handle) {
  if (!handle.topology) throw py::type_error("CustomizableHierarchy object is not initialised");
  return handle;
}
inline const CustomizedHandle& checked(const CustomizedHandle& handle) {
  if (!handle.topology || !handle.state) throw py::type_error("CustomizedHierarchy object is not initialised");
  return handle;
}

}  // namespace routelace::bind
