// The directed graph store: node register and dense index, links with their
// attribute sets (ordinary links and the two centroid stores), and per weight
// the forward, reverse and index views that the searches read. Edits keep
// every laid-out view current. Three derived structures may wait for their
// first reader instead: the lookup of links by (start, end), the incoming
// link rows, and a weight view that holds exactly the stored links carrying
// its name (as after a bulk load into an empty store). They are built on
// first use, under a lock, so that concurrent first queries are safe.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/flat_id_map.hpp"
#include "common/types.hpp"
#include "graph/attribute_pool.hpp"
#include "graph/node_register.hpp"
#include "graph/row_arena.hpp"

namespace routelace {

// What a node is, bit by bit: a centroid, and a key of the ordinary link map
// (it has been the tail or head of an ordinary link).
enum NodeFlagBits : std::uint8_t {
  kCentroidNode = 1,
  kLinksKeyNode = 2,
};

// Where a link's attribute set lives. A link stored while both ends were
// centroids lives in both centroid stores.
enum LinkStoreBits : std::uint8_t {
  kOrdinaryLink = 1,
  kCentroidOutLink = 2,
  kCentroidInLink = 4,
};

struct LinkRecord {
  NodeIndex tail;
  NodeIndex head;
  std::uint32_t attr_begin;
  std::uint32_t attr_count;
  std::uint8_t stores;
};

// Which views of a weight slot are laid out and packed, so that a query may
// read them without the lock. Edits clear the bits (they never run during a
// query); a query's first use sets them under the lock.
class ViewReadiness {
 public:
  static constexpr std::uint8_t kOut = 1;
  static constexpr std::uint8_t kIn = 2;
  static constexpr std::uint8_t kIndex = 4;

  ViewReadiness() = default;
  // Copies only while the slots are edited, which no query overlaps.
  ViewReadiness(const ViewReadiness& other) : bits_(other.bits_.load(std::memory_order_relaxed)) {}
  ViewReadiness& operator=(const ViewReadiness& other) {
    bits_.store(other.bits_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
  }

  bool has(std::uint8_t view) const { return bits_.load(std::memory_order_acquire) & view; }
  void add(std::uint8_t view) { bits_.fetch_or(view, std::memory_order_release); }
  void clear() { bits_.store(0, std::memory_order_relaxed); }

 private:
  std::atomic<std::uint8_t> bits_{0};
};

// One registered weight: its forward and reverse views, and the index view
// the Dijkstra searches walk. The index view equals the forward view until a
// centroid conversion strips links from it; only then does it get storage of
// its own. A view marked implied is not laid out: it holds, row by row in the
// order of the store's link rows, every stored link that carries the name,
// in rows_out / rows_in rows (the row count a laid-out view would have).
struct WeightSlot {
  std::string name;
  std::uint32_t name_id = 0;
  IndexAdjacency out;
  IndexAdjacency in;
  std::unique_ptr<IndexAdjacency> own_index;
  bool out_implied = false;
  bool in_implied = false;
  std::size_t rows_out = 0;
  std::size_t rows_in = 0;
  ViewReadiness ready;
};

// One attribute of a bulk insertion: a value per link, NaN where the link
// lacks the attribute. 64-bit integer columns are read as they are (every
// link carries them), converted per value as a cast to double does. With an
// absence mask (one byte per link, nonzero = lacks it), the mask alone says
// which links lack the attribute, and NaN is a value like any other.
struct LinkColumn {
  std::string name;
  std::span<const double> values;
  std::span<const std::int64_t> integers;
  std::span<const std::uint8_t> absent;

  std::size_t size() const { return integers.empty() ? values.size() : integers.size(); }
  double at(std::size_t k) const { return integers.empty() ? values[k] : static_cast<double>(integers[k]); }
  bool carried_by(std::size_t k) const { return absent.empty() ? !std::isnan(at(k)) : absent[k] == 0; }
};

enum class CentroidOutcome { kConverted, kMissing, kAlreadyCentroid };

class CGraph {
 public:
  CGraph() = default;
  CGraph(const CGraph&) = delete;
  CGraph& operator=(const CGraph&) = delete;
  virtual ~CGraph() = default;

