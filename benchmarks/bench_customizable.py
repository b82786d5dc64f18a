"""The customizable hierarchy beside the two RoutingKit bindings on PyPI.

On dimacs-ny and dimacs-bay (from <repo>/../shared/data), in one run:
order plus topology, customization per thread count, a partial update of 100
random links, point queries, a 300 x 300 table on one thread, and memory of
topology plus one metric against the ContractionHierarchy. The peers take
32-bit integer weights, so every tool gets the rounded lengths, and every
answer is checked between all three. With --synthetic, the preparation on
seeded road-like networks (benchmarks/synthetic_roads.py) as well.

    python benchmarks/bench_customizable.py [--networks dimacs-ny dimacs-bay]
        [--synthetic 1000000 4000000] [--seed 11] [--skip-hierarchy]
"""

import argparse
import gzip
import os
import pickle
import sys
import time
from pathlib import Path

import numpy as np
import pandas as pd

import routelace

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "examples"))
from network import DATA_DIR as DATA, load_network  # noqa: E402  the shared data sets, one loader
UPDATE_LINKS = 100
UPDATE_ROUNDS = 20
POINT_QUERIES = 2000
TABLE_SIZE = 300


def load(name):
    links, nodes = load_network(name)
    index = pd.Index(nodes["id"])
    tail = index.get_indexer(links["from"]).astype(np.uint32)
    head = index.get_indexer(links["to"]).astype(np.uint32)
    weight = np.round(links["length"].to_numpy(np.float64)).astype(np.uint32)
    return tail, head, weight, nodes["lon"].to_numpy(), nodes["lat"].to_numpy()


def timed(call, repeat=1):
    """(best seconds of `repeat` runs, last result)."""
    best, result = float("inf"), None
    for _ in range(repeat):
        start = time.perf_counter()
        result = call()
        best = min(best, time.perf_counter() - start)
    return best, result


def line(network, measure, tool, value, unit, note=""):
    print(f"{network:12s} {measure:34s} {tool:16s} {value:12.3f} {unit:4s} {note}", flush=True)


def bench_routelace(name, tail, head, weight, lon, lat, rng, peers, skip_hierarchy):
    n = len(lon)
    net = routelace.Network.from_arrays(tail, head, weights={"length": weight.astype(np.float64)},
                                        node_ids=np.arange(n), x=lon, y=lat)
    seconds, topology = timed(lambda: net.customizable_hierarchy(num_thread=2))
    line(name, "order + topology, 2 threads", "routelace", seconds, "s", f"arcs={topology.arc_count}")
    for threads in (1, 2, 4):
        seconds, metric = timed(lambda: topology.customize("length", num_thread=threads), repeat=5)
        line(name, f"customization, {threads} thread(s)", "routelace", seconds * 1e3, "ms")
    sources = rng.integers(0, n, POINT_QUERIES)
    targets = rng.integers(0, n, POINT_QUERIES)
    query = metric.shortest_path_cost
    seconds, costs = timed(lambda: [query(int(s), int(t)) for s, t in zip(sources, targets)], repeat=2)
    line(name, "point query", "routelace", seconds / POINT_QUERIES * 1e6, "us")
    table_sources, table_targets = rng.integers(0, n, TABLE_SIZE), rng.integers(0, n, TABLE_SIZE)
    seconds, table = timed(lambda: metric.cost_matrix(table_sources, table_targets, num_thread=1), repeat=3)
    line(name, f"{TABLE_SIZE}x{TABLE_SIZE} table, 1 thread", "routelace", seconds * 1e3, "ms")
    answers = {"point": np.array(costs), "table": table}
    updates = [(rng.choice(len(tail), UPDATE_LINKS, replace=False), rng.integers(1, 20000, UPDATE_LINKS).astype(np.uint32))
               for _ in range(UPDATE_ROUNDS)]
    current = metric
    total = 0.0
    for links, new in updates:
        start = time.perf_counter()
        current.update(links, new.astype(np.float64))
        total += time.perf_counter() - start
    line(name, f"partial update of {UPDATE_LINKS} links", "routelace", total / UPDATE_ROUNDS * 1e3, "ms",
         f"mean of {UPDATE_ROUNDS}")
    answers["updated"] = current.pair_costs(sources, targets)
    line(name, "memory, topology + metric", "routelace", (topology.nbytes + metric.nbytes) / 2**20, "MiB")
    if not skip_hierarchy:
        g = routelace.GraphAlgorithmInterface()
        g.add_edges_from_arrays(tail.astype(np.int32), head.astype(np.int32), {"length": weight.astype(np.float64)})
        seconds, ch = timed(lambda: g.contraction_hierarchy("length", num_thread=4))
        state = ch.__getstate__()
        fields = state.values() if isinstance(state, dict) else state
        ch_bytes = sum(len(field) for field in fields if isinstance(field, bytes))
        line(name, "memory, ContractionHierarchy", "routelace", ch_bytes / 2**20, "MiB",
             f"ratio {(topology.nbytes + metric.nbytes) / ch_bytes:.2f}x; built in {seconds:.1f} s on 4 threads")
        ids = [int(s) for s in sources]
        ch_query = ch.shortest_path_cost
        seconds, ch_costs = timed(lambda: [ch_query(s, int(t)) for s, t in zip(ids, targets)], repeat=2)
        line(name, "point query, ContractionHierarchy", "routelace", seconds / POINT_QUERIES * 1e6, "us")
        assert np.array_equal(np.array(ch_costs), answers["point"]), "the two hierarchies disagree"
    return sources, targets, table_sources, table_targets, updates, answers


