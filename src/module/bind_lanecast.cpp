// The map-matching methods of GraphLanecast. The three cache methods trap
// their errors: they write one line on standard error and return a failure
// value instead of raising, which callers of a map matcher rely on.
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>

#include "mapmatch/cache_fill.hpp"
#include "mapmatch/reachability.hpp"
#include "mapmatch/transition.hpp"
#include "module/bindings.hpp"
#include "module/candidate_table.hpp"
#include "module/convert.hpp"
#include "module/help/lanecast_help.hpp"
#include "module/interruption.hpp"
#include "module/report.hpp"
#include "module/transition_frame.hpp"

namespace routelace::bind {

namespace {

bool calc_global_cache_method(GraphLanecast& graph, const py::object& o_list, const py::object& cut_off,
                              const py::object& thread_num, const py::object& weight_name) {
  // Deliberately outside the trap: a refused weight_name raises.
  std::string weight = convert::to_text(weight_name);
  // So is an edit of the cache while a call reads it (RuntimeError).
  graph.refuse_edit_in_use();
  GraphUse in_use(graph);
  // So is an interruption, which passes the trap (Interrupted is no
  // std::exception) and raises KeyboardInterrupt.
  return interruptible([&](Interrupt& interrupt) {
    try {
      NodeList origins = convert::to_node_list(o_list);
      double bound = convert::to_real(cut_off);
      NodeId threads = convert::to_int(thread_num);
      calc_global_cache(graph, graph.caches.global_cache_result, origins, bound, threads, weight, interrupt);
      return true;
    } catch (py::error_already_set& error) {
      report::stderr_line(std::string("Python exception occurred: ") + error.what());
    } catch (std::exception& error) {
      report::stderr_line(std::string("Standard exception occurred: ") + error.what());
    }
    return false;
  });
}

bool del_temp_cache_method(GraphLanecast& graph) {
  // Outside the trap: clearing the cache under a call that reads it raises.
  graph.refuse_edit_in_use();
  try {
    ResultCache& temp = graph.caches.temp_cache_result;
    ResultCache().swap(temp);
    if (!temp.empty()) throw std::runtime_error("Failed to clear temp_cache_result.");
    return true;
  } catch (std::exception& error) {
    report::stderr_line(std::string("Error: ") + error.what());
  }
  return false;
}

using PathAnswer = std::tuple<bool, NodeList, double>;

PathAnswer has_path_method(GraphLanecast& graph, const py::object& o, const py::object& d, const py::object& use_cache,
                           const py::object& cut_off, const py::object& weight_name) {
  GraphUse in_use(graph);
  try {
    NodeId origin = convert::to_int(o);
    NodeId destination = convert::to_int(d);
    bool cached = convert::to_flag(use_cache);
    double bound = convert::to_real(cut_off);
    std::string weight = convert::to_text(weight_name);
    Reachability answer = has_path(graph, graph.caches, origin, destination, cached, bound, weight);
    return {answer.found, std::move(answer.path), answer.cost};
  } catch (py::error_already_set& error) {
    report::stderr_line(std::string("Python exception caught: ") + error.what());
  } catch (std::exception& error) {
    report::stderr_line(std::string("Standard exception caught: ") + error.what());
  }
  return {false, NodeList{}, -1.0};
}

py::object lanecast_calc_method(GraphLanecast& graph, const py::object& seq_k_candidate_info,
                                const py::object& gps_adj_dis_map, const py::object& use_global_cache,
                                const py::object& not_conn_cost, const py::object& num_thread,
                                const py::object& cut_off, const py::object& weight_name) {
  GpsDistances gps_distances = convert::to_distance_map(gps_adj_dis_map);
  TransitionSettings settings{};
  settings.use_global_cache = convert::to_flag(use_global_cache);
  settings.not_conn_cost = convert::to_real(not_conn_cost);
  settings.num_thread = convert::to_int(num_thread);
  settings.cut_off = convert::to_real(cut_off);
  settings.weight_name = convert::to_text(weight_name);
  // Without the global cache the call fills the temporary one: an edit.
  if (!settings.use_global_cache) graph.refuse_edit_in_use();
  GraphUse in_use(graph);
  std::vector<CandidateRow> rows = read_candidate_table(seq_k_candidate_info);
  TransitionColumns columns = interruptible([&](Interrupt& interrupt) {
    return lanecast_transitions(graph, graph.caches, std::move(rows), gps_distances, settings, interrupt);
  });
  return transition_frame(graph.pandas_module, columns);
}

}  // namespace

void register_lanecast_methods(LanecastClass& cls) {
  cls.def("calc_global_cache", &calc_global_cache_method, py::arg("o_list"), py::arg("cut_off") = kNoCutOff,
          py::arg("thread_num") = 1, py::arg("weight_name") = "", doc::kCalcGlobalCache);
  cls.def("del_temp_cache", &del_temp_cache_method, doc::kDelTempCache);
  cls.def("has_path", &has_path_method, py::arg("o"), py::arg("d"), py::arg("use_cache") = true,
          py::arg("cut_off") = kNoCutOff, py::arg("weight_name") = "", doc::kHasPath);
  // The first four arguments have no default. The thread count is the keyword num_thread here but
  // thread_num in calc_global_cache; both are part of the Python interface, so renaming either
  // breaks keyword callers.
  cls.def("lanecast_calc", &lanecast_calc_method, py::arg("seq_k_candidate_info"), py::arg("gps_adj_dis_map"),
          py::arg("use_global_cache"), py::arg("not_conn_cost"), py::arg("num_thread") = 1,
          py::arg("cut_off") = kNoCutOff, py::arg("weight_name") = "", doc::kLanecastCalc);
}

}  // namespace routelace::bind
