// The cost matrix of a customized hierarchy: every target's backward walk is
// stored in buckets by rank, then each start's forward walk scans the buckets
// of its ancestor path. The cells follow the Dijkstra cost matrix's rules.
#include <algorithm>
#include <unordered_map>

#include "cch/parallel_tasks.hpp"
#include "cch/walk.hpp"

namespace routelace::cch {

namespace {

constexpr double kNoPath = -1.0;
constexpr std::size_t kRowsPerTask = 8;

inline double bounded(double cost, double cut_off) { return cost <= cut_off ? cost : kNoPath; }

struct BucketEntry {
  std::int32_t target;  // target slot
  double cost;
};

struct Column {
  std::int32_t target = -1;               // ordinary end: its target slot
  std::vector<EndTerm> terms;             // zone end
  std::vector<std::int32_t> term_target;  // per term: target slot, or -1 for a zone tail
  bool unknown = false;
};

struct Targets {
  std::vector<std::int32_t> rank;  // per target slot
  std::unordered_map<std::int32_t, std::int32_t> slot_of_rank;
  std::int32_t add(std::int32_t r) {
    auto [at, added] = slot_of_rank.emplace(r, static_cast<std::int32_t>(rank.size()));
    if (added) rank.push_back(r);
    return at->second;
  }
};

// A rank's bucket is sparse (target, cost) entries, or dense, one cost per
// target (+inf where the target's walk did not reach it) once it holds a
// sizeable share of them: the ranks near the top of the hierarchy, which
// every walk passes, then take a plain loop over the row that vectorises.
struct Buckets {
  std::vector<std::int32_t> bucket_of_rank;  // -1 where a rank holds none
  std::vector<std::int32_t> begin, end;      // per bucket: entries, or dense costs when dense
  std::vector<std::uint8_t> dense;           // per bucket
  std::vector<BucketEntry> entries;
  std::vector<double> dense_costs;
};

constexpr std::size_t kDenseShare = 4;  // dense from a quarter of the targets

Buckets fill_buckets(const Topology& topology, const Metric& metric, const Targets& targets, QueryWorkspace& ws) {
  std::vector<std::pair<std::int32_t, BucketEntry>> found;  // (rank, entry)
  for (std::size_t t = 0; t < targets.rank.size(); ++t) {
    const WalkSeed seed{targets.rank[t], 0.0};
    walk_costs(topology, metric, std::span<const WalkSeed>(&seed, 1), false, kInf, ws.backward, ws.backward_path,
               ws.on_path);
    for (std::int32_t at : ws.backward_path)
      if (ws.backward[at] < kInf) found.push_back({at, {static_cast<std::int32_t>(t), ws.backward[at]}});
    reset(ws.backward, ws.backward_path, ws.on_path);
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second.target < b.second.target;
  });
  const std::size_t width = targets.rank.size();
  Buckets buckets;
  buckets.bucket_of_rank.assign(topology.rank_count(), -1);
  for (std::size_t k = 0; k < found.size();) {
    std::size_t last = k;
    while (last < found.size() && found[last].first == found[k].first) ++last;
    const bool dense = (last - k) * kDenseShare >= width;
    buckets.bucket_of_rank[found[k].first] = static_cast<std::int32_t>(buckets.begin.size());
    buckets.dense.push_back(dense ? 1 : 0);
    if (dense) {
      buckets.begin.push_back(static_cast<std::int32_t>(buckets.dense_costs.size()));
      buckets.dense_costs.resize(buckets.dense_costs.size() + width, kInf);
      double* costs = buckets.dense_costs.data() + buckets.begin.back();
      for (; k < last; ++k) costs[found[k].second.target] = found[k].second.cost;
      buckets.end.push_back(static_cast<std::int32_t>(buckets.dense_costs.size()));
    } else {
      buckets.begin.push_back(static_cast<std::int32_t>(buckets.entries.size()));
      for (; k < last; ++k) buckets.entries.push_back(found[k].second);
      buckets.end.push_back(static_cast<std::int32_t>(buckets.entries.size()));
    }
  }
  return buckets;
}

// Lowers a row by the bucket of a rank the forward walk reached at `here`.
void scan_bucket(const Buckets& buckets, std::int32_t bucket, double here, std::size_t width, double* row) {
  const std::int32_t first = buckets.begin[bucket];
  if (buckets.dense[bucket]) {
    const double* costs = buckets.dense_costs.data() + first;
    for (std::size_t j = 0; j < width; ++j) {
      const double through = here + costs[j];
      row[j] = through < row[j] ? through : row[j];
    }
    return;
  }
  for (std::int32_t k = first; k < buckets.end[bucket]; ++k) {
    const BucketEntry& entry = buckets.entries[k];
    const double through = here + entry.cost;
    if (through < row[entry.target]) row[entry.target] = through;
  }
}

double zone_cell(const Column& column, const std::vector<double>& row, const StartLabels& labels, double cut_off) {
  double best = kNoPath;
  bool found = false;
  for (std::size_t k = 0; k < column.terms.size(); ++k) {
    const EndTerm& term = column.terms[k];
    double cost = column.term_target[k] >= 0 ? row[column.term_target[k]] : labels.chain_cost(term.tail);
    cost = bounded(cost, cut_off);
    // Only tails with a real cost count (an infinite link then gives +inf).
    if (cost == kNoPath || cost == kInf) continue;
    const double through = cost + term.weight;
    if (!found || through < best) best = through;
    found = true;
  }
  return best;
}

}  // namespace

