"""Static traffic assignment: routelace beside AequilibraE (PyPI) in one run,
on the TNTP networks of ../shared/data, with the same network, demand, BPR
parameters, generalized cost, algorithm, target gap and number of cores:

  bfw        Chicago Sketch, BFW to relative gaps 1e-3, 1e-4 and 1e-5 on 1 and
             2 cores: iterations, seconds, ms per iteration, and the
             solution against the best-known flows (largest relative
             difference over links of at least 1 vehicle, objective)
  aon        one all-or-nothing load of Chicago Sketch
  bush       routelace's Algorithm B towards 1e-10 (at most --bush-iter
             iterations), beside routelace's BFW time to 1e-5
  ny         (--ny, or --ny-only for it alone) dimacs-ny with --zones zones
             and a synthetic gravity demand scaled so that the free-flow
             load puts the busiest 1 % of loaded links at v/c --ny-vc;
             routelace BFW to 1e-4 on 2 threads with --ny-engine trees:
             iterations and seconds to gaps 1e-2, 1e-3 and 1e-4

AequilibraE needs positive free-flow times, so both engines get
max(free_flow_time, 1e-6) (Chicago Sketch's zone connectors have 0).
Ratios are AequilibraE's time / routelace's (above 1: routelace is faster).
Times are wall-clock seconds; the load average is printed with them.

Usage: python benchmarks/bench_assignment.py [--cores 1 2] [--bush-iter 80]
       [--ny | --ny-only] [--zones 1000] [--seed 7] [--ny-engine auto]
       [--ny-vc 1.5] [--ny-max-iter 1000] [--no-aequilibrae]
"""

import argparse
import contextlib
import io
import os
import sys
import time
import warnings
from pathlib import Path

import numpy as np
import pandas as pd

from routelace.assignment import Assignment, DemandClass  # noqa: E402
from routelace.io import TntpWarning, read_tntp, read_tntp_flow  # noqa: E402

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "examples"))
from network import DATA_DIR as DATA, load_network  # noqa: E402  the shared data sets, one loader
CHICAGO = DATA / "tntp" / "Chicago-Sketch" / "ChicagoSketch"
GAPS = (1e-3, 1e-4, 1e-5)


def load():
    return os.getloadavg()[0]


def chicago():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", TntpWarning)
        data = read_tntp(f"{CHICAGO}_net.tntp", f"{CHICAGO}_trips.tntp")
    links = data.links.copy()
    links["free_flow_time"] = np.maximum(links["free_flow_time"], 1e-6)
    links["fixed"] = 0.02 * links["toll"] + 0.04 * links["length"]
    best = links[["from", "to"]].merge(read_tntp_flow(f"{CHICAGO}_flow.tntp"), on=["from", "to"], how="left")
    return data, links, best["volume"].to_numpy()


def objective(links, flow):
    t0, c, b, p = (links[k].to_numpy() for k in ("free_flow_time", "capacity", "b", "power"))
    return float((t0 * flow * (1 + b / (p + 1) * (flow / c) ** p) + links["fixed"].to_numpy() * flow).sum())


def against_best(links, flow, best):
    loaded = best >= 1.0
    worst = float(np.max(np.abs(flow[loaded] - best[loaded]) / best[loaded]))
    ours, theirs = objective(links, flow), objective(links, best)
    return f"max_rel_flow_diff={worst:.3g} objective_rel={abs(ours - theirs) / theirs:.3g}"


def routelace_run(data, links, algorithm, rgap, cores, max_iter=2000):
    assignment = Assignment(
        data.network,
        DemandClass(data.demand, toll_factor=0.02, distance_factor=0.04),
        capacity=links["capacity"],
        free_flow_time=links["free_flow_time"],
        alpha=links["b"],
        beta=links["power"],
        toll=links["toll"],
        length=links["length"],
        trip_ends=data.zones,
        algorithm=algorithm,
        rgap=rgap,
        max_iter=max_iter,
        num_thread=cores,
    )
    began = time.perf_counter()
    result = assignment.run()
    return result, time.perf_counter() - began


def aequilibrae_run(data, links, algorithm, rgap, cores, max_iter=2000):
    from aequilibrae.matrix import from_df
    from aequilibrae.routing import Network
    from aequilibrae.traffic import TrafficAssignment, TrafficClass
    from aequilibrae.traffic.vdf import bpr

    table = pd.DataFrame(
        {
            "link_id": np.arange(1, len(links) + 1),
            "a_node": links["from"].to_numpy(),
            "b_node": links["to"].to_numpy(),
            "direction": 1,
            "modes": "c",
            **{k: links[k].to_numpy() for k in ("capacity", "free_flow_time", "b", "power", "fixed")},
        }
    )
    quiet = contextlib.redirect_stderr(io.StringIO())  # its progress bars
    began = time.perf_counter()
    with quiet:
        return _aequilibrae_execute(Network, TrafficAssignment, TrafficClass, bpr, from_df, table, data, algorithm,
                                    rgap, cores, max_iter, began)


