// routelace._core.MatcherCore: a network prepared for map matching. The
// binding checks and copies the network's columns and the traces, matches
// without the interpreter lock (the matcher is immutable and owns its data;
// the traces are copies), and hands results back as numpy arrays in the
// caller's link rows.
#include <cmath>
#include <string>

#include "matching/geodesy.hpp"
#include "matching/match_workspace.hpp"
#include "module/bindings.hpp"
#include "module/matching_handle.hpp"
#include "module/network_handle.hpp"
#include "module/released_call.hpp"

namespace routelace::bind {

namespace {

using matching::MatcherCore;
using matching::TraceMatch;
using Int64Array = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;

// Copies the link table into the matcher's own arrays, kept in link order; row stays beside them
// so that results can be turned back into caller rows. With a weight of None, cost is left empty,
// which make_matcher takes as the request to use shape lengths.
matching::MatcherLinks links_of(const network::NetworkSnapshot& net, const py::object& weight) {
  const network::LinkTable& table = net.links;
  matching::MatcherLinks links;
  links.node_count = table.node_count;
  links.out_begin = table.out_begin;
  links.tail = table.tail;
  links.head = table.head;
  links.row = table.row;
  links.zone = table.zone;
  if (!weight.is_none()) {
    const std::string name = weight.cast<std::string>();
    auto column = net.weight(name);
    // An unknown name is refused here rather than left with an empty cost, which would otherwise
    // be taken for no weight at all.
    if (!column) throw py::value_error("the network has no weight '" + name + "'");
    links.cost.assign(column->begin(), column->end());
  }
  return links;
}

// Vertex arrays by caller row, checked and put in link order; a row without
// vertices runs straight between its nodes.
matching::LinkShapes shapes_of(const network::NetworkSnapshot& net, const py::object& offsets_object,
                               const py::object& lon_object, const py::object& lat_object) {
  const network::LinkTable& table = net.links;
  // The cast converts other integer types and strides to contiguous int64, so the raw pointer
  // taken below can be indexed entry by entry.
  const auto offsets_array = offsets_object.cast<Int64Array>();
  std::vector<double> lon = real_column(lon_object, "geometry lon");
  std::vector<double> lat = real_column(lat_object, "geometry lat");
  // This size check has to come before the reads of offsets[0] and offsets[link_count]; even a
  // network without links needs one entry.
  if (offsets_array.ndim() != 1 || static_cast<std::size_t>(offsets_array.size()) != table.link_count() + 1)
    throw py::value_error("geometry offsets must hold one entry per link and one more");
  if (lon.size() != lat.size()) throw py::value_error("geometry lon and lat differ in length");
  const std::int64_t* offsets = offsets_array.data();
  // The two ends fixed here, together with the non-decreasing test in the next loop, keep each
  // row's slice inside lon and lat.
  if (offsets[0] != 0 || offsets[table.link_count()] != static_cast<std::int64_t>(lon.size()))
    throw py::value_error("geometry offsets must run from 0 to the number of vertices");
  // A count of 0 is allowed and means a straight link, but a single vertex makes no line. Offsets
  // 0, 3, 3, 5 give rows of 3, 0 and 2 vertices and pass; offsets that begin 0, 1 are refused at
  // row 0.
  for (std::size_t r = 0; r < table.link_count(); ++r)
    if (offsets[r + 1] - offsets[r] == 1 || offsets[r + 1] < offsets[r])
      throw py::value_error("the geometry of link row " + std::to_string(r) + " has one vertex or a negative count");
  // The latitude test is written as a negated comparison so that NaN fails it too. Longitude only
  // has to be finite; no range is imposed on it.
  for (std::size_t v = 0; v < lon.size(); ++v)
    if (!std::isfinite(lon[v]) || !(std::fabs(lat[v]) <= 90.0))
      throw py::value_error("geometry vertex " + std::to_string(v) + " is not a lon/lat position");
  // Offsets again, but by link: link l owns the vertices from by_link[l] up to by_link[l + 1].
  // With caller offsets 0, 3, 3, 5 and table.row 2, 0, 1, the links take 2, 3 and 0 vertices, the
  // last gets its two end nodes instead, and by_link becomes 0, 2, 5, 7.
  std::vector<std::int64_t> by_link(1, 0);
  std::vector<double> link_lon, link_lat;
  for (std::size_t l = 0; l < table.link_count(); ++l) {
    const auto r = static_cast<std::size_t>(table.row[l]);
    if (offsets[r + 1] == offsets[r]) {
      // Tail before head, so that the straight shape runs in the link's direction. These
      // coordinates come from the network, not from the caller's vertices, and make_matcher has
      // checked them already.
      for (NodeIndex node : {table.tail[l], table.head[l]}) {
        link_lon.push_back(net.x[static_cast<std::size_t>(node)]);
        link_lat.push_back(net.y[static_cast<std::size_t>(node)]);
      }
      by_link.push_back(static_cast<std::int64_t>(link_lon.size()));
      continue;
    }
    link_lon.insert(link_lon.end(), lon.begin() + offsets[r], lon.begin() + offsets[r + 1]);
    link_lat.insert(link_lat.end(), lat.begin() + offsets[r], lat.begin() + offsets[r + 1]);
    by_link.push_back(static_cast<std::int64_t>(link_lon.size()));
  }
  return matching::shapes_from_vertices(by_link, link_lon, link_lat);
}

MatcherHandle make_matcher(const NetworkHandle& network, const py::object& weight, const py::object& offsets,
                           const py::object& lon, const py::object& lat, double radius, std::int64_t candidates,
                           double wide_radius, double sigma, double beta, double beta_per_second, double max_speed,
                           double backward_slack, double gap_seconds, double gap_metres, double emission_seconds,
                           double restart_penalty, std::int64_t num_thread) {
  const network::NetworkSnapshot& net = *snapshot_of(network);
  if (!net.has_coordinates()) throw py::value_error("matching needs node coordinates (x = lon, y = lat)");
  // Node positions are checked even when shapes are passed in, because a row without vertices
  // still falls back on its end nodes.
  for (std::size_t v = 0; v < net.x.size(); ++v)
    if (!std::isfinite(net.x[v]) || !(std::fabs(net.y[v]) <= 90.0))
      throw py::value_error("the coordinates of node " + std::to_string(v) + " are not a lon/lat position");
  const matching::MatchParameters parameters =
      checked_parameters(radius, candidates, wide_radius, sigma, beta, beta_per_second, max_speed, backward_slack,
                         gap_seconds, gap_metres, emission_seconds, restart_penalty);
  // Links come first since straight_shapes reads their tail and head; shapes must in turn exist
  // before the default costs can be measured.
  matching::MatcherLinks links = links_of(net, weight);
  matching::LinkShapes shapes = offsets.is_none() ? matching::straight_shapes(links.tail, links.head, net.x, net.y)
                                                  : shapes_of(net, offsets, lon, lat);
  // No weight was named, so each link costs the length of its shape. This has to happen before
  // links and shapes are moved into the core.
  if (links.cost.empty()) {
    links.cost.resize(links.tail.size());
    for (std::size_t l = 0; l < links.cost.size(); ++l) links.cost[l] = shapes.line_length(l);
  }
  // All Python arguments have been read and copied by now, so the build works on plain C++ data
  // while other Python threads run. The vectors are moved, not copied, and must not be used after
  // this call.
  return without_gil([&](Interrupt&) {
    return MatcherHandle{
        std::make_shared<const MatcherCore>(std::move(links), std::move(shapes), parameters, num_thread)};
  });
}

// A trace's columns, checked: ValueError for an empty trace, lengths that
// differ, a position that is not lon/lat, or times that are NaN or decrease.
struct TraceColumns {
  // The three vectors run in parallel, one entry per point; an empty time means the trace has no
  // times.
  std::vector<double> lon, lat, time;
  matching::TraceView view() const { return {lon, lat, time}; }
};

// Shared by match, match_many and check_trace, so all three refuse the same traces with the same
// messages. It needs the interpreter lock, since it converts Python objects.
TraceColumns trace_columns(const py::handle& lon, const py::handle& lat, const py::handle& time) {
  TraceColumns trace{real_column(lon, "lon"), real_column(lat, "lat"), {}};
  if (!time.is_none()) trace.time = real_column(time, "time");
  if (trace.lon.empty()) throw py::value_error("the trace is empty");
  // Time may be missing but not partial. A time array of length 0 is treated like None.
  if (trace.lat.size() != trace.lon.size() || (!trace.time.empty() && trace.time.size() != trace.lon.size()))
    throw py::value_error("lon, lat and time of a trace must have equal lengths");
  for (std::size_t i = 0; i < trace.lon.size(); ++i) {
    if (!std::isfinite(trace.lon[i]) || !(std::fabs(trace.lat[i]) <= 90.0))
      throw py::value_error("point " + std::to_string(i) + " of the trace is not a lon/lat position");
    if (!trace.time.empty() && !std::isfinite(trace.time[i]))
      throw py::value_error("the time of point " + std::to_string(i) + " is not a finite number");
    // Equal neighbours are accepted: times 5, 5, 7 pass, while 5, 7, 6 is refused at point 2. Both
    // values are known to be finite here, as the test above ran for this point and, one round
    // earlier, for the previous one.
    if (!trace.time.empty() && i > 0 && trace.time[i] < trace.time[i - 1])
      throw py::value_error("the times of the trace decrease at point " + std::to_string(i));
  }
  return trace;
}

template <class T, class U = T>
py::array_t<U> to_array(const std::vector<T>& values) {
  // Allocates a fresh array and copies into it, so the result stays valid after the vector is
  // gone. U lets the numpy element type differ from the C++ one.
  py::array_t<U> out(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), out.mutable_data());
  return out;
}

// The columns of a result, links as the caller's rows (-1: none).
py::tuple wrap(const MatcherCore& core, const TraceMatch& match) {
  const std::vector<std::int32_t>& row = core.links().row;
  // Turns link indices into caller rows. kNoLink is tested before the lookup because it is no
  // index into row. With row 2, 0, 1, the links 1, none, 0 become 0, -1, 2.
  auto rows = [&](const std::vector<std::int32_t>& links) {
    py::array_t<std::int64_t> out(static_cast<py::ssize_t>(links.size()));
    for (std::size_t i = 0; i < links.size(); ++i)
      out.mutable_data()[i] = links[i] == matching::kNoLink ? -1 : row[static_cast<std::size_t>(links[i])];
    return out;
  };
  const auto breaks = static_cast<py::ssize_t>(match.breaks.size());
  // The breaks are split into three parallel arrays: entry b of each describes the same break.
  // Point and link_position are positions, not links, so they do not pass through rows().
  py::array_t<std::int64_t> break_point(breaks), break_link(breaks);
  py::array_t<std::int8_t> break_reason(breaks);
  for (py::ssize_t b = 0; b < breaks; ++b) {
    break_point.mutable_data()[b] = match.breaks[static_cast<std::size_t>(b)].point;
    break_link.mutable_data()[b] = match.breaks[static_cast<std::size_t>(b)].link_position;
    break_reason.mutable_data()[b] = static_cast<std::int8_t>(match.breaks[static_cast<std::size_t>(b)].reason);
  }
  // The order of this tuple is the contract with the Python side, which gets no names for the
  // columns; a column added or moved here must be changed there as well.
  return py::make_tuple(rows(match.point_link), to_array(match.point_offset), to_array(match.point_lon),
                        to_array(match.point_lat), to_array(match.point_distance), to_array(match.point_probability),
                        rows(match.links), break_point, break_link, break_reason, match.length);
}

// Works in three stages: the columns are checked and copied under the interpreter lock, the match
// runs without it, and wrap builds the numpy arrays once it is held again.
py::tuple match_one(const MatcherHandle& self, const py::handle& lon, const py::handle& lat, const py::handle& time) {
  const MatcherCore& core = matcher_of(self);
  const TraceColumns trace = trace_columns(lon, lat, time);
  // Held for the call: the matcher cannot go while its work runs unlocked.
  std::shared_ptr<const MatcherCore> keep = self.core;
  TraceMatch match = without_gil([&](Interrupt& interrupt) {
    // The workspace is taken inside the unlocked call and released at its end; the match it helped
    // to compute is returned by value.
    matching::PooledMatchWorkspace ws(core);
    return core.match(trace.view(), *ws, interrupt);
  });
  return wrap(core, match);
}

// Does what match_one does for a batch, in one unlocked call. Every trace is checked before any is
// matched, so one bad trace refuses the whole batch, with a message that does not say which trace
// it was.
py::list match_all(const MatcherHandle& self, const py::sequence& traces, std::int64_t num_thread) {
  const MatcherCore& core = matcher_of(self);
  std::shared_ptr<const MatcherCore> keep = self.core;
  std::vector<TraceColumns> columns;
  for (const py::handle& trace : traces) {
    py::tuple parts = py::reinterpret_borrow<py::object>(trace).cast<py::tuple>();
    if (parts.size() != 3) throw py::value_error("each trace must be a (lon, lat, time) tuple");
    columns.push_back(trace_columns(parts[0], parts[1], parts[2]));
  }
  std::vector<matching::TraceView> views;
  // Views are taken only after columns has stopped growing, and columns stays alive until the
  // matching is over.
  for (const TraceColumns& c : columns) views.push_back(c.view());
  std::vector<TraceMatch> matches =
      without_gil([&](Interrupt& interrupt) { return core.match_many(views, num_thread, interrupt); });
  py::list out;
  for (const TraceMatch& match : matches) out.append(wrap(core, match));
  return out;
}

// The shapes of links given by caller row, end to end: (offsets, lon, lat).
py::tuple link_shapes(const MatcherHandle& self, const Int64Array& rows) {
  const MatcherCore& core = matcher_of(self);
  const std::vector<std::int32_t>& row = core.links().row;
  // The inverse of row, rebuilt on each call at a cost that grows with the whole network, not with
  // the rows asked for. Row 2, 0, 1 gives link_of_row 1, 2, 0. It relies on row holding each
  // caller row exactly once.
  std::vector<std::int32_t> link_of_row(row.size());
  for (std::size_t l = 0; l < row.size(); ++l)
    link_of_row[static_cast<std::size_t>(row[l])] = static_cast<std::int32_t>(l);
  if (rows.ndim() != 1) throw py::value_error("rows must be one-dimensional");
  const matching::LinkShapes& shapes = core.shapes();
  std::vector<std::int64_t> offsets(1, 0);
  std::vector<double> lon, lat;
  for (py::ssize_t i = 0; i < rows.size(); ++i) {
    const std::int64_t r = rows.data()[i];
    // Tested before the cast to an unsigned index. The -1 that match returns for a point without a
    // link is refused too, so callers have to drop those entries first.
    if (r < 0 || static_cast<std::size_t>(r) >= row.size())
      throw py::value_error("row " + std::to_string(r) + " is not a link row");
    const auto l = static_cast<std::size_t>(link_of_row[static_cast<std::size_t>(r)]);
    lon.insert(lon.end(), shapes.lon.begin() + shapes.begin[l], shapes.lon.begin() + shapes.begin[l + 1]);
    lat.insert(lat.end(), shapes.lat.begin() + shapes.begin[l], shapes.lat.begin() + shapes.begin[l + 1]);
    // Each offset is the running vertex count: shapes of 2 and 3 vertices give 0, 2, 5. A row
    // asked for twice has its vertices written twice, and no rows at all give the single offset 0.
    offsets.push_back(static_cast<std::int64_t>(lon.size()));
  }
  return py::make_tuple(to_array(offsets), to_array(lon), to_array(lat));
}

}  // namespace

