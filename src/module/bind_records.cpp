// The result records and the bound containers with their text forms.
#include <pybind11/stl_bind.h>

#include <cstdio>
#include <sstream>

#include "module/bindings.hpp"
#include "module/convert.hpp"
#include "module/help/record_help.hpp"

namespace routelace::bind {

namespace {

// Distinct types for the containers that the module never hands out: bound
// on these, they stay real containers in Python while node lists and cost
// maps keep crossing as plain lists and dicts.
struct ListIntStorage : std::vector<NodeId> {
  using std::vector<NodeId>::vector;
};
// Its elements cross as plain lists, so l[0].append(x) changes a copy only.
struct ListListIntStorage : std::vector<std::vector<NodeId>> {
  using std::vector<std::vector<NodeId>>::vector;
};
struct MapIntToDoubleStorage : std::unordered_map<NodeId, double> {};

template <class Map>
std::string map_text(const Map& map, void (*write_value)(std::ostringstream&, const typename Map::mapped_type&)) {
  std::ostringstream out;
  out << '{';
  bool first = true;
  for (const auto& [key, value] : map) {
    if (!first) out << ", ";
    first = false;
    out << key << ": ";
    write_value(out, value);
  }
  out << '}';
  return out.str();
}

void write_number(std::ostringstream& out, const double& value) {
  char text[512];
  std::snprintf(text, sizeof text, "%f", value);
  out << text;
}

void write_path(std::ostringstream& out, const NodeList& path) {
  out << '[';
  for (std::size_t i = 0; i < path.size(); ++i) out << (i ? ", " : "") << path[i];
  out << ']';
}

std::string record_text(std::size_t costs, std::size_t paths) {
  return "<dis_and_path cost=" + std::to_string(costs) + " paths=" + std::to_string(paths) + ">";
}

}  // namespace

// bind_vector and bind_map may add a text form of their own; ours replaces
// it rather than joining it as an overload.
template <class Class, class Fn>
void set_repr(Class& cls, Fn fn, const char* doc) {
  cls.attr("__repr__") = py::cpp_function(fn, py::name("__repr__"), py::is_method(cls), doc);
}

void register_containers(py::module_& m) {
  auto list_int = py::bind_vector<ListIntStorage>(m, "ListInt", py::module_local(true), doc::kListInt);
  set_repr(
      list_int,
      [](const ListIntStorage& list) {
        std::ostringstream out;
        write_path(out, list);
        return out.str();
      },
      doc::kListIntRepr);
  py::bind_vector<ListListIntStorage>(m, "ListListInt", py::module_local(true), doc::kListListInt);
  auto map_double =
      py::bind_map<MapIntToDoubleStorage>(m, "MapIntToDouble", py::module_local(true), doc::kMapIntToDouble);
  set_repr(
      map_double, [](const MapIntToDoubleStorage& map) { return map_text(map, write_number); },
      doc::kMapIntToDoubleRepr);
  auto map_path = py::bind_map<PathMap>(m, "MapIntToListInt", py::module_local(true), doc::kMapIntToListInt);
  set_repr(
      map_path, [](const PathMap& map) { return map_text(map, write_path); }, doc::kMapIntToListIntRepr);
  // bind_map registers the view classes once, without help texts.
  m.attr("KeysView").attr("__doc__") = doc::kKeysView;
  m.attr("ValuesView").attr("__doc__") = doc::kValuesView;
  m.attr("ItemsView").attr("__doc__") = doc::kItemsView;
}

void register_records(py::module_& m) {
  py::class_<dis_and_path>(m, "dis_and_path", doc::kDisAndPath)
      .def(py::init<>(), doc::kDisAndPathInit)
      .def_property(
          "cost", [](const dis_and_path& record) { return py::cast(record.cost); },
          [](dis_and_path& record, convert::DictArg<CostMap> cost) { record.cost = std::move(cost.value); },
          doc::kDisAndPathCost)
      .def_property(
          "paths", [](dis_and_path& record) -> PathMap& { return record.paths; },
          [](dis_and_path& record, const PathMap& paths) { record.paths = paths; },
          py::return_value_policy::reference_internal, doc::kDisAndPathPaths)
      .def(
          "__repr__", [](const dis_and_path& record) { return record_text(record.cost.size(), record.paths.size()); },
          doc::kDisAndPathRepr);

  struct dis_and_path_1 {
    py::dict cost;
    py::dict paths;
  };
  py::class_<dis_and_path_1>(m, "dis_and_path_1", doc::kDisAndPath1)
      .def(py::init<>(), doc::kDisAndPath1Init)
      .def_readwrite("cost", &dis_and_path_1::cost, doc::kDisAndPath1Cost)
      .def_readwrite("paths", &dis_and_path_1::paths, doc::kDisAndPath1Paths)
      .def(
          "__repr__", [](const dis_and_path_1& record) { return record_text(record.cost.size(), record.paths.size()); },
          doc::kDisAndPath1Repr);
}

}  // namespace routelace::bind
