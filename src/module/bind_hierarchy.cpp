// The contraction hierarchy in Python: routelace.ContractionHierarchy and
// GraphAlgorithmInterface.contraction_hierarchy. The graph's links are copied
// while the interpreter lock is held; the contraction and every query then
// run without it, and stop on Ctrl-C (see build_hierarchy and
// register_point_queries). The pickled state is in bind_hierarchy_state.cpp.
#include <pybind11/numpy.h>

#include <cstring>
#include <limits>
#include <memory>

#include "hierarchy/block_layout.hpp"
#include "hierarchy/contraction.hpp"
#include "hierarchy/contraction_hierarchy.hpp"
#include "hierarchy/snapshot.hpp"
#include "module/allocation.hpp"
#include "module/bindings.hpp"
#include "module/convert.hpp"
#include "module/hierarchy_handle.hpp"
#include "module/reduce_by_state.hpp"
#include "module/released_call.hpp"

namespace routelace::bind {

namespace {

// Node lists: 1-D numpy integer arrays are read directly; anything else goes
// through the module's list conversion. A value outside the 32-bit range is
// refused like any other unconvertible argument.
NodeList node_list(py::handle value) {
  // The result is always a list of its own, never a view of the caller's array, so the array may
  // change once the interpreter lock is released without affecting a running query.
  if (py::isinstance<py::array>(value)) {
    auto array = py::reinterpret_borrow<py::array>(value);
    char kind = array.dtype().kind();
    // Unsigned 64-bit arrays are left out because the cast to int64 below could wrap: 2^64 - 1
    // would become -1 and pass the range check. Narrower unsigned values fit in int64 unchanged.
    bool fits = kind == 'i' || (kind == 'u' && array.dtype().itemsize() < 8);
    if (fits && array.ndim() == 1) {
      // Brings every integer width, byte order and stride to contiguous int64, so the loop can
      // walk one plain pointer. An array that already has this form is used without a copy.
      py::array_t<std::int64_t, py::array::c_style | py::array::forcecast> ints(array);
      NodeList nodes(static_cast<std::size_t>(ints.size()));
      const std::int64_t* data = ints.data();
      for (std::size_t i = 0; i < nodes.size(); ++i) {
        // Checked before narrowing, since 2147483648 would otherwise turn into the valid-looking
        // ID -2147483648. One bad value refuses the whole argument.
        if (data[i] < std::numeric_limits<NodeId>::min() || data[i] > std::numeric_limits<NodeId>::max())
          convert::refuse(value);
        nodes[i] = static_cast<NodeId>(data[i]);
      }
      return nodes;
    }
  }
  // Also reached by arrays that the fast path turns down: floats, booleans, unsigned 64-bit
  // integers and any array that is not one-dimensional.
  return convert::to_node_list(value);
}

// The blocks of block_costs from their start and end counts.
std::vector<CostBlock> cost_blocks(const NodeList& start_counts, const NodeList& end_counts, std::size_t start_total,
                                   std::size_t end_total) {
  // The two count lists may still differ in length here, so each gets its own loop. Both go on to
  // cost_block_layout along with the numbers of IDs they have to account for.
  std::vector<std::size_t> rows(start_counts.size()), columns(end_counts.size());
  for (std::size_t b = 0; b < rows.size(); ++b) {
    // Must come before the cast: -1 as a size_t would become a huge count and spoil the sums made
    // from it.
    if (start_counts[b] < 0) throw py::value_error("block counts must not be negative");
    rows[b] = static_cast<std::size_t>(start_counts[b]);
  }
  for (std::size_t b = 0; b < columns.size(); ++b) {
    if (end_counts[b] < 0) throw py::value_error("block counts must not be negative");
    columns[b] = static_cast<std::size_t>(end_counts[b]);
  }
  // Start counts [2, 1] with end counts [3, 2] describe a block of 2 x 3 cells followed by one of
  // 1 x 2, which take 3 starts and 5 ends in all.
  return cost_block_layout(rows, columns, start_total, end_total);
}

// With no base object given, pybind11 copies the values into memory owned by the array, so the
// vector may be destroyed straight afterwards.
template <class T>
py::array_t<T> to_array(const std::vector<T>& values) {
  return py::array_t<T>(static_cast<py::ssize_t>(values.size()), values.data());
}

// Works in a fixed order: convert the arguments, copy the links, note which graph and version they
// came from, then contract the copy without the interpreter lock. The core is set last, so an
// interrupted or failed build throws before any handle reaches Python.
HierarchyHandle build_hierarchy(const GraphAlgorithmInterface& graph, const py::object& weight_name,
                                const py::object& num_thread) {
  // Kept, and handed back by weight_name and in the pickled state.
  std::string weight = convert::to_name(weight_name);
  std::int64_t threads = convert::to_int(num_thread);
  // The copy is taken with the interpreter lock held, so no edit can run
  // while it is read; from then on the build touches only the copy.
  GraphSnapshot snapshot = take_snapshot(graph, weight);
  HierarchyHandle handle;
  // Read before the interpreter lock is released, so it is the version of the links just copied.
  // Read after the contraction, it could include an edit made meanwhile, and is_current would
  // report True for a hierarchy that lacks that edit.
  handle.graph_version = graph.edit_version();
  // The cast finds the Python object that already wraps this graph and does not copy the graph.
  // The reference is weak so that a hierarchy does not keep its graph alive and is_current can
  // tell when the graph is gone.
  handle.graph = py::weakref(py::cast(&graph, py::return_value_policy::reference));
  // The snapshot is moved into the contraction and must not be used after this statement.
  HierarchyData data =
      without_gil([&](Interrupt& interrupt) { return contract_snapshot(std::move(snapshot), threads, interrupt); });
  // Shared as const: once built, the data cannot be changed through the handle, which is what lets
  // several queries read it at once without a lock of their own.
  handle.core = std::make_shared<const ContractionHierarchy>(std::move(data));
  return handle;
}

const char* const kClassDoc = R"doc(An immutable contraction hierarchy of one graph for one weight.

Made by GraphAlgorithmInterface.contraction_hierarchy(); not constructed
directly. It is a snapshot: later edits of the graph do not change it (see
is_current). Queries run without the interpreter lock, so several Python
threads may query one hierarchy at once. Centroids keep their role: a
centroid is never passed through; its outgoing links serve only when it is
a start and its incoming links only when it is an end. Costs equal those of
the Dijkstra methods. Picklable with every protocol; unpickling validates the
state and does not rebuild.)doc";

using HierarchyClass = py::class_<HierarchyHandle>;

// Every query converts its arguments with the lock held, then runs without
// it: the hierarchy is immutable and owns all its data, and Python keeps
// `self` alive for the whole call, so nothing a worker reads can change or
// vanish while other Python threads or signal handlers run.
void register_point_queries(HierarchyClass& cls) {
  cls.def(
      "shortest_path_cost",
      [](HierarchySelf self, const py::object& start, const py::object& end) {
        const ContractionHierarchy& core = core_of(self);
        NodeId start_id = convert::to_int(start);
        NodeId end_id = convert::to_int(end);
        // Microseconds: nothing to interrupt, but other threads run meanwhile.
        return without_gil([&](Interrupt&) { return core.shortest_path_cost(start_id, end_id); });
      },
      py::arg("start"), py::arg("end"),
      R"doc(Cost of a shortest route from start to end.

Returns a float: 0.0 when start equals end, +inf when end cannot be reached.
Raises ValueError naming the node when start or end is not in the graph.)doc");

  cls.def(
      "shortest_path",
      [](HierarchySelf self, const py::object& start, const py::object& end) {
        const ContractionHierarchy& core = core_of(self);
        NodeId start_id = convert::to_int(start);
        NodeId end_id = convert::to_int(end);
        // Only C++ values are produced while the lock is released. The pair becomes a Python tuple
        // and list on the next line, when the lock is held again, since creating Python objects
        // needs it.
        auto found = without_gil([&](Interrupt&) { return core.shortest_path(start_id, end_id); });
        return py::make_tuple(found.first, py::cast(found.second));
      },
      py::arg("start"), py::arg("end"),
      R"doc(Cost and route of a shortest route from start to end.

Returns (cost, [node IDs]) from start to end, both included, every step a
link of the graph; (0.0, [start]) when start equals end and (inf, []) when
end cannot be reached. Raises ValueError naming the node when start or end
is not in the graph.)doc");

  cls.def(
      "shortest_paths",
      [](HierarchySelf self, const py::object& starts, const py::object& ends) {
        const ContractionHierarchy& core = core_of(self);
        NodeList start_ids = node_list(starts);
        NodeList end_ids = node_list(ends);
        // The search pairs the two lists by position, so unequal lengths have to be refused before
        // it starts.
        if (start_ids.size() != end_ids.size()) throw py::value_error("starts and ends differ in length");
        // The total length of the routes is not known in advance, so the core fills vectors that
        // are copied into arrays afterwards. The cost-only methods know their size and write
        // straight into numpy memory.
        std::vector<double> costs;
        NodeList nodes;
        // Entry i marks where route i begins, and one further entry closes the last route. Routes
        // [5, 7, 2], none and [4] give nodes [5, 7, 2, 4] and offsets [0, 3, 3, 4]; the repeated 3
        // is the unreachable pair.
        std::vector<std::int64_t> offsets;
        without_gil(
            [&](Interrupt& interrupt) { core.shortest_paths(start_ids, end_ids, costs, nodes, offsets, &interrupt); });
        return py::make_tuple(to_array(costs), to_array(nodes), to_array(offsets));
      },
      py::arg("starts"), py::arg("ends"),
      R"doc(Costs and routes of paired origins and destinations, in one call.

starts and ends are sequences or numpy integer arrays of equal length.
Returns (costs, nodes, offsets): costs[i] and the route
nodes[offsets[i]:offsets[i + 1]] are what shortest_path(starts[i], ends[i])
returns (an empty route when unreachable); costs is a float64 array, nodes
an int32 array of node IDs, offsets an int64 array of len(starts) + 1.
Raises ValueError when the lengths differ or naming the first node that is
not in the graph.)doc");

  cls.def(
      "single_source_cost",
      [](HierarchySelf self, const py::object& start) {
        const ContractionHierarchy& core = core_of(self);
        NodeId start_id = convert::to_int(start);
        // Allocated while the interpreter lock is held, because creating an array is a Python
        // operation. The search then writes through the span into the array's own memory. If it is
        // interrupted, the exception drops the array and no half-filled result is returned.
        py::array_t<double> costs(static_cast<py::ssize_t>(core.data().node_total()));
        std::span<double> cells(costs.mutable_data(), core.data().node_total());
        // The array is not yet visible to any other Python code.
        without_gil([&](Interrupt& interrupt) { core.single_source_cost(start_id, cells, &interrupt); });
        return costs;
      },
      py::arg("start"),
      R"doc(Costs from start to every node, aligned with node_ids.

Returns a float64 array: entry i is the cost from start to node_ids[i],
+inf where unreachable (a centroid counts as reached through its incoming
links). Computed by PHAST: one upward search, then one linear sweep in rank
order. Raises ValueError naming the node when start is not in the graph.)doc");
}

// The three table methods share one shape: convert every argument, size the result, allocate it
// under the interpreter lock, then let the core fill the cells through a span without it.
void register_tables(HierarchyClass& cls) {
  cls.def(
      "cost_matrix",
      [](HierarchySelf self, const py::object& starts, const py::object& ends, const py::object& cut_off,
         const py::object& num_thread) {
        const ContractionHierarchy& core = core_of(self);
        NodeList start_ids = node_list(starts);
        NodeList end_ids = node_list(ends);
        double bound = convert::to_real(cut_off);
        std::int64_t threads = convert::to_int(num_thread);
        // numpy does not clear this memory, so the core has to write every cell, including those
        // for unknown or unreachable ends.
        py::array_t<double> matrix(
            {static_cast<py::ssize_t>(start_ids.size()), static_cast<py::ssize_t>(end_ids.size())});
        // One flat, row-major view of the matrix: the cell for start i and end j lies at i *
        // len(ends) + j. With 2 starts and 3 ends, the last cell is 1 * 3 + 2 = 5. An empty list
        // on either side gives a span of no cells.
        std::span<double> cells(matrix.mutable_data(), start_ids.size() * end_ids.size());
        without_gil(
            [&](Interrupt& interrupt) { core.cost_matrix(start_ids, end_ids, bound, threads, cells, &interrupt); });
        return matrix;
      },
      py::arg("starts"), py::arg("ends"), py::arg("cut_off") = kNoCutOff, py::arg("num_thread") = 1,
      R"doc(Costs from every start to every end, as GraphAlgorithmInterface.cost_matrix.

starts and ends are sequences or numpy integer arrays of node IDs. Returns
a float64 array of shape (len(starts), len(ends)) with the same cells as
GraphAlgorithmInterface.cost_matrix for this weight: 0.0 where the IDs are
equal; -1.0 for unknown ends, costs above cut_off and unreachable centroid
ends; +inf for unreachable ordinary ends when cut_off is +inf. Computed by
the bucket many-to-many method on num_thread threads (below 1 counts as 1).)doc");

  cls.def(
      "pair_costs",
      [](HierarchySelf self, const py::object& starts, const py::object& ends, const py::object& num_thread) {
        const ContractionHierarchy& core = core_of(self);
        NodeList start_ids = node_list(starts);
        NodeList end_ids = node_list(ends);
        std::int64_t threads = convert::to_int(num_thread);
        // Comes after all conversions, so a bad argument is reported before a length mismatch. It
        // must come before the allocation, since the result is sized by the starts alone.
        if (start_ids.size() != end_ids.size()) throw py::value_error("starts and ends differ in length");
        py::array_t<double> costs(static_cast<py::ssize_t>(start_ids.size()));
        std::span<double> cells(costs.mutable_data(), start_ids.size());
        without_gil([&](Interrupt& interrupt) { core.pair_costs(start_ids, end_ids, threads, cells, &interrupt); });
        return costs;
      },
      py::arg("starts"), py::arg("ends"), py::arg("num_thread") = 1,
      R"doc(Costs of paired origins and destinations.

starts and ends are sequences or numpy integer arrays of equal length.
Returns a float64 array whose entry i is cost_matrix([starts[i]],
[ends[i]])[0, 0]. Raises ValueError when the lengths differ. Runs on
num_thread threads (below 1 counts as 1).)doc");

  cls.def(
      "block_costs",
      [](HierarchySelf self, const py::object& starts, const py::object& ends, const py::object& start_counts,
         const py::object& end_counts, const py::object& num_thread) {
        const ContractionHierarchy& core = core_of(self);
        NodeList start_ids = node_list(starts);
        NodeList end_ids = node_list(ends);
        // The counts use the same conversion as the IDs, so they too may be numpy integer arrays
        // and must fit in 32 bits. Negative values get through here and are refused in
        // cost_blocks.
        NodeList start_sizes = node_list(start_counts);
        NodeList end_sizes = node_list(end_counts);
        std::int64_t threads = convert::to_int(num_thread);
        // The layout is built before anything is allocated, because the size of the result depends
        // on it. It is given the lengths of both ID lists so that the counts can be compared with
        // them.
        std::vector<CostBlock> blocks = cost_blocks(start_sizes, end_sizes, start_ids.size(), end_ids.size());
        // Adds up starts times ends over the blocks. Start counts [2, 1] with end counts [3, 2]
        // give 6 + 2 = 8 cells, and the second block begins at cell 6.
        std::size_t total = cost_block_cells(blocks);
        py::array_t<double> costs(static_cast<py::ssize_t>(total));
        std::span<double> cells(costs.mutable_data(), total);
        without_gil(
            [&](Interrupt& interrupt) { core.block_costs(start_ids, end_ids, blocks, threads, cells, &interrupt); });
        return costs;
      },
      py::arg("starts"), py::arg("ends"), py::arg("start_counts"), py::arg("end_counts"), py::arg("num_thread") = 1,
      R"doc(Many small cost matrices in one call.

Block b holds the cells of cost_matrix(its starts, its ends), its starts
being the next start_counts[b] of starts and its ends the next
end_counts[b] of ends (the blocks take both in order). Returns a float64
array of every block's cells, one block after the other, each block
row-major. A block searches
only from its own nodes, so consecutive groups of nearby nodes (a trace's
candidates, point after point) cost far less than one matrix of them all.
Raises ValueError when the counts differ in length, are negative or do not
add up to len(starts) and len(ends). Runs on num_thread threads (below 1
counts as 1).)doc");
}

void register_inspection(HierarchyClass& cls) {
  cls.def_property_readonly(
      "node_ids",
      [](HierarchySelf self) {
        // This refers to the hierarchy's own vector, so the values are copied out below: a caller
        // who writes to the returned array changes only that copy.
        const std::vector<NodeId>& ids = core_of(self).data().node_ids;
        py::array_t<NodeId> out(static_cast<py::ssize_t>(ids.size()));
        // An empty vector may have a null data pointer, and memcpy must not be given one even for
        // zero bytes.
        if (!ids.empty()) std::memcpy(out.mutable_data(), ids.data(), ids.size() * sizeof(NodeId));
        return out;
      },
      "The graph's node IDs (int32 numpy array, a copy), in the order of single_source_cost.");

  cls.def_property_readonly(
      "weight_name", [](HierarchySelf self) { return core_of(self).data().weight_name; },
      "The weight name the hierarchy was built for.");

  cls.def_property_readonly(
      "is_current",
      [](HierarchySelf self) {
        // The result is not needed. The call puts self through the same step as in every other
        // method before self.handle is dereferenced.
        core_of(self);
        return is_current(*self.handle);
      },
      R"doc(True while the graph it was built from exists and has not been edited since.

Any added or removed link or new centroid makes it False (the hierarchy
itself never changes). Always False after unpickling, since the graph is
then unknown.)doc");

  cls.def(
      "__repr__",
      [](HierarchySelf self) {
        const HierarchyData& data = core_of(self).data();
        // repr of a Python string adds the quotes and escapes, so an empty or odd name stays
        // readable: three nodes and the default name print as <ContractionHierarchy nodes=3
        // weight_name=''>.
        return "<ContractionHierarchy nodes=" + std::to_string(data.node_total()) +
               " weight_name=" + static_cast<std::string>(py::repr(py::str(data.weight_name))) + ">";
      },
      "Node count and weight name.");
}

// Only the core's data goes into the state. The weak reference to the graph and its version are
// left out, which is why a restored hierarchy cannot count as current.
void register_pickling(HierarchyClass& cls) {
  // A second __setstate__ on a live object is ignored by pybind11 (it treats
  // it as a repeated __init__), so a hierarchy never changes under a query.
  cls.def(py::pickle([](HierarchySelf self) -> py::object { return hierarchy_state(core_of(self).data()); },
                     [](const py::object& state) { return restore_hierarchy(state); }),
          R"doc(Pickle support. The state is a dict led by its format_version, then the
hierarchy's arrays as little-endian bytes under their names. __setstate__
validates every size, index and shortcut and raises ValueError for a
damaged, truncated or older state.)doc");
  add_reduce(cls);
}

}  // namespace

