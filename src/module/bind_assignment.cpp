// routelace._core.AssignmentCore: one traffic assignment on a NetworkCore.
// The Python class routelace.assignment.Assignment prepares the dense
// columns (per caller row) and the OD tables (node indices); everything is
// checked again here, at the edge, and copied into the native problem, which
// then never changes. Runs release the interpreter lock: they read only that
// problem and the shared, immutable network snapshot, and write the solver's
// own state, which every other method refuses to read while a run is on
// (another Python thread may call them meanwhile).
#include <pybind11/numpy.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>

#include "assignment/aon_load.hpp"
#include "assignment/bush.hpp"
#include "assignment/customizable_tree.hpp"
#include "assignment/link_based.hpp"
#include "assignment/skim.hpp"
#include "batch/batch_scheme.hpp"
#include "module/bindings.hpp"
#include "module/network_handle.hpp"
#include "module/released_call.hpp"

namespace routelace::bind {

namespace {

using namespace assignment;
using IndexArray = py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>;
using OffsetArray = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;
using RealArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// Copies a caller's column after checking it. The c_style and forcecast flags of RealArray make
// the data contiguous doubles, so the plain pointer copy is valid even when the caller passed a
// strided or integer array.
std::vector<double> column(const RealArray& values, std::size_t count, const std::string& what) {
  if (values.ndim() != 1 || static_cast<std::size_t>(values.size()) != count)
    throw py::value_error(what + " must hold one value per link");
  std::vector<double> out(values.data(), values.data() + count);
  // The check runs on the copy while it is still in caller order, so the row named in the message
  // is the caller's own row. NaN and infinity fail isfinite, and zero is accepted.
  for (std::size_t r = 0; r < count; ++r)
    if (!std::isfinite(out[r]) || out[r] < 0.0)
      throw py::value_error(what + " of row " + std::to_string(r) + " must be finite and non-negative");
  return out;
}

// Builds the delay parameters in link order. The four columns arrive by caller row and are
// permuted before they are combined, so entry i of delays.links belongs to link i of the table and
// not to row i of the input.
LinkDelays checked_delays(const network::LinkTable& table, const std::string& vdf, const RealArray& free_flow_time,
                          const RealArray& capacity, const RealArray& alpha, const RealArray& beta) {
  LinkDelays delays;
  if (vdf == "bpr") {
    delays.kind = VdfKind::bpr;
  } else if (vdf == "conical") {
    delays.kind = VdfKind::conical;
  } else {
    throw py::value_error("unknown vdf '" + vdf + "' (bpr or conical)");
  }
  const std::size_t n = table.link_count();
  const auto t0 = network::to_link_order(table, column(free_flow_time, n, "free_flow_time"));
  const auto cap = network::to_link_order(table, column(capacity, n, "capacity"));
  const auto a = network::to_link_order(table, column(alpha, n, "alpha"));
  const auto b = network::to_link_order(table, column(beta, n, "beta"));
  for (std::size_t link = 0; link < n; ++link) {
    // From here on the loop counts links, so table.row translates back to the row number the
    // caller knows for the error messages.
    const std::string row = std::to_string(table.row[link]);
    // For bpr a zero capacity is refused only when alpha and beta are both positive. Capacity 0
    // with alpha 0.15 and beta 4 throws, while capacity 0 with alpha 0 and beta 4 passes.
    if (delays.kind == VdfKind::bpr && cap[link] == 0.0 && a[link] > 0.0 && b[link] > 0.0)
      throw py::value_error("link of row " + row + " has zero capacity and a positive beta");
    // The conical function has no such exemption: each link needs a capacity above zero, and an
    // alpha of exactly 1 is refused as well.
    if (delays.kind == VdfKind::conical && (cap[link] == 0.0 || a[link] <= 1.0))
      throw py::value_error("link of row " + row + " needs a positive capacity and alpha above 1 (conical)");
    delays.links.push_back({t0[link], cap[link], a[link], b[link]});
  }
  return delays;
}

// Converts one class tuple and validates its OD table, which is stored as compressed rows. With
// origin {4, 7}, destination_begin {0, 2, 3} and destination {1, 5, 2}, origin 4 owns pairs 0 and
// 1, and origin 7 owns pair 2. The index is used only to name the class in messages.
DemandClass checked_class(const network::LinkTable& table, const py::tuple& fields, std::size_t index) {
  if (fields.size() != 6)
    throw py::value_error("a demand class is (origin, destination_begin, destination, demand, pce, fixed_cost)");
  const std::string name = "class " + std::to_string(index);
  DemandClass out;
  auto origin = fields[0].cast<IndexArray>();
  auto begin = fields[1].cast<OffsetArray>();
  auto destination = fields[2].cast<IndexArray>();
  auto demand = fields[3].cast<RealArray>();
  out.pce = fields[4].cast<double>();
  // The condition is written as the negation of what is wanted, so NaN is refused along with zero,
  // negative and infinite values.
  if (!(std::isfinite(out.pce) && out.pce > 0.0)) throw py::value_error(name + ": pce must be positive and finite");
  // Requiring one more offset than origins also means that destination_begin is never empty, which
  // the front() and back() calls further down rely on. A class without origins must still pass the
  // single offset 0.
  if (origin.ndim() != 1 || begin.ndim() != 1 || destination.ndim() != 1 || demand.ndim() != 1 ||
      begin.size() != origin.size() + 1 || demand.size() != destination.size())
    throw py::value_error(name + ": OD arrays of inconsistent shapes");
  out.origin.assign(origin.data(), origin.data() + origin.size());
  out.destination_begin.assign(begin.data(), begin.data() + begin.size());
  out.destination.assign(destination.data(), destination.data() + destination.size());
  out.demand.assign(demand.data(), demand.data() + demand.size());
  const std::int32_t nodes = table.node_count;
  // Node indices are checked against the table here because native code later uses them without
  // going back to Python. They are dense indices from 0 to node_count - 1, not the caller's node
  // IDs.
  for (NodeIndex v : out.origin)
    if (v < 0 || v >= nodes) throw py::value_error(name + ": origin index out of range");
  for (NodeIndex v : out.destination)
    if (v < 0 || v >= nodes) throw py::value_error(name + ": destination index out of range");
  if (out.destination_begin.front() != 0 ||
      out.destination_begin.back() != static_cast<std::int64_t>(out.destination.size()))
    throw py::value_error(name + ": destination_begin must run from 0 to the number of OD pairs");
  // Together with the fixed first and last offsets, this puts each origin's range inside the
  // destination array. Two equal neighbours are allowed and mean an origin without pairs: {0, 2,
  // 2} gives the second origin none.
  for (std::size_t o = 0; o + 1 < out.destination_begin.size(); ++o)
    if (out.destination_begin[o] > out.destination_begin[o + 1])
      throw py::value_error(name + ": destination_begin must not decrease");
  for (double value : out.demand)
    if (!std::isfinite(value) || value < 0.0) throw py::value_error(name + ": demand must be finite and non-negative");
  // The fixed cost comes by caller row like the other link columns and must be permuted too, so
  // that it can be added to link times, which are held in link order.
  out.fixed_cost =
      network::to_link_order(table, column(fields[5].cast<RealArray>(), table.link_count(), name + " fixed_cost"));
  return out;
}

// The object behind AssignmentCore. The solver is made from *problem, and being declared after it,
// it is destroyed first, while the problem still exists.
struct AssignmentHandle {
  std::shared_ptr<Problem> problem;
  std::unique_ptr<Solver> solver;
  std::size_t workers = 1;
  // Set while a run works without the interpreter lock: the solver's state
  // is then being written, so every other method refuses to read it.
  std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(false);

