// Tables: the bucket many-to-many method (Knopp et al. 2007) for the cost
// matrix, and independent point queries for paired costs. A backward upward
// search from every target leaves (target, cost) entries in buckets at the
// nodes it settles; a forward upward search from every start then scans the
// buckets of the nodes it settles. Both phases run on the batch scheme.
#include <algorithm>
#include <cassert>
#include <unordered_map>
#include <unordered_set>

#include "batch/batch_scheme.hpp"

#include "batch/matrix_cells.hpp"
#include "hierarchy/contraction_hierarchy.hpp"

namespace routelace {

namespace {

constexpr std::size_t kRowsPerTask = 4;
constexpr std::size_t kTargetsPerTask = 8;

struct BucketEntry {
  double cost;
  std::uint32_t slot;
};

// A cost as the Dijkstra cost matrix reads its row result: a cost above
// cut_off is -1.0 (so is every cost when cut_off is NaN); +infinity passes
// only when cut_off lets it.
inline double bounded(double cost, double cut_off) { return cost <= cut_off ? cost : kNoPathCell; }

// What a cost matrix searches for and how its cells read the rows: the
// target set as positions (one per slot), the column plan, and the centroid
// starts a row may also leave by (by graph index; empty when there are none).
struct MatrixPlan {
  std::vector<std::uint32_t> targets;
  MatrixColumnPlan columns;
  std::vector<std::uint8_t> centroid_start;
};

std::unordered_set<std::int32_t> target_set(const HierarchyData& data, const std::vector<std::int32_t>& end_index) {
  std::vector<std::int32_t> known;
  for (std::int32_t e : end_index)
    if (e >= 0) known.push_back(e);
  return matrix_target_keys<std::int32_t>(
      known, [&](std::int32_t e) { return data.is_centroid(e); },
      [&](std::int32_t e, auto add) {
        for (std::uint32_t k = data.centroid_in_offsets[e]; k < data.centroid_in_offsets[e + 1]; ++k)
          add(data.centroid_in_arcs[k].node);
      });
}

MatrixPlan plan_matrix(const HierarchyData& data, const NodeList& starts, const NodeList& ends) {
  std::vector<std::int32_t> end_index(ends.size());
  for (std::size_t j = 0; j < ends.size(); ++j) end_index[j] = data.index_of(ends[j]).value_or(-1);
  const std::unordered_set<std::int32_t> chosen = target_set(data, end_index);

  MatrixPlan plan;
  std::unordered_map<std::int32_t, std::uint32_t> slot_of;  // graph index -> slot
  auto slot_for = [&](std::int32_t index) {
    auto [it, added] = slot_of.emplace(index, static_cast<std::uint32_t>(plan.targets.size()));
    if (added) plan.targets.push_back(static_cast<std::uint32_t>(data.position[index]));
    return it->second;
  };
  for (std::int32_t e : end_index) {
    if (e < 0) {
      plan.columns.add_ordinary(kNoTargetSlot);
    } else if (!data.is_centroid(e)) {
      plan.columns.add_ordinary(slot_for(e));
    } else {
      plan.columns.add_centroid();
      for (std::uint32_t k = data.centroid_in_offsets[e]; k < data.centroid_in_offsets[e + 1]; ++k) {
        const CentroidArc& arc = data.centroid_in_arcs[k];
        // A centroid tail is costed from the row's chain labels, not a slot.
        if (!chosen.count(arc.node))
          plan.columns.add_tail(kNoTargetSlot, -1, arc.weight);
        else if (data.is_centroid(arc.node))
          plan.columns.add_tail(kNoTargetSlot, arc.node, arc.weight);
        else
          plan.columns.add_tail(slot_for(arc.node), -1, arc.weight);
      }
    }
  }
  for (NodeId start : starts) {
    auto index = data.index_of(start);
    if (!index || !data.is_centroid(*index)) continue;
    if (plan.centroid_start.empty()) plan.centroid_start.assign(data.node_total(), 0);
    plan.centroid_start[*index] = 1;
  }
  return plan;
}

// The bucket numbers of one call in a workspace's bucket_of array: numbers
// nodes as they are first met, and puts every entry it set back to
// kNoBucket when the call ends, however it ends.
class BucketIndex {
 public:
  BucketIndex(std::vector<std::uint32_t>& bucket_of, std::size_t count) : bucket_of_(bucket_of) {
    if (bucket_of_.size() != count) bucket_of_.assign(count, kNoBucket);
  }
  ~BucketIndex() {
    for (std::uint32_t at : nodes_) bucket_of_[at] = kNoBucket;
  }
  BucketIndex(const BucketIndex&) = delete;
  BucketIndex& operator=(const BucketIndex&) = delete;

