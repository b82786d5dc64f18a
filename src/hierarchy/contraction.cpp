#include "hierarchy/contraction.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <queue>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "batch/batch_scheme.hpp"
#include "common/packed_rows.hpp"
#include "hierarchy/witness_search.hpp"

namespace routelace {

namespace {

// The graph under contraction and its witness searches.
using namespace contraction;

// Settled-node limits of the witness searches: a search that gives up keeps
// the shortcut, which costs space but never correctness. The priorities'
// searches decide the order, and with it the query search spaces: on DIMACS
// New York a limit of 50 instead of 15 cuts the arcs a point query relaxes
// by a quarter, and a contraction limit of 100 instead of 300 adds almost no
// shortcuts, which pays for most of it.
constexpr std::size_t kPrioritySettleLimit = 50;
constexpr std::size_t kContractionSettleLimit = 100;
// In a dense core a settled node relaxes dozens of arcs: its priorities
// search less far.
constexpr std::size_t kCoreSettleLimit = 10;
// ...while its contractions search farther: in a dense core a witness found
// saves a shortcut that every later search there would relax. Andorra with
// 5,000 random long links: limit 100 gives 187k arcs and 7.6 s, 1,000 gives
// 114k arcs and 3.1 s (both at load 30).
constexpr std::size_t kCoreContractionSettleLimit = 1000;
constexpr std::size_t kChunk = 64;
// Neighbours evaluated per node contracted in a round beyond which the rest
// is contracted lazily. DIMACS New York passes it for its last ~1,100 nodes
// (build 11.8 s -> 8.5 s on one thread); Andorra with 5,000 random long
// links once its core has a couple of thousand nodes of degree 10 and more
// (78 s -> 5 s, and with the core's own limits below 3 s).
constexpr std::size_t kDenseCoreRatio = 8;

// Witness states for the workers of one parallel loop, kept from loop to
// loop; each worker claims a distinct one and creates it on its own thread.
class StatePool {
 public:
  StatePool(std::size_t workers, std::size_t node_total, Interrupt& interrupt)
      : states_(workers), node_total_(node_total), interrupt_(interrupt) {}

  // The state of the calling thread, for work outside a parallel loop.
  WitnessState& first() {
    if (!states_[0]) states_[0] = std::make_unique<WitnessState>(node_total_);
    return *states_[0];
  }

  template <class Fn>
  void for_chunks(std::size_t count, Fn fn) {
    next_.store(0);
    std::size_t chunks = (count + kChunk - 1) / kChunk;
    run_batch(
        chunks, states_.size(), interrupt_,
        [this] {
          std::size_t slot = next_.fetch_add(1);
          if (!states_[slot]) states_[slot] = std::make_unique<WitnessState>(node_total_);
          return states_[slot].get();
        },
        [&](std::size_t chunk, WitnessState* state) {
          std::size_t end = std::min(count, (chunk + 1) * kChunk);
          for (std::size_t i = chunk * kChunk; i < end; ++i) fn(i, *state);
        });
  }

 private:
  std::vector<std::unique_ptr<WitnessState>> states_;
  std::atomic<std::size_t> next_{0};
  std::size_t node_total_;
  Interrupt& interrupt_;
};

std::uint32_t tie_breaker(std::uint32_t node) {
  std::uint32_t x = node * 0x9E3779B1u;
  x ^= x >> 16;
  x *= 0x85EBCA6Bu;
  x ^= x >> 13;
  return x;
}

// Groups links by one end into offsets over `node_total` nodes, keeping
// their order within a group.
void group_links(const std::vector<SnapshotLink>& links, bool by_tail, std::size_t node_total,
                 std::vector<std::uint32_t>& offsets, std::vector<CentroidArc>& arcs) {
  pack_rows(
      node_total, links.size(),
      [&](std::size_t i) { return static_cast<std::uint32_t>(by_tail ? links[i].tail : links[i].head); },
      [&](std::size_t i) {
        return CentroidArc{links[i].weight, by_tail ? links[i].head : links[i].tail};
      },
      offsets, arcs);
}

// The contraction proper, over contraction indices (the ordinary nodes in
// graph index order): priorities, rounds of independent sets, and for every
// contracted node the arcs it had at that moment, which become its arcs in
// the hierarchy.
class Contractor {
 public:
  Contractor(DynamicGraph graph, std::size_t workers, Interrupt& interrupt)
      : graph_(std::move(graph)),
        count_(graph_.out.size()),
        interrupt_(interrupt),
        pool_(workers, count_, interrupt),
        in_round_(count_, 0),
        level_(count_, 0),
        prio_(count_),
        tie_(count_),
        rank_(count_, -1),
        saved_out_(count_),
        saved_in_(count_),
        stamp_(count_, 0) {
    for (std::size_t v = 0; v < count_; ++v) tie_[v] = tie_breaker(static_cast<std::uint32_t>(v));
  }

