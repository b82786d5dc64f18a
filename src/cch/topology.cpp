/*
 * Computes the elimination order of the ordinary nodes and builds from it the arrays that
 * customizations and queries read. The build runs in a fixed sequence, each step reading what the
 * earlier ones stored: ranks are checked and inverted, elimination creates the upward arcs, these
 * are indexed from their upper ends, and the links are then mapped to arc slots. Links that touch
 * a zone take no part in the elimination and are grouped by their zone instead. Lists are stored
 * flat, with a begin array one entry longer than the number of lists.
 */
#include "cch/topology.hpp"

#include <algorithm>
#include <stdexcept>

#include "cch/dissection_order.hpp"

namespace routelace::cch {

// Binary search, which relies on the heads of each rank being sorted. The result is a position in
// the whole of up_head, not within the rank's own list.
std::int32_t Topology::arc_between(std::int32_t low, std::int32_t high) const {
  auto first = up_head.begin() + up_begin[low];
  auto last = up_head.begin() + up_begin[low + 1];
  auto found = std::lower_bound(first, last, high);
  return found != last && *found == high ? static_cast<std::int32_t>(found - up_head.begin()) : -1;
}

// Finds the first list that begins after the arc and steps back one. Ranks without arcs share
// their begin with the next rank and are passed over: with up_begin 0, 2, 2, 5, arc 2 belongs to
// rank 2, not 1.
std::int32_t Topology::arc_tail(std::int32_t arc) const {
  auto found = std::upper_bound(up_begin.begin(), up_begin.end(), arc);
  return static_cast<std::int32_t>(found - up_begin.begin()) - 1;
}

namespace {
template <class... Vectors>
std::size_t bytes_of(const Vectors&... vectors) {
  // Counts capacity rather than size, so spare room left by growth is included.
  return ((vectors.capacity() * sizeof(typename Vectors::value_type)) + ...);
}
}  // namespace

std::size_t Topology::memory_bytes() const {
  return bytes_of(zone, node_of_rank, rank_of_node, up_begin, up_head, down_begin, down_tail, down_arc, link_tail,
                  link_head, link_slot, next_in_slot, zone_out_begin, zone_out_link, zone_in_begin, zone_in_link);
}

std::vector<std::int32_t> compute_order(const TopologyInput& input, std::int64_t num_thread, Interrupt* interrupt) {
  UndirectedGraph graph = undirected_graph(input.node_count, input.tail, input.head, input.zone);
  std::vector<double> x, y;
  // Only x decides, so y must be given whenever x is.
  if (input.x.empty()) {
    pseudo_coordinates(graph, x, y);
    return dissection_order(graph, x, y, input.zone, num_thread, interrupt);
  }
  return dissection_order(graph, input.x, input.y, input.zone, num_thread, interrupt);
}

namespace {

void set_ranks(const TopologyInput& input, Topology& topology) {
  topology.rank_of_node.assign(input.node_count, -1);
  for (std::size_t r = 0; r < topology.node_of_rank.size(); ++r) {
    std::int32_t v = topology.node_of_rank[r];
    // The range test comes first because the later ones index by v. A rank already set reveals a
    // duplicate, which works because every entry starts at -1.
    if (v < 0 || v >= input.node_count || topology.rank_of_node[v] >= 0 || topology.is_zone(v))
      throw std::invalid_argument("the order lists a node twice, a zone or an index out of range");
    topology.rank_of_node[v] = static_cast<std::int32_t>(r);
  }
  // With the checks above, this makes ranks and ordinary nodes match one to one.
  for (std::int32_t v = 0; v < input.node_count; ++v)
    if (!topology.is_zone(v) && topology.rank_of_node[v] < 0)
      throw std::invalid_argument("the order leaves out an ordinary node");
}

// The chordal supergraph: eliminating rank r joins its higher neighbours into
// a clique, and it is enough to hand them to the lowest of them (r's parent),
// which passes on what it cannot use itself when its own turn comes.
void contract(const TopologyInput& input, Topology& topology, Interrupt* interrupt) {
  const auto ranks = static_cast<std::int32_t>(topology.rank_count());
  std::vector<std::vector<std::int32_t>> higher(ranks);
  for (std::size_t l = 0; l < input.tail.size(); ++l) {
    std::int32_t a = topology.rank_of_node[input.tail[l]], b = topology.rank_of_node[input.head[l]];
    // Zones have rank -1 and drop out here, as do self-loops. Direction is dropped too: each link
    // is filed under its lower rank.
    if (a < 0 || b < 0 || a == b) continue;
    higher[std::min(a, b)].push_back(std::max(a, b));
  }
  CheckpointCountdown countdown(interrupt);
  topology.up_begin.assign(ranks + 1, 0);
  // Ranks must go upward: a list only receives entries from lower ranks, so it is complete when
  // its turn comes. If rank 0 has higher neighbours 2, 5 and 7, it hands 5 and 7 to rank 2, which
  // later hands 7 to rank 5.
  for (std::int32_t r = 0; r < ranks; ++r) {
    countdown.tick();
    std::vector<std::int32_t>& mine = higher[r];
    std::sort(mine.begin(), mine.end());
    // Parallel or opposite links and several children can supply the same neighbour; removing
    // repeats leaves one arc per pair of ranks.
    mine.erase(std::unique(mine.begin(), mine.end()), mine.end());
    if (!mine.empty()) {
      std::vector<std::int32_t>& parent = higher[mine.front()];
      parent.insert(parent.end(), mine.begin() + 1, mine.end());
    }
    topology.up_begin[r + 1] = topology.up_begin[r] + static_cast<std::int32_t>(mine.size());
  }
  topology.up_head.reserve(topology.up_begin[ranks]);
  for (std::int32_t r = 0; r < ranks; ++r) {
    topology.up_head.insert(topology.up_head.end(), higher[r].begin(), higher[r].end());
    // Swapping with an empty vector releases the memory at once, where clear() would keep it while
    // up_head grows.
    std::vector<std::int32_t>().swap(higher[r]);
  }
}

void index_downward(Topology& topology) {
  const auto ranks = static_cast<std::int32_t>(topology.rank_count());
  topology.down_begin.assign(ranks + 1, 0);
  // Counts go one place to the right, so that the running sums below turn them into list begins.
  for (std::int32_t head : topology.up_head) ++topology.down_begin[head + 1];
  for (std::int32_t r = 0; r < ranks; ++r) topology.down_begin[r + 1] += topology.down_begin[r];
  topology.down_tail.resize(topology.arc_count());
  topology.down_arc.resize(topology.arc_count());
  std::vector<std::int32_t> fill(topology.down_begin.begin(), topology.down_begin.end() - 1);
  // Tails come in rank order, so every downward list ends up sorted.
  for (std::int32_t r = 0; r < ranks; ++r) {
    for (std::int32_t k = topology.up_begin[r]; k < topology.up_begin[r + 1]; ++k) {
      std::int32_t head = topology.up_head[k];
      // Tail and arc share one position, so the cursor moves only after the second write.
      topology.down_tail[fill[head]] = r;
      topology.down_arc[fill[head]++] = k;
    }
  }
}

// Groups link indices by a key in [0, key_count), in link order.
void group_links(std::span<const std::int32_t> key, std::int32_t key_count, std::vector<std::int32_t>& begin,
                 std::vector<std::int32_t>& links) {
  // Negative keys are left out. Keys -1, 1, 0, 1 with a key_count of 2 give begin 0, 1, 3 and
  // links 2, 1, 3.
  begin.assign(static_cast<std::size_t>(key_count) + 1, 0);
  for (std::int32_t k : key)
    if (k >= 0) ++begin[k + 1];
  for (std::int32_t k = 0; k < key_count; ++k) begin[k + 1] += begin[k];
  links.resize(begin[key_count]);
  std::vector<std::int32_t> fill(begin.begin(), begin.end() - 1);
  for (std::size_t l = 0; l < key.size(); ++l)
    if (key[l] >= 0) links[fill[key[l]]++] = static_cast<std::int32_t>(l);
}

void map_links(const TopologyInput& input, Topology& topology) {
  const std::size_t link_count = input.tail.size();
  topology.link_tail.assign(input.tail.begin(), input.tail.end());
  topology.link_head.assign(input.head.begin(), input.head.end());
  topology.link_slot.assign(link_count, -1);
  std::vector<std::int32_t> zone_tail(link_count, -1), zone_head(link_count, -1);
  for (std::size_t l = 0; l < link_count; ++l) {
    std::int32_t t = input.tail[l], h = input.head[l];
    // A link between two zones is recorded under both, so it appears in the outgoing list of one
    // and the incoming list of the other.
    if (topology.is_zone(t)) zone_tail[l] = t;
    if (topology.is_zone(h)) zone_head[l] = h;
    std::int32_t a = topology.rank_of_node[t], b = topology.rank_of_node[h];
    if (a < 0 || b < 0 || a == b) continue;
    // The arc exists for every link that gets here, because the contraction filed the same pair of
    // ranks under its lower one.
    std::int32_t arc = topology.arc_between(std::min(a, b), std::max(a, b));
    // A link from rank 5 to rank 3 over arc 4 gets slot 9, and one from 3 to 5 gets slot 8.
    topology.link_slot[l] = 2 * arc + (a < b ? 0 : 1);
  }
  // Each link points to the previous one of its slot; the first closes the cycle.
  std::vector<std::int32_t> last_of_slot(2 * topology.arc_count(), -1), first_of_slot(2 * topology.arc_count(), -1);
  topology.next_in_slot.assign(link_count, -1);
  // Chains each slot in link order, the last link met pointing on to the current one.
  for (std::size_t l = 0; l < link_count; ++l) {
    const std::int32_t slot = topology.link_slot[l];
    if (slot < 0) continue;
    if (first_of_slot[slot] < 0)
      first_of_slot[slot] = static_cast<std::int32_t>(l);
    else
      topology.next_in_slot[last_of_slot[slot]] = static_cast<std::int32_t>(l);
    last_of_slot[slot] = static_cast<std::int32_t>(l);
  }
  // Closes each chain: links 1, 4 and 6 of one slot run 1 to 4 to 6 and back to 1. A single link
  // is both first and last, so it points to itself.
  for (std::size_t slot = 0; slot < first_of_slot.size(); ++slot)
    if (first_of_slot[slot] >= 0) topology.next_in_slot[last_of_slot[slot]] = first_of_slot[slot];
  group_links(zone_tail, input.node_count, topology.zone_out_begin, topology.zone_out_link);
  group_links(zone_head, input.node_count, topology.zone_in_begin, topology.zone_in_link);
}

}  // namespace

Topology build_topology(const TopologyInput& input, std::vector<std::int32_t> order, Interrupt* interrupt) {
  Topology topology;
  topology.node_count = input.node_count;
  topology.zone.assign(input.node_count, 0);
  // An empty zone input means that every node is ordinary. The flags must be in place before
  // set_ranks, which rejects zones by them.
  if (!input.zone.empty()) topology.zone.assign(input.zone.begin(), input.zone.end());
  topology.node_of_rank = std::move(order);
  set_ranks(input, topology);
  contract(input, topology, interrupt);
  index_downward(topology);
  map_links(input, topology);
  return topology;
}

}  // namespace routelace::cch