def _aequilibrae_execute(Network, TrafficAssignment, TrafficClass, bpr, from_df, table, data, algorithm, rgap, cores,
                         max_iter, began):
    network = Network(table, modes="c", centroids=data.zones)
    demand = from_df(data.demand, "origin", "destination", ["demand"], index=data.zones)
    car = TrafficClass(
        name="car", mode="c", cost="free_flow_time", demand=demand, fixed_cost_field="fixed",
        graph_options={"block_centroid_flows": False},
    )
    if algorithm == "aon":
        assignment = TrafficAssignment(network=network, classes=[car])
        result = assignment.execute(cores=cores)
    else:
        assignment = TrafficAssignment(
            network=network, classes=[car], time_field="free_flow_time", capacity_field="capacity", vdf=bpr,
            name_mapping={"alpha": "b", "beta": "power"}, algorithm=algorithm,
        )
        result = assignment.execute(max_iterations=max_iter, rgap=rgap, cores=cores)
    seconds = time.perf_counter() - began
    iterations = len(assignment.report()) if algorithm != "aon" else 1
    return result["PCE_tot"].to_numpy(), iterations, seconds


def bench_bfw(data, links, best, cores_list, with_peer):
    for cores in cores_list:
        result, wall = routelace_run(data, links, "bfw", GAPS[-1], cores)
        report = result.report
        for gap in GAPS:
            reached = report[report["relative_gap"] <= gap].iloc[0]
            ours = float(reached["seconds"])
            line = (
                f"bfw chicago cores={cores} rgap={gap:g} routelace iterations={int(reached['iteration'])} "
                f"seconds={ours:.3f} ms_per_iteration={1000 * ours / reached['iteration']:.2f}"
            )
            if with_peer:
                flow, iterations, theirs = aequilibrae_run(data, links, "bfw", gap, cores)
                line += (
                    f" | aequilibrae iterations={iterations} seconds={theirs:.3f} "
                    f"ms_per_iteration={1000 * theirs / iterations:.2f} ratio={theirs / ours:.2f}"
                )
                if gap == GAPS[-1]:
                    line += f" | aequilibrae {against_best(links, flow, best)}"
            print(line, f"load={load():.1f}", flush=True)
        print(f"bfw chicago cores={cores} routelace {against_best(links, result.link_flow.to_numpy(), best)} "
              f"wall={wall:.3f}", flush=True)


def bench_aon(data, links, with_peer):
    repeats = 5
    ours = min(routelace_run(data, links, "aon", 1.0, 1)[1] for _ in range(repeats))
    # run() loads twice: the solution, then the measure of its gap.
    line = f"aon chicago cores=1 routelace seconds_per_load={ours / 2:.4f} (run with 2 loads: {ours:.4f})"
    if with_peer:
        theirs = min(aequilibrae_run(data, links, "aon", 1.0, 1)[2] for _ in range(repeats))
        line += f" | aequilibrae seconds={theirs:.4f} ratio={theirs / (ours / 2):.2f}"
    print(line, f"load={load():.1f}", flush=True)


def bench_bush(data, links, best, max_iter):
    bfw, _ = routelace_run(data, links, "bfw", 1e-5, 1)
    bush, wall = routelace_run(data, links, "bush", 1e-10, 1, max_iter=max_iter)
    bfw_seconds = float(bfw.report["seconds"].iloc[-1])
    bush_seconds = float(bush.report["seconds"].iloc[-1])
    print(
        f"bush chicago routelace iterations={bush.iterations} reached_rgap={bush.relative_gap:.3g} "
        f"seconds={bush_seconds:.3f} bfw_1e-5_seconds={bfw_seconds:.3f} ratio_to_bfw={bush_seconds / bfw_seconds:.2f} "
        f"{against_best(links, bush.link_flow.to_numpy(), best)}",
        f"load={load():.1f}",
        flush=True,
    )


def ny_problem(zones, seed):
    """dimacs-ny with `zones` zones, each tied both ways to a random node by
    a connector. Capacities follow the road class, which the file's free-flow
    speeds give (0.4, 0.6, 0.8, 1.0 length units per time unit): 5000 *
    speed**2 vehicles, 800 on local streets up to 5000 on highways. Demand is
    a gravity model, production and attraction uniform in [0.5, 1.5] over
    the squared straight-line distance (degrees, plus 0.01), at a level set
    by ny_demand_scale."""
    import routelace

    links, nodes = load_network("dimacs-ny")
    links = links.drop_duplicates(["from", "to"])
    rng = np.random.default_rng(seed)
    anchors = rng.choice(nodes["id"].to_numpy(), zones, replace=False)
    zone_ids = np.arange(10_000_000, 10_000_000 + zones)
    source = np.concatenate([links["from"].to_numpy(), zone_ids, anchors])
    target = np.concatenate([links["to"].to_numpy(), anchors, zone_ids])
    time_col = np.concatenate([links["time"].to_numpy() / 1000.0, np.full(2 * zones, 0.01)])
    speed = (links["length"] / links["time"]).to_numpy()
    capacity = np.concatenate([5000.0 * speed**2, np.full(2 * zones, 1e6)])
    network = routelace.Network.from_arrays(source, target, zones=zone_ids)
    xy = nodes.set_index("id").loc[anchors, ["lon", "lat"]].to_numpy()
    distance = np.hypot(*(xy[:, None, :] - xy[None, :, :]).transpose(2, 0, 1)) + 0.01
    gravity = rng.uniform(0.5, 1.5, zones)[:, None] * rng.uniform(0.5, 1.5, zones)[None, :] / distance**2
    np.fill_diagonal(gravity, 0.0)
    gravity /= gravity.sum()
    options = dict(capacity=capacity, free_flow_time=time_col, trip_ends=zone_ids)
    return network, gravity, options, len(links)


