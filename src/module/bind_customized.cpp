// routelace._core.CustomizedHierarchy: a topology with one customized metric,
// offering the queries of ContractionHierarchy (same cell rules), one-to-all
// costs for many starts, the labelled queries of a network (route, skim,
// tree) and update() of a few links in place. Node IDs are translated with
// the interpreter lock held; every search then runs without it, holding the
// metric's lock shared, while update() holds it exclusively, so no query ever
// reads a metric that is half updated.
#include <pybind11/numpy.h>

#include <limits>
#include <mutex>
#include <shared_mutex>

#include "module/bindings.hpp"
#include "module/cch_bindings.hpp"
#include "module/cch_inputs.hpp"
#include "module/cch_names.hpp"
#include "module/cch_state.hpp"
#include "module/convert.hpp"
#include "module/released_call.hpp"

namespace routelace::bind {

namespace {

// No cost compares greater than infinity, so this default bound cuts nothing off.
constexpr double kNoCutOff = std::numeric_limits<double>::infinity();

// Runs body(queries, interrupt) without the interpreter lock, the metric held shared.
template <class Body>
decltype(auto) query(const CustomizedHandle& self, Body&& body) {
  const CustomizedHandle& handle = checked(self);
  // The guard lives inside the lambda, so the metric's lock is taken after the interpreter lock is
  // let go and released before it is taken back. A query that waits for an update therefore does
  // not hold up other Python threads. decltype(auto) also passes void through, for bodies that
  // only write into a span.
  return without_gil([&](Interrupt& interrupt) -> decltype(auto) {
    std::shared_lock<std::shared_mutex> guard(handle.state->lock);
    // Built under the guard because it is handed the metric that update() rewrites. The pool
    // belongs to the state and is shared by the queries on this handle.
    cch::Queries queries(*handle.topology, handle.state->metric, handle.state->pool);
    return body(queries, interrupt);
  });
}

// Cells of unknown starts whose ID equals an end's are 0.0 as well.
void zero_equal_unknown(const CchNames& names, const py::object& starts, const py::object& ends,
                        const std::vector<std::int32_t>& start_index, std::span<double> cells, std::size_t width,
                        bool paired) {
  py::list start_list, end_list;
  bool any = false;
  // Unknown IDs have a negative index. If there are none, the function returns before any Python
  // list is built.
  for (std::int32_t index : start_index) any = any || index < 0;
  if (!any) return;
  // The original IDs are needed again because negative indices cannot tell whether two unknown IDs
  // are the same one. atleast_1d turns a single ID such as 7 into [7], so list positions match
  // start_index.
  start_list = py::list(py::module_::import("numpy").attr("atleast_1d")(starts).attr("tolist")());
  end_list = py::list(py::module_::import("numpy").attr("atleast_1d")(ends).attr("tolist")());
  (void)names;
  for (std::size_t i = 0; i < start_index.size(); ++i) {
    // A known start is skipped: an end with the same ID would be known too, so this case cannot
    // arise.
    if (start_index[i] >= 0) continue;
    if (paired) {
      // equal() is Python's ==, so it needs the interpreter lock and may raise. In paired mode
      // start i is compared with end i alone and width is not used.
      if (start_list[i].equal(end_list[i])) cells[i] = 0.0;
      continue;
    }
    // Compares the unknown start with each end and addresses the cells row by row. With width 3,
    // start 1 equal to end 2 sets cell 1 * 3 + 2 = 5.
    for (std::size_t j = 0; j < width; ++j)
      if (start_list[i].equal(end_list[j])) cells[i * width + j] = 0.0;
  }
}

// Translates the IDs to node indices, lets the search write into the new array, then corrects the
// cells of unknown starts. Rows follow starts and columns follow ends, duplicates included if
// node_indices returns one index per ID.
py::array_t<double> cost_matrix(const CustomizedHandle& self, const py::object& starts, const py::object& ends,
                                const py::object& cut_off, const py::object& num_thread) {
  const CchNames& names = *checked(self).names;
  std::vector<std::int32_t> start_index = node_indices(names, starts);
  std::vector<std::int32_t> end_index = node_indices(names, ends);
  double bound = convert::to_real(cut_off);
  std::int64_t threads = convert::to_int(num_thread);
  py::array_t<double> matrix(
      {static_cast<py::ssize_t>(start_index.size()), static_cast<py::ssize_t>(end_index.size())});
  // The pointer is fetched while the interpreter lock is held; the search sees only this flat
  // span. For 2 starts and 3 ends it has 6 cells, and cell 4 is start 1 to end 1.
  std::span<double> cells(matrix.mutable_data(), start_index.size() * end_index.size());
  // The array is not yet visible to any other Python code.
  query(self, [&](const cch::Queries& q, Interrupt& interrupt) {
    q.cost_matrix(start_index, end_index, bound, threads, cells, &interrupt);
  });
  // Has to come after the query: it compares Python objects, which needs the interpreter lock, and
  // its zeros must replace what the search wrote.
  zero_equal_unknown(names, starts, ends, start_index, cells, end_index.size(), false);
  return matrix;
}

// The same path as cost_matrix, with one cell per pair instead of one per combination and without
// a cut-off.
py::array_t<double> pair_costs(const CustomizedHandle& self, const py::object& starts, const py::object& ends,
                               const py::object& num_thread) {
  const CchNames& names = *checked(self).names;
  std::vector<std::int32_t> start_index = node_indices(names, starts);
  std::vector<std::int32_t> end_index = node_indices(names, ends);
  std::int64_t threads = convert::to_int(num_thread);
  // The output is sized by starts alone and zero_equal_unknown reads end i for start i, so unequal
  // lengths must be refused before either happens.
  if (start_index.size() != end_index.size()) throw py::value_error("starts and ends differ in length");
  py::array_t<double> costs(static_cast<py::ssize_t>(start_index.size()));
  std::span<double> cells(costs.mutable_data(), start_index.size());
  query(self, [&](const cch::Queries& q, Interrupt& interrupt) {
    q.pair_costs(start_index, end_index, threads, cells, &interrupt);
  });
  zero_equal_unknown(names, starts, ends, start_index, cells, 1, true);
  return costs;
}

// Common part of single_source_cost and single_source_costs. It takes node indices, not IDs, and
// does not look for negative ones, so callers must have rejected unknown starts already. Row i
// belongs to starts[i], and column v is the node at position v of node_ids.
py::array_t<double> source_costs(const CustomizedHandle& self, const std::vector<std::int32_t>& starts,
                                 const py::object& num_thread) {
  std::int64_t threads = convert::to_int(num_thread);
  const auto width = static_cast<std::size_t>(checked(self).topology->node_count);
  py::array_t<double> costs({static_cast<py::ssize_t>(starts.size()), static_cast<py::ssize_t>(width)});
  std::span<double> cells(costs.mutable_data(), starts.size() * width);
  query(self, [&](const cch::Queries& q, Interrupt& interrupt) {
    q.single_source_costs(starts, threads, cells, &interrupt);
  });
  return costs;
}

// Translates the whole batch at once and falls back to single lookups only for an ID that was not
// found. known_node_index is called there for the error it raises with the ID, so its result is
// dropped; scanning from the front makes the first unknown ID the one reported.
std::vector<std::int32_t> known_nodes(const CchNames& names, const py::object& ids) {
  std::vector<std::int32_t> index = node_indices(names, ids);
  for (std::size_t k = 0; k < index.size(); ++k)
    if (index[k] < 0)
      known_node_index(names, py::list(py::module_::import("numpy").attr("atleast_1d")(ids).attr("tolist")())[k]);
  return index;
}

// Links and weights are translated and checked completely before the metric's lock is taken, so
// bad input raises while the metric is still untouched. The state is reached through a pointer,
// which is why a const handle can be updated.
void update(const CustomizedHandle& self, const py::object& links, const py::object& weights) {
  const CustomizedHandle& handle = checked(self);
  // Comes before update_weights, which takes the positions as an argument.
  std::vector<std::int32_t> positions = link_positions(*handle.names, links, handle.topology->link_count());
  std::vector<double> values = update_weights(*handle.names, *handle.topology, weights, positions);
  // The Interrupt is left unnamed and not passed on, so an update that has begun runs to its end
  // instead of stopping with some arcs recomputed and others not.
  without_gil([&](Interrupt&) {
    // Waits until the shared guards of running queries are gone and keeps new ones out until the
    // links are updated.
    std::unique_lock<std::shared_mutex> guard(handle.state->lock);
    cch::update_links(*handle.topology, handle.state->metric, positions, values);
  });
}

const char* const kClassDoc = R"doc(A customizable hierarchy customized for one weight.

Made by CustomizableHierarchy.customize(); not constructed directly. It
answers every query of ContractionHierarchy with the same cells, costs
equal to the Dijkstra methods' (exact float64 sums), and update() changes
the weights of a few links in place, in time that grows with what they
touch, giving exactly what a full customization with the new weights gives.
Queries run without the interpreter lock and may run from several threads
at once; update() waits for running queries. Picklable with every protocol
without customizing again.)doc";

}  // namespace

