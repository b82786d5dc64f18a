// All-or-nothing loading: every class's demand on its shortest paths under
// the current link times plus the class's fixed costs. Origins are dealt to a
// fixed number of lanes (origin i to lane i mod kLanes), each lane loads its
// origins into its own flow arrays, and the lanes are summed in lane order,
// so the result is the same bit for bit whatever the number of threads.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "assignment/problem.hpp"
#include "assignment/tree_engine.hpp"
#include "common/interrupt.hpp"

namespace routelace::assignment {

inline constexpr std::size_t kLanes = 16;

// An OD pair with demand but no path: the class, the origin's position in the
// class's origin list and the destination node.
struct UnreachablePair {
  std::size_t demand_class;
  std::size_t origin_position;
  NodeIndex destination;
};

class AonLoader {
 public:
  // Grows its trees with engine; without one, with Dijkstra trees that
  // reuse each origin's last order when keep_orders is true (loads that
  // follow each other under slowly changing times, as in an equilibration).
  AonLoader(const Problem& problem, std::size_t workers, bool keep_orders = false,
            std::unique_ptr<TreeEngine> engine = nullptr);
  ~AonLoader();

  // Loads the demand under link_time (per link) into out, which has the
  // layout's size, and returns the sum over classes and OD pairs of demand
  // times shortest generalized cost. Unreachable pairs are skipped; the first
  // one (in class and origin order) is kept for unreachable().
  double load(std::span<const double> link_time, std::span<double> out, Interrupt& interrupt);
  const std::optional<UnreachablePair>& unreachable() const { return unreachable_; }

  // The generalized cost of class c per link under link_time.
  void class_cost(std::size_t c, std::span<const double> link_time, std::span<double> out) const;

 private:
  struct LaneResult;
  struct Worker;
  void load_lane(std::size_t c, std::size_t lane, Worker& worker, LaneResult& result, std::span<double> out,
                 Interrupt& interrupt) const;

  const Problem& problem_;
  StateLayout layout_;
  std::size_t workers_;
  std::unique_ptr<TreeEngine> engine_;
  std::vector<double> cost_;  // one class's link costs, while it is re-weighted
  std::vector<LaneResult> lanes_;
  std::optional<UnreachablePair> unreachable_;
};

}  // namespace routelace::assignment