def ny_demand_scale(network, gravity, options, road_links, threads, busiest_vc):
    """The total demand at which the free-flow all-or-nothing load puts the
    busiest 1 % of the loaded road links at a volume / capacity of
    busiest_vc or more: a congested peak hour, not gridlock."""
    unit = Assignment(network, gravity, **options, algorithm="aon", num_thread=threads, engine="customizable").run()
    ratio = unit.link_flow.to_numpy()[:road_links] / options["capacity"][:road_links]
    return busiest_vc / float(np.quantile(ratio[ratio > 0], 0.99))


def bench_ny(zones, seed, threads, engine, busiest_vc, max_iter):
    network, gravity, options, road_links = ny_problem(zones, seed)
    began = time.perf_counter()
    scale = ny_demand_scale(network, gravity, options, road_links, threads, busiest_vc)
    print(
        f"ny zones={zones} seed={seed} demand={scale:.0f} trips (busiest 1% of loaded links at v/c {busiest_vc} "
        f"free-flow) calibration_seconds={time.perf_counter() - began:.1f} load={load():.1f}",
        flush=True,
    )
    began = time.perf_counter()
    assignment = Assignment(
        network, gravity * scale, **options, algorithm="bfw", rgap=1e-4, max_iter=max_iter,
        num_thread=threads, engine=engine,
    )
    setup = time.perf_counter() - began
    # In rounds of ten iterations (a run resumes where the last one stopped),
    # so that a long run shows its progress.
    for limit in range(10, max_iter + 10, 10):
        assignment.max_iter = min(limit, max_iter)
        result = assignment.run()
        print(
            f"  ny iteration={result.iterations} rgap={result.relative_gap:.3g} "
            f"seconds={time.perf_counter() - began:.0f} load={load():.1f}",
            flush=True,
        )
        if result.relative_gap <= 1e-4 or result.iterations >= max_iter:
            break
    seconds = time.perf_counter() - began
    report = result.report
    reached = {gap: report[report["relative_gap"] <= gap] for gap in (1e-2, 1e-3, 1e-4)}
    times = " ".join(
        f"to_{gap:g}=" + (f"{int(r['iteration'].iloc[0])}it/{r['seconds'].iloc[0] + setup:.0f}s" if len(r) else "-")
        for gap, r in reached.items()
    )
    ratio = result.link_flow.to_numpy()[:road_links] / options["capacity"][:road_links]
    print(
        f"ny zones={zones} seed={seed} threads={threads} engine={engine} routelace bfw rgap={result.relative_gap:.3g} "
        f"iterations={result.iterations} seconds={seconds:.1f} (setup {setup:.1f}, "
        f"{(seconds - setup) / max(result.iterations, 1):.2f} s/iteration) {times} "
        f"equilibrium_vc_p99={np.quantile(ratio, 0.99):.2f} max={ratio.max():.2f}",
        f"load={load():.1f}",
        flush=True,
    )
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cores", type=int, nargs="+", default=[1, 2])
    parser.add_argument("--bush-iter", type=int, default=80)
    parser.add_argument("--ny", action="store_true")
    parser.add_argument("--zones", type=int, default=1000)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--ny-only", action="store_true")
    parser.add_argument("--ny-engine", default="auto", choices=("auto", "dijkstra", "customizable"))
    parser.add_argument("--ny-vc", type=float, default=1.5)
    parser.add_argument("--ny-max-iter", type=int, default=1000)
    parser.add_argument("--no-aequilibrae", action="store_true")
    args = parser.parse_args()
    if args.ny_only:
        bench_ny(args.zones, args.seed, 2, args.ny_engine, args.ny_vc, args.ny_max_iter)
        return
    if not Path(f"{CHICAGO}_net.tntp").exists():
        sys.exit(f"no data at {DATA}")
    with_peer = not args.no_aequilibrae
    data, links, best = chicago()
    bench_aon(data, links, with_peer)
    bench_bfw(data, links, best, args.cores, with_peer)
    bench_bush(data, links, best, args.bush_iter)
    if args.ny:
        bench_ny(args.zones, args.seed, 2, args.ny_engine, args.ny_vc, args.ny_max_iter)


if __name__ == "__main__":
    main()
