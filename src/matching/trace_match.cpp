// Matching one trace with the hidden Markov model of Newson and Krumm (2009):
// the nearest links of every point are its candidates (Gaussian emission on
// the distance), consecutive points are joined by the routes between their
// candidates (exponential transition on |route - straight distance|, with a
// scale that grows with the interval, and a speed bound), a Viterbi decoding
// whose chains may restart at a price picks the chain, and the chain's moves
// are driven out into links. The routes come
// in one small table per pair of points (a table that holds the next pair's
// nodes serves it too): from bounded local searches where the points are a
// few seconds apart, from bounded hierarchy searches between timed points
// further apart, else from the hierarchy's block tables.
#include <algorithm>
#include <cmath>
#include <limits>

#include "mapmatch/connection_rules.hpp"
#include "matching/bounded_blocks.hpp"
#include "matching/chain_decoding.hpp"
#include "matching/geodesy.hpp"
#include "matching/local_search.hpp"
#include "matching/match_workspace.hpp"
#include "matching/matcher_core.hpp"

namespace routelace::matching {

namespace {

constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();
// Routes up to this long (what a vehicle drives in a few seconds) are found
// by local searches: measured on the Kubicka tracks, they beat the
// hierarchy's sweeps there, and lose to them over the hundreds of metres
// between points ten seconds apart.
constexpr double kLocalSearchMetres = 300.0;

// The distinct values of `nodes`, appended to `out`, and each value's place
// among them.
void distinct_into(const std::vector<std::int32_t>& nodes, NodeList& out, std::vector<std::uint32_t>& local) {
  const std::size_t base = out.size();
  for (std::int32_t node : nodes) {
    std::size_t at = base;
    while (at < out.size() && out[at] != node) ++at;
    if (at == out.size()) out.push_back(node);
    local.push_back(static_cast<std::uint32_t>(at - base));
  }
}

std::uint64_t hash_nodes(const NodeId* a, std::size_t a_count, const NodeId* b, std::size_t b_count) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ (a_count << 32 | b_count);
  auto mix = [&](NodeId v) {
    h ^= static_cast<std::uint32_t>(v);
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 32;
  };
  for (std::size_t i = 0; i < a_count; ++i) mix(a[i]);
  for (std::size_t i = 0; i < b_count; ++i) mix(b[i]);
  return h;
}

struct TraceMatcher {
  const MatcherCore& core;
  const TraceView& trace;
  MatchWorkspace& ws;
  const MatchParameters& par;

  std::size_t kept_count() const { return ws.kept.size(); }

  void find_candidates(Interrupt& interrupt) {
    ws.kept.clear();
    ws.begin.assign(1, 0);
    ws.candidates.clear();
    ws.offset.clear();
    const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(par.candidates, 1));
    const LinkShapes& shapes = core.shapes();
    for (std::size_t i = 0; i < trace.lon.size(); ++i) {
      if (i % 256 == 0) interrupt.checkpoint();
      core.grid().nearest_links(shapes, trace.lon[i], trace.lat[i], par.radius, limit, ws.grid, ws.nearest);
      if (ws.nearest.empty() && par.wide_radius > par.radius)
        core.grid().nearest_links(shapes, trace.lon[i], trace.lat[i], par.wide_radius, limit, ws.grid, ws.nearest);
      if (ws.nearest.empty()) continue;
      ws.kept.push_back(static_cast<std::int64_t>(i));
      for (const Projection& p : ws.nearest) {
        const auto link = static_cast<std::size_t>(p.link);
        const double line = shapes.line_length(link);
        const double share = line > 0.0 ? p.along / line : 0.0;
        ws.candidates.push_back(p);
        ws.offset.push_back(share * core.links().cost[link]);
      }
      ws.begin.push_back(static_cast<std::int64_t>(ws.candidates.size()));
    }
  }

  // The distinct heads and tails of every kept point's candidates.
  void collect_ends() {
    ws.heads.clear();
    ws.tails.clear();
    ws.head_local.clear();
    ws.tail_local.clear();
    ws.heads_begin.assign(1, 0);
    ws.tails_begin.assign(1, 0);
    std::vector<std::int32_t> heads, tails;
    for (std::size_t j = 0; j < kept_count(); ++j) {
      heads.clear();
      tails.clear();
      for (auto c = ws.begin[j]; c < ws.begin[j + 1]; ++c) {
        const auto link = static_cast<std::size_t>(ws.candidates[static_cast<std::size_t>(c)].link);
        heads.push_back(core.links().head[link]);
        tails.push_back(core.links().tail[link]);
      }
      distinct_into(heads, ws.heads, ws.head_local);
      distinct_into(tails, ws.tails, ws.tail_local);
      ws.heads_begin.push_back(static_cast<std::int64_t>(ws.heads.size()));
      ws.tails_begin.push_back(static_cast<std::int64_t>(ws.tails.size()));
    }
  }