  // Stores start -> end unless that link exists (the first attribute set
  // stays). Nodes are created on first use.
  virtual void add_edge_impl(NodeId start, NodeId end, AttributeMap attributes);
  // Takes start -> end out of every store and view; nodes, indices, weight
  // names and attribute counters stay. A missing link changes nothing.
  virtual void remove_edge_impl(NodeId start, NodeId end);
  // Turns a node into a centroid, moving its current links out of the
  // ordinary set and out of the index views.
  virtual CentroidOutcome set_centroid_impl(NodeId node);

  // Stores starts[k] -> ends[k] for k in order, each with the attributes of
  // the columns that it carries (LinkColumn::carried_by), in column order:
  // the store ends up exactly as after add_edge_impl link by link
  // (duplicates, node order, weight registration, centroid stores), but the
  // link lists and weight views are laid out in one pass each. Unequal lengths, repeated column
  // names or an input that could outgrow the store's limits throw before
  // anything changes.
  void add_links(std::span<const NodeId> starts, std::span<const NodeId> ends, std::span<const LinkColumn> columns);
  // The same for 64-bit ID columns whose values the caller has checked to
  // fit in NodeId.
  void add_links(std::span<const std::int64_t> starts, std::span<const std::int64_t> ends,
                 std::span<const LinkColumn> columns);

  // Room for `links` more links carrying about `attributes_per_link`
  // attributes each, so that a bulk insertion does not move its buffers
  // repeatedly; weight views created during the insertion get the same room.
  // Only capacity changes.
  void reserve_links(std::size_t links, std::size_t attributes_per_link);

  std::int32_t node_count() const { return static_cast<std::int32_t>(nodes_.size()); }
  std::int32_t link_count() const { return link_count_; }

  std::optional<NodeIndex> index_of(NodeId node_id) const { return nodes_.find(node_id); }
  NodeId node_at(NodeIndex node_index) const { return nodes_.id_at(node_index); }
  const std::vector<NodeId>& index_to_node() const { return nodes_.ids(); }

  bool has_node(NodeId node_id) const { return index_of(node_id).has_value(); }
  bool is_centroid(NodeId node_id) const;
  bool is_centroid_index(NodeIndex node_index) const { return node_flags_[node_index] & kCentroidNode; }
  // A node is a key of the ordinary link map: the point-to-point queries
  // treat exactly these nodes as present.
  bool is_links_key(NodeId node_id) const;

  // Number of ordinary links leaving the node (0 for unknown nodes).
  std::int32_t ordinary_out_degree(NodeId node_id) const;

  // The link start -> end in any store, or nullptr.
  const LinkRecord* find_link(NodeId start, NodeId end) const;
  // The link only if it is among the ordinary links.
  const LinkRecord* find_ordinary_link(NodeId start, NodeId end) const;

  // Attribute access for a stored link.
  std::size_t attribute_count(const LinkRecord& link) const { return link.attr_count; }
  const std::string& attribute_name(const LinkRecord& link, std::size_t i) const {
    return attributes_.name(attr_name_ids_[link.attr_begin + i]);
  }
  double attribute_value(const LinkRecord& link, std::size_t i) const { return attr_values_[link.attr_begin + i]; }
  std::optional<double> find_attribute(const LinkRecord& link, std::string_view name) const;
  // Interned id of an attribute name, for repeated lookups of one name.
  std::optional<std::uint32_t> attribute_id(std::string_view name) const;
  std::optional<double> find_attribute(const LinkRecord& link, std::uint32_t name_id) const {
    for (std::uint32_t i = 0; i < link.attr_count; ++i)
      if (attr_name_ids_[link.attr_begin + i] == name_id) return attr_values_[link.attr_begin + i];
    return std::nullopt;
  }

