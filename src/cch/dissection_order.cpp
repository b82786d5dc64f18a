/*
 * Builds a CSR graph from directed links and orders its nodes by cutting it into ever smaller
 * pieces. dissection_order puts the kept nodes in one root task; the threads of Dissection take
 * tasks from a shared queue and cut each one down on a private stack. A task owns a range of
 * positions in the order: a cut writes the separator at the range's end and passes the rest on
 * with its start. Ranges never overlap, so threads fill the order without a lock, and the result
 * depends on the pieces, not on who cut them.
 */
#include "cch/dissection_order.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "cch/inertial_cut.hpp"

namespace routelace::cch {

// Counts each node's entries one slot ahead, sums the counts into offsets, then places both ends
// of each kept link. Links 0 to 1 and 1 to 0 give each node two entries, which the last pass
// reduces to one.
UndirectedGraph undirected_graph(std::int32_t node_count, std::span<const std::int32_t> tail,
                                 std::span<const std::int32_t> head, std::span<const std::uint8_t> excluded) {
  auto kept = [&](std::int32_t v) { return excluded.empty() || !excluded[v]; };
  UndirectedGraph graph;
  graph.begin.assign(static_cast<std::size_t>(node_count) + 1, 0);
  for (std::size_t l = 0; l < tail.size(); ++l) {
    if (tail[l] == head[l] || !kept(tail[l]) || !kept(head[l])) continue;
    ++graph.begin[tail[l] + 1];
    ++graph.begin[head[l] + 1];
  }
  for (std::int32_t v = 0; v < node_count; ++v) graph.begin[v + 1] += graph.begin[v];
  graph.neighbour.resize(static_cast<std::size_t>(graph.begin[node_count]));
  std::vector<std::int64_t> fill(graph.begin.begin(), graph.begin.end() - 1);
  for (std::size_t l = 0; l < tail.size(); ++l) {
    if (tail[l] == head[l] || !kept(tail[l]) || !kept(head[l])) continue;
    graph.neighbour[fill[tail[l]]++] = head[l];
    graph.neighbour[fill[head[l]]++] = tail[l];
  }
  // Sort and drop repeated neighbours, compacting in place.
  std::int64_t write = 0;
  for (std::int32_t v = 0; v < node_count; ++v) {
    auto first = graph.neighbour.begin() + graph.begin[v];
    auto last = graph.neighbour.begin() + graph.begin[v + 1];
    std::sort(first, last);
    auto unique_end = std::unique(first, last);
    // The write position never passes the node's old start, so only entries already handled are
    // overwritten. begin[v] changes after both bounds are read, and begin[v + 1] still holds the
    // old offset for the next round.
    std::int64_t start = write;
    for (auto it = first; it != unique_end; ++it) graph.neighbour[write++] = *it;
    graph.begin[v] = start;
  }
  graph.begin[node_count] = write;
  graph.neighbour.resize(static_cast<std::size_t>(write));
  return graph;
}

namespace {

// Hop distances from `from` within its component; returns the farthest node.
std::int32_t hop_distances(const UndirectedGraph& graph, std::int32_t from, std::vector<double>& distance,
                           std::vector<std::int32_t>& queue) {
  queue.clear();
  queue.push_back(from);
  distance[from] = 0.0;
  std::int32_t farthest = from;
  // Breadth-first, so nodes leave the queue by rising distance and the last one is a farthest. A
  // negative distance marks a node as unseen, so the caller must supply -1 throughout the
  // component.
  for (std::size_t at = 0; at < queue.size(); ++at) {
    std::int32_t v = queue[at];
    farthest = v;
    for (std::int64_t e = graph.begin[v]; e < graph.begin[v + 1]; ++e) {
      std::int32_t w = graph.neighbour[e];
      if (distance[w] < 0.0) distance[w] = distance[v] + 1.0, queue.push_back(w);
    }
  }
  return farthest;
}

}  // namespace

// Each pass over a component starts at the farthest node of the pass before. On a path 0-1-2 the
// probe from 0 ends at 2, x becomes 2, 1, 0, and y becomes 0, 1, 2. An isolated node gets 0 for
// both.
void pseudo_coordinates(const UndirectedGraph& graph, std::vector<double>& x, std::vector<double>& y) {
  const std::int32_t n = graph.node_count();
  std::vector<double> probe(n, -1.0);
  x.assign(n, -1.0);
  y.assign(n, -1.0);
  std::vector<std::int32_t> queue;
  for (std::int32_t v = 0; v < n; ++v) {
    if (x[v] >= 0.0) continue;
    std::int32_t far = hop_distances(graph, v, probe, queue);
    std::int32_t other = hop_distances(graph, far, x, queue);
    hop_distances(graph, other, y, queue);
  }
}

namespace {

constexpr std::size_t kSharedPieceSize = 4096;  // smaller pieces stay with the thread that cut them

// The nodes fill the positions from first_position to first_position + nodes.size() - 1 of the
// order, in a sequence still to be found.
struct PieceTask {
  std::vector<std::int32_t> nodes;  // global indices
  std::int64_t first_position;
};

class Dissection {
 public:
  Dissection(const UndirectedGraph& graph, std::span<const double> x, std::span<const double> y,
             std::vector<std::int32_t>& order)
      : graph_(graph),
        x_(x),
        y_(y),
        order_(order),
        piece_of_(graph.node_count(), -1),
        local_of_(graph.node_count(), 0) {}

