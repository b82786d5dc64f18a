// Skims: attributes summed down each origin's tree in settle order.
#include "assignment/skim.hpp"

#include "assignment/shortest_tree.hpp"
#include "batch/batch_scheme.hpp"

namespace routelace::assignment {

// Grows one shortest-path tree per origin as a batch task, copies the destinations' costs from it,
// then sums each attribute from parent to child along that same tree. Workers own their tree and
// running sums, while the result matrices are shared and each task writes only its own origin's
// row.
std::vector<std::vector<double>> skim_paths(const Problem& problem, std::span<const double> link_cost,
                                            const std::vector<std::span<const double>>& attributes,
                                            std::span<const NodeIndex> origins, std::span<const NodeIndex> destinations,
                                            std::size_t workers, Interrupt& interrupt) {
  const LinkTable& table = problem.links();
  const auto node_count = static_cast<std::size_t>(table.node_count);
  const std::size_t width = destinations.size();
  // Sized in full before the batch starts, so that tasks can write concurrently without
  // reallocating; origin o's row starts at o * width.
  std::vector<std::vector<double>> columns(1 + attributes.size(), std::vector<double>(origins.size() * width));
  struct Work {
    TreeWorkspace tree;
    std::vector<double> along;
  };
  run_batch(
      origins.size(), workers, interrupt,
      [&] {
        return Work{TreeWorkspace(node_count), std::vector<double>(node_count)};
      },
      [&](std::size_t o, Work& work) {
        CheckpointCountdown countdown(&interrupt);
        grow_tree(table, link_cost, origins[o], work.tree, countdown);
        double* row = columns[0].data() + o * width;
        for (std::size_t k = 0; k < width; ++k) row[k] = work.tree.cost[static_cast<std::size_t>(destinations[k])];
        for (std::size_t i = 0; i < attributes.size(); ++i) {
          // The settle order puts every node after its tree parent.
          for (NodeIndex v : work.tree.order) {
            const LinkIndex link = work.tree.tree_link[static_cast<std::size_t>(v)];
            // The origin has no tree link and starts the sum at 0: attributes 2 and 3 on
            // successive links give 0, 2 and 5 along the path.
            work.along[static_cast<std::size_t>(v)] =
                link < 0 ? 0.0
                         : work.along[static_cast<std::size_t>(table.tail[static_cast<std::size_t>(link)])] +
                               attributes[i][static_cast<std::size_t>(link)];
          }
          double* values = columns[i + 1].data() + o * width;
          for (std::size_t k = 0; k < width; ++k) {
            const auto d = static_cast<std::size_t>(destinations[k]);
            // The running sums are not cleared between origins, so an unreached node may still
            // hold an earlier tree's sum; its infinite cost decides instead.
            values[k] = work.tree.cost[d] == kInfinity ? kInfinity : work.along[d];
          }
        }
      });
  return columns;
}

}  // namespace routelace::assignment
