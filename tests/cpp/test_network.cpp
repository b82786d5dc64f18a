// The network layer: the link table's runs by tail and by head, and the
// round trip of per-link columns through the caller's row order.
#include <vector>

#include "check.hpp"
#include "network/link_table.hpp"

namespace {

using namespace routelace;
using network::LinkTable;

void links_run_by_tail_and_rows_round_trip() {
  //   rows: 0: 2->0, 1: 0->1, 2: 2->1, 3: 0->2
  std::vector<NodeIndex> tails{2, 0, 2, 0};
  std::vector<NodeIndex> heads{0, 1, 1, 2};
  LinkTable table = network::build_link_table(3, tails, heads, {});
  CHECK(table.link_count() == 4);
  CHECK(table.out_begin == std::vector<std::int64_t>{0, 2, 2, 4});
  CHECK(table.tail == std::vector<NodeIndex>{0, 0, 2, 2});
  CHECK(table.head == std::vector<NodeIndex>{1, 2, 0, 1});  // rows of one tail keep their order
  CHECK(table.row == std::vector<std::int32_t>{1, 3, 0, 2});
  for (std::size_t link = 0; link < table.link_count(); ++link)
    CHECK(table.row_link[static_cast<std::size_t>(table.row[link])] == static_cast<network::LinkIndex>(link));
  // Links into node 1 are links 0 and 3, in link order.
  CHECK(std::vector<network::LinkIndex>(table.in_link.begin() + table.in_begin[1],
                                        table.in_link.begin() + table.in_begin[2]) ==
        std::vector<network::LinkIndex>{0, 3});
  std::vector<double> by_row{10, 11, 12, 13};
  std::vector<double> by_link = network::to_link_order(table, by_row);
  CHECK(by_link == std::vector<double>{11, 13, 10, 12});
  CHECK(network::to_row_order(table, by_link) == by_row);
  CHECK(!table.is_zone(0));
}

void zones_are_kept_per_node() {
  std::vector<NodeIndex> tails{0};
  std::vector<NodeIndex> heads{1};
  std::vector<std::uint8_t> zone{0, 1};
  LinkTable table = network::build_link_table(2, tails, heads, zone);
  CHECK(table.is_zone(1));
  CHECK(!table.is_zone(0));
}

}  // namespace

int main() {
  links_run_by_tail_and_rows_round_trip();
  zones_are_kept_per_node();
  return check::report("network");
}
