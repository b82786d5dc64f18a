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
#include "hierarchy/contraction_hierarchy.hpp"

namespace routelace {

namespace {

constexpr double kNoPath = -1.0;
constexpr std::size_t kRowsPerTask = 4;
constexpr std::size_t kTargetsPerTask = 8;

struct BucketEntry {
  double cost;
  std::uint32_t slot;
};

// How one column reads a row of target costs. For a centroid end, each term
// is an ordinary tail's target slot, or a centroid tail read from the row's
// chain labels, or a tail the cost matrix leaves out of its target set.
enum class ColumnKind { kUnknown, kOrdinary, kCentroid };

struct MatrixTerm {
  std::int32_t slot;  // >= 0: target slot of an ordinary tail
  std::int32_t node;  // centroid tail (graph index), or -1 when left out
  double weight;
};

struct MatrixColumn {
  ColumnKind kind;
  std::uint32_t slot;
  std::uint32_t terms_begin;
  std::uint32_t terms_end;
};

// A cell as the Dijkstra cost matrix reads its row result: a cost above
// cut_off is -1.0 (so is every cost when cut_off is NaN); +infinity passes
// only when cut_off lets it.
inline double bounded(double cost, double cut_off) { return cost <= cut_off ? cost : kNoPath; }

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

 private:
  std::vector<std::uint32_t>& bucket_of_;
  std::vector<std::uint32_t> nodes_;
};

struct MatrixWorker {
  explicit MatrixWorker(HierarchyWorkspacePool& pool) : ws(pool) {}
  PooledWorkspace ws;
  std::vector<double> row;
  std::vector<BucketEntry> entries;
};

}  // namespace

