// The attribute names of one graph store, interned once, with the number of
// stored links that have carried each name (the count weight registration
// reads). A part of CGraph; the attribute sets of the links stay in the store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/capacity_error.hpp"

namespace routelace {

class AttributePool {
 public:
  // The names by id, in the order the store first met them.
  const std::vector<std::string>& names() const { return names_; }
  const std::string& name(std::uint32_t name_id) const { return names_[name_id]; }

  std::optional<std::uint32_t> find(std::string_view name) const {
    auto it = ids_.find(std::string(name));
    if (it == ids_.end()) return std::nullopt;
    return it->second;
  }

  // The id of a name, and whether the name is new (its count then starts at 0).
  std::pair<std::uint32_t, bool> intern(const std::string& name) {
    // Graphs carry a handful of names: a scan beats hashing the text.
    if (names_.size() <= 8) {
      for (std::size_t id = 0; id < names_.size(); ++id)
        if (names_[id] == name) return {static_cast<std::uint32_t>(id), false};
    }
    auto [it, inserted] = ids_.try_emplace(name, static_cast<std::uint32_t>(names_.size()));
    if (inserted) {
      names_.push_back(name);
      link_counts_.push_back(0);
    }
    return {it->second, inserted};
  }

  // Counts one more stored link carrying the name and returns the count,
  // which never decreases (removals leave it).
  std::int32_t add_carrier(std::uint32_t name_id) { return ++link_counts_[name_id]; }
  const std::vector<std::int32_t>& link_counts() const { return link_counts_; }

  // Throws CapacityError, before anything changes, when more_links more
  // links carrying name could overflow its count. A loaded state may carry
  // any count, so the next links could take one past its range.
  void refuse_count_overflow(const std::string& name, std::size_t more_links) const {
    auto id = find(name);
    if (!id) return;
    const auto left = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() - link_counts_[*id]);
    if (more_links > left) throw CapacityError("graph cannot count more links carrying the attribute '" + name + "'");
  }

  // Takes the names, their ids and counts of a loaded state, which the
  // loader has checked against each other.
  void assign(std::vector<std::string> names, std::unordered_map<std::string, std::uint32_t> ids,
              std::vector<std::int32_t> link_counts) {
    names_ = std::move(names);
    ids_ = std::move(ids);
    link_counts_ = std::move(link_counts);
  }

 private:
  std::vector<std::string> names_;
  std::unordered_map<std::string, std::uint32_t> ids_;
  std::vector<std::int32_t> link_counts_;
};

}  // namespace routelace
