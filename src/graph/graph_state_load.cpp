// Loading the graph store from the sections written by graph_state.cpp. Each
// group of sections is read and checked on its own (nodes, names, key sets,
// links, view members); only when every check has passed is the store built,
// rows laid out back to back as after a pack.
#include <algorithm>
#include <cassert>
#include <limits>
#include <unordered_map>

#include "common/packed_rows.hpp"
#include "graph/graph_state.hpp"

namespace routelace {

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// Nodes are numbered by their place in ids. flags runs parallel to it, and index leads from a
// node's key back to that number, which is also what link tails and heads hold.
struct Nodes {
  std::vector<std::int32_t> ids;
  std::vector<std::uint8_t> flags;
  FlatIdMap index;
};

// A name's id is its place in text, and ids is the reverse lookup. slot_names goes from weight
// slot to name id and slot_of goes back, with -1 for a name that has no slot.
struct Names {
  std::vector<std::string> text;
  std::unordered_map<std::string, std::uint32_t> ids;
  std::vector<std::int32_t> link_counts;
  std::vector<std::uint32_t> slot_names;
  std::vector<std::int32_t> slot_of;
};

// Distinct attribute name sequences; links name theirs by number.
struct KeySets {
  // Running exclusive ends into names: with ends 2, 2, 5, set 0 is names 0 and 1, set 1 is empty
  // and set 2 is names 2 to 4.
  std::vector<std::uint32_t> ends;
  std::vector<std::uint32_t> names;

