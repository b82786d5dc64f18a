// Many small cost matrices in one call, for callers that need the costs
// between successive groups of nodes (a trace's candidates, point after
// point) and not between all of them. A block sweeps the union of its
// starts' upward search spaces once, in rank order, with one label per start
// at every node (the label vectors of Delling et al. 2011, restricted to what
// the block reaches), does the same for its ends over the downward arcs, and
// meets the two at their common nodes. A block whose sweeps would need too
// many labels (many far-apart nodes of a large graph) runs the bucket
// many-to-many method (Knopp et al. 2007) instead. Either way a block costs
// what its searches reach and nothing per node of the graph.
#include <algorithm>
#include <cassert>

#include "batch/batch_scheme.hpp"
#include "hierarchy/contraction_hierarchy.hpp"

namespace routelace {

namespace {

constexpr std::size_t kBlocksPerTask = 16;
// A block sweeps label vectors while its two sides need at most this many
// labels in all; blocks of far-apart nodes in a large graph would need more
// memory than their buckets.
constexpr std::size_t kSweepLabels = std::size_t{1} << 21;
constexpr std::uint32_t kNoSlot = kNoBucket;

struct BlockEntry {
  double cost;
  std::uint32_t column;
  std::int32_t next;  // entry below in the same bucket, -1 at the bottom
};

// The union of the upward search spaces of some seeds on one side, and a
// label per seed at each of its nodes. slot_of, a pooled workspace's array,
// is indexed by position and holds kNoSlot outside the current block.
struct SweepSide {
  explicit SweepSide(std::vector<std::uint32_t>& slots) : slot_of(slots) {}
  std::vector<std::uint32_t>& slot_of;
  std::vector<std::uint32_t> nodes;  // by slot
  std::vector<std::uint32_t> stack;
  std::vector<double> labels;  // slot-major, `width` labels per node

  void reset() {
    for (std::uint32_t at : nodes) slot_of[at] = kNoSlot;
    nodes.clear();
  }

  // Collects every position reachable from the seeds over `arcs`, ordered
  // so that each arc's tail comes before its head (descending position:
  // arcs of an upward search lead to smaller positions).
  void collect(std::span<const std::uint32_t> seeds, const std::uint32_t* offsets, const HierarchyArc* arcs,
               std::size_t count) {
    if (slot_of.size() != count) slot_of.assign(count, kNoSlot);
    // A node is listed before it is marked, so that reset() clears every
    // mark even when a push fails.
    for (std::uint32_t seed : seeds) {
      if (slot_of[seed] != kNoSlot) continue;
      nodes.push_back(seed);
      slot_of[seed] = 0;
      stack.push_back(seed);
      while (!stack.empty()) {
        const std::uint32_t at = stack.back();
        stack.pop_back();
        for (std::uint32_t k = offsets[at]; k < offsets[at + 1]; ++k) {
          const std::uint32_t next = arcs[k].node;
          if (slot_of[next] != kNoSlot) continue;
          nodes.push_back(next);
          slot_of[next] = 0;
          stack.push_back(next);
        }
      }
    }
    std::sort(nodes.begin(), nodes.end(), std::greater<>());
    for (std::uint32_t slot = 0; slot < nodes.size(); ++slot) slot_of[nodes[slot]] = slot;
  }

