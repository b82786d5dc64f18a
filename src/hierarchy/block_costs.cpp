// Many small cost matrices in one call, for callers that need the costs
// between successive groups of nodes (a trace's candidates, point after
// point) and not between all of them: every block runs the bucket
// many-to-many method (Knopp et al. 2007) on its own few starts and ends,
// with buckets that a block clears by what it touched, so a block costs what
// its searches reach and nothing per node of the graph.
#include <algorithm>
#include <cassert>

#include "batch/batch_scheme.hpp"
#include "hierarchy/contraction_hierarchy.hpp"

namespace routelace {

namespace {

constexpr std::size_t kBlocksPerTask = 16;

struct BlockEntry {
  double cost;
  std::uint32_t column;
  std::int32_t next;  // entry below in the same bucket, -1 at the bottom
};

// One worker's state: the two search sides, and buckets as linked lists
// threaded through `entries`, headed by position (-1: empty).
struct BlockWorker {
  explicit BlockWorker(HierarchyWorkspacePool& pool) : ws(pool) {}
  PooledWorkspace ws;
  std::vector<std::int32_t> bucket_head;
  std::vector<std::uint32_t> filled;
  std::vector<BlockEntry> entries;
  std::vector<double> row;
};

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

void ContractionHierarchy::block_costs(const NodeList& starts, const NodeList& ends,
                                       std::span<const CostBlock> blocks, std::int64_t num_thread,
                                       std::span<double> cells) const {
  const std::size_t count = data_.rank_total();
  const std::size_t workers = worker_count(std::max<std::int64_t>(num_thread, 1));
  const SideArcs forward = forward_arcs(data_);
  const SideArcs backward = backward_arcs(data_);

  auto one_block = [&](const CostBlock& block, BlockWorker& worker) {
    assert(block.start_begin + block.start_count <= starts.size() && "block beyond the starts");
    assert(block.end_begin + block.end_count <= ends.size() && "block beyond the ends");
    assert(block.cell_begin + block.start_count * block.end_count <= cells.size() && "block beyond the cells");
    if (block.start_count == 0 || block.end_count == 0) return;
    std::span<const NodeId> block_starts(starts.data() + block.start_begin, block.start_count);
    std::span<const NodeId> block_ends(ends.data() + block.end_begin, block.end_count);
    std::span<double> out = cells.subspan(block.cell_begin, block.start_count * block.end_count);
    std::vector<std::uint32_t> start_at, end_at;
    if (!ordinary_positions(block_starts, start_at) || !ordinary_positions(block_ends, end_at)) {
      // Centroids and unknown nodes follow the cost matrix's own rules.
      cost_matrix(NodeList(block_starts.begin(), block_starts.end()), NodeList(block_ends.begin(), block_ends.end()),
                  kUnreached, 1, out);
      return;
    }
    if (worker.bucket_head.size() != count) worker.bucket_head.assign(count, -1);
    SearchSide& back = worker.ws->backward;
    for (std::size_t j = 0; j < end_at.size(); ++j) {
      back.prepare(count);
      back.seed(end_at[j], 0.0);
      exhaust_upward(back, backward, kUnreached, [&](std::uint32_t at, double cost) {
        if (worker.bucket_head[at] < 0) worker.filled.push_back(at);
        worker.entries.push_back({cost, static_cast<std::uint32_t>(j), worker.bucket_head[at]});
        worker.bucket_head[at] = static_cast<std::int32_t>(worker.entries.size() - 1);
      });
    }
    SearchSide& side = worker.ws->forward;
    for (std::size_t i = 0; i < start_at.size(); ++i) {
      worker.row.assign(end_at.size(), kUnreached);
      side.prepare(count);
      side.seed(start_at[i], 0.0);
      exhaust_upward(side, forward, kUnreached, [&](std::uint32_t at, double cost) {
        for (std::int32_t k = worker.bucket_head[at]; k >= 0; k = worker.entries[k].next) {
          const BlockEntry& entry = worker.entries[k];
          worker.row[entry.column] = std::min(worker.row[entry.column], cost + entry.cost);
        }
      });
      for (std::size_t j = 0; j < end_at.size(); ++j)
        out[i * end_at.size() + j] = block_starts[i] == block_ends[j] ? 0.0 : worker.row[j];
    }
    for (std::uint32_t at : worker.filled) worker.bucket_head[at] = -1;
    worker.filled.clear();
    worker.entries.clear();
  };

  Interrupt uninterrupted;
  run_batch((blocks.size() + kBlocksPerTask - 1) / kBlocksPerTask, workers, uninterrupted,
            [this] { return std::make_unique<BlockWorker>(pool_); },
            [&](std::size_t task, std::unique_ptr<BlockWorker>& worker) {
              std::size_t last = std::min(blocks.size(), (task + 1) * kBlocksPerTask);
              for (std::size_t b = task * kBlocksPerTask; b < last; ++b) one_block(blocks[b], *worker);
            });
}

}  // namespace routelace