  std::uint32_t begin(std::uint32_t set) const { return set == 0 ? 0 : ends[set - 1]; }
  std::uint32_t size(std::uint32_t set) const { return ends[set] - begin(set); }
  // Per key set, where name_id stands in it, or kNone.
  std::vector<std::uint32_t> positions_of(std::uint32_t name_id) const {
    // read_key_sets refuses a name that occurs twice in a set, so at most one position is found
    // per set. For a set listing 7, 3, 9, name 3 gives 1 and name 4 stays kNone.
    std::vector<std::uint32_t> positions(ends.size(), kNone);
    for (std::uint32_t set = 0; set < ends.size(); ++set)
      for (std::uint32_t at = begin(set); at < ends[set]; ++at)
        if (names[at] == name_id) positions[set] = at - begin(set);
    return positions;
  }
};

// Everything here is indexed by a link's position in the saved order. A link's values start at
// attr_begins and follow the order of the names in its key set. lookup holds saved positions until
// load turns them into record ids.
struct Links {
  std::vector<std::int32_t> tails, heads;
  std::vector<std::uint8_t> stores;
  std::vector<std::uint32_t> key_sets, attr_begins;
  std::vector<double> values;
  FlatIdMap lookup;
};

Nodes read_nodes(StateReader& in) {
  Nodes nodes{in.take<std::int32_t>("nodes"), in.take<std::uint8_t>("node_flags"), {}};
  expect_length("node_flags", nodes.flags.size(), nodes.ids.size());
  // Links name their ends as signed 32-bit indices, so a node beyond that range could never be
  // referred to.
  if (nodes.ids.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw StateError("state holds more nodes than a graph can");
  for (std::uint8_t flag : nodes.flags)
    if (flag & ~(kCentroidNode | kLinksKeyNode)) throw StateError("state entry 'node_flags' holds an unknown flag");
  std::vector<std::uint64_t> keys(nodes.ids.size());
  std::transform(nodes.ids.begin(), nodes.ids.end(), keys.begin(), NodeRegister::key);
  // Each key is entered with its position, which makes the index yield dense node numbers. The
  // return value is the position of a repeated node, or kMissing when all are distinct.
  std::uint32_t repeated = nodes.index.insert_positions(keys);
  if (repeated != FlatIdMap::kMissing)
    throw StateError("node " + std::to_string(nodes.ids[repeated]) + " appears twice");
  return nodes;
}

Names read_names(StateReader& in) {
  Names names;
  std::span<const std::uint8_t> bytes = in.take_bytes("attribute_names");
  std::size_t begin = 0;
  for (std::uint32_t end : in.take<std::uint32_t>("attribute_name_ends")) {
    // Comparing with begin first keeps end - begin from wrapping around. An end equal to begin is
    // accepted and gives an empty name. With 8 bytes and ends 3, 8, the names are bytes 0 to 2 and
    // 3 to 7.
    if (end < begin || end > bytes.size())
      throw StateError("state entry 'attribute_name_ends' does not divide 'attribute_names'");
    std::string name(reinterpret_cast<const char*>(bytes.data()) + begin, end - begin);
    if (!valid_utf8(name))
      throw StateError("attribute name " + std::to_string(names.text.size()) + " is not valid UTF-8");
    // emplace gets a copy of the name, because the string itself is still needed for the error
    // text and then moves into text.
    if (!names.ids.emplace(name, static_cast<std::uint32_t>(names.text.size())).second)
      throw StateError("attribute name '" + name + "' appears twice");
    names.text.push_back(std::move(name));
    begin = end;
  }
  // Without any names begin is still 0, so the byte section must then be empty as well.
  if (begin != bytes.size()) throw StateError("state entry 'attribute_names' has bytes beyond its last name");

  names.link_counts = in.take<std::int32_t>("attribute_link_counts");
  expect_length("attribute_link_counts", names.link_counts.size(), names.text.size());
  for (std::int32_t count : names.link_counts)
    if (count < 0) throw StateError("state entry 'attribute_link_counts' holds a negative count");

  names.slot_names = in.take<std::uint32_t>("weight_names");
  // The -1 entries also serve to detect repeats: slot names 4, 1 set slot_of[4] to 0 and
  // slot_of[1] to 1, and a second 4 would find a slot already there.
  names.slot_of.assign(names.text.size(), -1);
  for (std::size_t slot = 0; slot < names.slot_names.size(); ++slot) {
    std::uint32_t name_id = names.slot_names[slot];
    if (name_id >= names.text.size()) throw StateError("weight slot " + std::to_string(slot) + " names no attribute");
    if (names.slot_of[name_id] >= 0) throw StateError("a weight name is registered twice");
    names.slot_of[name_id] = static_cast<std::int32_t>(slot);
  }
  return names;
}

KeySets read_key_sets(StateReader& in, std::size_t name_total) {
  KeySets sets{in.take<std::uint32_t>("key_set_ends"), in.take<std::uint32_t>("key_set_names")};
  std::vector<std::uint32_t> sorted;
  std::uint32_t begin = 0;
  for (std::uint32_t end : sets.ends) {
    if (end < begin || end > sets.names.size())
      throw StateError("state entry 'key_set_ends' does not divide 'key_set_names'");
    // Sorting works on a copy, since the saved order of a set's names pairs them with the links'
    // values. Once sorted, the last element bounds all the others and repeated names stand side by
    // side.
    sorted.assign(sets.names.begin() + begin, sets.names.begin() + end);
    std::sort(sorted.begin(), sorted.end());
    if (!sorted.empty() && sorted.back() >= name_total) throw StateError("a key set names no attribute");
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
      throw StateError("a key set names an attribute twice");
    begin = end;
  }
  if (begin != sets.names.size()) throw StateError("state entry 'key_set_names' has names beyond its last set");
  return sets;
}

// Whether a link may live in the stores given by its bits: ordinary links
// never touch a centroid and their ends are keys of the ordinary link map;
// a centroid store needs its centroid.
bool store_allowed(std::uint8_t stores, std::uint8_t tail_flags, std::uint8_t head_flags) {
  bool tail_centroid = tail_flags & kCentroidNode, head_centroid = head_flags & kCentroidNode;
  // Only these four combinations exist. An ordinary link cannot be in a centroid store too, and 0
  // has no case because the store reads it as a record that holds no link.
  switch (stores) {
    case kOrdinaryLink:
      return !tail_centroid && !head_centroid && (tail_flags & kLinksKeyNode) && (head_flags & kLinksKeyNode);
    case kCentroidOutLink:
      return tail_centroid;
    case kCentroidInLink:
      return head_centroid;
    case kCentroidOutLink | kCentroidInLink:
      return tail_centroid && head_centroid;
    default:
      return false;
  }
}

Links read_links(StateReader& in, const Nodes& nodes, const KeySets& sets) {
  // Members of a braced list are initialised in order, so the sections are taken top to bottom.
  // The two empty ones, attr_begins and lookup, are filled below.
  Links links{in.take<std::int32_t>("link_tails"),
              in.take<std::int32_t>("link_heads"),
              in.take<std::uint8_t>("link_stores"),
              in.take<std::uint32_t>("link_key_sets"),
              {},
              in.take<double>("link_values"),
              {}};
  std::size_t link_total = links.tails.size();
  expect_length("link_heads", links.heads.size(), link_total);
  expect_length("link_stores", links.stores.size(), link_total);
  expect_length("link_key_sets", links.key_sets.size(), link_total);
  if (link_total > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw StateError("state holds more links than a graph can");

  auto node_total = static_cast<std::int32_t>(nodes.ids.size());
  links.attr_begins.resize(link_total);
  std::vector<std::uint64_t> keys(link_total);
  // The sum is kept in 64 bits and checked after each link, so it cannot wrap before the check
  // sees it. That check also makes the narrowing to 32 bits for the next link's attr_begins
  // lossless.
  std::uint64_t value_total = 0;
  for (std::size_t i = 0; i < link_total; ++i) {
    std::int32_t tail = links.tails[i], head = links.heads[i];
    // This must come before the flags and ids are indexed with tail and head, just as the key set
    // check below must precede sets.size.
    if (tail < 0 || tail >= node_total || head < 0 || head >= node_total)
      throw StateError("link " + std::to_string(i) + " names a node index out of range");
    if (!store_allowed(links.stores[i], nodes.flags[tail], nodes.flags[head]))
      throw StateError("link " + std::to_string(i) + " is kept in a store its ends do not allow");
    if (links.key_sets[i] >= sets.ends.size()) throw StateError("link " + std::to_string(i) + " names no key set");
    links.attr_begins[i] = static_cast<std::uint32_t>(value_total);
    value_total += sets.size(links.key_sets[i]);
    if (value_total > std::numeric_limits<std::uint32_t>::max()) throw StateError("state holds too many attributes");
    // The tail's key fills the upper half and the head's the lower, so a link and its opposite
    // direction get different keys. The lookup goes into the store as link_lookup_, so this has to
    // agree with link_key, which ensure_link_lookup uses.
    keys[i] = NodeRegister::key(nodes.ids[tail]) << 32 | NodeRegister::key(nodes.ids[head]);
  }
  // The key sets decide how many values there must be. An exact match keeps every attr_begins plus
  // position within the array.
  expect_length("link_values", links.values.size(), value_total);
  std::uint32_t repeated = links.lookup.insert_positions(keys);
  if (repeated != FlatIdMap::kMissing) throw StateError("link " + std::to_string(repeated) + " repeats another link");
  return links;
}

// Bits count from the low end of each byte, as save sets them: link 13 is bit 5 of byte 1.
bool bit(const std::uint8_t* bits, std::size_t at) { return bits[at / 8] >> (at % 8) & 1; }

// Checks the view bits of every slot: an index view holds only links of its
// weight view, which hold only links carrying the weight's name.
void check_members(const std::vector<std::uint8_t>& weight_members, const std::vector<std::uint8_t>& index_members,
                   const Names& names, const KeySets& sets, const Links& links) {
  std::size_t slot_total = names.slot_names.size();
  std::size_t link_total = links.tails.size();
  // Each slot starts on a byte of its own: 13 links take 2 bytes per slot, so slot 3 begins at
  // byte 6.
  std::size_t stride = (link_total + 7) / 8;
  expect_length("weight_members", weight_members.size(), slot_total * stride);
  expect_length("index_members", index_members.size(), slot_total * stride);
  for (std::size_t slot = 0; slot < slot_total; ++slot) {
    const std::uint8_t* bits = weight_members.data() + slot * stride;
    const std::uint8_t* index_bits = index_members.data() + slot * stride;
    // Compares eight links at a time. Index bits 0110 against weight bits 0100 leave 0010, a link
    // that only the index view has. Unused index bits are covered too, once the weight view's are
    // known to be zero.
    for (std::size_t b = 0; b < stride; ++b)
      if (index_bits[b] & ~bits[b]) throw StateError("an index view holds a link its weight view lacks");
    // With 13 links the last byte shifted right by 5 must be 0. When the count is a multiple of 8
    // there are no spare bits, and with no links there is no last byte to read.
    if (link_total % 8 != 0 && bits[stride - 1] >> (link_total % 8) != 0)
      throw StateError("weight view bits beyond the last link are set");
    // Looked up once per slot, so that the test for each link is a single table read by its key
    // set.
    std::vector<std::uint32_t> positions = sets.positions_of(names.slot_names[slot]);
    for (std::size_t i = 0; i < link_total; ++i)
      if (bit(bits, i) && positions[links.key_sets[i]] == kNone)
        throw StateError("link " + std::to_string(i) + " is in the view of a weight it does not carry");
  }
}

}  // namespace

// Link i's record id: its rank in storage order, when the state says (a
// permutation of the links), else i.
std::vector<std::uint32_t> read_link_records(StateReader& in, std::size_t link_total) {
  std::vector<std::uint32_t> records;
  if (!in.has("link_records")) {
    // save omits the section when every link's rank equals its saved position, so the identity is
    // exactly what it stood for.
    records.resize(link_total);
    for (std::size_t i = 0; i < link_total; ++i) records[i] = static_cast<std::uint32_t>(i);
    return records;
  }
  records = in.take<std::uint32_t>("link_records");
  expect_length("link_records", records.size(), link_total);
  // Right length, all in range and none repeated together make a permutation, so every record is
  // filled exactly once. Records 2, 0, 1 put the first saved link into record 2.
  std::vector<std::uint8_t> seen(link_total, 0);
  for (std::uint32_t record : records) {
    if (record >= link_total || seen[record])
      throw StateError("state entry 'link_records' is not an order of the links");
    seen[record] = 1;
  }
  return records;
}

// All reading and checking works on local values, and the graph is first changed at adopt. A new
// check that can throw StateError belongs before that point, or a bad state would leave the store
// half filled.
void GraphStateCodec::load(StateReader& in, CGraph& graph) {
  assert(graph.records_.empty() && graph.nodes_.empty() && "load_graph_state fills an empty store");
  Nodes nodes = read_nodes(in);
  Names names = read_names(in);
  KeySets sets = read_key_sets(in, names.text.size());
  Links links = read_links(in, nodes, sets);
  auto weight_members = in.take<std::uint8_t>("weight_members");
  auto index_members = in.take<std::uint8_t>("index_members");
  check_members(weight_members, index_members, names, sets, links);
  std::vector<std::uint32_t> record_of = read_link_records(in, links.tails.size());
  // The lookup was built with saved positions, while the store expects record ids. This has to
  // happen before the lookup is moved into the graph.
  links.lookup.remap([&](std::uint32_t i) { return record_of[i]; });

  // Taken now because nodes.ids is moved away next.
  std::size_t node_total = nodes.ids.size();
  std::size_t link_total = links.tails.size();
  graph.nodes_.adopt(std::move(nodes.index), std::move(nodes.ids));
  graph.node_flags_ = std::move(nodes.flags);
  graph.records_.resize(link_total);
  // Attributes are laid out in saved order even where record ids differ. Names are appended link
  // by link in the same order as the values, so one attr_begin serves both arrays.
  graph.attr_name_ids_.reserve(links.values.size());
  for (std::size_t i = 0; i < link_total; ++i) {
    std::uint32_t set = links.key_sets[i];
    graph.records_[record_of[i]] =
        LinkRecord{links.tails[i], links.heads[i], links.attr_begins[i], sets.size(set), links.stores[i]};
    graph.attr_name_ids_.insert(graph.attr_name_ids_.end(), sets.names.begin() + sets.begin(set),
                                sets.names.begin() + sets.ends[set]);
  }
  graph.attr_values_ = std::move(links.values);
  graph.link_lookup_ = std::move(links.lookup);
  graph.link_count_ = static_cast<std::int32_t>(link_total);
  // Anything derived from the empty store is stale now.
  ++graph.edit_version_;

  // Both are reused: pack_rows gets offsets with the previous rows still in it and ids after a
  // move, so it has to set them afresh each time.
  std::vector<std::uint32_t> offsets, ids;
  // Rows hold record ids but are filled by walking the links in saved order, which is the order
  // storage_order chose to preserve every node's rows. Walking by record id could change the order
  // of neighbours.
  auto record = [&](std::size_t i) { return record_of[i]; };
  pack_rows(
      node_total, link_total, [&](std::size_t i) { return static_cast<std::uint32_t>(links.tails[i]); }, record,
      offsets, ids);
  graph.out_links_.assign_packed(offsets, std::move(ids));
  pack_rows(
      node_total, link_total, [&](std::size_t i) { return static_cast<std::uint32_t>(links.heads[i]); }, record,
      offsets, ids);
  graph.in_links_.assign_packed(offsets, std::move(ids));

  // slot_names is not moved here, since the loop below still reads it.
  graph.attributes_.assign(std::move(names.text), std::move(names.ids), std::move(names.link_counts));
  graph.slot_of_attribute_ = std::move(names.slot_of);
  std::size_t stride = (link_total + 7) / 8;
  for (std::size_t slot = 0; slot < names.slot_names.size(); ++slot) {
    const std::uint8_t* bits = weight_members.data() + slot * stride;
    const std::uint8_t* index_bits = index_members.data() + slot * stride;
    std::vector<std::uint32_t> positions = sets.positions_of(names.slot_names[slot]);
    // The same code lays out either direction: tails as rows with heads as neighbours give the
    // forward view, and the two swapped give the incoming one.
    auto view = [&](const std::uint8_t* members, const std::vector<std::int32_t>& rows,
                    const std::vector<std::int32_t>& neighbours, IndexAdjacency& arena) {
      std::vector<Arc> arcs;
      pack_rows(
          node_total, link_total,
          [&](std::size_t i) { return bit(members, i) ? static_cast<std::uint32_t>(rows[i]) : kNoRow; },
          [&](std::size_t i) {
            // A link whose values begin at 40 and whose key set has the name at position 2 reads
            // attr_values_[42]. check_members has ruled out kNone for every member. The values
            // come from the graph because links.values was moved there.
            return Arc{neighbours[i], graph.attr_values_[links.attr_begins[i] + positions[links.key_sets[i]]]};
          },
          offsets, arcs);
      arena.assign_packed(offsets, std::move(arcs));
    };
    // Slots are appended in saved order, so each gets the number that slot_of_attribute_ already
    // gives for its name.
    WeightSlot& weight = graph.weight_slots_.emplace_back();
    // The name is read back from the graph's attributes, as names.text has been moved from.
    weight.name = graph.attributes_.name(names.slot_names[slot]);
    weight.name_id = names.slot_names[slot];
    view(bits, links.tails, links.heads, weight.out);
    view(bits, links.heads, links.tails, weight.in);
    // Only a view that centroid conversions have thinned needs storage of
    // its own; otherwise the index view reads the forward view.
    if (!std::equal(bits, bits + stride, index_bits)) {
      weight.own_index = std::make_unique<IndexAdjacency>();
      // The index view is laid out forward only, from its own thinner set of bits. These are a
      // subset of the weight's, so the positions found above hold for it as well.
      view(index_bits, links.tails, links.heads, *weight.own_index);
    }
  }
}

void load_graph_state(StateReader& in, CGraph& graph) { GraphStateCodec::load(in, graph); }

}  // namespace routelace
