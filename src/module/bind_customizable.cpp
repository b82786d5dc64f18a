// routelace.CustomizableHierarchy (routelace._core): the metric-independent
// order and topology of a network or graph, and customize(), which turns a
// weight into a routelace._core.CustomizedHierarchy. The caller's arrays are
// copied with the interpreter lock held; the order, the contraction and the
// customization then run without it (bind::without_gil), reading only those
// copies and the immutable topology.
#include <pybind11/numpy.h>

#include "module/bindings.hpp"
#include "module/cch_bindings.hpp"
#include "module/cch_inputs.hpp"
#include "module/cch_names.hpp"
#include "module/cch_state.hpp"
#include "module/convert.hpp"
#include "module/network_handle.hpp"
#include "module/released_call.hpp"

namespace routelace::bind {

namespace {

// Shared last step of from_network and from_graph: first the node order, then the topology
// contracted in that order. The caller keeps links alive until this returns, and no Python object
// may be touched inside the lambda. The result is const because each metric customized from it
// shares the same topology.
std::shared_ptr<const cch::Topology> prepare(const CchLinks& links, std::int64_t num_thread) {
  return without_gil([&](Interrupt& interrupt) {
    cch::TopologyInput input = links.input();
    // The order has to be complete before build_topology, which takes it over by move.
    std::vector<std::int32_t> order = cch::compute_order(input, num_thread, &interrupt);
    return std::make_shared<const cch::Topology>(cch::build_topology(input, std::move(order), &interrupt));
  });
}

// Builds a handle whose nodes and links are named by the label objects passed in, matched by
// position. The label objects are kept as they are; integer node labels are also copied into
// node_ids.
CustomizableHandle from_network(const NetworkHandle& network, const py::object& node_labels,
                                const py::object& link_labels, const py::object& num_thread) {
  const auto& snapshot = snapshot_of(network);
  std::int64_t threads = convert::to_int(num_thread);
  // Labels are matched by position, so the lengths must agree exactly: a network of 4 nodes and 6
  // links takes 4 node labels and 6 link labels. Checking here rejects a mismatch before the links
  // are copied and the long preparation starts.
  if (py::len(node_labels) != static_cast<std::size_t>(snapshot->links.node_count) ||
      py::len(link_labels) != snapshot->links.link_count())
    throw py::value_error("the labels do not fit the network");
  auto names = std::make_shared<CchNames>();
  names->node_labels = node_labels;
  names->link_labels = link_labels;
  // The first letter of NumPy's dtype.kind decides: 'i' is signed and 'u' unsigned integer. For
  // other kinds, such as 'O' for objects, node_ids stays empty and index_names is not called.
  char kind = node_labels.attr("dtype").attr("kind").cast<std::string>()[0];
  if (kind == 'i' || kind == 'u') {
    // forcecast converts other integer widths, so int32 labels arrive as int64. The values are
    // then copied into node_ids, which does not depend on the temporary array.
    auto ids = node_labels.attr("to_numpy")().cast<py::array_t<std::int64_t, py::array::forcecast>>();
    names->node_ids.assign(ids.data(), ids.data() + ids.size());
    // Must follow the assignment of node_ids, as it does in from_graph.
    index_names(*names);
  }
  CchLinks links = network_links(*snapshot);
  CustomizableHandle handle;
  handle.topology = prepare(links, threads);
  handle.names = std::move(names);
  // The snapshot travels with the handle because customize() also accepts a weight name of this
  // network, and customization_weights gets its source through the handle.
  handle.source.network = snapshot;
  handle.source.graph = py::none();
  return handle;
}

// Builds a handle named by the graph's own node IDs: position i in node_ids is the ID of graph
// index i. There are no label objects, so both label fields are None and from_graph is set.
CustomizableHandle from_graph(const GraphAlgorithmInterface& graph, const py::object& num_thread) {
  std::int64_t threads = convert::to_int(num_thread);
  auto names = std::make_shared<CchNames>();
  names->from_graph = true;
  names->node_labels = py::none();
  names->link_labels = py::none();
  names->node_ids.assign(graph.index_to_node().begin(), graph.index_to_node().end());
  index_names(*names);
  CchLinks links = graph_links(graph);
  CustomizableHandle handle;
  // A weak reference, so the hierarchy does not keep the graph alive. The graph came in from
  // Python, so the cast by reference finds its existing wrapper and the weak reference points at
  // the caller's object, not at a new one.
  handle.source.graph = py::weakref(py::cast(&graph, py::return_value_policy::reference));
  // Taken before prepare() lets go of the interpreter lock, so the number belongs to the graph as
  // its links were copied and not to a state edited by another thread during the preparation.
  handle.source.graph_version = graph.edit_version();
  handle.topology = prepare(links, threads);
  handle.names = std::move(names);
  return handle;
}

// Resolves the weights to one value per link, computes the metric and pairs it with the shared
// topology and names. Each call makes its own CustomizedState, so update() on one result leaves
// the others made from this topology unchanged.
CustomizedHandle customize(const CustomizableHandle& self, const py::object& weights, const py::object& num_thread) {
  const CustomizableHandle& handle = checked(self);
  std::vector<double> values = customization_weights(handle, weights);
  std::int64_t threads = convert::to_int(num_thread);
  auto state = std::make_shared<CustomizedState>();
  // Only a str leaves a name behind; for an array weight_name keeps its initial value.
  if (PyUnicode_Check(weights.ptr())) state->weight_name = weights.cast<std::string>();
  state->metric =
      without_gil([&](Interrupt& interrupt) { return cch::customize(*handle.topology, values, threads, &interrupt); });
  return CustomizedHandle{handle.topology, handle.names, std::move(state)};
}

const char* const kClassDoc = R"doc(The metric-independent half of a customizable contraction hierarchy.

Made by Network.customizable_hierarchy() or
GraphAlgorithmInterface.customizable_hierarchy(); not constructed directly.
It holds a nested-dissection order of the nodes (inertial flow on the node
coordinates, or on hop-distance pseudo-coordinates when there are none) and
the contracted topology of that order. Any number of weights can then be
customized onto it with customize(), each in a fraction of the time a
contraction takes. Zones (centroids) stay out of the contraction and are
handled at query time. Immutable; picklable with every protocol (the order is
stored, so unpickling does not compute it again).)doc";

}  // namespace