// No constructor is bound: instances come from customize() or from unpickling. The point queries
// and the labelled queries are added by their own register functions, the remaining methods here.
void register_customized(py::module_& core) {
  py::class_<CustomizedHandle> cls(core, "CustomizedHierarchy", kClassDoc, py::is_final());
  register_point_queries(cls);
  cls.def("cost_matrix", &cost_matrix, py::arg("starts"), py::arg("ends"), py::arg("cut_off") = kNoCutOff,
          py::arg("num_thread") = 1,
          R"doc(Costs from every start to every end, with ContractionHierarchy.cost_matrix's cells.

Returns a float64 array of shape (len(starts), len(ends)): 0.0 where the IDs
are equal; -1.0 for unknown ends, costs above cut_off and unreachable zone
ends; +inf for unreachable ordinary ends when cut_off is +inf. Rows run on
num_thread threads (below 1 counts as 1).)doc");
  cls.def("pair_costs", &pair_costs, py::arg("starts"), py::arg("ends"), py::arg("num_thread") = 1,
          R"doc(Costs of paired origins and destinations.

Entry i is cost_matrix([starts[i]], [ends[i]])[0, 0]. Raises ValueError when
the lengths differ. Runs on num_thread threads (below 1 counts as 1).)doc");
  cls.def(
      "single_source_cost",
      [](const CustomizedHandle& self, const py::object& start) {
        std::vector<std::int32_t> starts{known_node_index(*checked(self).names, start)};
        // source_costs returns shape (1, n) for one start; reshape(-1) flattens it to (n,). The
        // thread count is wrapped in py::int_ because source_costs expects a Python object.
        return source_costs(self, starts, py::int_(1)).attr("reshape")(-1);
      },
      py::arg("start"),
      R"doc(Costs from start to every node, aligned with node_ids.

+inf where unreachable (a zone counts as reached through its incoming
links). One walk up the start's elimination-tree path, then one linear sweep
down all ranks. Raises ValueError naming the node when start is unknown.)doc");
  cls.def(
      "single_source_costs",
      [](const CustomizedHandle& self, const py::object& starts, const py::object& num_thread) {
        return source_costs(self, known_nodes(*checked(self).names, starts), num_thread);
      },
      py::arg("starts"), py::arg("num_thread") = 1,
      R"doc(single_source_cost of many starts: a float64 array of shape (len(starts), len(node_ids)).

Starts run on num_thread threads (below 1 counts as 1). Raises ValueError
naming the first unknown start.)doc");
  cls.def(
      "single_source_tree",
      [](const CustomizedHandle& self, const py::object& start) {
        const CustomizedHandle& handle = checked(self);
        std::int32_t from = known_node_index(*handle.names, start);
        const auto width = static_cast<std::size_t>(handle.topology->node_count);
        py::array_t<double> costs(static_cast<py::ssize_t>(width));
        py::array_t<std::int32_t> links(static_cast<py::ssize_t>(width)), predecessors(static_cast<py::ssize_t>(width));
        std::span<double> cells(costs.mutable_data(), width);
        // Raw pointers are taken before the query because the lambda runs without the interpreter
        // lock and must not go through the array objects.
        std::int32_t* link_out = links.mutable_data();
        std::int32_t* before = predecessors.mutable_data();
        // Costs and tree links are computed in one query call, hence under one shared guard. With
        // two calls an update could slip in between, and the links would belong to other weights
        // than the costs.
        query(self, [&](const cch::Queries& q, Interrupt& interrupt) {
          std::vector<std::int32_t> one{from};
          q.single_source_costs(one, 1, cells, &interrupt);
          // Reads the finished costs from cells, so the search above must have run first.
          std::vector<std::int32_t> entering = q.tree_links(from, cells);
          for (std::size_t v = 0; v < width; ++v) {
            link_out[v] = entering[v];
            // The predecessor is the tail of the entering link: if link 7 with tail 3 enters v,
            // links[v] is 7 and predecessors[v] is 3. A negative entry has no tail to look up and
            // becomes -9999.
            before[v] = entering[v] < 0 ? -9999 : handle.topology->link_tail[entering[v]];
          }
        });
        // Predecessors come second and links third, the reverse of their declaration above.
        return py::make_tuple(costs, predecessors, links);
      },
      py::arg("start"),
      R"doc(A shortest-route tree from start: (costs, predecessors, links), arrays over node_ids.

costs as single_source_cost; predecessors[i] is the position of the node
before node i on its route and links[i] the position of the link entering
it (-9999 and -1 for the start and unreachable nodes, as SciPy's
predecessors). Raises ValueError naming the node when start is unknown.)doc");
  // update() changes only the metric, so the name given to customize() remains even after some
  // link weights differ from it. For the same reason no lock is taken here.
  cls.def_property_readonly(
      "weight_name", [](const CustomizedHandle& self) { return checked(self).state->weight_name; },
      "The weight name customized, or '' when customized from an array.");
  cls.def("update", &update, py::arg("links"), py::arg("weights"),
          R"doc(Sets the weights of a few links in place.

links are link IDs of the network (for a graph, link positions in the order
of link_ends()); weights one float per link (inf closes a link). Only the
arcs whose triangles change are recomputed, and the result equals a full
customization with the new weights. Raises KeyError for an unknown link ID,
ValueError naming the link for a negative or NaN weight; nothing changes
then.)doc");
  cls.def_property_readonly(
      "link_weights",
      [](const CustomizedHandle& self) {
        const CustomizedHandle& handle = checked(self);
        std::shared_lock<std::shared_mutex> guard(handle.state->lock);
        const std::vector<double>& weights = handle.state->metric.link_weight;
        // Given no base object, this constructor copies the values, and the copy is made before
        // the guard is released. Later updates do not show in the returned array.
        return py::array_t<double>(static_cast<py::ssize_t>(weights.size()), weights.data());
      },
      "The current weight of every link (a copy), in link order.");
  cls.def_property_readonly(
      "nbytes",
      [](const CustomizedHandle& self) {
        const CustomizedHandle& handle = checked(self);
        std::shared_lock<std::shared_mutex> guard(handle.state->lock);
        return handle.state->metric.memory_bytes();
      },
      "Bytes of native memory the metric holds (the topology it shares not counted).");
  cls.def_property_readonly(
      "node_ids",
      [](const CustomizedHandle& self) {
        const CustomizedHandle& handle = checked(self);
        // Lists the positions 0 to node_count - 1 and has them translated in one call, so entry v
        // names column v of the cost arrays.
        std::vector<std::int32_t> all(handle.topology->node_count);
        for (std::int32_t v = 0; v < handle.topology->node_count; ++v) all[v] = v;
        return node_names(*handle.names, all);
      },
      "The node IDs (a copy), in the order of single_source_cost.");
  register_labelled_queries(cls);
  cls.def("__repr__", [](const CustomizedHandle& self) {
    return "<CustomizedHierarchy nodes=" + std::to_string(checked(self).topology->node_count) + ">";
  });
  cls.def(py::pickle([](const CustomizedHandle& self) -> py::object { return customized_state(checked(self)); },
                     [](const py::object& state) { return customized_from_state(state); }),
          "Pickle support: the topology's sections plus the metric, validated completely on load.");
  add_reduce(cls);
}

}  // namespace routelace::bind