// The class is registered before the method that returns it, so that pybind11 can show its Python
// name, and not the C++ type, in the signature of contraction_hierarchy.
void register_hierarchy(py::module_& m, InterfaceClass& interface) {
  // Marked final, so Python code cannot subclass it. No constructor is bound: instances come from
  // contraction_hierarchy or from unpickling.
  HierarchyClass cls(m, "ContractionHierarchy", kClassDoc, py::is_final());
  register_point_queries(cls);
  register_tables(cls);
  register_inspection(cls);
  register_pickling(cls);

  interface.def(
      "contraction_hierarchy",
      [](const GraphAlgorithmInterface& graph, const py::object& weight_name, const py::object& num_thread) {
        // The handle is returned by value and moved into a new Python object, so each call builds
        // a separate hierarchy, even for the same weight.
        return build_hierarchy(graph, weight_name, num_thread);
      },
      py::arg("weight_name") = "", py::arg("num_thread") = 1,
      R"doc(Builds a contraction hierarchy of the graph as it is now.

weight_name chooses the link attribute that weighs each link, as in
cost_matrix: links without it weigh 1.0 (so the default empty name gives
hop counts). The links are copied, then contracted on num_thread threads
(below 1 counts as 1; any count gives the same answers). Ctrl-C stops the
contraction. Returns a routelace.ContractionHierarchy. Raises ValueError
naming the link when a weight is negative or NaN.)doc");
}

}  // namespace routelace::bind