  // One block per pair of kept points that the trace does not split at:
  // the costs from the first point's heads to the second's tails.
  void plan_blocks() {
    ws.pair_block.clear();
    ws.pair_straight.clear();
    ws.pair_seconds.clear();
    ws.starts.clear();
    ws.ends.clear();
    ws.blocks.clear();
    ws.blocks_by_hash.clear();
    ws.block_bound.clear();
    ws.pair_rows.clear();
    ws.pair_columns.clear();
    ws.pair_rows_begin.clear();
    ws.pair_columns_begin.clear();
    std::size_t cell_total = 0;
    const bool timed = !trace.time.empty();
    for (std::size_t j = 0; j + 1 < kept_count(); ++j) {
      const auto a = static_cast<std::size_t>(ws.kept[j]), b = static_cast<std::size_t>(ws.kept[j + 1]);
      const double straight = great_circle(trace.lon[a], trace.lat[a], trace.lon[b], trace.lat[b]);
      const double seconds = timed ? trace.time[b] - trace.time[a] : -1.0;
      ws.pair_straight.push_back(straight);
      ws.pair_seconds.push_back(seconds);
      if (straight > par.gap_metres || seconds > par.gap_seconds) {
        ws.pair_block.push_back(-1);
        ws.pair_rows_begin.push_back(static_cast<std::int64_t>(ws.pair_rows.size()));
        ws.pair_columns_begin.push_back(static_cast<std::int64_t>(ws.pair_columns.size()));
        continue;
      }
      const NodeId* from = ws.heads.data() + ws.heads_begin[j];
      const auto from_count = static_cast<std::size_t>(ws.heads_begin[j + 1] - ws.heads_begin[j]);
      const NodeId* to = ws.tails.data() + ws.tails_begin[j + 1];
      const auto to_count = static_cast<std::size_t>(ws.tails_begin[j + 2] - ws.tails_begin[j + 1]);
      ws.pair_rows_begin.push_back(static_cast<std::int64_t>(ws.pair_rows.size()));
      ws.pair_columns_begin.push_back(static_cast<std::int64_t>(ws.pair_columns.size()));
      // At a high rate a point's nodes are mostly the last one's: a pair whose
      // nodes the last block holds reads its cells there.
      const double longest = longest_route(j);
      if (!ws.blocks.empty() && map_into(ws.blocks.back(), from, from_count, to, to_count)) {
        ws.pair_block.push_back(static_cast<std::int64_t>(ws.blocks.size() - 1));
        ws.block_bound.back() = std::max(ws.block_bound.back(), longest);
        continue;
      }
      std::vector<std::int64_t>& same_hash = ws.blocks_by_hash[hash_nodes(from, from_count, to, to_count)];
      std::int64_t found = -1;
      for (std::int64_t candidate : same_hash) {
        const CostBlock& block = ws.blocks[static_cast<std::size_t>(candidate)];
        if (block.start_count == from_count && block.end_count == to_count &&
            std::equal(from, from + from_count, ws.starts.data() + block.start_begin) &&
            std::equal(to, to + to_count, ws.ends.data() + block.end_begin)) {
          found = candidate;
          break;
        }
      }
      if (found < 0) {
        found = static_cast<std::int64_t>(ws.blocks.size());
        ws.blocks.push_back({ws.starts.size(), from_count, ws.ends.size(), to_count, cell_total});
        ws.starts.insert(ws.starts.end(), from, from + from_count);
        ws.ends.insert(ws.ends.end(), to, to + to_count);
        cell_total += from_count * to_count;
        same_hash.push_back(found);
        ws.block_bound.push_back(longest);
      }
      ws.block_bound[static_cast<std::size_t>(found)] =
          std::max(ws.block_bound[static_cast<std::size_t>(found)], longest);
      for (std::uint32_t i = 0; i < from_count; ++i) ws.pair_rows.push_back(i);
      for (std::uint32_t i = 0; i < to_count; ++i) ws.pair_columns.push_back(i);
      ws.pair_block.push_back(found);
    }
    ws.cells.resize(cell_total);
    fill_blocks();
  }

  // The longest route the transitions of pair j accept: what the vehicle
  // can drive in the interval, plus the GPS error at both ends.
  double longest_route(std::size_t j) const {
    const double seconds = ws.pair_seconds[j];
    return seconds >= 0.0 ? par.max_speed * seconds + 2.0 * par.radius : std::numeric_limits<double>::infinity();
  }