// Converts any array-like to a vector of doubles, with errors that name the column through what.
// Values are not judged here: NaN and infinity pass, and callers test for them.
std::vector<double> real_column(const py::handle& values, const char* what) {
  RealArray array;
  try {
    array = py::reinterpret_borrow<py::object>(values).cast<RealArray>();
  } catch (const py::cast_error&) {
    throw py::value_error(std::string(what) + " must be an array of numbers");
  }
  if (array.ndim() != 1) throw py::value_error(std::string(what) + " must be one-dimensional");
  // A copy, so that later changes to the numpy array cannot reach work that runs without the
  // interpreter lock.
  return std::vector<double>(array.data(), array.data() + array.size());
}

matching::MatchParameters checked_parameters(double radius, std::int64_t candidates, double wide_radius, double sigma,
                                             double beta, double beta_per_second, double max_speed,
                                             double backward_slack, double gap_seconds, double gap_metres,
                                             double emission_seconds, double restart_penalty) {
  // Refuses zero, negative numbers and NaN but lets +infinity through; the settings that may not
  // be infinite are caught by the last test of the function.
  auto positive = [](double value, const char* name) {
    if (!(value > 0.0) || std::isnan(value)) throw py::value_error(std::string(name) + " must be a positive number");
    return value;
  };
  if (candidates < 1) throw py::value_error("candidates must be at least 1");
  if (!(beta_per_second >= 0.0) || !std::isfinite(beta_per_second))
    throw py::value_error("beta_per_second must be a finite number, 0 or more");
  // The negated comparison refuses NaN as well; +infinity is accepted.
  if (!(backward_slack >= 0.0)) throw py::value_error("backward_slack must be 0 or more");
  matching::MatchParameters p;
  p.radius = positive(radius, "radius");
  p.candidates = candidates;
  p.wide_radius = positive(wide_radius, "wide_radius");
  p.sigma = positive(sigma, "sigma");
  p.beta = positive(beta, "beta");
  p.beta_per_second = beta_per_second;
  p.max_speed = positive(max_speed, "max_speed");
  p.backward_slack = backward_slack;
  p.gap_seconds = positive(gap_seconds, "gap_seconds");
  p.gap_metres = positive(gap_metres, "gap_metres");
  p.emission_seconds = positive(emission_seconds, "emission_seconds");
  // +infinity is allowed: chains then restart only where nothing is reached.
  if (!(restart_penalty >= 0.0)) throw py::value_error("restart_penalty must be 0 or more");
  p.restart_penalty = restart_penalty;
  // Only these four have to be finite. max_speed, gap_seconds, gap_metres and emission_seconds may
  // be +infinity.
  if (!std::isfinite(p.radius) || !std::isfinite(p.wide_radius) || !std::isfinite(p.sigma) || !std::isfinite(p.beta))
    throw py::value_error("radius, wide_radius, sigma and beta must be finite");
  return p;
}

