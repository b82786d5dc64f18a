// Checking the columns of a network, whether they come from a caller or a
// pickle, and turning them into the link-ordered snapshot and back.
#include "network/network_snapshot.hpp"

#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

namespace routelace::network {

namespace {

// Checks columns in the caller's row order, builds the link-ordered snapshot from them and turns a
// snapshot back into columns. validate_columns must pass before build_network, which narrows the
// node count to 32 bits and reports no faults itself. The link table's `row` array ties the two
// orders together; per-node data has no link order and is copied as it stands.
void fail(const std::string& message) { throw std::invalid_argument(message); }

void check_endpoints(std::span<const NodeIndex> ends, std::int64_t node_count, const char* what) {
  for (std::size_t r = 0; r < ends.size(); ++r)
    if (ends[r] < 0 || ends[r] >= node_count)
      fail(std::string(what) + " of row " + std::to_string(r) + " is not a node index");
}

}  // namespace

void validate_columns(const NetworkColumnsView& columns) {
  const std::int64_t node_count = columns.node_count;
  // Comes first because the endpoint, zone and coordinate checks all measure against this count.
  if (node_count < 0 || node_count > std::numeric_limits<std::int32_t>::max()) fail("node count out of range");
  const std::size_t links = columns.tail.size();
  if (columns.head.size() != links) fail("tail and head differ in length");
  // Rows are stored as 32-bit integers in the link table, so a larger row number would not fit.
  if (links > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) fail("too many links");
  check_endpoints(columns.tail, node_count, "tail");
  check_endpoints(columns.head, node_count, "head");
  if (!columns.zone.empty() && columns.zone.size() != static_cast<std::size_t>(node_count))
    fail("zone must hold one flag per node");
  for (std::uint8_t flag : columns.zone)
    if (flag > 1) fail("zone flags must be 0 or 1");
  // Must precede the loop, which uses one index for both lists.
  if (columns.weights.size() != columns.weight_names.size()) fail("one column per weight name");
  std::set<std::string> names;
  for (std::size_t w = 0; w < columns.weights.size(); ++w) {
    const std::string& name = columns.weight_names[w];
    // NetworkSnapshot::weight returns the first match, so a second column of the same name could
    // never be looked up.
    if (!names.insert(name).second) fail("weight '" + name + "' appears twice");
    std::span<const double> column = columns.weights[w];
    if (column.size() != links) fail("weight '" + name + "' must hold one value per link");
    // The negated comparison also catches NaN, which fails every comparison. Zero and +infinity
    // pass.
    for (std::size_t r = 0; r < links; ++r)
      if (!(column[r] >= 0.0))
        fail("weight '" + name + "' of row " + std::to_string(r) + " is " +
             (std::isnan(column[r]) ? "NaN" : "negative"));
  }
  // Both empty is valid and means a network without coordinates.
  if (columns.x.size() != columns.y.size()) fail("x and y go together");
  if (!columns.x.empty() && columns.x.size() != static_cast<std::size_t>(node_count))
    fail("x and y must hold one value per node");
  for (std::size_t v = 0; v < columns.x.size(); ++v)
    if (!std::isfinite(columns.x[v]) || !std::isfinite(columns.y[v]))
      fail("the coordinates of node " + std::to_string(v) + " are not finite");
}

std::shared_ptr<const NetworkSnapshot> build_network(const NetworkColumnsView& columns) {
  auto snapshot = std::make_shared<NetworkSnapshot>();
  // The table has to exist before the weights, since to_link_order arranges each column by it.
  snapshot->links =
      build_link_table(static_cast<std::int32_t>(columns.node_count), columns.tail, columns.head, columns.zone);
  snapshot->weight_names.assign(columns.weight_names.begin(), columns.weight_names.end());
  for (std::span<const double> column : columns.weights)
    snapshot->weights.push_back(to_link_order(snapshot->links, column));
  snapshot->x.assign(columns.x.begin(), columns.x.end());
  snapshot->y.assign(columns.y.begin(), columns.y.end());
  return snapshot;
}

NetworkColumns columns_of(const NetworkSnapshot& network) {
  const LinkTable& table = network.links;
  NetworkColumns columns;
  columns.node_count = table.node_count;
  columns.tail.resize(table.link_count());
  columns.head.resize(table.link_count());
  // Writes each link back to its caller row: if link 0 has row 2, its ends go to position 2 of
  // tail and head.
  for (std::size_t link = 0; link < table.link_count(); ++link) {
    const auto row = static_cast<std::size_t>(table.row[link]);
    columns.tail[row] = table.tail[link];
    columns.head[row] = table.head[link];
  }
  columns.zone = table.zone;
  columns.weight_names = network.weight_names;
  for (const auto& column : network.weights) columns.weights.push_back(to_row_order(table, column));
  columns.x = network.x;
  columns.y = network.y;
  return columns;
}

}  // namespace routelace::network