  void run() {
    pool_.for_chunks(count_, [&](std::size_t v, WitnessState& state) {
      prio_[v] = priority(graph_, in_round_, level_, static_cast<std::uint32_t>(v), state, kPrioritySettleLimit);
    });
    std::vector<std::uint32_t> remaining(count_);
    for (std::size_t v = 0; v < count_; ++v) remaining[v] = static_cast<std::uint32_t>(v);
    while (!remaining.empty()) {
      select_round(remaining);
      contract_round();
      // Contraction changes the priorities of the neighbours only; they are
      // evaluated again against the graph as it now stands.
      pool_.for_chunks(neighbours_.size(), [&](std::size_t i, WitnessState& state) {
        prio_[neighbours_[i]] = priority(graph_, in_round_, level_, neighbours_[i], state, kPrioritySettleLimit);
      });
      remaining.erase(
          std::remove_if(remaining.begin(), remaining.end(), [&](std::uint32_t v) { return rank_[v] >= 0; }),
          remaining.end());
      // A dense core (a graph without hierarchy: random long links) leaves
      // few local minima, and every round would evaluate its whole
      // neighbourhood again for a handful of contractions.
      if (neighbours_.size() > kDenseCoreRatio * round_.size()) {
        lazy_ = true;
        contract_lazily(remaining);
        break;
      }
    }
  }

  // Positions by level, the top level first, and within a level in
  // contraction index order. Every arc of the hierarchy leads to a node of a
  // higher level (a node's level exceeds that of every neighbour contracted
  // before it), so this order serves every search and sweep as the rank
  // order does, while nodes near each other in the graph, whose searches
  // meet, share cache lines: DIMACS New York point queries 56 -> 52 us in a
  // C++ loop (load 16).
  void assign_positions() {
    std::vector<std::uint32_t> order(count_);
    for (std::size_t v = 0; v < count_; ++v) order[v] = static_cast<std::uint32_t>(v);
    std::stable_sort(order.begin(), order.end(),
                     [this](std::uint32_t a, std::uint32_t b) { return level_[a] > level_[b]; });
    position_.resize(count_);
    for (std::size_t at = 0; at < count_; ++at) position_[order[at]] = static_cast<std::int32_t>(at);
  }
  std::int32_t position_of(std::uint32_t v) const { return position_[v]; }

  // The saved arcs of every node as compressed rows in position order, arcs
  // of a row sorted by the other end, nodes and middles as positions.
  void lay_out(bool upward, const std::vector<std::uint32_t>& node_at, std::vector<std::uint32_t>& offsets,
               std::vector<HierarchyArc>& arcs) {
    auto& saved = upward ? saved_out_ : saved_in_;
    offsets.assign(count_ + 1, 0);
    std::size_t total = 0;
    for (const auto& list : saved) total += list.size();
    arcs.reserve(total);
    for (std::size_t at = 0; at < count_; ++at) {
      offsets[at] = static_cast<std::uint32_t>(arcs.size());
      std::size_t first = arcs.size();
      std::uint32_t v = node_at[at];
      for (const DynArc& arc : saved[v])
        arcs.push_back({arc.weight, static_cast<std::uint32_t>(position_of(arc.node)),
                        arc.middle < 0 ? -1 : position_of(static_cast<std::uint32_t>(arc.middle))});
      std::sort(arcs.begin() + static_cast<std::ptrdiff_t>(first), arcs.end(),
                [](const HierarchyArc& a, const HierarchyArc& b) { return a.node < b.node; });
      saved[v] = {};
    }
    offsets[count_] = static_cast<std::uint32_t>(arcs.size());
  }

