/*
 * Translates between the caller's names for nodes and links and the dense positions the hierarchy
 * uses. Integer node IDs go through a native hash map that index_names must fill before any
 * lookup; other labels are resolved by a pandas Index. In the node lookups an unknown name
 * generally becomes -1, which known_node_index turns into an error, while link_positions raises by
 * itself. The reverse functions expect valid positions.
 */
#include "module/cch_names.hpp"

#include <pybind11/numpy.h>

#include <limits>
#include <sstream>
#include <string>

#include "module/convert.hpp"

namespace routelace::bind {

namespace {

using Int64Array = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;

// The cast to unsigned matches the one in index_names, so negative IDs are found too: -1 maps to
// the same key both times.
std::int32_t lookup(const CchNames& names, std::int64_t id) {
  std::uint32_t found = names.index_of_id.find(static_cast<std::uint64_t>(id));
  return found == FlatIdMap::kMissing ? -1 : static_cast<std::int32_t>(found);
}

bool is_integer_array(py::handle value) {
  if (!py::isinstance<py::array>(value)) return false;
  auto array = py::reinterpret_borrow<py::array>(value);
  char kind = array.dtype().kind();
  // Unsigned 64-bit arrays are left out because values above the int64 maximum would wrap when
  // converted.
  return array.ndim() == 1 && (kind == 'i' || (kind == 'u' && array.dtype().itemsize() < 8));
}

// Keeps the -1 that get_indexer returns for a label it does not find.
std::vector<std::int32_t> as_indices(const py::object& positions) {
  Int64Array array(positions);
  std::vector<std::int32_t> out(static_cast<std::size_t>(array.size()));
  for (std::size_t k = 0; k < out.size(); ++k) out[k] = static_cast<std::int32_t>(array.data()[k]);
  return out;
}

py::object pandas_index(py::handle ids) {
  py::object numpy = py::module_::import("numpy");
  return py::module_::import("pandas").attr("Index")(numpy.attr("atleast_1d")(numpy.attr("asarray")(ids)));
}

}  // namespace

void index_names(CchNames& names) {
  // For a repeated ID, insert returns the index stored first. With IDs 5, 8, 5 the third insert
  // gives 0 instead of 2, and the error names 5.
  for (std::size_t k = 0; k < names.node_ids.size(); ++k)
    if (names.index_of_id.insert(static_cast<std::uint64_t>(names.node_ids[k]), static_cast<std::uint32_t>(k)) != k)
      throw py::value_error("node ID " + std::to_string(names.node_ids[k]) + " appears twice");
}

std::int32_t node_index(const CchNames& names, py::handle id) {
  if (names.from_graph) return lookup(names, convert::to_int(id));
  if (names.integer_ids()) {
    // Python's bool is an integer type, so without this True would find node 1.
    if (PyBool_Check(id.ptr())) return -1;
    // Takes Python and numpy integers but no floats or strings. Such a value cannot name a node
    // here, so it counts as unknown, and the pending Python error must be cleared before returning
    // normally.
    py::object number = py::reinterpret_steal<py::object>(PyNumber_Index(id.ptr()));
    if (!number) {
      PyErr_Clear();
      return -1;
    }
    int overflow = 0;
    long long value = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    // A number beyond 64 bits cannot equal any stored ID.
    if (overflow != 0) return -1;
    return lookup(names, value);
  }
  py::list one;
  one.append(id);
  // get_indexer works on a whole Index, so the single label is wrapped in a list and the first
  // position is the answer.
  return as_indices(names.node_labels.attr("get_indexer")(py::module_::import("pandas").attr("Index")(one)))[0];
}

std::int32_t known_node_index(const CchNames& names, py::handle id) {
  std::int32_t index = node_index(names, id);
  if (index < 0) {
    throw py::value_error("node " + static_cast<std::string>(py::repr(id)) + " is not in the " +
                          (names.from_graph ? "graph" : "network"));
  }
  return index;
}

std::vector<std::int32_t> node_indices(const CchNames& names, py::handle ids) {
  // Fast path that reads the IDs straight from an array, without a Python object per element.
  if (names.integer_ids() && is_integer_array(ids)) {
    Int64Array array(py::reinterpret_borrow<py::object>(ids));
    std::vector<std::int32_t> out(static_cast<std::size_t>(array.size()));
    for (std::size_t k = 0; k < out.size(); ++k) {
      std::int64_t id = array.data()[k];
      // A graph's IDs are of type NodeId, so a value outside that range is refused rather than
      // treated as an unknown node.
      if (names.from_graph && (id < std::numeric_limits<NodeId>::min() || id > std::numeric_limits<NodeId>::max()))
        convert::refuse(ids);
      out[k] = lookup(names, id);
    }
    return out;
  }
  if (names.from_graph) {
    NodeList list = convert::to_node_list(ids);
    std::vector<std::int32_t> out(list.size());
    for (std::size_t k = 0; k < list.size(); ++k) out[k] = lookup(names, list[k]);
    return out;
  }
  if (names.integer_ids()) {
    std::vector<std::int32_t> out;
    // Slow path for lists and other iterables, with the same rules per element as a single lookup.
    for (py::handle id : py::iter(ids)) out.push_back(node_index(names, id));
    return out;
  }
  return as_indices(names.node_labels.attr("get_indexer")(pandas_index(ids)));
}

// The dtype follows the source: NodeId for a graph, int64 for plain integer IDs, the Index's own
// type for labels. Indices must be valid, since -1 would read before node_ids or make take return
// the last label.
py::object node_names(const CchNames& names, const std::vector<std::int32_t>& indices) {
  if (names.node_labels.is_none()) {
    if (names.from_graph) {
      py::array_t<NodeId> out(static_cast<py::ssize_t>(indices.size()));
      for (std::size_t k = 0; k < indices.size(); ++k)
        out.mutable_data()[k] = static_cast<NodeId>(names.node_ids[indices[k]]);
      return std::move(out);
    }
    py::array_t<std::int64_t> out(static_cast<py::ssize_t>(indices.size()));
    for (std::size_t k = 0; k < indices.size(); ++k) out.mutable_data()[k] = names.node_ids[indices[k]];
    return std::move(out);
  }
  py::array_t<std::int64_t> at(static_cast<py::ssize_t>(indices.size()));
  for (std::size_t k = 0; k < indices.size(); ++k) at.mutable_data()[k] = indices[k];
  return names.node_labels.attr("take")(at).attr("to_numpy")();
}

std::vector<std::int32_t> link_positions(const CchNames& names, py::handle links, std::size_t link_count) {
  if (!names.link_labels.is_none()) {
    py::object wanted = pandas_index(links);
    // Every link must be found; the first -1 raises a KeyError with the name the caller gave.
    std::vector<std::int32_t> out = as_indices(names.link_labels.attr("get_indexer")(wanted));
    for (std::size_t k = 0; k < out.size(); ++k) {
      if (out[k] < 0)
        throw py::key_error("link " + static_cast<std::string>(py::repr(wanted[py::int_(k)])) +
                            " is not a link of the network");
    }
    return out;
  }
  py::object numpy = py::module_::import("numpy");
  py::object array = numpy.attr("atleast_1d")(numpy.attr("asarray")(links));
  if (!is_integer_array(array)) throw py::type_error("links must be integer link positions");
  std::vector<std::int32_t> out;
  Int64Array values(array);
  for (py::ssize_t k = 0; k < values.size(); ++k) {
    std::int64_t position = values.data()[k];
    // The sign is tested before the unsigned cast. With link_count 3, positions 0 to 2 pass.
    if (position < 0 || static_cast<std::uint64_t>(position) >= link_count)
      throw py::value_error("link " + std::to_string(position) + " is not a link position of the graph");
    out.push_back(static_cast<std::int32_t>(position));
  }
  return out;
}

py::object link_names(const CchNames& names, const std::vector<std::int32_t>& positions) {
  py::array_t<std::int64_t> at(static_cast<py::ssize_t>(positions.size()));
  for (std::size_t k = 0; k < positions.size(); ++k) at.mutable_data()[k] = positions[k];
  // Without link labels, a link's position is its name.
  if (names.link_labels.is_none()) return std::move(at);
  return names.link_labels.attr("take")(at).attr("to_numpy")();
}

}  // namespace routelace::bind