void Queries::cost_matrix(std::span<const std::int32_t> starts, std::span<const std::int32_t> ends, double cut_off,
                          std::int64_t num_thread, std::span<double> cells, Interrupt* interrupt) const {
  if (starts.empty() || ends.empty()) return;
  Targets targets;
  std::vector<Column> columns(ends.size());
  for (std::size_t j = 0; j < ends.size(); ++j) {
    const std::int32_t end = ends[j];
    Column& column = columns[j];
    if (end < 0) {
      column.unknown = true;
    } else if (!topology_.is_zone(end)) {
      column.target = targets.add(topology_.rank_of_node[end]);
    } else {
      column.terms = zone_end_terms(topology_, metric_, end);
      for (const EndTerm& term : column.terms)
        column.term_target.push_back(topology_.is_zone(term.tail) ? -1
                                                                  : targets.add(topology_.rank_of_node[term.tail]));
    }
  }
  // Zone starts of the call may be passed through by other zone starts.
  std::vector<std::uint8_t> expandable;
  for (std::int32_t start : starts) {
    if (start < 0 || !topology_.is_zone(start)) continue;
    if (expandable.empty()) expandable.assign(topology_.node_count, 0);
    expandable[start] = 1;
  }
  Buckets buckets;
  {
    Lease ws(pool_, topology_.rank_count());
    buckets = fill_buckets(topology_, metric_, targets, *ws);
  }
  struct RowWorker {
    Lease ws;
    std::vector<double> row;
    std::vector<WalkSeed> seeds;
    std::vector<std::int32_t> entries;
  };
  run_tasks((starts.size() + kRowsPerTask - 1) / kRowsPerTask, num_thread, interrupt,
            [&] {
              return RowWorker{Lease(pool_, topology_.rank_count()), {}, {}, {}};
            },
            [&](RowWorker& worker, std::size_t task) {
              QueryWorkspace& ws = *worker.ws;
              const std::size_t last = std::min(starts.size(), (task + 1) * kRowsPerTask);
              for (std::size_t i = task * kRowsPerTask; i < last; ++i) {
                StartLabels labels = start_labels(topology_, metric_, starts[i], expandable);
                worker.row.assign(targets.rank.size(), kInf);
                start_seeds(topology_, labels, worker.seeds, worker.entries);
                walk_costs(topology_, metric_, worker.seeds, true, cut_off, ws.forward, ws.forward_path, ws.on_path);
                for (std::int32_t at : ws.forward_path) {
                  const double here = ws.forward[at];
                  const std::int32_t bucket = buckets.bucket_of_rank[at];
                  if (!(here <= cut_off) || bucket < 0) continue;
                  scan_bucket(buckets, bucket, here, targets.rank.size(), worker.row.data());
                }
                reset(ws.forward, ws.forward_path, ws.on_path);
                std::span<double> out = cells.subspan(i * ends.size(), ends.size());
                for (std::size_t j = 0; j < ends.size(); ++j) {
                  const Column& column = columns[j];
                  if (starts[i] == ends[j] && starts[i] >= 0)
                    out[j] = 0.0;
                  else if (column.unknown)
                    out[j] = kNoPath;
                  else if (column.target >= 0)
                    out[j] = bounded(worker.row[column.target], cut_off);
                  else
                    out[j] = zone_cell(column, worker.row, labels, cut_off);
                }
              }
            });
}

}  // namespace routelace::cch