  // Where each of the pair's nodes sits in `block`, appended to the pair's
  // maps; false (and nothing appended) when the block lacks one of them.
  bool map_into(const CostBlock& block, const NodeId* from, std::size_t from_count, const NodeId* to,
                std::size_t to_count) {
    const std::size_t rows_at = ws.pair_rows.size(), columns_at = ws.pair_columns.size();
    auto place = [](const NodeId* begin, std::size_t count, NodeId node, std::vector<std::uint32_t>& out) {
      const NodeId* at = std::find(begin, begin + count, node);
      if (at == begin + count) return false;
      out.push_back(static_cast<std::uint32_t>(at - begin));
      return true;
    };
    bool all = true;
    for (std::size_t i = 0; i < from_count && all; ++i)
      all = place(ws.starts.data() + block.start_begin, block.start_count, from[i], ws.pair_rows);
    for (std::size_t i = 0; i < to_count && all; ++i)
      all = place(ws.ends.data() + block.end_begin, block.end_count, to[i], ws.pair_columns);
    if (!all) {
      ws.pair_rows.resize(rows_at);
      ws.pair_columns.resize(columns_at);
    }
    return all;
  }

  // Blocks whose routes are all short come from local searches, blocks of
  // timed points from bounded hierarchy searches, the others from the
  // hierarchy's block tables: the same costs (up to the order in which a
  // route's links are added), wherever a transition can use them.
  void fill_blocks() {
    ws.hierarchy_blocks.clear();
    for (std::size_t b = 0; b < ws.blocks.size(); ++b) {
      const CostBlock& block = ws.blocks[b];
      const std::span<const NodeId> starts(ws.starts.data() + block.start_begin, block.start_count);
      const std::span<const NodeId> ends(ws.ends.data() + block.end_begin, block.end_count);
      const std::span<double> cells(ws.cells.data() + block.cell_begin, block.start_count * block.end_count);
      const double bound = ws.block_bound[b];
      if (bound <= kLocalSearchMetres)
        local_costs(core, starts, ends, bound, ws.local, cells);
      else if (bound == kInfinity || !bounded_block_costs(core.hierarchy().data(), core.hierarchy_positions(), starts,
                                                          ends, bound, ws.bounded, cells))
        ws.hierarchy_blocks.push_back(block);
    }
    core.hierarchy().block_costs(ws.starts, ws.ends, ws.hierarchy_blocks, 1, ws.cells);
  }

  double route_cost(std::size_t j, std::size_t p, std::size_t q) const {
    const CostBlock& block = ws.blocks[static_cast<std::size_t>(ws.pair_block[j])];
    const std::uint32_t row = ws.pair_rows[static_cast<std::size_t>(ws.pair_rows_begin[j]) + ws.head_local[p]];
    const std::uint32_t column = ws.pair_columns[static_cast<std::size_t>(ws.pair_columns_begin[j]) + ws.tail_local[q]];
    return ws.cells[block.cell_begin + row * block.end_count + column];
  }

  Connection connection(std::size_t j, std::size_t p, std::size_t q) const {
    const Projection& from = ws.candidates[p];
    const Projection& to = ws.candidates[q];
    const double from_cost = core.links().cost[static_cast<std::size_t>(from.link)];
    // The route is read only when the rule needs it.
    const double route =
        from.link == to.link && ws.offset[q] >= ws.offset[p] - par.backward_slack ? 0.0 : route_cost(j, p, q);
    return matcher_connection(from.link, ws.offset[p], from_cost, to.link, ws.offset[q], route, par.backward_slack);
  }

  // The GPS errors of points a second apart are nearly the same error, so
  // counting each point's emission in full lets a long run of them outweigh
  // any transition (a road 25 m beside the true one, reached by a short
  // connector, wins by the sum of many small distance gains). A point's
  // emission therefore weighs its interval (to the point before; for the
  // first point, to the next) over emission_seconds, at most 1. Without
  // times the interval is estimated from the distance, as for beta.
  double emission_weight(std::size_t j) const {
    if (kept_count() < 2) return 1.0;
    const std::size_t pair = j > 0 ? j - 1 : 0;
    const double seconds = ws.pair_seconds[pair];
    const double interval = seconds >= 0.0 ? seconds : ws.pair_straight[pair] / 10.0;
    return std::clamp(interval / par.emission_seconds, 0.0, 1.0);
  }