void register_matching(py::module_& core) {
  py::class_<MatcherHandle> cls(core, "MatcherCore", "The immutable native matcher behind routelace.matching.Matcher.",
                                py::is_final());
  // The names are bound to make_matcher's parameters by position alone. Most of them are doubles,
  // so two names in the wrong order would still compile and silently swap settings. None has a
  // default; the Python caller must supply them all.
  cls.def(py::init(&make_matcher), py::arg("network"), py::arg("weight"), py::arg("offsets"), py::arg("lon"),
          py::arg("lat"), py::arg("radius"), py::arg("candidates"), py::arg("wide_radius"), py::arg("sigma"),
          py::arg("beta"), py::arg("beta_per_second"), py::arg("max_speed"), py::arg("backward_slack"),
          py::arg("gap_seconds"), py::arg("gap_metres"), py::arg("emission_seconds"), py::arg("restart_penalty"),
          py::arg("num_thread"),
          "Prepares a NetworkCore for matching: link shapes (vertex offsets per link row and lon/lat, or None "
          "for straight links), the routing weight (None: the shapes' lengths), the model settings and the "
          "threads of the contraction.");
  cls.def("match", &match_one, py::arg("lon"), py::arg("lat"), py::arg("time") = py::none(),
          "Matches one trace; returns the result columns (links as caller rows).");
  // Static, so a trace can be checked before any matcher exists. It runs the same trace_columns as
  // match and throws the copies away.
  cls.def_static(
      "check_trace",
      [](const py::handle& lon, const py::handle& lat, const py::handle& time) { trace_columns(lon, lat, time); },
      py::arg("lon"), py::arg("lat"), py::arg("time") = py::none(),
      "Raises the ValueError that match would raise for this trace, else returns None.");
  cls.def("match_many", &match_all, py::arg("traces"), py::arg("num_thread") = 1,
          "Matches (lon, lat, time) traces on num_thread native threads; result i equals match(*traces[i]).");
  cls.def("link_shapes", &link_shapes, py::arg("rows"),
          "The shapes of the links of these caller rows, end to end: (offsets, lon, lat).");
  cls.def_property_readonly(
      "link_count", [](const MatcherHandle& self) { return matcher_of(self).links().tail.size(); },
      "The number of links.");
  register_matcher_pickle(cls);
}

}  // namespace routelace::bind
