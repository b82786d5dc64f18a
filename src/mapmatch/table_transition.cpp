#include "mapmatch/table_transition.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "mapmatch/connection_rules.hpp"

namespace routelace {

namespace {

constexpr double kNoRoute = -1.0;
constexpr double kNoLink = -1.0;

// Where `node` is, or would be, in the sorted [begin, end): a binary search
// whose steps are conditional moves, since the nodes of a trace follow no
// pattern a branch predictor could learn.
std::uint32_t local_of(const NodeId* begin, const NodeId* end, NodeId node) {
  const NodeId* base = begin;
  auto count = static_cast<std::size_t>(end - begin);
  while (count > 1) {
    const std::size_t half = count / 2;
    base += static_cast<std::size_t>(base[half - 1] < node) * half;
    count -= half;
  }
  return static_cast<std::uint32_t>(base - begin) + (count == 1 && *base < node ? 1 : 0);
}

// The distinct tails of the rows, sorted, with the largest bound of each.
struct TailBounds {
  NodeList tails;
  std::vector<double> largest;

  TailBounds(const std::vector<CandidateRow>& rows, std::span<const double> cut_offs) {
    std::vector<std::pair<NodeId, double>> bounds(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
      bounds[i] = {rows[i].from_node, cut_offs.size() == 1 ? cut_offs[0] : cut_offs[i]};
    std::sort(bounds.begin(), bounds.end());
    for (const auto& [tail, bound] : bounds) {
      if (!tails.empty() && tails.back() == tail) {
        largest.back() = std::max(largest.back(), bound);
      } else {
        tails.push_back(tail);
        largest.push_back(bound);
      }
    }
  }
  double of(NodeId tail) const { return largest[local_of(tails.data(), tails.data() + tails.size(), tail)]; }
};

// How far the route search of lanecast_calc gets from a tail node: an
// unknown node has no search at all; a centroid's search reports only the
// centroid, and no search reaches one (converting a node takes its links out
// of the view the searches walk), while the hierarchy starts and ends routes
// at centroids over their links.
enum class TailReach : std::uint8_t { kNone, kItself, kOn };

// The ordinary links leaving every node of the trace's points, as (head,
// weight) lists by the node's place in point_nodes: the rules ask only for
// links between nodes of one point or of consecutive points, and a scan of
// a node's few links costs less than a lookup in the graph's link map.
// Weights as the hierarchy reads them: the attribute, else 1.0. Also how
// far a search from each node gets.
struct NodeLinks {
  std::vector<std::size_t> begin;
  std::vector<std::pair<NodeId, double>> links;
  std::vector<TailReach> reach;