 private:
  bool before(std::uint32_t a, std::uint32_t b) const {
    if (prio_[a] != prio_[b]) return prio_[a] < prio_[b];
    if (tie_[a] != tie_[b]) return tie_[a] < tie_[b];
    return a < b;
  }

  // An independent set: the nodes that come before each of their
  // neighbours. The first node of the whole order always qualifies.
  void select_round(const std::vector<std::uint32_t>& remaining) {
    round_.clear();
    for (std::uint32_t v : remaining) {
      auto comes_later = [&](const DynArc& arc) { return before(v, arc.node); };
      if (std::all_of(graph_.out[v].begin(), graph_.out[v].end(), comes_later) &&
          std::all_of(graph_.in[v].begin(), graph_.in[v].end(), comes_later))
        round_.push_back(v);
    }
  }

  // The rest one node at a time in priority order, with lazy updates: a
  // contraction only marks its neighbours stale, and a stale node at the
  // front of the queue is evaluated again and put back before anything is
  // contracted. Sequential, so the order is the same for every thread count.
  void contract_lazily(const std::vector<std::uint32_t>& remaining) {
    auto later = [this](std::uint32_t a, std::uint32_t b) { return before(b, a); };
    std::priority_queue<std::uint32_t, std::vector<std::uint32_t>, decltype(later)> queue(later, remaining);
    std::vector<std::uint8_t> stale(count_, 0);
    WitnessState& state = pool_.first();
    while (!queue.empty()) {
      interrupt_.checkpoint();
      std::uint32_t v = queue.top();
      queue.pop();
      if (stale[v]) {
        stale[v] = 0;
        prio_[v] = priority(graph_, in_round_, level_, v, state, kCoreSettleLimit);
        queue.push(v);
        continue;
      }
      round_.assign(1, v);
      contract_round();
      for (std::uint32_t neighbour : neighbours_) stale[neighbour] = 1;
    }
  }

  void contract_round() {
    ++round_number_;
    // Witness searches of this round avoid every node of the round: two
    // nodes contracted together must not vouch for each other's witnesses.
    for (std::uint32_t v : round_) in_round_[v] = 1;
    shortcuts_.resize(round_.size());
    pool_.for_chunks(round_.size(), [&](std::size_t i, WitnessState& state) {
      const std::size_t limit = lazy_ ? kCoreContractionSettleLimit : kContractionSettleLimit;
      find_shortcuts<true>(graph_, in_round_, round_[i], limit, state);
      shortcuts_[i] = state.found;
    });
    // Applied in round order, so every thread count builds the same graph.
    neighbours_.clear();
    for (std::size_t i = 0; i < round_.size(); ++i) {
      std::uint32_t v = round_[i];
      rank_[v] = next_rank_++;
      saved_out_[v] = std::exchange(graph_.out[v], {});
      saved_in_[v] = std::exchange(graph_.in[v], {});
      auto drop_v = [v](std::vector<DynArc>& list) {
        list.erase(std::remove_if(list.begin(), list.end(), [v](const DynArc& a) { return a.node == v; }), list.end());
      };
      for (const DynArc& arc : saved_out_[v]) drop_v(graph_.in[arc.node]);
      for (const DynArc& arc : saved_in_[v]) drop_v(graph_.out[arc.node]);
      for (const Shortcut& s : shortcuts_[i])
        graph_.add_or_improve(s.tail, s.head, s.weight, static_cast<std::int32_t>(v), s.hops);
      shortcuts_[i].clear();
      for (const auto* list : {&saved_out_[v], &saved_in_[v]})
        for (const DynArc& arc : *list) note_neighbour(v, arc.node);
    }
  }

