// Saving and restoring the graph store. The state names links by their
// position in the saved order and nodes by dense index; weight views are
// saved as one bit per link and slot (the weight is the link's attribute of
// the slot's name), since a view row is always its node's link row with some
// links left out.
#include "graph/graph_state.hpp"

#include <algorithm>
#include <cassert>
#include <limits>
#include <map>
#include <string_view>
#include <unordered_map>

namespace routelace {

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint8_t kFlagMask = 3;

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    std::size_t extra;
    std::uint32_t code;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, code = lead & 0x07;
    } else {
      return false;
    }
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    static constexpr std::uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (code < kLeast[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// Rows laid out back to back: offsets (rows + 1 items) and, row by row in
// the order of the items, the entries of the items that row_of places.
template <class Entry, class RowOf, class EntryOf>
void packed_rows(std::size_t rows, std::size_t items, RowOf row_of, EntryOf entry_of,
                 std::vector<std::uint32_t>& offsets, std::vector<Entry>& entries) {
  offsets.assign(rows + 1, 0);
  for (std::size_t i = 0; i < items; ++i) {
    std::uint32_t row = row_of(i);
    if (row != kNone) ++offsets[row + 1];
  }
  for (std::size_t r = 0; r < rows; ++r) offsets[r + 1] += offsets[r];
  entries.resize(offsets[rows]);
  std::vector<std::uint32_t> fill(offsets.begin(), offsets.end() - 1);
  for (std::size_t i = 0; i < items; ++i) {
    std::uint32_t row = row_of(i);
    if (row != kNone) entries[fill[row]++] = entry_of(i);
  }
}

bool bit(const std::uint8_t* bits, std::size_t at) { return bits[at / 8] >> (at % 8) & 1; }

// Per key set, its names sorted with their positions in the set, so a
// link's value of a given name is found by binary search.
struct KeySetIndex {
  const std::vector<std::uint32_t>* ends;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sorted;

  std::uint32_t position(std::uint32_t key_set, std::uint32_t name_id) const {
    auto first = sorted.begin() + (key_set == 0 ? 0 : (*ends)[key_set - 1]);
    auto last = sorted.begin() + (*ends)[key_set];
    auto found = std::lower_bound(first, last, std::pair{name_id, std::uint32_t{0}});
    return found != last && found->first == name_id ? found->second : kNone;
  }
};

}  // namespace

struct GraphStateCodec {
  static void save(const CGraph& graph, StateWriter& out);
  static void load(StateReader& in, CGraph& graph);

 private:
  static std::vector<std::uint32_t> storage_order(const CGraph& graph);
};

// A topological order of the links under "comes before in a node's outgoing
// row" and "comes before in a node's incoming row". The order in which the
// links were stored is one, so one exists; each link has at most two such
// successors, so this is linear.
std::vector<std::uint32_t> GraphStateCodec::storage_order(const CGraph& graph) {
  std::size_t record_total = graph.records_.size();
  std::vector<std::uint32_t> next_out(record_total, kNone), next_in(record_total, kNone);
  std::vector<std::uint8_t> waiting(record_total, 0);
  auto chain = [&](const RowArena<std::uint32_t>& arena, std::vector<std::uint32_t>& next) {
    for (std::size_t r = 0; r < arena.row_count(); ++r) {
      auto row = arena.row(r);
      for (std::size_t i = 1; i < row.size(); ++i) {
        next[row[i - 1]] = row[i];
        ++waiting[row[i]];
      }
    }
  };
  chain(graph.out_links_, next_out);
  chain(graph.in_links_, next_in);

  std::vector<std::uint32_t> order, ready;
  order.reserve(static_cast<std::size_t>(graph.link_count_));
  for (std::size_t id = record_total; id-- > 0;)
    if (graph.records_[id].stores != 0 && waiting[id] == 0) ready.push_back(static_cast<std::uint32_t>(id));
  while (!ready.empty()) {
    std::uint32_t id = ready.back();
    ready.pop_back();
    order.push_back(id);
    // Pushed last, popped first: a node's outgoing links tend to stay
    // together, which keeps the loaded rows' construction local.
    if (next_in[id] != kNone && --waiting[next_in[id]] == 0) ready.push_back(next_in[id]);
    if (next_out[id] != kNone && --waiting[next_out[id]] == 0) ready.push_back(next_out[id]);
  }
  if (order.size() != static_cast<std::size_t>(graph.link_count_))
    throw std::logic_error("the link rows of the store disagree on the storage order");
  return order;
}

void GraphStateCodec::save(const CGraph& graph, StateWriter& out) {
  for (const std::string& name : graph.attribute_names_)
    if (!valid_utf8(name)) throw StateError("an attribute name of the graph is not valid UTF-8");

  std::vector<std::uint32_t> order = storage_order(graph);
  std::size_t link_total = order.size();
  std::vector<std::uint32_t> position(graph.records_.size(), kNone);
  for (std::size_t i = 0; i < link_total; ++i) position[order[i]] = static_cast<std::uint32_t>(i);

  std::vector<std::int32_t> tails(link_total), heads(link_total);
  std::vector<std::uint8_t> stores(link_total);
  std::vector<std::uint32_t> link_key_sets(link_total), key_set_ends, key_set_names;
  std::vector<double> values;
  values.reserve(graph.attr_values_.size() - graph.dead_attributes_);
  std::map<std::vector<std::uint32_t>, std::uint32_t> key_sets;
  std::vector<std::uint32_t> names, last_names;
  std::uint32_t last_key_set = kNone;
  for (std::size_t i = 0; i < link_total; ++i) {
    const LinkRecord& record = graph.records_[order[i]];
    tails[i] = record.tail;
    heads[i] = record.head;
    stores[i] = record.stores;
    auto first = graph.attr_name_ids_.begin() + record.attr_begin;
    names.assign(first, first + record.attr_count);
    // Road networks carry one key set on nearly every link.
    if (last_key_set == kNone || names != last_names) {
      auto [found, added] = key_sets.try_emplace(names, static_cast<std::uint32_t>(key_sets.size()));
      if (added) {
        key_set_names.insert(key_set_names.end(), names.begin(), names.end());
        key_set_ends.push_back(static_cast<std::uint32_t>(key_set_names.size()));
      }
      last_key_set = found->second;
      last_names = names;
    }
    link_key_sets[i] = last_key_set;
    auto value = graph.attr_values_.begin() + record.attr_begin;
    values.insert(values.end(), value, value + record.attr_count);
  }

  std::vector<std::uint8_t> name_bytes;
  std::vector<std::uint32_t> name_ends;
  for (const std::string& name : graph.attribute_names_) {
    name_bytes.insert(name_bytes.end(), name.begin(), name.end());
    name_ends.push_back(static_cast<std::uint32_t>(name_bytes.size()));
  }

  std::size_t slot_total = graph.weight_slots_.size();
  std::size_t stride = (link_total + 7) / 8;
  std::vector<std::uint32_t> slot_names(slot_total);
  std::vector<std::uint8_t> weight_members(slot_total * stride), index_members(slot_total * stride);
  // A view row lists a subsequence of its node's outgoing links, so one
  // forward walk over both finds each arc's link.
  auto mark = [&](const IndexAdjacency& view, std::uint8_t* bits) {
    for (std::size_t r = 0; r < view.row_count(); ++r) {
      auto links = graph.out_links_.row_or_empty(r);
      std::size_t at = 0;
      for (const Arc& arc : view.row(r)) {
        while (at < links.size() && graph.records_[links[at]].head != arc.node) ++at;
        if (at == links.size()) throw std::logic_error("a weight view holds a link the store does not");
        std::uint32_t p = position[links[at++]];
        bits[p / 8] |= static_cast<std::uint8_t>(1u << (p % 8));
      }
    }
  };
  for (std::size_t slot = 0; slot < slot_total; ++slot) {
    const WeightSlot& weight = graph.weight_slots_[slot];
    slot_names[slot] = graph.attribute_ids_.at(weight.name);
    mark(weight.out, weight_members.data() + slot * stride);
    mark(weight.index_view(), index_members.data() + slot * stride);
  }

  out.put("nodes", graph.index_to_node_);
  out.put("node_flags", graph.node_flags_);
  out.put("attribute_names", name_bytes);
  out.put("attribute_name_ends", name_ends);
  out.put("attribute_link_counts", graph.weight_link_counts_);
  out.put("weight_names", slot_names);
  out.put("link_tails", tails);
  out.put("link_heads", heads);
  out.put("link_stores", stores);
  out.put("link_key_sets", link_key_sets);
  out.put("key_set_ends", key_set_ends);
  out.put("key_set_names", key_set_names);
  out.put("link_values", values);
  out.put("weight_members", weight_members);
  out.put("index_members", index_members);
}

namespace {

// Links of a state, checked: endpoints in range, stores consistent with the
// centroid flags, no repeated link.
void check_links(const std::vector<std::int32_t>& nodes, const std::vector<std::uint8_t>& flags,
                 const std::vector<std::int32_t>& tails, const std::vector<std::int32_t>& heads,
                 const std::vector<std::uint8_t>& stores) {
  auto node_total = static_cast<std::int32_t>(nodes.size());
  for (std::size_t i = 0; i < tails.size(); ++i) {
    if (tails[i] < 0 || tails[i] >= node_total || heads[i] < 0 || heads[i] >= node_total)
      throw StateError("link " + std::to_string(i) + " names a node index out of range");
    bool tail_centroid = flags[tails[i]] & 1, head_centroid = flags[heads[i]] & 1;
    bool consistent;
    switch (stores[i]) {
      case kOrdinaryLink:
        // Ordinary links never touch a centroid, and their ends are keys of
        // the ordinary link map.
        consistent = !tail_centroid && !head_centroid && (flags[tails[i]] & 2) && (flags[heads[i]] & 2);
        break;
      case kCentroidOutLink: consistent = tail_centroid; break;
      case kCentroidInLink: consistent = head_centroid; break;
      case kCentroidOutLink | kCentroidInLink: consistent = tail_centroid && head_centroid; break;
      default: consistent = false;
    }
    if (!consistent) throw StateError("link " + std::to_string(i) + " is kept in a store its ends do not allow");
  }
}

std::vector<std::string> read_names(StateReader& in, std::unordered_map<std::string, std::uint32_t>& ids) {
  std::span<const std::uint8_t> bytes = in.take_bytes("attribute_names");
  auto ends = in.take<std::uint32_t>("attribute_name_ends");
  std::vector<std::string> names;
  std::size_t begin = 0;
  for (std::uint32_t end : ends) {
    if (end < begin || end > bytes.size())
      throw StateError("state entry 'attribute_name_ends' does not divide 'attribute_names'");
    std::string name(reinterpret_cast<const char*>(bytes.data()) + begin, end - begin);
    if (!valid_utf8(name)) throw StateError("attribute name " + std::to_string(names.size()) + " is not valid UTF-8");
    if (!ids.emplace(name, static_cast<std::uint32_t>(names.size())).second)
      throw StateError("attribute name '" + name + "' appears twice");
    names.push_back(std::move(name));
    begin = end;
  }
  if (begin != bytes.size()) throw StateError("state entry 'attribute_names' has bytes beyond its last name");
  return names;
}

}  // namespace

void GraphStateCodec::load(StateReader& in, CGraph& graph) {
  assert(graph.records_.empty() && graph.index_to_node_.empty() && "load_graph_state fills an empty store");
  auto nodes = in.take<std::int32_t>("nodes");
  auto flags = in.take<std::uint8_t>("node_flags");
  expect_length("node_flags", flags.size(), nodes.size());
  if (nodes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw StateError("state holds more nodes than a graph can");
  for (std::uint8_t flag : flags)
    if (flag & ~kFlagMask) throw StateError("state entry 'node_flags' holds an unknown flag");
  FlatIdMap node_to_index;
  node_to_index.reserve(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (node_to_index.insert(CGraph::id_key(nodes[i]), static_cast<std::uint32_t>(i)) != i)
      throw StateError("node " + std::to_string(nodes[i]) + " appears twice");

  std::unordered_map<std::string, std::uint32_t> name_ids;
  std::vector<std::string> names = read_names(in, name_ids);
  auto link_counts = in.take<std::int32_t>("attribute_link_counts");
  expect_length("attribute_link_counts", link_counts.size(), names.size());
  for (std::int32_t count : link_counts)
    if (count < 0) throw StateError("state entry 'attribute_link_counts' holds a negative count");

  auto slot_names = in.take<std::uint32_t>("weight_names");
  std::vector<std::int32_t> slot_of(names.size(), -1);
  for (std::size_t slot = 0; slot < slot_names.size(); ++slot) {
    if (slot_names[slot] >= names.size()) throw StateError("weight slot " + std::to_string(slot) + " names no attribute");
    if (slot_of[slot_names[slot]] >= 0) throw StateError("a weight name is registered twice");
    slot_of[slot_names[slot]] = static_cast<std::int32_t>(slot);
  }

  auto key_set_ends = in.take<std::uint32_t>("key_set_ends");
  auto key_set_names = in.take<std::uint32_t>("key_set_names");
  KeySetIndex key_index{&key_set_ends, {}};
  key_index.sorted.reserve(key_set_names.size());
  std::size_t begin = 0;
  for (std::uint32_t end : key_set_ends) {
    if (end < begin || end > key_set_names.size())
      throw StateError("state entry 'key_set_ends' does not divide 'key_set_names'");
    for (std::size_t i = begin; i < end; ++i) {
      if (key_set_names[i] >= names.size()) throw StateError("a key set names no attribute");
      key_index.sorted.emplace_back(key_set_names[i], static_cast<std::uint32_t>(i - begin));
    }
    auto first = key_index.sorted.begin() + begin;
    std::sort(first, key_index.sorted.end());
    if (std::adjacent_find(first, key_index.sorted.end(),
                           [](auto& a, auto& b) { return a.first == b.first; }) != key_index.sorted.end())
      throw StateError("a key set names an attribute twice");
    begin = end;
  }
  if (begin != key_set_names.size()) throw StateError("state entry 'key_set_names' has names beyond its last set");

  auto tails = in.take<std::int32_t>("link_tails");
  auto heads = in.take<std::int32_t>("link_heads");
  auto stores = in.take<std::uint8_t>("link_stores");
  auto link_key_sets = in.take<std::uint32_t>("link_key_sets");
  auto values = in.take<double>("link_values");
  std::size_t link_total = tails.size();
  expect_length("link_heads", heads.size(), link_total);
  expect_length("link_stores", stores.size(), link_total);
  expect_length("link_key_sets", link_key_sets.size(), link_total);
  if (link_total > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw StateError("state holds more links than a graph can");
  check_links(nodes, flags, tails, heads, stores);
  std::vector<std::uint32_t> attr_begins(link_total);
  std::uint64_t value_total = 0;
  for (std::size_t i = 0; i < link_total; ++i) {
    if (link_key_sets[i] >= key_set_ends.size()) throw StateError("link " + std::to_string(i) + " names no key set");
    attr_begins[i] = static_cast<std::uint32_t>(value_total);
    value_total += key_set_ends[link_key_sets[i]] - (link_key_sets[i] == 0 ? 0 : key_set_ends[link_key_sets[i] - 1]);
    if (value_total > std::numeric_limits<std::uint32_t>::max()) throw StateError("state holds too many attributes");
  }
  expect_length("link_values", values.size(), value_total);
  FlatIdMap link_lookup;
  link_lookup.reserve(link_total);
  for (std::size_t i = 0; i < link_total; ++i)
    if (link_lookup.insert(CGraph::link_key(nodes[tails[i]], nodes[heads[i]]), static_cast<std::uint32_t>(i)) != i)
      throw StateError("link " + std::to_string(i) + " repeats an earlier link");

  std::size_t slot_total = slot_names.size();
  std::size_t stride = (link_total + 7) / 8;
  auto weight_members = in.take<std::uint8_t>("weight_members");
  auto index_members = in.take<std::uint8_t>("index_members");
  expect_length("weight_members", weight_members.size(), slot_total * stride);
  expect_length("index_members", index_members.size(), slot_total * stride);
  for (std::size_t slot = 0; slot < slot_total; ++slot) {
    const std::uint8_t* bits = weight_members.data() + slot * stride;
    const std::uint8_t* index_bits = index_members.data() + slot * stride;
    for (std::size_t b = 0; b < stride; ++b) {
      if (index_bits[b] & ~bits[b]) throw StateError("an index view holds a link its weight view lacks");
      if (b + 1 == stride && link_total % 8 != 0 && (bits[b] >> (link_total % 8)) != 0)
        throw StateError("weight view bits beyond the last link are set");
    }
    for (std::size_t i = 0; i < link_total; ++i)
      if (bit(bits, i) && key_index.position(link_key_sets[i], slot_names[slot]) == kNone)
        throw StateError("link " + std::to_string(i) + " is in the view of a weight it does not carry");
  }

  // Everything is checked: build.
  auto node_total = nodes.size();
  graph.node_to_index_ = std::move(node_to_index);
  graph.index_to_node_ = std::move(nodes);
  graph.node_flags_ = std::move(flags);
  graph.records_.resize(link_total);
  graph.attr_name_ids_.reserve(values.size());
  for (std::size_t i = 0; i < link_total; ++i) {
    std::uint32_t key_set = link_key_sets[i];
    std::uint32_t first = key_set == 0 ? 0 : key_set_ends[key_set - 1];
    graph.records_[i] = LinkRecord{tails[i], heads[i], attr_begins[i], key_set_ends[key_set] - first, stores[i]};
    graph.attr_name_ids_.insert(graph.attr_name_ids_.end(), key_set_names.begin() + first,
                                key_set_names.begin() + key_set_ends[key_set]);
  }
  graph.attr_values_ = std::move(values);
  graph.link_lookup_ = std::move(link_lookup);
  graph.link_count_ = static_cast<std::int32_t>(link_total);

  std::vector<std::uint32_t> offsets, ids;
  auto identity = [](std::size_t i) { return static_cast<std::uint32_t>(i); };
  packed_rows(node_total, link_total, [&](std::size_t i) { return static_cast<std::uint32_t>(tails[i]); }, identity,
              offsets, ids);
  graph.out_links_.assign_packed(offsets, std::move(ids));
  packed_rows(node_total, link_total, [&](std::size_t i) { return static_cast<std::uint32_t>(heads[i]); }, identity,
              offsets, ids);
  graph.in_links_.assign_packed(offsets, std::move(ids));

  graph.attribute_names_ = std::move(names);
  graph.attribute_ids_ = std::move(name_ids);
  graph.weight_link_counts_ = std::move(link_counts);
  graph.slot_of_attribute_ = std::move(slot_of);
  for (std::size_t slot = 0; slot < slot_total; ++slot) {
    std::vector<std::uint8_t> bits(weight_members.begin() + slot * stride, weight_members.begin() + (slot + 1) * stride);
    std::vector<std::uint8_t> index_bits(index_members.begin() + slot * stride,
                                         index_members.begin() + (slot + 1) * stride);
    std::uint32_t name_id = slot_names[slot];
    auto weight_of = [&](std::size_t i) {
      return graph.attr_values_[attr_begins[i] + key_index.position(link_key_sets[i], name_id)];
    };
    auto view = [&](const std::vector<std::uint8_t>& members, const std::vector<std::int32_t>& rows,
                    const std::vector<std::int32_t>& neighbours, IndexAdjacency& arena) {
      std::vector<Arc> arcs;
      packed_rows(node_total, link_total,
                  [&](std::size_t i) { return bit(members.data(), i) ? static_cast<std::uint32_t>(rows[i]) : kNone; },
                  [&](std::size_t i) { return Arc{neighbours[i], weight_of(i)}; }, offsets, arcs);
      arena.assign_packed(offsets, std::move(arcs));
    };
    WeightSlot& weight = graph.weight_slots_.emplace_back();
    weight.name = graph.attribute_names_[name_id];
    view(bits, tails, heads, weight.out);
    view(bits, heads, tails, weight.in);
    // Only a view that centroid conversions have thinned needs storage of
    // its own; otherwise the index view reads the forward view.
    if (index_bits != bits) {
      weight.own_index = std::make_unique<IndexAdjacency>();
      view(index_bits, tails, heads, *weight.own_index);
    }
  }
}

void save_graph_state(const CGraph& graph, StateWriter& out) { GraphStateCodec::save(graph, out); }
void load_graph_state(StateReader& in, CGraph& graph) { GraphStateCodec::load(in, graph); }

}  // namespace routelace