  NodeLinks(const CGraph& graph, std::optional<std::uint32_t> weight_id, const NodeList& nodes) {
    begin.reserve(nodes.size() + 1);
    begin.push_back(0);
    reach.reserve(nodes.size());
    for (NodeId node : nodes) {
      auto index = graph.index_of(node);
      reach.push_back(!index                            ? TailReach::kNone
                      : graph.is_centroid_index(*index) ? TailReach::kItself
                                                        : TailReach::kOn);
      if (index) {
        for (std::uint32_t id : graph.outgoing_links(*index)) {
          const LinkRecord& link = graph.link(id);
          if (!(link.stores & kOrdinaryLink)) continue;
          double weight = graph.weight_or_one(link, weight_id);
          links.emplace_back(graph.node_at(link.head), weight);
        }
      }
      begin.push_back(links.size());
    }
  }
  // The weight of the link from the node at `slot` to `head`, or kNoLink.
  double to(std::size_t slot, NodeId head) const {
    for (std::size_t k = begin[slot]; k < begin[slot + 1]; ++k)
      if (links[k].first == head) return links[k].second;
    return kNoLink;
  }
};

bool usable(double cost) { return cost >= 0.0 && cost < std::numeric_limits<double>::infinity(); }

}  // namespace

TableTransitions::TableTransitions(std::vector<CandidateRow> rows, std::span<const double> cut_offs) {
  assert((cut_offs.size() == 1 || cut_offs.size() == rows.size()) && "one bound, or one per row");
  const bool one_bound = cut_offs.size() == 1;
  std::optional<TailBounds> bounds;
  if (!one_bound) bounds.emplace(rows, cut_offs);
  groups_ = group_candidates(std::move(rows));
  const std::vector<CandidateRow>& grouped = groups_.rows;
  tail_local_.resize(grouped.size());
  head_local_.resize(grouped.size());
  tail_bound_.resize(grouped.size());
  for (std::size_t i = 0; i < grouped.size(); ++i)
    tail_bound_[i] = one_bound ? cut_offs[0] : bounds->of(grouped[i].from_node);
  point_nodes_.reserve(2 * grouped.size());

  const std::size_t points = groups_.rows.empty() ? 0 : groups_.group_count();
  nodes_begin_.assign(1, 0);
  for (std::size_t k = 0; k < points; ++k) {
    const std::size_t first = groups_.begin[k], last = groups_.begin[k + 1];
    const std::size_t base = point_nodes_.size();
    for (std::size_t i = first; i < last; ++i) {
      point_nodes_.push_back(grouped[i].from_node);
      point_nodes_.push_back(grouped[i].to_node);
    }
    std::sort(point_nodes_.begin() + static_cast<std::ptrdiff_t>(base), point_nodes_.end());
    point_nodes_.erase(std::unique(point_nodes_.begin() + static_cast<std::ptrdiff_t>(base), point_nodes_.end()),
                       point_nodes_.end());
    const NodeId* begin = point_nodes_.data() + base;
    const NodeId* end = point_nodes_.data() + point_nodes_.size();
    for (std::size_t i = first; i < last; ++i) {
      tail_local_[i] = local_of(begin, end, grouped[i].from_node);
      head_local_[i] = local_of(begin, end, grouped[i].to_node);
    }
    nodes_begin_.push_back(point_nodes_.size());
  }

  cells_begin_.assign(1, 0);
  for (std::size_t k = 0; k + 1 < points; ++k) {
    const NodeId* here = point_nodes_.data() + nodes_begin_[k];
    const NodeId* next = point_nodes_.data() + nodes_begin_[k + 1];
    const NodeId* after = point_nodes_.data() + nodes_begin_[k + 2];
    starts_.insert(starts_.end(), here, next);
    ends_.insert(ends_.end(), next, after);
    start_counts_.push_back(static_cast<std::size_t>(next - here));
    end_counts_.push_back(static_cast<std::size_t>(after - next));
    cells_begin_.push_back(cells_begin_.back() + start_counts_.back() * end_counts_.back());
  }
  cells_.assign(cells_begin_.back(), kNoRoute);
}

// What the rules read of each row besides the row itself.
struct TableTransitions::RowLinks {
  std::vector<double> own;   // its link's weight, or kNoLink
  std::vector<double> back;  // the weight of the link back from its head, or kNoLink
  std::vector<TailReach> reach;
};

TransitionColumns TableTransitions::classify(const CGraph& graph, const std::string& weight_name,
                                             const GpsDistances& gps_distances, double not_conn_cost) const {
  TransitionColumns columns;
  if (groups_.rows.empty() || groups_.group_count() < 2) return columns;
  const std::size_t pairs = groups_.group_count() - 1;
  const std::vector<CandidateRow>& rows = groups_.rows;

  const NodeLinks node_links(graph, graph.attribute_id(weight_name), point_nodes_);
  RowLinks row_links{std::vector<double>(rows.size()), std::vector<double>(rows.size()),
                     std::vector<TailReach>(rows.size())};
  for (std::size_t k = 0; k + 1 < groups_.begin.size(); ++k) {
    for (std::size_t i = groups_.begin[k]; i < groups_.begin[k + 1]; ++i) {
      row_links.own[i] = node_links.to(nodes_begin_[k] + tail_local_[i], rows[i].to_node);
      row_links.back[i] = node_links.to(nodes_begin_[k] + head_local_[i], rows[i].from_node);
      row_links.reach[i] = node_links.reach[nodes_begin_[k] + tail_local_[i]];
    }
  }

  std::size_t total = 0;
  for (std::size_t j = 0; j < pairs; ++j)
    total += (groups_.begin[j + 1] - groups_.begin[j]) * (groups_.begin[j + 2] - groups_.begin[j + 1]);
  columns.f.resize(total);
  columns.t.resize(total);
  columns.fl.resize(total);
  columns.tl.resize(total);
  columns.gap.resize(total);
  columns.rt.resize(total);

  std::vector<double> direct;  // per cell of the pair's table: a link between the two nodes
  std::vector<std::uint32_t> a_tails, b_tails;
  auto distinct_tails = [&](std::size_t first, std::size_t last, std::vector<std::uint32_t>& tails) {
    tails.assign(tail_local_.begin() + static_cast<std::ptrdiff_t>(first),
                 tail_local_.begin() + static_cast<std::ptrdiff_t>(last));
    std::sort(tails.begin(), tails.end());
    tails.erase(std::unique(tails.begin(), tails.end()), tails.end());
  };
  std::size_t out = 0;
  for (std::size_t j = 0; j < pairs; ++j) {
    const std::size_t a_begin = groups_.begin[j], a_end = groups_.begin[j + 1], b_end = groups_.begin[j + 2];
    const std::size_t width = end_counts_[j];
    const NodeId* b_nodes = point_nodes_.data() + nodes_begin_[j + 1];
    // Links between the two points' tails, looked up once per pair of tails.
    distinct_tails(a_begin, a_end, a_tails);
    distinct_tails(a_end, b_end, b_tails);
    direct.assign(start_counts_[j] * width, kNoLink);
    for (std::uint32_t a : a_tails)
      for (std::uint32_t b : b_tails) direct[a * width + b] = node_links.to(nodes_begin_[j] + a, b_nodes[b]);
    auto gps = gps_distances.find(rows[a_begin].seq);
    const double gps_distance = gps == gps_distances.end() ? 0.0 : gps->second;
    classify_pair(j, direct, row_links, gps_distance, not_conn_cost, out, columns);
    out += (a_end - a_begin) * (b_end - a_end);
  }
  return columns;
}

void TableTransitions::classify_pair(std::size_t j, const std::vector<double>& direct, const RowLinks& row_links,
                                     double gps_distance, double not_conn_cost, std::size_t out,
                                     TransitionColumns& columns) const {
  const std::vector<CandidateRow>& rows = groups_.rows;
  const std::size_t a_begin = groups_.begin[j], a_end = groups_.begin[j + 1], b_end = groups_.begin[j + 2];
  const std::size_t width = end_counts_[j];
  const double* table = cells_.data() + cells_begin_[j];
  const std::size_t b_size = b_end - a_end;
  for (std::size_t p_at = a_begin; p_at < a_end; ++p_at, out += b_size) {
    const CandidateRow& p = rows[p_at];
    std::fill_n(columns.f.begin() + static_cast<std::ptrdiff_t>(out), b_size, p.seq);
    std::fill_n(columns.t.begin() + static_cast<std::ptrdiff_t>(out), b_size, rows[a_end].seq);
    std::fill_n(columns.fl.begin() + static_cast<std::ptrdiff_t>(out), b_size, p.single_link_id);
    const std::size_t p_row = tail_local_[p_at] * width;
    const double* via_p_head_row = table + head_local_[p_at] * width;
    const bool p_is_loop = p.from_node == p.to_node;
    const double p_link = row_links.own[p_at];
    const double bound = tail_bound_[p_at];
    for (std::size_t q_at = a_end, x = out; q_at < b_end; ++q_at, ++x) {
      const CandidateRow& q = rows[q_at];
      columns.tl[x] = q.single_link_id;
      const std::size_t route_cell = p_row + tail_local_[q_at];
      const double link = direct[route_cell];
      double cost;
      bool along_p, through_q_head;
      if (link != kNoLink) {
        // The link is the route: [P's tail, Q's tail].
        cost = link;
        along_p = q.from_node == p.to_node;
        through_q_head = p.from_node == q.to_node;
      } else {
        // Evaluated without branching on them: which candidates connect
        // follows no pattern a branch predictor could learn.
        const double found = table[route_cell];
        const double limit = found + kRouteTieTolerance * std::max(found, 1.0);
        const double via_p_head = via_p_head_row[tail_local_[q_at]];
        // A route along P that enters Q's tail through Q's head.
        const double p_head_to_q_head = via_p_head_row[head_local_[q_at]];
        const double q_back = row_links.back[q_at];
        // The route of one node (P and Q share their tail) costs 0.0 within
        // a bound of at least 0.0.
        const bool searched = p.from_node == q.from_node ? row_links.reach[p_at] != TailReach::kNone
                                                         : (row_links.reach[p_at] == TailReach::kOn) &
                                                               (row_links.reach[q_at] == TailReach::kOn);
        const bool routed = searched & usable(found) & (found <= bound);
        cost = routed ? found : kNoRoute;
        along_p = !p_is_loop & (p_link != kNoLink) & usable(via_p_head) & (via_p_head + p_link <= limit);
        through_q_head = (q.to_node != q.from_node) & (q_back != kNoLink) & usable(p_head_to_q_head) &
                         (p_link + p_head_to_q_head + q_back <= limit);
      }
      const LanecastConnection c = lanecast_connection(p, q, {cost, along_p, through_q_head});
      columns.rt[x] = c.joined ? c.travelled : not_conn_cost;
      columns.gap[x] = c.joined ? std::fabs(c.travelled - gps_distance) : not_conn_cost;
    }
  }
}

}  // namespace routelace