  // The bucket of `at` plus one (its slot in a counts array that grows with
  // the buckets, one entry ahead), numbering `at` first if it has none.
  std::uint32_t bucket(std::uint32_t at, std::vector<std::uint32_t>& counts) {
    if (bucket_of_[at] == kNoBucket) {
      // Listed before it is set, so that the destructor clears it even if
      // an allocation here fails.
      nodes_.push_back(at);
      counts.push_back(0);
      bucket_of_[at] = static_cast<std::uint32_t>(nodes_.size() - 1);
    }
    return bucket_of_[at] + 1;
  }
  std::uint32_t of(std::uint32_t at) const { return bucket_of_[at]; }
  const std::uint32_t* data() const { return bucket_of_.data(); }

 private:
  std::vector<std::uint32_t>& bucket_of_;
  std::vector<std::uint32_t> nodes_;
};

struct MatrixWorker {
  explicit MatrixWorker(HierarchyWorkspacePool& pool) : ws(pool) {}
  PooledWorkspace ws;
  std::vector<double> row;
};

// What the backward searches of one task settled: positions and entries.
// Tasks on different workers append to neighbouring elements; a line each
// keeps their vectors' ends from sharing one, which on two threads cost the
// backward phase more than the second thread gave.
struct alignas(64) ReachedNodes {
  std::vector<std::uint32_t> at;
  std::vector<BucketEntry> entries;
};

// Backward phase: an upward search over the downward arcs from every
// target, within cut_off, kTargetsPerTask targets per task.
std::vector<ReachedNodes> backward_phase(const HierarchyData& data, const std::vector<std::uint32_t>& targets,
                                         double cut_off, std::size_t workers, Interrupt& interrupt,
                                         HierarchyWorkspacePool& pool) {
  const std::size_t count = data.rank_total();
  const SideArcs backward = backward_arcs(data);
  std::vector<ReachedNodes> reached((targets.size() + kTargetsPerTask - 1) / kTargetsPerTask);
  run_batch(
      reached.size(), workers, interrupt, [&pool] { return std::make_unique<MatrixWorker>(pool); },
      [&](std::size_t task, std::unique_ptr<MatrixWorker>& worker) {
        SearchSide& side = worker->ws->backward;
        ReachedNodes& out = reached[task];
        std::size_t last = std::min(targets.size(), (task + 1) * kTargetsPerTask);
        for (std::size_t t = task * kTargetsPerTask; t < last; ++t) {
          side.prepare(count);
          side.seed(targets[t], 0.0);
          exhaust_upward(side, backward, cut_off, [&](std::uint32_t at, double cost) {
            out.at.push_back(at);
            out.entries.push_back({cost, static_cast<std::uint32_t>(t)});
          });
        }
      });
  return reached;
}

// The entries grouped by node: compressed rows by bucket number, in target
// order within a bucket.
struct Buckets {
  std::vector<std::uint32_t> offsets;
  std::vector<BucketEntry> entries;
};

Buckets fill_buckets(std::vector<ReachedNodes>& reached, BucketIndex& index) {
  Buckets buckets;
  buckets.offsets.assign(1, 0);
  for (const ReachedNodes& task : reached)
    for (std::uint32_t at : task.at) ++buckets.offsets[index.bucket(at, buckets.offsets)];
  for (std::size_t b = 0; b + 1 < buckets.offsets.size(); ++b) buckets.offsets[b + 1] += buckets.offsets[b];
  buckets.entries.resize(buckets.offsets.back());
  std::vector<std::uint32_t> fill(buckets.offsets.begin(), buckets.offsets.end() - 1);
  for (ReachedNodes& task : reached) {
    for (std::size_t k = 0; k < task.at.size(); ++k) buckets.entries[fill[index.of(task.at[k])]++] = task.entries[k];
    task = {};
  }
  return buckets;
}

// Forward phase: one upward search per start that scans the buckets of the
// nodes it settles into a row of target costs, then the row's cells.
struct ForwardPhase {
  const HierarchyData& data;
  const MatrixPlan& plan;
  const Buckets& buckets;
  const std::uint32_t* bucket_of;
  double cut_off;