  // The weight of a link under an attribute: its value, or 1.0 where the
  // link lacks the attribute or no attribute is named (so that the empty
  // weight name counts hops). The rule of every search that reads weights
  // from the links themselves rather than from a weight view.
  double weight_or_one(const LinkRecord& link, std::optional<std::uint32_t> name_id) const {
    return name_id ? find_attribute(link, *name_id).value_or(1.0) : 1.0;
  }

  // Interned id of the i-th attribute of a stored link, and the names by id
  // (in the order the store first met them).
  std::uint32_t attribute_name_id(const LinkRecord& link, std::size_t i) const {
    return attr_name_ids_[link.attr_begin + i];
  }
  const std::vector<std::string>& attribute_names() const { return attributes_.names(); }

  // Calls fn(record) for every stored link, ordinary or centroid, in
  // storage order: insertion order, except that a link stored after
  // removals takes the place of the link removed last.
  template <class Fn>
  void for_each_link(Fn&& fn) const {
    for (const LinkRecord& record : records_)
      if (record.stores != 0) fn(record);
  }

  // Links of a node, in storage order, by record id.
  std::span<const std::uint32_t> outgoing_links(NodeIndex node_index) const {
    return out_links_.row_or_empty(node_index);
  }
  std::span<const std::uint32_t> incoming_links(NodeIndex node_index) const {
    ensure_in_links();
    return in_links_.row_or_empty(node_index);
  }
  const LinkRecord& link(std::uint32_t record_id) const { return records_[record_id]; }

  // Calls fn(record) for every ordinary link: tails in index order, each
  // tail's links in storage order. This is the iteration order of the
  // ordinary link map.
  template <class Fn>
  void for_each_ordinary_link(Fn&& fn) const {
    for (std::size_t tail = 0; tail < out_links_.row_count(); ++tail)
      for (std::uint32_t id : out_links_.row(tail))
        if (records_[id].stores & kOrdinaryLink) fn(records_[id]);
  }

  // The views of a slot, ready to search: an implied view is laid out from
  // the link rows on first use, and a view that edits have scattered enough
  // is laid back out in row order (amortised over the edits). Contents never
  // change, only layout. Safe from several threads at once; the graph must
  // not be edited meanwhile. Weight selection calls these on the thread that
  // serves the query, before any search of the query starts.
  const IndexAdjacency& weight_out_view(std::size_t slot) const;
  const IndexAdjacency& weight_in_view(std::size_t slot) const;
  const IndexAdjacency& weight_index_view(std::size_t slot) const;
  // Slot whose name equals weight_name byte for byte, or nullopt.
  std::optional<std::size_t> find_weight_slot(std::string_view weight_name) const;

  // Grows on every change to links, so derived data can tell it is stale.
  std::uint64_t edit_version() const { return edit_version_; }

  // Whether a native call holds a GraphUse on this store (graph_use.hpp).
  bool in_use() const { return calls_running_.load(std::memory_order_relaxed) != 0; }
  // Every edit of the store, and of data derived from it that a running call
  // may read (the map-matching caches), starts here: throws GraphInUseError
  // while a call is running on the graph, before anything changes.
  void refuse_edit_in_use() const;

 private:
  // Writes and restores the members for pickling (graph_state.cpp).
  friend struct GraphStateCodec;
  friend class GraphUse;
  // Takes the steps of add_links (bulk_insertion.cpp).
  friend class BulkInsertion;