  void score() {
    const std::size_t n = ws.candidates.size();
    ws.emission.resize(n);
    const double inv_two_var = 0.5 / (par.sigma * par.sigma);
    for (std::size_t j = 0; j < kept_count(); ++j) {
      const double weight = emission_weight(j);
      for (auto c = static_cast<std::size_t>(ws.begin[j]); c < static_cast<std::size_t>(ws.begin[j + 1]); ++c)
        ws.emission[c] = -ws.candidates[c].distance * ws.candidates[c].distance * inv_two_var * weight;
    }
    ws.sizes.resize(kept_count());
    for (std::size_t j = 0; j < kept_count(); ++j) ws.sizes[j] = ws.begin[j + 1] - ws.begin[j];
    ws.trans_begin.assign(1, 0);
    for (std::size_t j = 0; j + 1 < kept_count(); ++j)
      ws.trans_begin.push_back(ws.trans_begin.back() + ws.sizes[j] * ws.sizes[j + 1]);
    ws.log_trans.assign(static_cast<std::size_t>(ws.trans_begin.back()), kMinusInfinity);
    for (std::size_t j = 0; j + 1 < kept_count(); ++j) {
      if (ws.pair_block[j] < 0) continue;
      const double straight = ws.pair_straight[j];
      const double seconds = ws.pair_seconds[j];
      // Without times the interval is estimated from the distance.
      const double interval = seconds >= 0.0 ? seconds : straight / 10.0;
      const double inv_beta = 1.0 / (par.beta + par.beta_per_second * interval);
      const double longest = longest_route(j);
      double* out = ws.log_trans.data() + ws.trans_begin[j];
      for (auto p = ws.begin[j]; p < ws.begin[j + 1]; ++p) {
        for (auto q = ws.begin[j + 1]; q < ws.begin[j + 2]; ++q, ++out) {
          const Connection c = connection(j, static_cast<std::size_t>(p), static_cast<std::size_t>(q));
          if (c.move == Move::kNone || c.distance > longest) continue;
          *out = -std::fabs(c.distance - straight) * inv_beta;
        }
      }
    }
    ws.chosen.resize(kept_count());
    ws.connected.resize(kept_count());
    decode_chain(ws.emission, ws.sizes, ws.log_trans, par.restart_penalty, ws.chosen, ws.connected);
  }

  // The links of the route from node `from` to node `to`, appended.
  void append_route(std::int32_t from, std::int32_t to, std::vector<std::int32_t>& links) {
    if (from == to) return;
    auto [cost, nodes] = core.hierarchy().shortest_path(from, to);
    for (std::size_t k = 0; k + 1 < nodes.size(); ++k) links.push_back(core.cheapest_link(nodes[k], nodes[k + 1]));
  }

  void fill(TraceMatch& out) {
    const std::size_t points = trace.lon.size();
    out.point_link.assign(points, kNoLink);
    out.point_offset.assign(points, std::nan(""));
    out.point_lon.assign(points, std::nan(""));
    out.point_lat.assign(points, std::nan(""));
    out.point_distance.assign(points, std::nan(""));
    out.point_probability.assign(points, std::nan(""));
    out.links.clear();
    out.breaks.clear();
    out.length = 0.0;
    std::size_t previous = 0;
    for (std::size_t j = 0; j < kept_count(); ++j) {
      const auto c = static_cast<std::size_t>(ws.chosen[j]);  // a row among all candidates
      const Projection& here = ws.candidates[c];
      const auto row = static_cast<std::size_t>(ws.kept[j]);
      out.point_link[row] = here.link;
      out.point_offset[row] = ws.offset[c];
      out.point_lon[row] = here.lon;
      out.point_lat[row] = here.lat;
      out.point_distance[row] = here.distance;
      // The share of the point's own Gaussian likelihood, before the weight
      // that decoding gives its emission.
      const double inv_two_var = 0.5 / (par.sigma * par.sigma);
      double total = 0.0;
      for (auto k = ws.begin[j]; k < ws.begin[j + 1]; ++k) {
        const double d = ws.candidates[static_cast<std::size_t>(k)].distance;
        total += std::exp((here.distance * here.distance - d * d) * inv_two_var);
      }
      out.point_probability[row] = 1.0 / total;
      if (j == 0 || !ws.connected[j]) {
        if (j > 0)
          out.breaks.push_back({static_cast<std::int64_t>(row), static_cast<std::int64_t>(out.links.size()),
                                ws.pair_block[j - 1] < 0 ? BreakReason::kGap : BreakReason::kNoRoute});
        out.links.push_back(here.link);
      } else {
        const Connection move = connection(j - 1, previous, c);
        out.length += move.distance;
        if (move.move == Move::kRouted) {
          const Projection& before = ws.candidates[previous];
          append_route(core.links().head[static_cast<std::size_t>(before.link)],
                       core.links().tail[static_cast<std::size_t>(here.link)], out.links);
          out.links.push_back(here.link);
        }
      }
      previous = c;
    }
  }
};

}  // namespace

TraceMatch MatcherCore::match(const TraceView& trace, MatchWorkspace& ws, Interrupt& interrupt) const {
  TraceMatcher matcher{*this, trace, ws, parameters_};
  matcher.find_candidates(interrupt);
  matcher.collect_ends();
  interrupt.checkpoint();
  matcher.plan_blocks();
  interrupt.checkpoint();
  matcher.score();
  TraceMatch out;
  matcher.fill(out);
  return out;
}

}  // namespace routelace::matching
