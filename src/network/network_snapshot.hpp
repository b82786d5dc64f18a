// What a routelace.Network is natively: the link table, its named weights in
// link order, and node coordinates where the network has them. Built once and
// never changed, so every query may run without the interpreter lock and on
// several threads at once.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "network/link_table.hpp"

namespace routelace::network {

struct NetworkSnapshot {
  LinkTable links;
  std::vector<std::string> weight_names;
  std::vector<std::vector<double>> weights;  // weights[w][link], link order
  std::vector<double> x, y;                  // per node; empty when there are none

  bool has_coordinates() const { return !x.empty(); }
  // The weight column of that name, or std::nullopt.
  std::optional<std::span<const double>> weight(std::string_view name) const {
    for (std::size_t w = 0; w < weight_names.size(); ++w) {
      if (weight_names[w] == name) return std::span<const double>(weights[w]);
    }
    return std::nullopt;
  }
};

}  // namespace routelace::network