  // The gate that methods pass before they touch the problem or the solver. The pointers are
  // tested first because the next line dereferences running. It returns the problem so that a
  // method cannot easily obtain it without the check.
  const Problem& checked() const {
    if (!problem || !solver || !running) throw py::type_error("AssignmentCore object is not initialised");
    if (running->load()) throw py::value_error("the assignment is running in another thread");
    return *problem;
  }
};

AssignmentHandle make_assignment(const NetworkHandle& network, const RealArray& free_flow_time,
                                 const RealArray& capacity, const RealArray& alpha, const RealArray& beta,
                                 const std::string& vdf, const py::list& classes, const py::object& selected,
                                 const std::string& algorithm, std::int64_t num_thread, const std::string& engine) {
  // The engine name is resolved before any column is copied, so a misspelt name fails at once.
  // "auto" matches no assignment and keeps the automatic kind.
  EngineKind kind = EngineKind::automatic;
  if (engine == "dijkstra") {
    kind = EngineKind::dijkstra;
  } else if (engine == "customizable") {
    kind = EngineKind::customizable;
  } else if (engine != "auto") {
    throw py::value_error("unknown engine '" + engine + "' (auto, dijkstra or customizable)");
  }
  auto problem = std::make_shared<Problem>();
  problem->network = snapshot_of(network);
  const network::LinkTable& table = problem->links();
  problem->delays = checked_delays(table, vdf, free_flow_time, capacity, alpha, beta);
  // At least one class is required, so class index 0 is valid on every assignment that was built.
  if (classes.empty()) throw py::value_error("no demand class");
  for (std::size_t c = 0; c < classes.size(); ++c)
    problem->classes.push_back(checked_class(table, classes[c].cast<py::tuple>(), c));
  // None leaves problem->selected empty, which is different from a column of zeros: that one has
  // an entry for each link.
  if (!selected.is_none()) {
    auto flags = selected.cast<py::array_t<std::uint8_t, py::array::c_style | py::array::forcecast>>();
    if (flags.ndim() != 1 || static_cast<std::size_t>(flags.size()) != table.link_count())
      throw py::value_error("selected must hold one flag per link");
    // Flags arrive by caller row and are stored by link. If table.row is {2, 0, 1} and the flags
    // are {1, 0, 0}, the stored flags are {0, 1, 0}, since link 1 came from row 0.
    problem->selected.resize(table.link_count());
    for (std::size_t link = 0; link < table.link_count(); ++link)
      problem->selected[link] = flags.data()[table.row[link]] != 0;
  }
  AssignmentHandle handle;
  handle.workers = worker_count(num_thread);
  const network::NetworkSnapshot& snapshot = *problem->network;
  // Ordering the network can take long, so it runs without the interpreter lock. That is possible
  // because the Python arrays were copied into native vectors above, and the lambda reads only the
  // table, the snapshot's coordinates and plain values. The result must be in the problem before a
  // solver is made from it.
  problem->hierarchy = without_gil([&](Interrupt& interrupt) {
    return choose_trees(kind, table, snapshot.x, snapshot.y, handle.workers, interrupt);
  });
  handle.problem = problem;
  // Five of the algorithms share one link-based solver and differ only in the LinkMethod passed to
  // it; bush has a solver of its own.
  if (algorithm == "aon") {
    handle.solver = make_link_based_solver(*problem, LinkMethod::aon, handle.workers);
  } else if (algorithm == "msa") {
    handle.solver = make_link_based_solver(*problem, LinkMethod::msa, handle.workers);
  } else if (algorithm == "fw") {
    handle.solver = make_link_based_solver(*problem, LinkMethod::fw, handle.workers);
  } else if (algorithm == "cfw") {
    handle.solver = make_link_based_solver(*problem, LinkMethod::cfw, handle.workers);
  } else if (algorithm == "bfw") {
    handle.solver = make_link_based_solver(*problem, LinkMethod::bfw, handle.workers);
  } else if (algorithm == "bush") {
    // Tested before the solver is built, so the selected_flow and selected_demand methods never
    // meet a bush solver with a selection.
    if (problem->has_selection()) throw py::value_error("select-link analysis needs a link-based algorithm, not bush");
    handle.solver = make_bush_solver(*problem, handle.workers);
  } else {
    throw py::value_error("unknown algorithm '" + algorithm + "' (aon, msa, fw, cfw, bfw or bush)");
  }
  return handle;
}

// The way back from link order to the caller's rows, the reverse of what to_link_order did to the
// inputs. The returned array owns its values, so a later run that rewrites the solver's state does
// not change arrays already handed out.
py::array_t<double> by_row(const Problem& problem, std::span<const double> by_link) {
  std::vector<double> rows = network::to_row_order(problem.links(), by_link);
  py::array_t<double> out(static_cast<py::ssize_t>(rows.size()));
  std::copy(rows.begin(), rows.end(), out.mutable_data());
  return out;
}

// Copies values that have no row order to restore, such as OD pair demand or skim columns. As with
// by_row, the result does not alias native memory.
py::array_t<double> copy_out(std::span<const double> values) {
  py::array_t<double> out(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), out.mutable_data());
  return out;
}

// Negative numbers do not count from the end as Python indices do: -1 raises IndexError. The sign
// is tested before the cast, which would turn -1 into a huge unsigned value.
std::size_t checked_class_index(const Problem& problem, std::int64_t c) {
  if (c < 0 || static_cast<std::size_t>(c) >= problem.classes.size()) throw py::index_error("no such demand class");
  return static_cast<std::size_t>(c);
}

// Finds the pair by loading the demand once onto paths at zero-flow times, with a loader and
// buffers of its own. The solver's state is neither read nor written, so the answer does not
// depend on earlier runs, and running stays unset.
py::object first_unreachable(const AssignmentHandle& handle) {
  const Problem& problem = handle.checked();
  std::optional<UnreachablePair> found = without_gil([&](Interrupt& interrupt) {
    AonLoader loader(problem, handle.workers);
    std::vector<double> zero(problem.link_count(), 0.0), time(problem.link_count());
    problem.delays.times(zero, time);
    // The loader needs a full state vector to write into, but the flows in it are thrown away.
    // Only what the loader noted about unreachable pairs is used.
    std::vector<double> load(StateLayout(problem).size);
    loader.load(time, load, interrupt);
    return loader.unreachable();
  });
  if (!found) return py::none();
  return py::make_tuple(found->demand_class, found->origin_position, found->destination);
}

py::dict report(const AssignmentHandle& handle) {
  // Called only for its refusal while a run is on, since records() belongs to the solver that the
  // run is changing.
  handle.checked();
  const auto& records = handle.solver->records();
  // Before the first iteration n is 0, and the dictionary still has its five keys, each with an
  // empty array. All five arrays have the same length, so entry i describes one iteration
  // throughout.
  const auto n = static_cast<py::ssize_t>(records.size());
  py::array_t<std::int32_t> iteration(n);
  py::array_t<double> gap(n), excess(n), step(n), seconds(n);
  for (py::ssize_t i = 0; i < n; ++i) {
    const IterationRecord& r = records[static_cast<std::size_t>(i)];
    iteration.mutable_data()[i] = r.iteration;
    gap.mutable_data()[i] = r.relative_gap;
    excess.mutable_data()[i] = r.average_excess_cost;
    step.mutable_data()[i] = r.step;
    seconds.mutable_data()[i] = r.seconds;
  }
  py::dict out;
  out["iteration"] = iteration;
  out["relative_gap"] = gap;
  out["average_excess_cost"] = excess;
  out["step"] = step;
  out["seconds"] = seconds;
  return out;
}

// Range-checks origins or destinations for a skim in the same way as checked_class does for OD
// tables. An empty array is accepted and gives an empty list.
std::vector<NodeIndex> node_indices(const IndexArray& values, std::int32_t node_count, const char* what) {
  if (values.ndim() != 1) throw py::value_error(std::string(what) + " must be one-dimensional");
  std::vector<NodeIndex> out(values.data(), values.data() + values.size());
  for (NodeIndex v : out)
    if (v < 0 || v >= node_count) throw py::value_error(std::string(what) + " index out of range");
  return out;
}

// Computes path sums for one class under link times given by the caller, not those of the last
// run. Names, indices and times are all resolved while the interpreter lock is held, because their
// errors are Python exceptions and their inputs are Python arrays.
py::list skim(const AssignmentHandle& handle, std::int64_t c, const std::vector<std::string>& weights,
              const IndexArray& origins, const IndexArray& destinations, const RealArray& link_time) {
  const Problem& problem = handle.checked();
  const std::size_t cls = checked_class_index(problem, c);
  // These spans view the weights in place rather than copying them, so they are valid only while
  // the network snapshot lives; the handle's problem holds it.
  std::vector<std::span<const double>> attributes;
  for (const std::string& name : weights) {
    auto found = problem.network->weight(name);
    if (!found) throw py::key_error("the network has no weight '" + name + "'");
    attributes.push_back(*found);
  }
  const std::int32_t nodes = problem.links().node_count;
  const std::vector<NodeIndex> from = node_indices(origins, nodes, "origin");
  const std::vector<NodeIndex> to = node_indices(destinations, nodes, "destination");
  std::vector<double> cost =
      network::to_link_order(problem.links(), column(link_time, problem.link_count(), "link_time"));
  auto columns = without_gil([&](Interrupt& interrupt) {
    // The vector cost serves as both input and output: it goes in as link times in link order and
    // comes out as the class's own cost. The path search on the next line must therefore come
    // second.
    AonLoader(problem, 1).class_cost(cls, cost, cost);
    return skim_paths(problem, cost, attributes, from, to, handle.workers, interrupt);
  });
  // The Python arrays are built only after without_gil has returned, since creating them needs the
  // interpreter lock.
  py::list out;
  for (const auto& values : columns) out.append(copy_out(values));
  return out;
}

}  // namespace

