// Vocabulary shared by every subsystem: node IDs versus dense node indices,
// costs, the result maps and the "no target" value the kernels take.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace routelace {

using NodeId = std::int32_t;     // chosen by the caller, any 32-bit value
using NodeIndex = std::int32_t;  // dense, 0 .. node_count - 1
using Cost = double;

// The one name of +infinity: the cost of a node no search has reached.
inline constexpr Cost kInfinity = std::numeric_limits<Cost>::infinity();
// The default cut_off of every query: nothing is cut off (+infinity).
inline constexpr Cost kNoCutOff = kInfinity;

// Kernels take the target as an optional: std::nullopt means "search
// everything", so that node -1 stays an ordinary node for internal callers.
using Target = std::optional<NodeId>;
inline constexpr Target kNoTarget = std::nullopt;

// Python-level convention: a target argument of -1 means none unless the
// graph holds a node -1 (then that node is the target).
inline constexpr NodeId kPythonNoTarget = -1;

using NodeList = std::vector<NodeId>;
using GroupList = std::vector<NodeList>;
using CostMap = std::unordered_map<NodeId, Cost>;
using PathMap = std::unordered_map<NodeId, NodeList>;

// One link's attribute set: names in first-seen order, unique.
using AttributeMap = std::vector<std::pair<std::string, double>>;

// Costs and paths together; both maps hold the same node IDs.
struct dis_and_path {
  CostMap cost;
  PathMap paths;
};

}  // namespace routelace