  // Labels every collected node with its cost from each seed, relaxing the
  // nodes in collection order: exact, since the arcs form a DAG in it.
  void relax(std::span<const std::uint32_t> seeds, const std::uint32_t* offsets, const HierarchyArc* arcs) {
    const std::size_t width = seeds.size();
    labels.assign(nodes.size() * width, kInfinity);
    for (std::size_t i = 0; i < width; ++i) labels[slot_of[seeds[i]] * width + i] = 0.0;
    for (std::uint32_t at : nodes) {
      const double* from = labels.data() + slot_of[at] * width;
      for (std::uint32_t k = offsets[at]; k < offsets[at + 1]; ++k) {
        double* to = labels.data() + slot_of[arcs[k].node] * width;
        const double weight = arcs[k].weight;
        for (std::size_t i = 0; i < width; ++i) to[i] = std::min(to[i], from[i] + weight);
      }
    }
  }
};

// One worker's state: the two sweep sides, and for wide blocks the two
// search sides and buckets as linked lists threaded through `entries`,
// headed by position (-1: empty).
struct BlockWorker {
  explicit BlockWorker(HierarchyWorkspacePool& pool)
      : ws(pool), up(ws->forward_sweep_slot), down(ws->backward_sweep_slot) {}
  PooledWorkspace ws;
  SweepSide up, down;
  std::vector<std::int32_t> bucket_head;
  std::vector<std::uint32_t> filled;
  std::vector<BlockEntry> entries;
  std::vector<double> row;
  std::vector<std::uint32_t> start_at, end_at;
};

// Clears both sweeps' marks when a block ends, however it ends: the arrays
// go back to the pool for the next call.
struct SweepReset {
  SweepSide& up;
  SweepSide& down;
  ~SweepReset() {
    up.reset();
    down.reset();
  }
};

// cells[i][j] (row-major, ends.size() wide) = the best meeting of start i
// and end j over the nodes both sweeps reached.
void meet_sweeps(const SweepSide& up, const SweepSide& down, std::size_t starts, std::size_t ends,
                 std::span<double> cells) {
  std::fill(cells.begin(), cells.end(), kInfinity);
  for (std::uint32_t at : down.nodes) {
    const std::uint32_t up_slot = up.slot_of[at];
    if (up_slot == kNoSlot) continue;
    const double* to_here = up.labels.data() + up_slot * starts;
    const double* from_here = down.labels.data() + down.slot_of[at] * ends;
    for (std::size_t i = 0; i < starts; ++i) {
      if (to_here[i] == kInfinity) continue;
      double* row = cells.data() + i * ends;
      for (std::size_t j = 0; j < ends; ++j) row[j] = std::min(row[j], to_here[i] + from_here[j]);
    }
  }
}

}  // namespace

bool ContractionHierarchy::ordinary_positions(std::span<const NodeId> nodes,
                                              std::vector<std::uint32_t>& positions) const {
  positions.clear();
  for (NodeId node : nodes) {
    auto index = data_.index_of(node);
    if (!index || data_.is_centroid(*index)) return false;
    positions.push_back(static_cast<std::uint32_t>(data_.position[*index]));
  }
  return true;
}

void ContractionHierarchy::block_costs(const NodeList& starts, const NodeList& ends, std::span<const CostBlock> blocks,
                                       std::int64_t num_thread, std::span<double> cells, Interrupt* interrupt) const {
  const std::size_t count = data_.rank_total();
  const std::size_t workers = worker_count(std::max<std::int64_t>(num_thread, 1));
  const SideArcs forward = forward_arcs(data_);
  const SideArcs backward = backward_arcs(data_);

  auto bucket_block = [&](BlockWorker& worker, std::span<double> out) {
    const std::vector<std::uint32_t>& start_at = worker.start_at;
    const std::vector<std::uint32_t>& end_at = worker.end_at;
    if (worker.bucket_head.size() != count) worker.bucket_head.assign(count, -1);
    SearchSide& back = worker.ws->backward;
    for (std::size_t j = 0; j < end_at.size(); ++j) {
      back.prepare(count);
      back.seed(end_at[j], 0.0);
      exhaust_upward(back, backward, kInfinity, [&](std::uint32_t at, double cost) {
        if (worker.bucket_head[at] < 0) worker.filled.push_back(at);
        worker.entries.push_back({cost, static_cast<std::uint32_t>(j), worker.bucket_head[at]});
        worker.bucket_head[at] = static_cast<std::int32_t>(worker.entries.size() - 1);
      });
    }
    SearchSide& side = worker.ws->forward;
    for (std::size_t i = 0; i < start_at.size(); ++i) {
      worker.row.assign(end_at.size(), kInfinity);
      side.prepare(count);
      side.seed(start_at[i], 0.0);
      exhaust_upward(side, forward, kInfinity, [&](std::uint32_t at, double cost) {
        for (std::int32_t k = worker.bucket_head[at]; k >= 0; k = worker.entries[k].next) {
          const BlockEntry& entry = worker.entries[k];
          worker.row[entry.column] = std::min(worker.row[entry.column], cost + entry.cost);
        }
      });
      std::copy(worker.row.begin(), worker.row.end(), out.begin() + static_cast<std::ptrdiff_t>(i * end_at.size()));
    }
    for (std::uint32_t at : worker.filled) worker.bucket_head[at] = -1;
    worker.filled.clear();
    worker.entries.clear();
  };

  auto one_block = [&](const CostBlock& block, BlockWorker& worker) {
    assert(block.start_begin + block.start_count <= starts.size() && "block beyond the starts");
    assert(block.end_begin + block.end_count <= ends.size() && "block beyond the ends");
    assert(block.cell_begin + block.start_count * block.end_count <= cells.size() && "block beyond the cells");
    if (block.start_count == 0 || block.end_count == 0) return;
    std::span<const NodeId> block_starts(starts.data() + block.start_begin, block.start_count);
    std::span<const NodeId> block_ends(ends.data() + block.end_begin, block.end_count);
    std::span<double> out = cells.subspan(block.cell_begin, block.start_count * block.end_count);
    if (!ordinary_positions(block_starts, worker.start_at) || !ordinary_positions(block_ends, worker.end_at)) {
      // Centroids and unknown nodes follow the cost matrix's own rules.
      cost_matrix(NodeList(block_starts.begin(), block_starts.end()), NodeList(block_ends.begin(), block_ends.end()),
                  kInfinity, 1, out, interrupt);
      return;
    }
    const HierarchyData& d = data_;
    const SweepReset reset{worker.up, worker.down};
    worker.up.collect(worker.start_at, d.up_offsets.data(), d.up_arcs.data(), count);
    worker.down.collect(worker.end_at, d.down_offsets.data(), d.down_arcs.data(), count);
    if (worker.up.nodes.size() * block.start_count + worker.down.nodes.size() * block.end_count <= kSweepLabels) {
      worker.up.relax(worker.start_at, d.up_offsets.data(), d.up_arcs.data());
      worker.down.relax(worker.end_at, d.down_offsets.data(), d.down_arcs.data());
      meet_sweeps(worker.up, worker.down, block.start_count, block.end_count, out);
    } else {
      bucket_block(worker, out);
    }
    for (std::size_t i = 0; i < block.start_count; ++i)
      for (std::size_t j = 0; j < block.end_count; ++j)
        if (block_starts[i] == block_ends[j]) out[i * block.end_count + j] = 0.0;
  };

  run_batch((blocks.size() + kBlocksPerTask - 1) / kBlocksPerTask, workers, interrupt_or_never(interrupt),
            [this] { return std::make_unique<BlockWorker>(pool_); },
            [&](std::size_t task, std::unique_ptr<BlockWorker>& worker) {
              std::size_t last = std::min(blocks.size(), (task + 1) * kBlocksPerTask);
              for (std::size_t b = task * kBlocksPerTask; b < last; ++b) one_block(blocks[b], *worker);
            });
}

}  // namespace routelace