// Exposes the handle and its methods. The small accessors follow one pattern: checked() first,
// then a StateLayout computed from the problem, then a slice of the solver's flat state copied
// into a new array.
void register_assignment(py::module_& core) {
  py::class_<AssignmentHandle>(core, "AssignmentCore", "The native state of one traffic assignment.")
      .def(py::init(&make_assignment), py::arg("network"), py::arg("free_flow_time"), py::arg("capacity"),
           py::arg("alpha"), py::arg("beta"), py::arg("vdf"), py::arg("classes"), py::arg("selected"),
           py::arg("algorithm"), py::arg("num_thread"), py::arg("engine") = "auto",
           "Builds the problem from per-row link columns and demand classes, each a tuple (origin, "
           "destination_begin, destination, demand, pce, fixed_cost) in node indices, and its tree engine "
           "(auto, dijkstra or customizable; the customizable hierarchy's order is computed here, without the "
           "interpreter lock). Raises ValueError on bad input.")
      .def(
          "run",
          [](AssignmentHandle& h, double rgap, std::int64_t max_iter) {
            // Refuses a second run while one is on. The interpreter lock is held from this check
            // until the flag is set two lines down, so two Python threads cannot both get past it.
            h.checked();
            // Clamping precedes the narrowing cast so that the value fits in 32 bits: -5 becomes
            // 0, and 5000000000 becomes 1073741824.
            const auto limit = static_cast<std::int32_t>(std::clamp<std::int64_t>(max_iter, 0, 1 << 30));
            h.running->store(true);
            // Clears the flag when the scope is left, also when run throws, for instance after
            // Ctrl-C. Without it one failed run would make the object refuse every later call.
            struct Finished {
              std::atomic<bool>& flag;
              ~Finished() { flag.store(false); }
            } finished{*h.running};
            without_gil([&](Interrupt& interrupt) { h.solver->run(rgap, limit, interrupt); });
          },
          py::arg("rgap"), py::arg("max_iter"),
          "Iterates until the relative gap is at most rgap or max_iter iterations ran in all, without the "
          "interpreter lock. Ctrl-C stops it with KeyboardInterrupt; the last finished iteration stays readable.")
      .def("first_unreachable", &first_unreachable,
           "The first OD pair with demand and no path, as (class, origin position, destination index), or None.")
      .def("report", &report, "The iteration records as arrays.")
      .def(
          "class_flow",
          [](const AssignmentHandle& h, std::int64_t c) {
            const Problem& p = h.checked();
            const StateLayout layout(p);
            // The state is one flat vector. The layout gives the offset where this class's flows
            // start, and the slice is one value per link long.
            return by_row(p, h.solver->state().subspan(layout.class_flow(checked_class_index(p, c)), layout.links));
          },
          py::arg("demand_class"), "The class's link flows (vehicles) by caller row.")
      .def(
          "selected_flow",
          [](const AssignmentHandle& h, std::int64_t c) {
            const Problem& p = h.checked();
            const StateLayout layout(p);
            // Must come before any selected_ offset is used, since the state has room for those
            // sections only when links were selected.
            if (!layout.selection) throw py::value_error("no links were selected");
            return by_row(p, h.solver->state().subspan(layout.selected_flow(checked_class_index(p, c)), layout.links));
          },
          py::arg("demand_class"), "The link flows of the class's demand that uses a selected link, by caller row.")
      .def(
          "selected_demand",
          [](const AssignmentHandle& h, std::int64_t c) {
            const Problem& p = h.checked();
            const StateLayout layout(p);
            if (!layout.selection) throw py::value_error("no links were selected");
            const std::size_t cls = checked_class_index(p, c);
            // This section holds one value per OD pair, so its length is the class's od_count and
            // not the number of links, and no reordering by row is needed.
            return copy_out(h.solver->state().subspan(layout.selected_od(cls), p.classes[cls].od_count()));
          },
          py::arg("demand_class"), "The class's demand that uses a selected link, per OD pair in input order.")
      .def(
          "link_time",
          [](const AssignmentHandle& h) { return by_row(h.checked(), link_times(h.checked(), h.solver->state())); },
          "The link times at the current flows, by caller row.")
      .def(
          "objective", [](const AssignmentHandle& h) { return beckmann_objective(h.checked(), h.solver->state()); },
          "The objective at the current flows (Beckmann's plus the classes' fixed-cost terms).")
      .def("skim", &skim, py::arg("demand_class"), py::arg("weights"), py::arg("origins"), py::arg("destinations"),
           py::arg("link_time"),
           "The path cost and the sums of the named network weights along the class's shortest paths under "
           "link_time (by row) plus the class's fixed costs, one origins x destinations array each "
           "(row-major, flattened).");
}

}  // namespace routelace::bind