// No constructor is bound, so Python gets an instance from _from_network, from the graph method
// below or by unpickling. The accessors go through checked() before they reach the topology.
void register_customizable(py::module_& core, InterfaceClass& interface) {
  py::class_<CustomizableHandle> cls(core, "CustomizableHierarchy", kClassDoc, py::is_final());
  cls.def_static("_from_network", &from_network, py::arg("network"), py::arg("node_labels"), py::arg("link_labels"),
                 py::arg("num_thread") = 1,
                 "Prepares the topology of a NetworkCore; Network.customizable_hierarchy calls it.");
  cls.def("customize", &customize, py::arg("weights"), py::arg("num_thread") = 1,
          R"doc(Customizes the topology for one weight.

weights is a weight name of the network (or of the graph, which must be
unchanged since), or a float64 array with one value per link in link order
(the network's rows; for a graph, the order of link_ends()). inf closes a
link; zeros are allowed. Runs on num_thread threads (below 1 counts as 1;
any count gives the same weights) without the interpreter lock. Returns a
routelace._core.CustomizedHierarchy. Raises ValueError naming the link for a
negative or NaN weight, and for an unknown name or a wrong length.)doc");
  cls.def_property_readonly(
      "node_count", [](const CustomizableHandle& h) { return checked(h).topology->node_count; },
      "Nodes, zones included.");
  cls.def_property_readonly(
      "link_count", [](const CustomizableHandle& h) { return checked(h).topology->link_count(); },
      "Links, in the order customize() weighs them.");
  cls.def_property_readonly(
      "arc_count", [](const CustomizableHandle& h) { return checked(h).topology->arc_count(); },
      "Arcs of the contracted topology (links between ordinary nodes plus shortcuts).");
  cls.def_property_readonly(
      "nbytes", [](const CustomizableHandle& h) { return checked(h).topology->memory_bytes(); },
      "Bytes of native memory the order and topology hold.");
  cls.def(
      "link_ends",
      [](const CustomizableHandle& h) {
        // Both arrays are indexed by link position: link k runs from tails[k] to heads[k], and
        // entry k of a weight array passed to customize() belongs to that link.
        const CustomizableHandle& handle = checked(h);
        return py::make_tuple(node_names(*handle.names, handle.topology->link_tail),
                              node_names(*handle.names, handle.topology->link_head));
      },
      "(tails, heads): the node IDs of every link, in the order customize() weighs them.");
  cls.def("__repr__", [](const CustomizableHandle& h) {
    const cch::Topology& topology = *checked(h).topology;
    return "<CustomizableHierarchy nodes=" + std::to_string(topology.node_count) +
           " links=" + std::to_string(topology.link_count()) + " arcs=" + std::to_string(topology.arc_count()) + ">";
  });
  cls.def(py::pickle([](const CustomizableHandle& h) -> py::object { return customizable_state(checked(h)); },
                     [](const py::object& state) { return customizable_from_state(state); }),
          "Pickle support: a format version and named little-endian sections, validated completely on load.");
  // Comes after py::pickle, which has put __getstate__ and __setstate__ on the class by this
  // point.
  add_reduce(cls);

  // Defined after the class, so pybind11 can write the Python name of the return type into the
  // generated signature.
  interface.def(
      "customizable_hierarchy",
      [](const GraphAlgorithmInterface& graph, const py::object& num_thread) { return from_graph(graph, num_thread); },
      py::arg("num_thread") = 1,
      R"doc(Prepares a customizable hierarchy of the graph as it is now.

Computes the metric-independent order and contracted topology on num_thread
threads (below 1 counts as 1; the order does not depend on it) without the
interpreter lock. Returns a routelace.CustomizableHierarchy; its customize()
takes a weight name of this graph or an array per link, and its queries take
the graph's node IDs. Centroids keep their role, as in
contraction_hierarchy().)doc");
}

}  // namespace routelace::bind
