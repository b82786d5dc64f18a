// The batch layer: the cost matrix's cells (equal IDs, unreachable, beyond
// cut_off, unknown, another method) and its agreement across thread counts;
// the batch scheme without a consumer, whose calling thread works too.
#include <atomic>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

#include "batch/batch_scheme.hpp"
#include "batch/cost_matrix.hpp"
#include "check.hpp"
#include "engine/dijkstra.hpp"
#include "engine/weight_select.hpp"
#include "small_graphs.hpp"

namespace {

using namespace routelace;

const double kInf = std::numeric_limits<double>::infinity();

std::vector<double> matrix(const GraphAlgorithms& graph, const NodeList& starts, const NodeList& ends,
                           const std::string& method, double cut_off, std::int64_t threads) {
  std::vector<double> cells(starts.size() * ends.size(), 0.5);
  Interrupt never;
  cost_matrix(graph, starts, ends, method, cut_off, "w", threads, cells, never);
  return cells;
}

void the_cells_of_the_drawn_graph() {
  GraphAlgorithms graph;
  check::draw_line_with_bypass(graph);
  // ends: reachable, unreachable, unknown, equal to the start
  CHECK(matrix(graph, {4}, {3, 9, 77, 4}, "Dijkstra", kInf, 1) == std::vector<double>{4.0, kInf, -1.0, 0.0});
  CHECK(matrix(graph, {4}, {3, 9, 2}, "Dijkstra", 3.0, 1) == std::vector<double>{-1.0, -1.0, 3.0});
  // Deliberate: any other method searches nothing.
  CHECK(matrix(graph, {4, 1}, {1, 1}, "BFS", kInf, 1) == std::vector<double>{-1.0, -1.0, 0.0, 0.0});
}

void threads_do_not_change_the_matrix() {
  GraphAlgorithms graph;
  check::draw_random(graph, 60, 200, 5);
  NodeList nodes;
  for (NodeId k = 0; k < 60; k += 2) nodes.push_back(k);
  std::vector<double> one = matrix(graph, nodes, nodes, "Dijkstra", kInf, 1);
  CHECK(matrix(graph, nodes, nodes, "Dijkstra", kInf, 3) == one);
  search_workspace ws;
  WeightView view = select_index_adjacency(graph, "w");
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (!graph.has_node(nodes[i])) continue;
    CostList row = dijkstra_costs(graph, view, {nodes[i]}, kNoTarget, kInf, ws);
    CostMap costs(row.begin(), row.end());
    for (std::size_t j = 0; j < nodes.size(); ++j) {
      if (!graph.has_node(nodes[j])) continue;
      auto found = costs.find(nodes[j]);
      CHECK(one[i * nodes.size() + j] == (found == costs.end() ? kInf : found->second));
    }
  }
}

// The state a worker makes: the thread it was made on, which must be the
// only thread that ever uses it.
struct ThreadState {
  std::thread::id owner = std::this_thread::get_id();
  int tasks = 0;
};

void every_task_runs_once_on_the_thread_that_made_its_state() {
  for (std::size_t workers : {2, 3, 7}) {
    const std::size_t task_count = 500;
    std::vector<std::atomic<int>> runs(task_count);
    std::atomic<int> states{0};
    std::atomic<int> foreign{0};
    Interrupt never;
    run_batch(
        task_count, workers, never,
        [&] {
          ++states;
          return ThreadState{};
        },
        [&](std::size_t i, ThreadState& state) {
          if (state.owner != std::this_thread::get_id()) ++foreign;
          ++state.tasks;
          ++runs[i];
        });
    bool all_once = true;
    for (auto& count : runs) all_once = all_once && count.load() == 1;
    CHECK(all_once);
    CHECK(foreign.load() == 0);
    CHECK(states.load() == static_cast<int>(workers));
  }
}

void a_failing_task_reaches_the_caller_after_every_thread_joined() {
  // Task 0 is usually the calling thread's, the last one a started thread's.
  for (std::size_t failing : {std::size_t{0}, std::size_t{199}}) {
    Interrupt never;
    CHECK_THROWS(std::runtime_error, run_batch(
                                         200, 3, never, [] { return 0; },
                                         [&](std::size_t i, int&) {
                                           if (i == failing) throw std::runtime_error("task failed");
                                         }));
  }
}

std::atomic<int> hook_calls{0};
bool stop_on_third_call() { return ++hook_calls >= 3; }

void an_interrupt_on_the_calling_thread_stops_every_worker() {
  Interrupt interrupt(&stop_on_third_call);
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> ran{0};
  // The started threads hold their first task until the stop, so the batch
  // cannot end before the calling thread's checkpoints ask for it.
  CHECK_THROWS(Interrupted, run_batch(
                                1000, 4, interrupt, [] { return 0; },
                                [&](std::size_t, int&) {
                                  ++ran;
                                  while (std::this_thread::get_id() != caller && !interrupt.stop_requested())
                                    std::this_thread::yield();
                                }));
  CHECK(ran.load() < 10);
  CHECK(interrupt.stop_requested());
}

}  // namespace

int main() {
  every_task_runs_once_on_the_thread_that_made_its_state();
  a_failing_task_reaches_the_caller_after_every_thread_joined();
  an_interrupt_on_the_calling_thread_stops_every_worker();
  the_cells_of_the_drawn_graph();
  threads_do_not_change_the_matrix();
  return check::report("batch");
}
