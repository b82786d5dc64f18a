// Saving the graph store. The state names links by their position in the
// saved order and nodes by dense index. Weight views are saved as one bit
// per link and slot (the weight being the link's attribute of the slot's
// name), since a view row is always its node's link row with some links left
// out; loading is in graph_state_load.cpp.
#include <limits>
#include <map>

#include "graph/graph_state.hpp"

namespace routelace {

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

bool rows_ascending(const RowArena<std::uint32_t>& arena) {
  for (std::size_t r = 0; r < arena.row_count(); ++r) {
    auto row = arena.row(r);
    for (std::size_t i = 1; i < row.size(); ++i)
      if (row[i - 1] > row[i]) return false;
  }
  return true;
}

}  // namespace

bool valid_utf8(std::string_view text) {
  static constexpr std::uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  std::size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    std::size_t extra;
    std::uint32_t code;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    if ((lead & 0xE0) == 0xC0) {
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
    if (code < kLeast[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// A topological order of the links under "comes before in a node's outgoing
// row" and "comes before in a node's incoming row". The order in which the
// links were stored is one, so one exists; each link has at most two such
// successors, so this is linear.
std::vector<std::uint32_t> GraphStateCodec::storage_order(const CGraph& graph) {
  std::size_t record_total = graph.records_.size();
  std::vector<std::uint32_t> order;
  order.reserve(static_cast<std::size_t>(graph.link_count_));
  // Until a removal frees a record for reuse, record ids grow with storage
  // order, and the ascending ids are such an order.
  // Implied incoming rows are ascending by construction.
  const bool in_ascending = !graph.in_links_ready_.load(std::memory_order_acquire) || rows_ascending(graph.in_links_);
  if (rows_ascending(graph.out_links_) && in_ascending) {
    for (std::size_t id = 0; id < record_total; ++id)
      if (graph.records_[id].stores != 0) order.push_back(static_cast<std::uint32_t>(id));
    return order;
  }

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
  graph.ensure_in_links();
  chain(graph.in_links_, next_in);
  std::vector<std::uint32_t> ready;
  for (std::size_t id = record_total; id-- > 0;)
    if (graph.records_[id].stores != 0 && waiting[id] == 0) ready.push_back(static_cast<std::uint32_t>(id));
  while (!ready.empty()) {
    std::uint32_t id = ready.back();
    ready.pop_back();
    order.push_back(id);
    // Pushed last, popped first: a node's outgoing links tend to stay
    // together.
    if (next_in[id] != kNone && --waiting[next_in[id]] == 0) ready.push_back(next_in[id]);
    if (next_out[id] != kNone && --waiting[next_out[id]] == 0) ready.push_back(next_out[id]);
  }
  if (order.size() != static_cast<std::size_t>(graph.link_count_))
    throw std::logic_error("the link rows of the store disagree on the storage order");
  return order;
}

void GraphStateCodec::save(const CGraph& graph, StateWriter& out) {
  for (const std::string& name : graph.attributes_.names())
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
  std::vector<std::uint32_t> last_names;
  std::uint32_t last_key_set = kNone;
  for (std::size_t i = 0; i < link_total; ++i) {
    const LinkRecord& record = graph.records_[order[i]];
    tails[i] = record.tail;
    heads[i] = record.head;
    stores[i] = record.stores;
    auto first = graph.attr_name_ids_.begin() + record.attr_begin;
    auto last = first + record.attr_count;
    // Road networks carry one key set on nearly every link.
    if (last_key_set == kNone || !std::equal(first, last, last_names.begin(), last_names.end())) {
      last_names.assign(first, last);
      auto [found, added] = key_sets.try_emplace(last_names, static_cast<std::uint32_t>(key_sets.size()));
      if (added) {
        key_set_names.insert(key_set_names.end(), first, last);
        key_set_ends.push_back(static_cast<std::uint32_t>(key_set_names.size()));
      }
      last_key_set = found->second;
    }
    link_key_sets[i] = last_key_set;
    auto value = graph.attr_values_.begin() + record.attr_begin;
    values.insert(values.end(), value, value + record.attr_count);
  }

  std::vector<std::uint8_t> name_bytes;
  std::vector<std::uint32_t> name_ends;
  for (const std::string& name : graph.attributes_.names()) {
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
    slot_names[slot] = graph.attributes_.find(weight.name).value();
    std::uint8_t* bits = weight_members.data() + slot * stride;
    if (weight.out_implied) {
      // The view holds every stored link carrying the name.
      for (std::size_t p = 0; p < link_total; ++p)
        if (graph.find_attribute(graph.records_[order[p]], weight.name_id))
          bits[p / 8] |= static_cast<std::uint8_t>(1u << (p % 8));
    } else {
      mark(weight.out, bits);
    }
    if (weight.own_index)
      mark(*weight.own_index, index_members.data() + slot * stride);
    else
      std::copy(bits, bits + stride, index_members.begin() + static_cast<std::ptrdiff_t>(slot * stride));
  }

  out.put("nodes", graph.nodes_.ids());
  out.put("node_flags", graph.node_flags_);
  out.put("attribute_names", name_bytes);
  out.put("attribute_name_ends", name_ends);
  out.put("attribute_link_counts", graph.attributes_.link_counts());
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
  // Storage order (record order) differs from the order above once a link
  // took the place of a removed one: then each link's rank in storage order
  // goes along, so that edges_frame and every walk over all links keep it.
  std::vector<std::uint32_t> rank(graph.records_.size(), kNone);
  std::uint32_t live = 0;
  for (std::size_t id = 0; id < graph.records_.size(); ++id)
    if (graph.records_[id].stores != 0) rank[id] = live++;
  std::vector<std::uint32_t> link_records(link_total);
  bool in_record_order = true;
  for (std::size_t i = 0; i < link_total; ++i) {
    link_records[i] = rank[order[i]];
    in_record_order = in_record_order && link_records[i] == i;
  }
  if (!in_record_order) out.put("link_records", link_records);
}

void save_graph_state(const CGraph& graph, StateWriter& out) { GraphStateCodec::save(graph, out); }

}  // namespace routelace
