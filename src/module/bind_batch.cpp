// Batch queries, cost matrix and path dictionaries of GraphAlgorithmInterface.
// Every parameter is a plain object converted here, in parameter order, before
// any worker starts. Python results are built on the calling thread only: the
// cost dicts as their searches finish, everything else after the join.
#include "module/bindings.hpp"

#include <pybind11/numpy.h>

#include <limits>

#include "batch/batch_scheme.hpp"
#include "batch/cost_matrix.hpp"
#include "batch/path_dict.hpp"
#include "batch/source_batches.hpp"
#include "engine/search_method.hpp"
#include "engine/weight_select.hpp"
#include "module/batch_results.hpp"
#include "module/convert.hpp"
#include "module/cost_dict.hpp"
#include "module/help/pair_query_help.hpp"
#include "module/help/source_query_help.hpp"
#include "module/interruption.hpp"

namespace routelace::bind {

namespace {

// The native form of a batch call. Once it is filled, the searches need no Python object, which
// lets them run on worker threads.
struct BatchArguments {
  GroupList groups;
  std::string method;
  NodeId target = 0;
  double cut_off = 0.0;
  std::string weight_name;
  std::int64_t num_thread = 1;
};

using WorkerRule = std::size_t (*)(std::int64_t);

// The statements run in parameter order, so when several arguments are bad the first one in the
// signature decides the error. The groups come in already converted because how start_nodes is
// read depends on the method family.
BatchArguments convert_batch(GroupList groups, const py::object& method, const py::object& target,
                             const py::object& cut_off, const py::object& weight_name, const py::object& num_thread) {
  BatchArguments args;
  args.groups = std::move(groups);
  args.method = convert::to_text(method);
  args.target = convert::to_int(target);
  args.cut_off = convert::to_real(cut_off);
  args.weight_name = convert::to_text(weight_name);
  args.num_thread = convert::to_int(num_thread);
  return args;
}

// Serves both cost families through one of two routes: dicts made straight from the search
// workspace when a single worker is enough, or cost lists from several workers handed to the
// builder.
CostDictList batch_cost(const GraphAlgorithmInterface& graph, const BatchArguments& args, WorkerRule workers) {
  // The weight is selected before the method name is looked at, so an error raised by the
  // selection also appears for a method that does not search.
  WeightView adjacency = select_index_adjacency(graph, args.weight_name);
  CostDictListBuilder costs(graph, args.groups.size());
  // A method that does not search still yields one entry per group: three groups give three empty
  // dicts. The worker rule is not called on this path.
  if (!method_searches(args.method)) {
    for (std::size_t i = 0; i < args.groups.size(); ++i) costs.set(i, CostList{});
    return costs.finish();
  }
  // Either condition is enough: eight threads with one group take this route as well, since there
  // is nothing to share out.
  if (workers(args.num_thread) <= 1 || args.groups.size() <= 1) {
    // One worker: the searches run on the calling thread anyway, so each
    // dict is built straight from the workspace, as single_source_cost
    // builds it, with no cost list in between. Same dicts, same order.
    CostDictList dicts(args.groups.size());
    interruptible([&](Interrupt& interrupt) {
      batch_workspaces_consumed(graph, adjacency, args.groups, python_target(graph, args.target), args.cut_off,
                                interrupt, [&](std::size_t i, const search_workspace& search) {
                                  // The list takes over the reference, hence release(). If an
                                  // interrupt ends the loop early, the partly filled list is
                                  // simply destroyed, as empty slots are allowed there.
                                  PyList_SET_ITEM(dicts.ptr(), static_cast<Py_ssize_t>(i),
                                                  reported_cost_dict(graph, search, args.cut_off).release().ptr());
                                });
    });
    return dicts;
  }
  interruptible([&](Interrupt& interrupt) {
    batch_costs_consumed(graph, adjacency, args.groups, python_target(graph, args.target), args.cut_off,
                         workers(args.num_thread), interrupt,
                         [&](std::size_t i, const CostList& found) { costs.set(i, found); });
  });
  return costs.finish();
}

PathMapList batch_path(const GraphAlgorithmInterface& graph, const BatchArguments& args, WorkerRule workers) {
  WeightView adjacency = select_index_adjacency(graph, args.weight_name);
  if (!method_searches(args.method)) return path_map_list(std::vector<PathMap>(args.groups.size()));
  // The searches finish inside interruptible, and path_map_list wraps their maps only afterwards,
  // so no Python object is made while workers run. The maps are moved, not copied.
  return path_map_list(interruptible([&](Interrupt& interrupt) {
    return batch_paths(graph, adjacency, args.groups, python_target(graph, args.target), args.cut_off,
                       workers(args.num_thread), interrupt);
  }));
}

RecordList batch_record(const GraphAlgorithmInterface& graph, const BatchArguments& args, WorkerRule workers) {
  WeightView adjacency = select_index_adjacency(graph, args.weight_name);
  if (!method_searches(args.method)) return record_list(std::vector<dis_and_path>(args.groups.size()));
  // Same order as for paths: all records are native until the join, then moved into their Python
  // wrappers.
  return record_list(interruptible([&](Interrupt& interrupt) {
    return batch_all(graph, adjacency, args.groups, python_target(graph, args.target), args.cut_off,
                     workers(args.num_thread), interrupt);
  }));
}

// Makes each start node a search of its own: [3, 7] becomes the two groups {3} and {7}, and the
// result has two entries.
GroupList single_source_groups(const py::object& start_nodes) {
  return single_node_groups(convert::to_node_list(start_nodes));
}

GroupList source_groups(const py::object& start_nodes) { return convert::to_group_list(start_nodes); }

// Binds one batch method: start_nodes converted by to_groups (one group per
// node for the single-source family), then the five shared arguments.
template <class Query>
void bind_batch(InterfaceClass& cls, const char* name, GroupList (*to_groups)(const py::object&), Query query,
                WorkerRule workers, const char* doc) {
  // The lambda captures the two functions and the worker rule by value, because it is stored in
  // the class and outlives this call's parameters.
  cls.def(
      name,
      [to_groups, query, workers](const GraphAlgorithmInterface& graph, const py::object& start_nodes,
                                  const py::object& method, const py::object& target, const py::object& cut_off,
                                  const py::object& weight_name, const py::object& num_thread) {
        // Declared first so that it covers the conversions, which may run arbitrary Python code,
        // as well as the searches and the building of the result.
        GraphUse in_use(graph);
        GroupList groups = to_groups(start_nodes);
        return query(graph, convert_batch(std::move(groups), method, target, cut_off, weight_name, num_thread),
                     workers);
      },
      py::arg("start_nodes"), py::arg("method") = "Dijkstra", py::arg("target") = -1, py::arg("cut_off") = kNoCutOff,
      py::arg("weight_name") = "", py::arg("num_thread") = 1, doc);
}

// The arguments shared by cost_matrix and path_dict, converted in order.
struct PairListArguments {
  // The field order matters: both queries unpack this struct by position with a structured
  // binding, so a field that is moved or inserted must be changed there too.
  NodeList starts;
  NodeList ends;
  std::string method;
  double cut_off;
  std::string weight_name;
  std::int64_t num_thread;
};

PairListArguments convert_pair_lists(const py::object& starts, const py::object& ends, const py::object& method,
                                     const py::object& cut_off, const py::object& weight_name,
                                     const py::object& num_thread) {
  PairListArguments args;
  args.starts = convert::to_node_list(starts);
  args.ends = convert::to_node_list(ends);
  args.method = convert::to_text(method);
  args.cut_off = convert::to_real(cut_off);
  args.weight_name = convert::to_text(weight_name);
  args.num_thread = convert::to_int(num_thread);
  return args;
}

// Fills a starts by ends array in place, so the results need no conversion afterwards.
py::array_t<double> cost_matrix_query(const GraphAlgorithmInterface& graph, const py::object& starts,
                                      const py::object& ends, const py::object& method, const py::object& cut_off,
                                      const py::object& weight_name, const py::object& num_thread) {
  GraphUse in_use(graph);
  auto [start_ids, end_ids, method_name, bound, weight, threads] =
      convert_pair_lists(starts, ends, method, cut_off, weight_name, num_thread);

  // The array is allocated while Python objects may still be created, before the search starts.
  // Its layout is row-major: with 2 starts and 3 ends there are 6 cells, and the pair (1, 2) sits
  // at 1 * 3 + 2 = 5.
  py::array_t<double> matrix({static_cast<py::ssize_t>(start_ids.size()), static_cast<py::ssize_t>(end_ids.size())});
  // The span only borrows the array's buffer; matrix stays alive in this function until the search
  // has returned. With an empty list on either side it has length 0.
  std::span<double> cells(matrix.mutable_data(), start_ids.size() * end_ids.size());
  interruptible([&](Interrupt& interrupt) {
    cost_matrix(graph, start_ids, end_ids, method_name, bound, weight, threads, cells, interrupt);
  });
  return matrix;
}

PathDict path_dict_query(const GraphAlgorithmInterface& graph, const py::object& starts, const py::object& ends,
                         const py::object& method, const py::object& cut_off, const py::object& weight_name,
                         const py::object& num_thread) {
  GraphUse in_use(graph);
  auto [start_ids, end_ids, method_name, bound, weight, threads] =
      convert_pair_lists(starts, ends, method, cut_off, weight_name, num_thread);
  // There must be one map per start, because path_pairs_dict reads maps[i] for each start i. It
  // then emits every combination, so 2 starts and 3 distinct ends give 6 entries, some possibly
  // with an empty list.
  std::vector<PathMap> maps = interruptible([&](Interrupt& interrupt) {
    return path_dict_searches(graph, start_ids, end_ids, method_name, bound, weight, threads, interrupt);
  });
  return path_pairs_dict(start_ids, end_ids, maps);
}

// Pairs starts[i] with ends[i] instead of combining all of them, and takes no cut_off. A pair
// without a path is left out rather than given an empty list: starts [1, 2] and ends [5, 6] with a
// path only for the second yield the single key (2, 6).
PathDict pairwise_query(const GraphAlgorithmInterface& graph, const py::object& starts, const py::object& ends,
                        const py::object& method, const py::object& weight_name, const py::object& num_thread) {
  GraphUse in_use(graph);
  NodeList start_ids = convert::to_node_list(starts);
  NodeList end_ids = convert::to_node_list(ends);
  std::string method_name = convert::to_text(method);
  std::string weight = convert::to_text(weight_name);
  std::int64_t threads = convert::to_int(num_thread);
  auto paths = interruptible([&](Interrupt& interrupt) {
    return pairwise_paths(graph, start_ids, end_ids, method_name, weight, threads, interrupt);
  });
  return pairwise_dict(start_ids, end_ids, paths);
}

}  // namespace

// Binds six batch methods from three queries and two ways of reading start_nodes, then the three
// pair queries. The worker rules are passed as functions and applied when a query runs, not here.
void register_batch_queries(InterfaceClass& cls) {
  // The only binding that uses clamped_worker_count; the other five use worker_count, although
  // multi_multi_source_cost runs the same batch_cost.
  bind_batch(cls, "multi_single_source_cost", single_source_groups, batch_cost, clamped_worker_count,
             doc::kMultiSingleSourceCost);
  bind_batch(cls, "multi_single_source_path", single_source_groups, batch_path, worker_count,
             doc::kMultiSingleSourcePath);
  bind_batch(cls, "multi_single_source_all", single_source_groups, batch_record, worker_count,
             doc::kMultiSingleSourceAll);
  bind_batch(cls, "multi_multi_source_cost", source_groups, batch_cost, worker_count, doc::kMultiMultiSourceCost);
  bind_batch(cls, "multi_multi_source_path", source_groups, batch_path, worker_count, doc::kMultiMultiSourcePath);
  bind_batch(cls, "multi_multi_source_all", source_groups, batch_record, worker_count, doc::kMultiMultiSourceAll);

  cls.def("cost_matrix", cost_matrix_query, py::arg("starts"), py::arg("ends"), py::arg("method") = "Dijkstra",
          py::arg("cut_off") = kNoCutOff, py::arg("weight_name") = "", py::arg("num_thread") = 1, doc::kCostMatrix);
  cls.def("path_dict", path_dict_query, py::arg("starts"), py::arg("ends"), py::arg("method") = "Dijkstra",
          py::arg("cut_off") = kNoCutOff, py::arg("weight_name") = "", py::arg("num_thread") = 1, doc::kPathDict);
  cls.def("path_dict_pairwise", pairwise_query, py::arg("starts"), py::arg("ends"), py::arg("method") = "Dijkstra",
          py::arg("weight_name") = "", py::arg("num_thread") = 1, doc::kPathDictPairwise);
}

}  // namespace routelace::bind