void ContractionHierarchy::cost_matrix(const NodeList& starts, const NodeList& ends, double cut_off,
                                       std::int64_t num_thread, std::span<double> cells,
                                       Interrupt* interrupt) const {
  assert(cells.size() == starts.size() * ends.size() && "matrix buffer of the wrong size");
  if (starts.empty() || ends.empty()) return;
  const std::size_t count = data_.rank_total();
  const std::size_t workers = worker_count(std::max<std::int64_t>(num_thread, 1));

  // The cost matrix's target set: every end, a centroid end replaced by its
  // tails, in the order of `ends` (a later centroid end can remove a tail
  // that an earlier one added).
  std::unordered_set<std::int32_t> chosen;
  std::vector<std::int32_t> end_index(ends.size());
  for (std::size_t j = 0; j < ends.size(); ++j) {
    end_index[j] = data_.index_of(ends[j]).value_or(-1);
    if (end_index[j] >= 0) chosen.insert(end_index[j]);
  }
  for (std::int32_t e : end_index) {
    if (e < 0 || !data_.is_centroid(e)) continue;
    for (std::uint32_t k = data_.centroid_in_offsets[e]; k < data_.centroid_in_offsets[e + 1]; ++k)
      chosen.insert(data_.centroid_in_arcs[k].node);
    chosen.erase(e);
  }

  std::vector<std::uint32_t> targets;  // positions, one per slot
  std::unordered_map<std::int32_t, std::uint32_t> slot_of;  // graph index -> slot
  auto slot_for = [&](std::int32_t index) {
    auto [it, added] = slot_of.emplace(index, static_cast<std::uint32_t>(targets.size()));
    if (added) targets.push_back(static_cast<std::uint32_t>(data_.position[index]));
    return it->second;
  };
  std::vector<MatrixColumn> columns(ends.size());
  std::vector<MatrixTerm> terms;
  for (std::size_t j = 0; j < ends.size(); ++j) {
    std::int32_t e = end_index[j];
    auto begin = static_cast<std::uint32_t>(terms.size());
    if (e < 0) {
      columns[j] = {ColumnKind::kUnknown, 0, begin, begin};
    } else if (!data_.is_centroid(e)) {
      columns[j] = {ColumnKind::kOrdinary, slot_for(e), begin, begin};
    } else {
      for (std::uint32_t k = data_.centroid_in_offsets[e]; k < data_.centroid_in_offsets[e + 1]; ++k) {
        const CentroidArc& arc = data_.centroid_in_arcs[k];
        if (!chosen.count(arc.node)) terms.push_back({-1, -1, arc.weight});
        else if (data_.is_centroid(arc.node)) terms.push_back({-1, arc.node, arc.weight});
        else terms.push_back({static_cast<std::int32_t>(slot_for(arc.node)), -1, arc.weight});
      }
      columns[j] = {ColumnKind::kCentroid, 0, begin, static_cast<std::uint32_t>(terms.size())};
    }
  }

  std::vector<std::uint8_t> centroid_start;
  for (NodeId start : starts) {
    auto index = data_.index_of(start);
    if (!index || !data_.is_centroid(*index)) continue;
    if (centroid_start.empty()) centroid_start.assign(data_.node_total(), 0);
    centroid_start[*index] = 1;
  }

  auto make_worker = [this] { return std::make_unique<MatrixWorker>(pool_); };
  const SideArcs forward = forward_arcs(data_);
  const SideArcs backward = backward_arcs(data_);

  Interrupt& stop = interrupt_or_never(interrupt);
  // Backward phase: each target's settled nodes, by target.
  std::vector<std::vector<BucketEntry>> reached(targets.size());
  std::vector<std::vector<std::uint32_t>> reached_at(targets.size());
  run_batch((targets.size() + kTargetsPerTask - 1) / kTargetsPerTask, workers, stop, make_worker,
            [&](std::size_t task, std::unique_ptr<MatrixWorker>& worker) {
              SearchSide& side = worker->ws->backward;
              std::size_t last = std::min(targets.size(), (task + 1) * kTargetsPerTask);
              for (std::size_t t = task * kTargetsPerTask; t < last; ++t) {
                side.prepare(count);
                side.seed(targets[t], 0.0);
                exhaust_upward(side, backward, cut_off, [&](std::uint32_t at, double cost) {
                  reached[t].push_back({cost, static_cast<std::uint32_t>(t)});
                  reached_at[t].push_back(at);
                });
              }
            });
  // Buckets of the nodes the backward searches settled, numbered in the
  // order first reached; bucket_of maps a position to its bucket. It lives in
  // a pooled workspace, all kNoBucket between calls, so that a small table
  // costs what its searches reach and nothing per node of the graph.
  PooledWorkspace lease(pool_);
  BucketIndex index(lease->bucket_of, count);
  std::vector<std::uint32_t> bucket_offsets(1, 0);
  for (const auto& nodes : reached_at)
    for (std::uint32_t at : nodes) ++bucket_offsets[index.bucket(at, bucket_offsets)];
  for (std::size_t b = 0; b + 1 < bucket_offsets.size(); ++b) bucket_offsets[b + 1] += bucket_offsets[b];
  std::vector<BucketEntry> buckets(bucket_offsets.back());
  {
    std::vector<std::uint32_t> fill(bucket_offsets.begin(), bucket_offsets.end() - 1);
    for (std::size_t t = 0; t < targets.size(); ++t) {
      for (std::size_t k = 0; k < reached[t].size(); ++k)
        buckets[fill[index.of(reached_at[t][k])]++] = reached[t][k];
      reached[t] = {};
      reached_at[t] = {};
    }
  }
  const std::uint32_t* bucket_of = lease->bucket_of.data();

  // Forward phase: one row per start, written straight into its cells.
  const std::vector<std::uint8_t>* expandable = centroid_start.empty() ? nullptr : &centroid_start;
  run_batch((starts.size() + kRowsPerTask - 1) / kRowsPerTask, workers, stop, make_worker,
            [&](std::size_t task, std::unique_ptr<MatrixWorker>& worker) {
              SearchSide& side = worker->ws->forward;
              std::vector<double>& row = worker->row;
              std::size_t last = std::min(starts.size(), (task + 1) * kRowsPerTask);
              for (std::size_t i = task * kRowsPerTask; i < last; ++i) {
                StartSet seeds = make_start_set(data_, data_.index_of(starts[i]).value_or(-1), expandable);
                row.assign(targets.size(), kUnreached);
                side.prepare(count);
                for (auto [at, cost] : seeds.seeds) side.seed(at, cost);
                exhaust_upward(side, forward, cut_off, [&](std::uint32_t at, double cost) {
                  std::uint32_t bucket = bucket_of[at];
                  if (bucket == kNoBucket) return;
                  for (std::uint32_t k = bucket_offsets[bucket]; k < bucket_offsets[bucket + 1]; ++k) {
                    const BucketEntry& entry = buckets[k];
                    double through = cost + entry.cost;
                    if (through < row[entry.slot]) row[entry.slot] = through;
                  }
                });
                std::span<double> out = cells.subspan(i * ends.size(), ends.size());
                for (std::size_t j = 0; j < ends.size(); ++j) {
                  if (starts[i] == ends[j]) {
                    out[j] = 0.0;
                    continue;
                  }
                  const MatrixColumn& column = columns[j];
                  if (column.kind == ColumnKind::kUnknown) {
                    out[j] = kNoPath;
                  } else if (column.kind == ColumnKind::kOrdinary) {
                    out[j] = bounded(row[column.slot], cut_off);
                  } else {
                    double best = kNoPath;
                    bool found = false;
                    for (std::uint32_t k = column.terms_begin; k < column.terms_end; ++k) {
                      const MatrixTerm& term = terms[k];
                      double cost;
                      if (term.slot >= 0) cost = row[term.slot];
                      else if (term.node >= 0) cost = seeds.chain_cost(term.node);
                      else continue;
                      cost = bounded(cost, cut_off);
                      // Only tails with a real cost count, as in the Dijkstra
                      // cost matrix (an infinite link weight then gives +inf).
                      if (cost == kNoPath || cost == kUnreached) continue;
                      double through = cost + term.weight;
                      if (!found || through < best) best = through;
                      found = true;
                    }
                    out[j] = best;
                  }
                }
              }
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
                  cells[i] = kNoPath;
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
                if (!terms.centroid || cost < kUnreached) {
                  cells[i] = cost;
                  continue;
                }
                // A centroid end whose reachable tails enter it only over
                // links of infinite weight is +inf in the cost matrix; one
                // that no tail reaches is -1.0.
                cells[i] = kNoPath;
                for (const TailTerm& tail : terms.tails) {
                  if (tail.weight < kUnreached) continue;
                  double reach = data_.is_centroid(tail.node)
                                     ? seeds.chain_cost(tail.node)
                                     : point_search(seeds, make_end_terms(data_, tail.node), **ws, false).cost;
                  if (reach < kUnreached) {
                    cells[i] = kUnreached;
                    break;
                  }
                }
              }
            });
}

}  // namespace routelace