  void note_neighbour(std::uint32_t contracted, std::uint32_t neighbour) {
    level_[neighbour] = std::max(level_[neighbour], level_[contracted] + 1);
    if (stamp_[neighbour] != round_number_) {
      stamp_[neighbour] = round_number_;
      neighbours_.push_back(neighbour);
    }
  }

  DynamicGraph graph_;
  std::size_t count_;
  Interrupt& interrupt_;
  StatePool pool_;
  std::vector<std::uint8_t> in_round_;
  std::vector<std::uint32_t> level_;
  std::vector<float> prio_;
  std::vector<std::uint32_t> tie_;
  std::vector<std::int32_t> rank_;
  std::vector<std::int32_t> position_;
  std::vector<std::vector<DynArc>> saved_out_;
  std::vector<std::vector<DynArc>> saved_in_;
  std::vector<std::uint32_t> stamp_;
  std::vector<std::uint32_t> round_;
  std::vector<std::vector<Shortcut>> shortcuts_;
  std::vector<std::uint32_t> neighbours_;
  std::int32_t next_rank_ = 0;
  bool lazy_ = false;  // contracting the dense core
  std::uint32_t round_number_ = 0;
};

// The contraction frees hundreds of small adjacency lists and witness
// arrays; glibc keeps such memory in its arenas, where it stays resident
// (about 100 MiB on DIMACS New York) unless it is handed back.
void return_free_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace

HierarchyData contract_snapshot(GraphSnapshot snapshot, std::int64_t num_thread) {
  Interrupt never;
  return contract_snapshot(std::move(snapshot), num_thread, never);
}

HierarchyData contract_snapshot(GraphSnapshot snapshot, std::int64_t num_thread, Interrupt& interrupt) {
  HierarchyData data;
  data.weight_name = std::move(snapshot.weight_name);
  data.node_ids = std::move(snapshot.node_ids);
  const std::size_t node_total = data.node_ids.size();
  group_links(snapshot.centroid_out, true, node_total, data.centroid_out_offsets, data.centroid_out_arcs);
  group_links(snapshot.centroid_in, false, node_total, data.centroid_in_offsets, data.centroid_in_arcs);

  // Contraction indices: the ordinary nodes in graph index order.
  std::vector<std::int32_t> contraction_of(node_total, -1);
  std::vector<std::int32_t> graph_of;
  for (std::size_t i = 0; i < node_total; ++i)
    if (!snapshot.centroid[i]) {
      contraction_of[i] = static_cast<std::int32_t>(graph_of.size());
      graph_of.push_back(static_cast<std::int32_t>(i));
    }
  const std::size_t count = graph_of.size();

  DynamicGraph graph;
  graph.out.resize(count);
  graph.in.resize(count);
  for (const SnapshotLink& link : snapshot.ordinary) {
    std::int32_t tail = contraction_of[link.tail];
    std::int32_t head = contraction_of[link.head];
    // Self-loops and infinite weights never shorten a route.
    if (tail < 0 || head < 0 || tail == head || link.weight == kInfinity) continue;
    graph.add_or_improve(static_cast<std::uint32_t>(tail), static_cast<std::uint32_t>(head), link.weight, -1, 1);
  }
  snapshot = GraphSnapshot{};

  {
    Contractor contractor(std::move(graph), worker_count(std::max<std::int64_t>(num_thread, 1)), interrupt);
    contractor.run();
    contractor.assign_positions();
    data.position.assign(node_total, -1);
    data.graph_index.assign(count, 0);
    std::vector<std::uint32_t> node_at(count);
    for (std::size_t v = 0; v < count; ++v) {
      std::int32_t at = contractor.position_of(static_cast<std::uint32_t>(v));
      node_at[at] = static_cast<std::uint32_t>(v);
      data.position[graph_of[v]] = at;
      data.graph_index[at] = graph_of[v];
    }
    contractor.lay_out(true, node_at, data.up_offsets, data.up_arcs);
    contractor.lay_out(false, node_at, data.down_offsets, data.down_arcs);
  }
  index_node_ids(data);
  return_free_memory();
  return data;
}

}  // namespace routelace
