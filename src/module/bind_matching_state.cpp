// The pickled form of a matcher: a format version, the model settings, the
// link columns in link order, the link shapes and the contraction hierarchy,
// arrays as bytes. Loading checks every size, index and value before a
// matcher is built from it, and rebuilds only the segment grid, so one
// preparation serves every worker process that unpickles it.
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <string>

#include "module/bindings.hpp"
#include "module/matching_handle.hpp"
#include "module/reduce_by_state.hpp"

namespace routelace::bind {

namespace {

// Flattens a matcher into a plain Python tuple and builds a new matcher from such a tuple.
// matcher_state writes the fields in a fixed order, and matcher_from_state reads them back by
// position, copying each array into a vector of its own. Links and shapes then pass through
// check_links and check_shapes, and the hierarchy through validate_hierarchy, before a MatcherCore
// takes them over. The bytes carry neither names nor element types, so a change to the order, the
// types or the fields has to be made on both sides together with this version number.
constexpr int kStateVersion = 2;
// Must equal the number of values in the tuple matcher_state returns: version, settings and node
// count, six link arrays, three shape arrays, eleven hierarchy arrays and the weight name, 3 + 6 +
// 3 + 11 + 1 = 24. The text of the size error in matcher_from_state repeats the number.
constexpr std::size_t kStateFields = 24;

// Copies the elements exactly as they lie in memory, so three int32 values become 12 bytes and an
// empty vector becomes empty bytes. T must be trivially copyable, and its layout, padding
// included, becomes part of the pickled format.
template <class T>
py::bytes to_bytes(const std::vector<T>& values) {
  return py::bytes(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

// The inverse of to_bytes, where the caller supplies the element type that the bytes lack. Only
// the length can reveal a wrong type: 12 bytes read as double are refused because 12 % 8 = 4,
// whereas 16 bytes of int32 would pass as two doubles. The name appears only in error messages.
template <class T>
std::vector<T> from_bytes(const py::handle& field, const char* name) {
  if (!PyBytes_Check(field.ptr())) throw py::value_error(std::string("pickled matcher: ") + name + " is not bytes");
  char* buffer = nullptr;
  Py_ssize_t length = 0;
  if (PyBytes_AsStringAndSize(field.ptr(), &buffer, &length) != 0) throw py::error_already_set();
  if (static_cast<std::size_t>(length) % sizeof(T) != 0)
    throw py::value_error(std::string("pickled matcher: ") + name + " has a truncated element");
  std::vector<T> values(static_cast<std::size_t>(length) / sizeof(T));
  // Copying avoids reading T through a char buffer that need not be aligned for it. The guard
  // keeps memcpy from being called with the null pointer an empty vector may return.
  if (length > 0) std::memcpy(values.data(), buffer, static_cast<std::size_t>(length));
  return values;
}

// Being noreturn, it lets the checks below stand as plain statements: whatever follows a call may
// rely on the tested condition being false.
[[noreturn]] void damaged(const std::string& what) { throw py::value_error("pickled matcher: " + what); }

void check_links(const matching::MatcherLinks& links) {
  const auto nodes = static_cast<std::size_t>(links.node_count);
  const std::size_t count = links.tail.size();
  if (links.node_count < 0 || links.out_begin.size() != nodes + 1) damaged("node offsets do not fit the node count");
  if (links.head.size() != count || links.cost.size() != count || links.row.size() != count)
    damaged("link columns differ in length");
  // An empty zone column is accepted as well as one with a flag per node; other lengths are
  // refused.
  if (!links.zone.empty() && links.zone.size() != nodes) damaged("zone flags do not fit the node count");
  // Both subscripts exist because the size was compared with nodes + 1 above; even with no nodes
  // there is one offset, which must then be 0 and equal the link count.
  if (links.out_begin[0] != 0 || links.out_begin[nodes] != static_cast<std::int64_t>(count))
    damaged("node offsets do not cover the links");
  for (std::size_t v = 0; v < nodes; ++v) {
    if (links.out_begin[v] > links.out_begin[v + 1]) damaged("node offsets decrease");
    for (auto l = links.out_begin[v]; l < links.out_begin[v + 1]; ++l)
      if (links.tail[static_cast<std::size_t>(l)] != static_cast<std::int32_t>(v))
        damaged("a link is out of tail order");
  }
  // Marks the rows already used. As there are exactly count links, rows that are all in range and
  // all different must form a permutation. With rows 2, 0, 2 the third link finds seen[2] already
  // 1 and is refused.
  std::vector<std::uint8_t> seen(count, 0);
  for (std::size_t l = 0; l < count; ++l) {
    if (links.head[l] < 0 || links.head[l] >= links.node_count) damaged("a link head is not a node");
    // NaN needs its own test because every comparison with it is false. Positive infinity passes
    // as a cost.
    if (std::isnan(links.cost[l]) || links.cost[l] < 0.0) damaged("a link cost is negative or NaN");
    if (links.row[l] < 0 || static_cast<std::size_t>(links.row[l]) >= count ||
        seen[static_cast<std::size_t>(links.row[l])]++)
      damaged("link rows are not a permutation");
  }
}

// Checks that link l owns the vertices begin[l] up to, but not including, begin[l + 1], and that
// together the links use up every vertex.
void check_shapes(std::size_t link_count, const std::vector<std::int64_t>& begin, const std::vector<double>& lon,
                  const std::vector<double>& lat) {
  if (begin.size() != link_count + 1 || lon.size() != lat.size()) damaged("shape arrays do not fit the links");
  if (begin[0] != 0 || begin[link_count] != static_cast<std::int64_t>(lon.size()))
    damaged("shape offsets do not cover the vertices");
  // Demanding a difference of at least 2 also makes the offsets strictly increasing. With the
  // first fixed at 0 and the last at the vertex count, every offset in between is therefore in
  // range.
  for (std::size_t l = 0; l < link_count; ++l)
    if (begin[l + 1] - begin[l] < 2) damaged("a link shape has fewer than two vertices");
  // The latitude test is written as a negated <= so that NaN fails it too. Longitude only has to
  // be finite; values beyond 180 degrees pass.
  for (std::size_t v = 0; v < lon.size(); ++v)
    if (!std::isfinite(lon[v]) || !(std::fabs(lat[v]) <= 90.0)) damaged("a shape vertex is not a lon/lat position");
}

// Takes exact Python floats only, so an int such as 50 or an instance of a float subclass is
// refused. For an exact float PyFloat_AsDouble cannot fail, so no error check follows it.
double real_field(const py::handle& value, const char* name) {
  if (!PyFloat_CheckExact(value.ptr())) damaged(std::string(name) + " is not a float");
  return PyFloat_AsDouble(value.ptr());
}

}  // namespace

// The order of both tuples is the format: matcher_from_state picks fields and settings by number,
// so an insertion in the middle shifts everything after it.
py::tuple matcher_state(const matching::MatcherCore& core) {
  const matching::MatchParameters& p = core.parameters();
  const matching::MatcherLinks& links = core.links();
  const matching::LinkShapes& shapes = core.shapes();
  const HierarchyData& h = core.hierarchy().data();
  py::tuple settings =
      py::make_tuple(p.radius, p.candidates, p.wide_radius, p.sigma, p.beta, p.beta_per_second, p.max_speed,
                     p.backward_slack, p.gap_seconds, p.gap_metres, p.emission_seconds, p.restart_penalty);
  return py::make_tuple(kStateVersion, settings, links.node_count, to_bytes(links.out_begin), to_bytes(links.tail),
                        to_bytes(links.head), to_bytes(links.cost), to_bytes(links.row), to_bytes(links.zone),
                        to_bytes(shapes.begin), to_bytes(shapes.lon), to_bytes(shapes.lat), to_bytes(h.node_ids),
                        to_bytes(h.position), to_bytes(h.graph_index), to_bytes(h.up_offsets), to_bytes(h.up_arcs),
                        to_bytes(h.down_offsets), to_bytes(h.down_arcs), to_bytes(h.centroid_out_offsets),
                        to_bytes(h.centroid_out_arcs), to_bytes(h.centroid_in_offsets), to_bytes(h.centroid_in_arcs),
                        py::str(h.weight_name));
}

// Works from cheap structural tests to the arrays, and each step relies on the ones before: the
// tuple size makes the subscripts valid, and the checked links supply the count the shapes are
// measured against.
MatcherHandle matcher_from_state(const py::handle& state) {
  if (!PyTuple_Check(state.ptr()) || PyTuple_GET_SIZE(state.ptr()) != static_cast<Py_ssize_t>(kStateFields))
    damaged("the state is not a tuple of 24 fields");
  auto fields = py::reinterpret_borrow<py::tuple>(state);
  // The comparison is made between Python ints, so a huge version number counts as unsupported
  // instead of overflowing a C++ integer. The exact type test keeps out True and False, which are
  // ints in Python.
  if (!PyLong_CheckExact(fields[0].ptr()) || fields[0].cast<py::int_>().not_equal(py::int_(kStateVersion)))
    damaged("unsupported format version");
  if (!PyTuple_Check(fields[1].ptr()) || PyTuple_GET_SIZE(fields[1].ptr()) != 12)
    damaged("the settings are not 12 values");
  auto s = py::reinterpret_borrow<py::tuple>(fields[1]);
  if (!PyLong_CheckExact(s[1].ptr())) damaged("the candidate count is not an int");
  // The arguments follow the order in which matcher_state wrote the settings; most of them are
  // doubles, so the compiler would not notice two being swapped.
  matching::MatchParameters parameters = checked_parameters(
      real_field(s[0], "radius"), s[1].cast<std::int64_t>(), real_field(s[2], "wide_radius"), real_field(s[3], "sigma"),
      real_field(s[4], "beta"), real_field(s[5], "beta_per_second"), real_field(s[6], "max_speed"),
      real_field(s[7], "backward_slack"), real_field(s[8], "gap_seconds"), real_field(s[9], "gap_metres"),
      real_field(s[10], "emission_seconds"), real_field(s[11], "restart_penalty"));
  if (!PyLong_CheckExact(fields[2].ptr())) damaged("the node count is not an int");
  matching::MatcherLinks links;
  const auto node_count = fields[2].cast<std::int64_t>();
  // The range is tested on the 64-bit value, before narrowing: 2147483648 is refused here rather
  // than wrapping to a negative int32.
  if (node_count < 0 || node_count > std::numeric_limits<std::int32_t>::max())
    damaged("the node count is out of range");
  links.node_count = static_cast<std::int32_t>(node_count);
  links.out_begin = from_bytes<std::int64_t>(fields[3], "out_begin");
  links.tail = from_bytes<std::int32_t>(fields[4], "tail");
  links.head = from_bytes<std::int32_t>(fields[5], "head");
  links.cost = from_bytes<double>(fields[6], "cost");
  links.row = from_bytes<std::int32_t>(fields[7], "row");
  links.zone = from_bytes<std::uint8_t>(fields[8], "zone");
  check_links(links);
  auto begin = from_bytes<std::int64_t>(fields[9], "shape offsets");
  auto lon = from_bytes<double>(fields[10], "shape lon");
  auto lat = from_bytes<double>(fields[11], "shape lat");
  check_shapes(links.tail.size(), begin, lon, lat);

  auto data = std::make_unique<HierarchyData>();
  data->node_ids = from_bytes<NodeId>(fields[12], "node_ids");
  data->position = from_bytes<std::int32_t>(fields[13], "position");
  data->graph_index = from_bytes<std::int32_t>(fields[14], "graph_index");
  data->up_offsets = from_bytes<std::uint32_t>(fields[15], "up_offsets");
  data->up_arcs = from_bytes<HierarchyArc>(fields[16], "up_arcs");
  data->down_offsets = from_bytes<std::uint32_t>(fields[17], "down_offsets");
  data->down_arcs = from_bytes<HierarchyArc>(fields[18], "down_arcs");
  data->centroid_out_offsets = from_bytes<std::uint32_t>(fields[19], "centroid_out_offsets");
  data->centroid_out_arcs = from_bytes<CentroidArc>(fields[20], "centroid_out_arcs");
  data->centroid_in_offsets = from_bytes<std::uint32_t>(fields[21], "centroid_in_offsets");
  data->centroid_in_arcs = from_bytes<CentroidArc>(fields[22], "centroid_in_arcs");
  if (!PyUnicode_Check(fields[23].ptr())) damaged("the weight name is not a str");
  data->weight_name = fields[23].cast<std::string>();
  // Turns the validator's C++ exception into the same prefixed ValueError as the other checks,
  // keeping its message.
  try {
    validate_hierarchy(*data);
  } catch (const std::invalid_argument& error) {
    damaged(error.what());
  }
  // Route nodes are read as node indices: the hierarchy's node IDs must be
  // exactly 0 .. node_count - 1.
  if (data->node_ids.size() != static_cast<std::size_t>(node_count)) damaged("the hierarchy does not fit the nodes");
  for (std::size_t v = 0; v < data->node_ids.size(); ++v)
    if (data->node_ids[v] != static_cast<NodeId>(v)) damaged("the hierarchy's node IDs are not the node indices");

  matching::LinkShapes shapes = matching::shapes_from_vertices(begin, lon, lat);
  // Declared last, so it is destroyed first, on return or on an exception: the lock is held again
  // before the Python tuples above drop their references.
  py::gil_scoped_release release;  // only the copies above are read from here on
  return MatcherHandle{std::make_shared<const matching::MatcherCore>(std::move(links), std::move(shapes), parameters, 1,
                                                                     std::move(data))};
}

// Both lambdas use py::object because pybind11 requires the type given by __getstate__ to match
// the one __setstate__ accepts. It also lets a state that is not a tuple reach matcher_from_state
// and fail there as a ValueError.
void register_matcher_pickle(py::class_<MatcherHandle>& cls) {
  // A second __setstate__ on a live object is ignored by pybind11 (it takes
  // it as a repeated __init__), so a matcher never changes under a match.
  cls.def(py::pickle([](const MatcherHandle& self) { return py::object(matcher_state(matcher_of(self))); },
                     [](const py::object& state) { return matcher_from_state(state); }),
          "Pickle support: a format version, the settings, then the link columns, shapes and hierarchy as "
          "bytes. __setstate__ validates everything and raises ValueError for a damaged state.");
  add_reduce(cls);
}

}  // namespace routelace::bind