  void row(NodeId start_id, std::span<const NodeId> ends, MatrixWorker& worker, std::span<double> cells) const {
    const std::int32_t start = data.index_of(start_id).value_or(-1);
    // An ordinary start is its own only seed and reaches no centroid tail:
    // no start set (and no allocation) per row.
    const bool ordinary = start >= 0 && !data.is_centroid(start);
    const auto* expandable = plan.centroid_start.empty() ? nullptr : &plan.centroid_start;
    StartSet seeds = ordinary ? StartSet{} : make_start_set(data, start, expandable);
    std::vector<double>& costs = worker.row;
    costs.assign(plan.targets.size(), kInfinity);
    SearchSide& side = worker.ws->forward;
    side.prepare(data.rank_total());
    if (ordinary) side.seed(static_cast<std::uint32_t>(data.position[start]), 0.0);
    for (auto [at, cost] : seeds.seeds) side.seed(at, cost);
    exhaust_upward(side, forward_arcs(data), cut_off, [&](std::uint32_t at, double cost) {
      const std::uint32_t bucket = bucket_of[at];
      if (bucket == kNoBucket) return;
      for (std::uint32_t k = buckets.offsets[bucket]; k < buckets.offsets[bucket + 1]; ++k) {
        const BucketEntry& entry = buckets.entries[k];
        costs[entry.slot] = std::min(costs[entry.slot], cost + entry.cost);
      }
    });
    auto slot_cost = [&](std::uint32_t slot) {
      return slot == kNoTargetSlot ? kNoPathCell : bounded(costs[slot], cut_off);
    };
    auto tail_cost = [&](const MatrixTail& tail) {
      if (tail.slot != kNoTargetSlot) return bounded(costs[tail.slot], cut_off);
      if (tail.node < 0 || ordinary) return kNoPathCell;
      return bounded(seeds.chain_cost(tail.node), cut_off);
    };
    fill_matrix_row(cells, start_id, ends, plan.columns, slot_cost, tail_cost);
  }
};

}  // namespace

void ContractionHierarchy::cost_matrix(const NodeList& starts, const NodeList& ends, double cut_off,
                                       std::int64_t num_thread, std::span<double> cells, Interrupt* interrupt) const {
  assert(cells.size() == starts.size() * ends.size() && "matrix buffer of the wrong size");
  if (starts.empty() || ends.empty()) return;
  const std::size_t workers = worker_count(std::max<std::int64_t>(num_thread, 1));
  Interrupt& stop = interrupt_or_never(interrupt);
  const MatrixPlan plan = plan_matrix(data_, starts, ends);
  std::vector<ReachedNodes> reached = backward_phase(data_, plan.targets, cut_off, workers, stop, pool_);
  // Bucket numbers live in a pooled workspace, all kNoBucket between calls,
  // so that a small table costs what its searches reach and nothing per
  // node of the graph.
  PooledWorkspace lease(pool_);
  BucketIndex index(lease->bucket_of, data_.rank_total());
  const Buckets buckets = fill_buckets(reached, index);
  const ForwardPhase forward{data_, plan, buckets, index.data(), cut_off};
  run_batch((starts.size() + kRowsPerTask - 1) / kRowsPerTask, workers, stop,
            [this] { return std::make_unique<MatrixWorker>(pool_); },
            [&](std::size_t task, std::unique_ptr<MatrixWorker>& worker) {
              const std::size_t last = std::min(starts.size(), (task + 1) * kRowsPerTask);
              for (std::size_t i = task * kRowsPerTask; i < last; ++i)
                forward.row(starts[i], ends, *worker, cells.subspan(i * ends.size(), ends.size()));
            });
}

void ContractionHierarchy::pair_costs(const NodeList& starts, const NodeList& ends, std::int64_t num_thread,
                                      std::span<double> cells, Interrupt* interrupt) const {
  assert(starts.size() == ends.size() && cells.size() == starts.size() && "pair lists of different lengths");
  const std::size_t workers = worker_count(std::max<std::int64_t>(num_thread, 1));
  run_batch((starts.size() + kRowsPerTask * 16 - 1) / (kRowsPerTask * 16), workers, interrupt_or_never(interrupt),
            [this] { return std::make_unique<PooledWorkspace>(pool_); },
            [&](std::size_t task, std::unique_ptr<PooledWorkspace>& ws) {
              std::size_t last = std::min(starts.size(), (task + 1) * kRowsPerTask * 16);
              for (std::size_t i = task * kRowsPerTask * 16; i < last; ++i) {
                if (starts[i] == ends[i]) {
                  cells[i] = 0.0;
                  continue;
                }
                std::int32_t end = data_.index_of(ends[i]).value_or(-1);
                std::int32_t start = data_.index_of(starts[i]).value_or(-1);
                if (end < 0) {
                  cells[i] = kNoPathCell;
                  continue;
                }
                if (start >= 0 && !data_.is_centroid(start) && !data_.is_centroid(end)) {
                  cells[i] = ordinary_cost(static_cast<std::uint32_t>(data_.position[start]),
                                           static_cast<std::uint32_t>(data_.position[end]), **ws);
                  continue;
                }
                EndTerms terms = make_end_terms(data_, end);
                StartSet seeds = make_start_set(data_, start, nullptr);
                double cost = point_search(seeds, terms, **ws, false).cost;
                if (!terms.centroid || cost < kInfinity) {
                  cells[i] = cost;
                  continue;
                }
                // A centroid end whose reachable tails enter it only over
                // links of infinite weight is +inf in the cost matrix; one
                // that no tail reaches is -1.0.
                cells[i] = kNoPathCell;
                for (const TailTerm& tail : terms.tails) {
                  if (tail.weight < kInfinity) continue;
                  double reach = data_.is_centroid(tail.node)
                                     ? seeds.chain_cost(tail.node)
                                     : point_search(seeds, make_end_terms(data_, tail.node), **ws, false).cost;
                  if (reach < kInfinity) {
                    cells[i] = kInfinity;
                    break;
                  }
                }
              }
            });
}

}  // namespace routelace
