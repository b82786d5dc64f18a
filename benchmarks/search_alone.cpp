// Times routelace's one-to-all search kernel (run_dijkstra over the index
// view of a registered weight, costs only as single_source_cost runs it, and
// with predecessors as the path queries run it) beside a plain CSR
// binary-heap Dijkstra on the same links, with no Python objects on either
// side. bench_engine.py writes
// the arrays, compiles this file against the static libraries in build/ and
// reads the lines it prints.
//
// Usage: search_alone <dir> <rounds>; prints one line per round and source:
// round, source ID, then CPU ms for costs only, with predecessors and plain, 1 if the
// costs agree.
// search_alone <dir> <rounds> bounded: the same with the cut-off of every
// source read from cutoffs.f64; prints round, source ID, CPU ms of
// run_dijkstra (costs only, in a workspace reused from search to search as
// the graph's workspace pool hands it out), CPU ms of the plain kernel
// bounded alike, 1 if both report the same costs.
// <dir> holds raw little-endian arrays: ids.i32 (node ID by dense index),
// link_from.i32 / link_to.i32 / link_weight.f64 (links in file order,
// repeated pairs included), indptr.i64 / indices.i32 / weights.f64 (CSR of
// the first link of every pair, rows in link order) and sources.i32 (IDs).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/dijkstra.hpp"
#include "engine/weight_select.hpp"

namespace {

template <class T>
std::vector<T> read_array(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot open " + path);
  auto bytes = static_cast<std::size_t>(in.tellg());
  std::vector<T> values(bytes / sizeof(T));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(bytes));
  return values;
}

struct Csr {
  std::vector<std::int64_t> indptr;
  std::vector<std::int32_t> indices;
  std::vector<double> weights;
};

// The textbook kernel: binary heap of (cost, index) with lazy deletion.
void plain_dijkstra(const Csr& csr, std::int32_t source, std::vector<double>& dist,
                    std::vector<std::pair<double, std::int32_t>>& heap,
                    double cut_off = std::numeric_limits<double>::infinity()) {
  std::fill(dist.begin(), dist.end(), std::numeric_limits<double>::infinity());
  heap.clear();
  const std::greater<> later;
  dist[source] = 0.0;
  heap.emplace_back(0.0, source);
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    auto [cost, node] = heap.back();
    heap.pop_back();
    if (cost > dist[node] || cost > cut_off) continue;
    for (std::int64_t e = csr.indptr[node]; e < csr.indptr[node + 1]; ++e) {
      std::int32_t next_node = csr.indices[e];
      double next = cost + csr.weights[e];
      if (next < dist[next_node]) {
        dist[next_node] = next;
        heap.emplace_back(next, next_node);
        std::push_heap(heap.begin(), heap.end(), later);
      }
    }
  }
}

// Thread CPU time: on a shared machine, time spent waiting for a core would
// otherwise land on whichever kernel happened to be running.
double cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Bounded searches: both kernels stop expanding beyond the source's cut-off;
// the plain one still resets its whole cost array on every search.
int run_bounded(const routelace::GraphAlgorithms& graph, const Csr& csr, const std::vector<std::int32_t>& sources,
                const std::vector<double>& cutoffs, int rounds) {
  routelace::WeightView view = routelace::select_index_adjacency(graph, "length");
  routelace::search_workspace ws;
  std::vector<double> dist(static_cast<std::size_t>(graph.node_count()));
  std::vector<std::pair<double, std::int32_t>> heap;
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t k = 0; k < sources.size(); ++k) {
      const std::int32_t source_id = sources[k];
      const double cut_off = cutoffs[k];
      const routelace::NodeList starts{source_id};
      double start = cpu_ms();
      routelace::run_dijkstra(graph, view, starts, routelace::kNoTarget, cut_off, ws, routelace::Tracking::kCostsOnly);
      double costs_ms = cpu_ms() - start;
      start = cpu_ms();
      plain_dijkstra(csr, *graph.index_of(source_id), dist, heap, cut_off);
      double plain_ms = cpu_ms() - start;
      bool same = true;
      for (std::size_t i = 0; i < dist.size(); ++i) {
        bool plain_reports = dist[i] <= cut_off;
        bool reports = ws.dist[i] <= cut_off;
        if (plain_reports != reports || (reports && dist[i] != ws.dist[i])) same = false;
      }
      std::printf("%d %d %.4f %.4f %d\n", round, source_id, costs_ms, plain_ms, same ? 1 : 0);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 4 && std::string(argv[3]) == "bounded")) {
    std::fprintf(stderr, "usage: %s <dir> <rounds> [bounded]\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const int rounds = std::stoi(argv[2]);
  auto ids = read_array<std::int32_t>(dir + "/ids.i32");
  auto link_from = read_array<std::int32_t>(dir + "/link_from.i32");
  auto link_to = read_array<std::int32_t>(dir + "/link_to.i32");
  auto link_weight = read_array<double>(dir + "/link_weight.f64");
  Csr csr{read_array<std::int64_t>(dir + "/indptr.i64"), read_array<std::int32_t>(dir + "/indices.i32"),
          read_array<double>(dir + "/weights.f64")};
  auto sources = read_array<std::int32_t>(dir + "/sources.i32");

  routelace::GraphAlgorithms graph;
  for (std::size_t i = 0; i < link_from.size(); ++i)
    graph.add_edge_impl(link_from[i], link_to[i], routelace::AttributeMap{{"length", link_weight[i]}});
  if (graph.index_to_node() != ids) {
    std::fprintf(stderr, "dense indices differ from the CSR numbering\n");
    return 1;
  }
  if (argc == 4) return run_bounded(graph, csr, sources, read_array<double>(dir + "/cutoffs.f64"), rounds);
  routelace::WeightView view = routelace::select_index_adjacency(graph, "length");
  routelace::search_workspace ws;
  std::vector<double> dist(ids.size());
  std::vector<std::pair<double, std::int32_t>> heap;

  const double kNoBound = std::numeric_limits<double>::infinity();
  for (int round = 0; round < rounds; ++round) {
    for (std::int32_t source_id : sources) {
      std::int32_t source_index = *graph.index_of(source_id);
      const routelace::NodeList starts{source_id};
      double start = cpu_ms();
      routelace::run_dijkstra(graph, view, starts, routelace::kNoTarget, kNoBound, ws, routelace::Tracking::kPaths);
      double paths_ms = cpu_ms() - start;
      start = cpu_ms();
      routelace::run_dijkstra(graph, view, starts, routelace::kNoTarget, kNoBound, ws, routelace::Tracking::kCostsOnly);
      double costs_ms = cpu_ms() - start;
      start = cpu_ms();
      plain_dijkstra(csr, source_index, dist, heap);
      double plain_ms = cpu_ms() - start;
      bool same = std::equal(dist.begin(), dist.end(), ws.dist.begin());
      std::printf("%d %d %.4f %.4f %.4f %d\n", round, source_id, costs_ms, paths_ms, plain_ms, same ? 1 : 0);
    }
  }
  return 0;
}
