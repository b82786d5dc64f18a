/*
 * Splits a hierarchy into named sections and rebuilds it from them. Saving and loading must agree
 * on each section's name and element type, so a change on one side needs the same change on the
 * other. Loading first gathers the arrays, then has validate_hierarchy check them against each
 * other, which also fills index_of_id, a map that is never written.
 */
#include "hierarchy/hierarchy_state.hpp"

#include <stdexcept>
#include <string>

#include "graph/graph_state.hpp"

namespace routelace {

namespace {

// The name is a prefix: "up" yields up_weight, up_node and up_middle. Arcs {2.5, 0, -1} and {4.0,
// 1, 7} become weights {2.5, 4.0}, nodes {0, 1} and middles {-1, 7}, so entry k of each column
// describes arc k.
void put_arcs(StateWriter& out, const std::string& name, const std::vector<HierarchyArc>& arcs) {
  std::vector<double> weight(arcs.size());
  std::vector<std::uint32_t> node(arcs.size());
  std::vector<std::int32_t> middle(arcs.size());
  for (std::size_t k = 0; k < arcs.size(); ++k) {
    weight[k] = arcs[k].weight;
    node[k] = arcs[k].node;
    middle[k] = arcs[k].middle;
  }
  out.put(name + "_weight", weight);
  out.put(name + "_node", node);
  out.put(name + "_middle", middle);
}

// The unused field of CentroidArc is not written; take_centroid_arcs leaves it at its default of
// 0.
void put_centroid_arcs(StateWriter& out, const std::string& name, const std::vector<CentroidArc>& arcs) {
  std::vector<double> weight(arcs.size());
  std::vector<std::int32_t> node(arcs.size());
  for (std::size_t k = 0; k < arcs.size(); ++k) {
    weight[k] = arcs[k].weight;
    node[k] = arcs[k].node;
  }
  out.put(name + "_weight", weight);
  out.put(name + "_node", node);
}

std::vector<HierarchyArc> take_arcs(StateReader& in, const std::string& name) {
  auto weight = in.take<double>(name + "_weight");
  auto node = in.take<std::uint32_t>(name + "_node");
  auto middle = in.take<std::int32_t>(name + "_middle");
  // The weight column sets the arc count, and the loop below indexes the other columns by it, so
  // their lengths are compared before any arc is built.
  expect_length((name + "_node").c_str(), node.size(), weight.size());
  expect_length((name + "_middle").c_str(), middle.size(), weight.size());
  std::vector<HierarchyArc> arcs(weight.size());
  for (std::size_t k = 0; k < arcs.size(); ++k) arcs[k] = {weight[k], node[k], middle[k]};
  return arcs;
}

std::vector<CentroidArc> take_centroid_arcs(StateReader& in, const std::string& name) {
  auto weight = in.take<double>(name + "_weight");
  auto node = in.take<std::int32_t>(name + "_node");
  expect_length((name + "_node").c_str(), node.size(), weight.size());
  std::vector<CentroidArc> arcs(weight.size());
  for (std::size_t k = 0; k < arcs.size(); ++k) arcs[k] = {weight[k], node[k]};
  return arcs;
}

}  // namespace

void save_hierarchy_state(const HierarchyData& data, StateWriter& out) {
  out.put("weight_name", std::vector<char>(data.weight_name.begin(), data.weight_name.end()));
  out.put("node_ids", data.node_ids);
  out.put("position", data.position);
  out.put("graph_index", data.graph_index);
  out.put("up_offsets", data.up_offsets);
  put_arcs(out, "up", data.up_arcs);
  out.put("down_offsets", data.down_offsets);
  put_arcs(out, "down", data.down_arcs);
  out.put("centroid_out_offsets", data.centroid_out_offsets);
  put_centroid_arcs(out, "centroid_out", data.centroid_out_arcs);
  out.put("centroid_in_offsets", data.centroid_in_offsets);
  put_centroid_arcs(out, "centroid_in", data.centroid_in_arcs);
}

HierarchyData load_hierarchy_state(StateReader& in) {
  HierarchyData data;
  auto name = in.take<char>("weight_name");
  data.weight_name.assign(name.begin(), name.end());
  // Checked here because validate_hierarchy does not look at the weight name.
  if (!valid_utf8(data.weight_name)) throw StateError("the weight name is not valid UTF-8");
  data.node_ids = in.take<NodeId>("node_ids");
  data.position = in.take<std::int32_t>("position");
  data.graph_index = in.take<std::int32_t>("graph_index");
  data.up_offsets = in.take<std::uint32_t>("up_offsets");
  data.up_arcs = take_arcs(in, "up");
  data.down_offsets = in.take<std::uint32_t>("down_offsets");
  data.down_arcs = take_arcs(in, "down");
  data.centroid_out_offsets = in.take<std::uint32_t>("centroid_out_offsets");
  data.centroid_out_arcs = take_centroid_arcs(in, "centroid_out");
  data.centroid_in_offsets = in.take<std::uint32_t>("centroid_in_offsets");
  data.centroid_in_arcs = take_centroid_arcs(in, "centroid_in");
  // Has to follow the last take, or sections still to be read would count as left over.
  in.expect_all_taken();
  // Callers expect StateError for bad contents, so the validator's std::invalid_argument is
  // converted with its message kept. Other exceptions, such as a failed allocation, pass through
  // unchanged.
  try {
    validate_hierarchy(data);
  } catch (const std::invalid_argument& error) {
    throw StateError(error.what());
  }
  return data;
}

}  // namespace routelace