def bench_routingkit_cch(name, tail, head, weight, lon, lat, work):
    import routingkit_cch as rk

    sources, targets, table_sources, table_targets, updates, answers = work
    n = len(lon)
    seconds, order = timed(lambda: rk.compute_order_inertial(n, tail, head, lat, lon))
    line(name, "order", "routingkit-cch", seconds, "s")
    topology_seconds, cch = timed(lambda: rk.CCH(order, tail, head, False))
    line(name, "order + topology", "routingkit-cch", seconds + topology_seconds, "s")
    seconds, metric = timed(lambda: rk.CCHMetric(cch, weight), repeat=3)
    line(name, "customization, 1 thread(s)", "routingkit-cch", seconds * 1e3, "ms")
    query = rk.CCHQuery(metric)
    distances = []
    start = time.perf_counter()
    for s, t in zip(sources, targets):
        distances.append(query.run(int(s), int(t)).distance)
    line(name, "point query", "routingkit-cch", (time.perf_counter() - start) / len(sources) * 1e6, "us")
    assert np.array_equal(np.array(distances, dtype=np.float64), answers["point"]), "routingkit-cch points differ"
    start = time.perf_counter()
    many = rk.CCHOneToMany(metric, [int(t) for t in table_targets])
    rows = [many.distances_from(int(s)) for s in table_sources]
    line(name, f"{TABLE_SIZE}x{TABLE_SIZE} table, 1 thread", "routingkit-cch", (time.perf_counter() - start) * 1e3, "ms")
    assert np.array_equal(np.array(rows, dtype=np.float64), answers["table"]), "routingkit-cch table differs"
    # The updater refuses a metric that live query objects still borrow.
    del query, many
    updater = rk.CCHMetricPartialUpdater(cch)
    weights = weight.copy()
    total = 0.0
    for links, new in updates:
        weights[links] = new
        change = {int(a): int(w) for a, w in zip(links, new)}
        start = time.perf_counter()
        updater.apply(metric, change)
        total += time.perf_counter() - start
    line(name, f"partial update of {UPDATE_LINKS} links", "routingkit-cch", total / len(updates) * 1e3, "ms")
    query = rk.CCHQuery(metric)
    updated = [query.run(int(s), int(t)).distance for s, t in zip(sources, targets)]
    assert np.array_equal(np.array(updated, dtype=np.float64), answers["updated"]), "routingkit-cch updates differ"