  static std::uint64_t link_key(NodeId start, NodeId end) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(start)) << 32) | static_cast<std::uint32_t>(end);
  }

  NodeIndex register_node(NodeId node_id);
  std::uint32_t intern_attribute(const std::string& name);
  WeightSlot& new_weight_slot(std::uint32_t name_id);
  // Builds the lookup of links by (start, end) unless it is current.
  void ensure_link_lookup() const;
  // Builds the incoming link rows unless they are current.
  void ensure_in_links() const {
    if (!in_links_ready_.load(std::memory_order_acquire)) build_in_links_locked();
  }
  void build_in_links_locked() const;
  // Lays out the incoming link rows of the stored links with record ids
  // below record_limit; the caller holds the lock or edits the store.
  void build_in_links(std::size_t record_limit) const;
  // Readies one view of a slot (a ViewReadiness bit) under the lock.
  void ready_view(std::size_t slot, std::uint8_t view) const;
  // Lays out an implied view from the link rows; the caller holds the lock
  // or edits the store.
  void lay_out_implied(WeightSlot& weight, bool forward) const;
  void lay_out_implied_in_by_id(WeightSlot& weight) const;
  // Edits: views change, so every slot must be readied again.
  void forget_readiness();
  template <class Arena>
  void reserve_rows(Arena& arena) const;
  // The id new_record() will hand out next.
  std::uint32_t next_record_id() const;
  std::uint32_t new_record();
  void free_record(std::uint32_t record_id);
  // Where a new link tail -> head is stored, by its ends' centroid marks; an
  // ordinary link makes both ends keys of the ordinary views.
  std::uint8_t classify_new_link(NodeIndex tail, NodeIndex head);
  void enter_weight_views(NodeIndex tail, NodeIndex head, std::uint32_t name_id, double value);
  // For a stored link that carries a name but does not enter its views.
  void keep_out_of_implied_views(NodeIndex tail, NodeIndex head, std::uint32_t name_id);
  void materialize_index_views();
  // Node indices of both ends of every link, registering new nodes in order
  // of first appearance (start before end, link by link).
  template <class Id>
  void number_link_ends(std::span<const Id> starts, std::span<const Id> ends, std::vector<std::uint32_t>& tails,
                        std::vector<std::uint32_t>& heads);
  template <class Id>
  void add_links_of(std::span<const Id> starts, std::span<const Id> ends, std::span<const LinkColumn> columns);
  // Refuses a bulk insertion that could outgrow the store's limits.
  void check_room_for(std::size_t link_total, std::span<const LinkColumn> columns) const;
  void compact_attributes();

  // Node IDs and dense indices, and what each node is (NodeFlag bits).
  NodeRegister nodes_;
  std::vector<std::uint8_t> node_flags_;

  // Links: records, lookup by (start, end), and per node the records leaving
  // (successors) and entering (predecessors) it.
  std::vector<LinkRecord> records_;
  std::vector<std::uint32_t> free_records_;
  // Current only while lookup_ready_ is set; otherwise built on first use.
  mutable FlatIdMap link_lookup_;
  mutable std::atomic<bool> lookup_ready_{true};
  RowArena<std::uint32_t> out_links_;
  // Implied while in_links_ready_ is clear: row h then holds the stored
  // links into h by ascending record id, which is their storage order as
  // long as no record has been reused since.
  mutable RowArena<std::uint32_t> in_links_;
  mutable std::atomic<bool> in_links_ready_{true};
  std::int32_t link_count_ = 0;

  // Attribute sets, pooled: names interned once per graph, with the number
  // of stored links that carried each (never decreased: a name is a weight
  // exactly while every stored link has carried it).
  AttributePool attributes_;
  std::vector<std::uint32_t> attr_name_ids_;
  std::vector<double> attr_values_;
  std::size_t dead_attributes_ = 0;

  // Weight registration: per interned name its slot or -1.
  std::vector<std::int32_t> slot_of_attribute_;
  // Mutable for laying views out on first use, which changes layout, not
  // content.
  mutable std::vector<WeightSlot> weight_slots_;
  // Serialises the builds of derived structures on first use.
  mutable std::mutex derive_mutex_;

  std::uint64_t edit_version_ = 0;
  // Native calls reading the store right now (GraphUse guards).
  mutable std::atomic<std::int32_t> calls_running_{0};
  // Links announced by the last reserve_links call: the room a weight view
  // created meanwhile starts with.
  std::size_t reserved_links_ = 0;
};

}  // namespace routelace