  // The calling thread works as well, so num_thread 4 starts three more, and values below 1 mean
  // the caller alone. An exception is rethrown only after the join, since the workers use this
  // object.
  void run(PieceTask root, std::int64_t num_thread, Interrupt* interrupt) {
    queue_.push_back(std::move(root));
    std::int64_t threads = num_thread < 1 ? 1 : num_thread;
    std::vector<std::thread> workers;
    for (std::int64_t t = 1; t < threads; ++t) workers.emplace_back([this, interrupt] { work(interrupt, false); });
    work(interrupt, true);
    for (std::thread& worker : workers) worker.join();
    if (error_) std::rethrow_exception(error_);
  }

 private:
  void work(Interrupt* interrupt, bool caller) {
    try {
      for (;;) {
        PieceTask task;
        {
          std::unique_lock<std::mutex> lock(mutex_);
          // An empty queue alone is not the end, since a busy thread may still hand out pieces.
          // Taking a task and raising busy_ share one lock, so no thread sees an empty queue and a
          // zero count while a piece is in hand.
          ready_.wait(lock, [&] { return !queue_.empty() || busy_ == 0 || failed_; });
          if (failed_ || queue_.empty()) return;
          task = std::move(queue_.front());
          queue_.pop_front();
          ++busy_;
        }
        std::vector<PieceTask> local{std::move(task)};
        while (!local.empty()) {
          if (interrupt) {
            if (caller)
              interrupt->checkpoint();
            else if (interrupt->stop_requested())
              throw Interrupted{};
          }
          PieceTask piece = std::move(local.back());
          local.pop_back();
          cut(piece, local);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        --busy_;
        ready_.notify_all();
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!error_) error_ = std::current_exception();
      // busy_ stays raised after a failure, so waiting threads depend on failed_ to get out.
      failed_ = true;
      ready_.notify_all();
    }
  }

  void hand_out(PieceTask piece, std::vector<PieceTask>& local) {
    if (piece.nodes.size() < kSharedPieceSize) {
      local.push_back(std::move(piece));
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(piece));
    ready_.notify_one();
  }

  void cut(PieceTask& task, std::vector<PieceTask>& local);
  Piece local_piece(const std::vector<std::int32_t>& nodes);
  bool split_components(const Piece& piece, PieceTask& task, std::vector<PieceTask>& local);

  // Pieces are disjoint, so a node's entries are written only by the task
  // holding it; other tasks read piece_of_ only to learn that it is not theirs.
  std::int32_t piece_of(std::int32_t v) const {
    return std::atomic_ref<std::int32_t>(piece_of_[v]).load(std::memory_order_relaxed);
  }
  void claim(std::int32_t v, std::int32_t piece, std::int32_t local_index) {
    std::atomic_ref<std::int32_t>(piece_of_[v]).store(piece, std::memory_order_relaxed);
    local_of_[v] = local_index;
  }

  const UndirectedGraph& graph_;
  std::span<const double> x_, y_;
  std::vector<std::int32_t>& order_;
  mutable std::vector<std::int32_t> piece_of_;
  std::vector<std::int32_t> local_of_;
  std::atomic<std::int32_t> next_piece_{0};
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<PieceTask> queue_;
  std::int64_t busy_ = 0;
  bool failed_ = false;
  std::exception_ptr error_;
};

Piece Dissection::local_piece(const std::vector<std::int32_t>& nodes) {
  const std::int32_t id = next_piece_.fetch_add(1, std::memory_order_relaxed);
  const auto n = static_cast<std::int32_t>(nodes.size());
  // All nodes must be claimed before the neighbour loop, which keeps an edge only if its other end
  // carries this id. The id is fresh, so separator nodes and excluded nodes, with an older id or
  // -1, drop out without any reset of piece_of_.
  for (std::int32_t i = 0; i < n; ++i) claim(nodes[i], id, i);
  Piece piece;
  piece.begin.assign(n + 1, 0);
  piece.x.resize(n);
  piece.y.resize(n);
  piece.tie.assign(nodes.begin(), nodes.end());
  for (std::int32_t i = 0; i < n; ++i) {
    std::int32_t v = nodes[i];
    piece.x[i] = x_[v];
    piece.y[i] = y_[v];
    for (std::int64_t e = graph_.begin[v]; e < graph_.begin[v + 1]; ++e) {
      std::int32_t w = graph_.neighbour[e];
      if (piece_of(w) == id) piece.neighbour.push_back(local_of_[w]);
    }
    piece.begin[i + 1] = static_cast<std::int32_t>(piece.neighbour.size());
    // reverse_arcs finds arcs by binary search and needs each list sorted.
    std::sort(piece.neighbour.begin() + piece.begin[i], piece.neighbour.end());
  }
  return piece;
}

// Hands out each component of a disconnected piece as a piece of its own, at
// consecutive positions; false when the piece is connected.
bool Dissection::split_components(const Piece& piece, PieceTask& task, std::vector<PieceTask>& local) {
  const std::int32_t n = piece.size();
  std::vector<std::int32_t> component(n, -1), queue;
  std::int32_t count = 0;
  for (std::int32_t s = 0; s < n; ++s) {
    if (component[s] >= 0) continue;
    component[s] = count;
    queue.assign(1, s);
    for (std::size_t at = 0; at < queue.size(); ++at) {
      std::int32_t v = queue[at];
      for (std::int32_t e = piece.begin[v]; e < piece.begin[v + 1]; ++e) {
        std::int32_t w = piece.neighbour[e];
        if (component[w] < 0) component[w] = count, queue.push_back(w);
      }
    }
    ++count;
  }
  if (count == 1) return false;
  std::vector<PieceTask> parts(count);
  for (std::int32_t v = 0; v < n; ++v) parts[component[v]].nodes.push_back(task.nodes[v]);
  // Components are numbered by their lowest local index, so the layout is the same in every run.
  // With sizes 3 and 2 and a first position of 10, they start at 10 and 13.
  std::int64_t position = task.first_position;
  for (PieceTask& part : parts) {
    part.first_position = position;
    position += static_cast<std::int64_t>(part.nodes.size());
    hand_out(std::move(part), local);
  }
  return true;
}

void Dissection::cut(PieceTask& task, std::vector<PieceTask>& local) {
  const auto n = static_cast<std::int64_t>(task.nodes.size());
  if (n <= 2) {
    for (std::int64_t k = 0; k < n; ++k) order_[task.first_position + k] = task.nodes[k];
    return;
  }
  Piece piece = local_piece(task.nodes);
  if (split_components(piece, task, local)) return;
  std::vector<std::uint8_t> separator = inertial_separator(piece);
  PieceTask rest;
  std::vector<std::int32_t> top;
  for (std::int64_t k = 0; k < n; ++k) (separator[k] ? top : rest.nodes).push_back(task.nodes[k]);
  // The separator ranks above everything it separates.
  std::int64_t position = task.first_position + static_cast<std::int64_t>(rest.nodes.size());
  // With ten nodes from position 20 and a separator of two, the rest keeps 20 to 27 and the
  // separator takes 28 and 29.
  for (std::int32_t v : top) order_[position++] = v;
  rest.first_position = task.first_position;
  // The rest goes out as one task even when the cut has split it; the next cut finds its
  // components. A connected piece yields at least one separator node, so the rest is smaller each
  // time and the recursion ends.
  if (!rest.nodes.empty()) hand_out(std::move(rest), local);
}

}  // namespace

// x and y are read by global index, so they must reach up to the highest kept node. A null
// interrupt switches the stop checks off.
std::vector<std::int32_t> dissection_order(const UndirectedGraph& graph, std::span<const double> x,
                                           std::span<const double> y, std::span<const std::uint8_t> excluded,
                                           std::int64_t num_thread, Interrupt* interrupt) {
  std::vector<std::int32_t> order;
  PieceTask root;
  for (std::int32_t v = 0; v < graph.node_count(); ++v)
    if (excluded.empty() || !excluded[v]) root.nodes.push_back(v);
  root.first_position = 0;
  order.resize(root.nodes.size());
  if (root.nodes.empty()) return order;
  Dissection dissection(graph, x, y, order);
  dissection.run(std::move(root), num_thread, interrupt);
  return order;
}

}  // namespace routelace::cch