def bench_pyroutingkit(name, tail, head, weight, lon, lat, work):
    import pyroutingkit as prk

    sources, targets, table_sources, table_targets, updates, answers = work
    topology = prk.CCHTopology()
    seconds, _ = timed(lambda: topology.build(tail, head, lat.astype(np.float32), lon.astype(np.float32), len(lon)))
    line(name, "order + topology", "pyroutingkit", seconds, "s")
    metric = prk.CCHMetric(topology)
    for threads in (1, 2, 4):
        seconds, _ = timed(lambda: metric.customize(weight, thread_count=threads), repeat=3)
        line(name, f"customization, {threads} thread(s)", "pyroutingkit", seconds * 1e3, "ms")
    start = time.perf_counter()
    distances = [metric.query(int(s), int(t))[0] for s, t in zip(sources, targets)]
    line(name, "point query", "pyroutingkit", (time.perf_counter() - start) / len(sources) * 1e6, "us")
    assert np.array_equal(np.array(distances, dtype=np.float64), answers["point"]), "pyroutingkit points differ"
    seconds, table = timed(lambda: metric.distances_many_to_many(table_sources.astype(np.uint32),
                                                                 table_targets.astype(np.uint32)))
    line(name, f"{TABLE_SIZE}x{TABLE_SIZE} table, 1 thread", "pyroutingkit", seconds * 1e3, "ms")
    assert np.array_equal(np.asarray(table, dtype=np.float64).reshape(TABLE_SIZE, TABLE_SIZE), answers["table"])
    total = 0.0
    for links, new in updates:
        start = time.perf_counter()
        metric.update_weights(links.astype(np.uint32), new)
        total += time.perf_counter() - start
    line(name, f"partial update of {UPDATE_LINKS} links", "pyroutingkit", total / len(updates) * 1e3, "ms")
    updated = [metric.query(int(s), int(t))[0] for s, t in zip(sources, targets)]
    assert np.array_equal(np.array(updated, dtype=np.float64), answers["updated"]), "pyroutingkit updates differ"


def bench_synthetic(sizes, seed):
    sys.path.insert(0, str(Path(__file__).resolve().parent))
    from synthetic_roads import road_network

    for size in sizes:
        roads = road_network(size, seed=seed)
        index = pd.Index(roads.node_id)
        net = routelace.Network.from_arrays(index.get_indexer(roads.from_node), index.get_indexer(roads.to_node),
                                            weights={"time": roads.time}, node_ids=np.arange(roads.num_nodes),
                                            x=roads.x, y=roads.y)
        label = f"synth-{size // 1000}k"
        for threads in (1, 2, 4):
            seconds, topology = timed(lambda: net.customizable_hierarchy(num_thread=threads))
            line(label, f"order + topology, {threads} thread(s)", "routelace", seconds, "s",
                 f"nodes={roads.num_nodes} arcs={topology.arc_count}")
        seconds, metric = timed(lambda: topology.customize("time", num_thread=2))
        line(label, "customization, 2 threads", "routelace", seconds * 1e3, "ms",
             f"memory {(topology.nbytes + metric.nbytes) / 2**20:.0f} MiB")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--networks", nargs="*", default=["dimacs-ny", "dimacs-bay"])
    parser.add_argument("--synthetic", nargs="*", type=int, default=[])
    parser.add_argument("--seed", type=int, default=11)
    parser.add_argument("--skip-hierarchy", action="store_true")
    args = parser.parse_args()
    print(f"# bench_customizable seed={args.seed} load={os.getloadavg()[0]:.1f} cpus={os.cpu_count()}")
    for name in args.networks:
        if not (DATA / name).exists():
            print(f"# {name}: no data at {DATA / name}, skipped")
            continue
        tail, head, weight, lon, lat = load(name)
        rng = np.random.default_rng(args.seed)
        work = bench_routelace(name, tail, head, weight, lon, lat, rng, None, args.skip_hierarchy)
        bench_routingkit_cch(name, tail, head, weight, lon, lat, work)
        bench_pyroutingkit(name, tail, head, weight, lon, lat, work)
        print(f"# {name}: every answer agrees between the three; load={os.getloadavg()[0]:.1f}", flush=True)
    bench_synthetic(args.synthetic, args.seed)


if __name__ == "__main__":
    main()
