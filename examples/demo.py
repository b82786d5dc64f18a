"""End-to-end tour of routelace, run by `make demo`.

Loads a generated network with 64-bit IDs into routelace.Network, skims it,
routes with link IDs and draws an isochrone; closes a link on a customizable
hierarchy and routes again; matches a GPS trace with routelace.matching; and
assigns traffic (Sioux Falls when ../shared/data is there, otherwise a
generated grid with zones). Then it tours the graph classes on a road network
(the Andorra extract from ../shared/data when present, otherwise a generated
city grid): edits, queries, zone tables and a contraction hierarchy. It draws
the results as PNG figures (isochrone maps, the matched trace, the zone
table) into ``figures/`` or the folder given with ``--figures DIR``, and
prints their paths.
"""

import argparse
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import routelace  # noqa: E402
from network import build_graph, generate_road_network, load_network  # noqa: E402


def section(title):
    print(f"\n== {title}")


def network():
    loaded = load_network("osm-andorra")
    if loaded is not None:
        print("network: osm-andorra from ../shared/data")
        return loaded
    print("network: generated 30 x 40 city grid (../shared/data is absent)")
    return generate_road_network(30, 40, seed=1)


def build_and_edit(links):
    section("build, edit, inspect")
    graph = build_graph(links)
    print("built:", graph.get_graph_info())
    first = links.iloc[0]
    start, end = int(first["from"]), int(first["to"])
    print(f"link {start} -> {end}:", graph.get_link_info(start, end))
    print(f"node {start}:", graph.get_node_info(start))
    graph.remove_edge(start, end)
    print(f"after remove_edge({start}, {end}):", graph.get_graph_info(),
          graph.get_link_info(start, end))
    attributes = {name: float(first[name]) for name in links.columns if name not in ("from", "to")}
    graph.add_edge(start, end, attributes)
    print("added back:", graph.get_link_info(start, end))
    print("unknown node:", graph.get_node_info(-123456))
    return graph


def centroids(links):
    section("centroids")
    graph = routelace.GraphAlgorithmInterface()
    graph.add_edges([(1, 2, {"length": 1.0}), (2, 3, {"length": 2.0})])
    graph.set_centroid(2)
    graph.set_centroid(2)  # prints a warning: already a centroid
    print("after set_centroid(2):", graph.get_graph_info(), graph.get_link_info(1, 2),
          graph.get_node_info(2))


def shortest_paths(graph, links):
    """Returns the origin and its isochrone bands: (cut_off, costs) pairs."""
    section("one-to-all costs, a shortest path, k shortest paths")
    import numpy as np

    rng = np.random.default_rng(3)
    origin, destination = (int(n) for n in rng.choice(links["from"].unique(), 2, replace=False))
    costs = graph.single_source_cost(origin, weight_name="length")
    far = max(costs, key=costs.get)
    print(f"from {origin}: {len(costs)} nodes reached, farthest {far} at {costs[far]:.0f} m")
    near = graph.single_source_cost(origin, cut_off=500.0, weight_name="length")
    print(f"within 500 m of {origin}: {len(near)} nodes")
    bands = isochrone_bands(graph, origin, costs[far])
    print("isochrone bands:", ", ".join(f"{len(reached)} nodes within {cut_off:g} m"
                                        for cut_off, reached in bands))
    try:
        cost, path = graph.shortest_path_all(origin, destination, "length")
    except RuntimeError as error:  # "not find path": the two are not connected
        print(f"{origin} -> {destination}: {error}")
        return origin, bands
    print(f"shortest {origin} -> {destination}: {cost:.0f} m over {len(path)} nodes")
    # k_shortest_paths also writes one diagnostic number on standard output.
    routes = graph.k_shortest_paths(origin, destination, 3, "length")
    for rank, route in enumerate(routes, start=1):
        length = sum(graph.get_link_info(a, b)["length"] for a, b in zip(route, route[1:]))
        print(f"  route {rank}: {length:.0f} m over {len(route)} nodes")
    return origin, bands


def isochrone_bands(graph, origin, farthest, count=4):
    """Four cost limits in round steps up to the farthest node, and the nodes
    each one reaches (single_source_cost with that cut_off)."""
    import math

    raw = max(farthest / count, 1.0)
    power = 10.0 ** math.floor(math.log10(raw))
    step = min((m * power for m in (1, 2, 2.5, 5, 10) if m * power >= raw), default=raw)
    return [(k * step, graph.single_source_cost(origin, cut_off=k * step, weight_name="length"))
            for k in range(1, count + 1)]


def numpy_in_and_out(links):
    section("numpy in and out")
    import numpy as np

    graph = routelace.GraphAlgorithmInterface()
    graph.add_edges_from_frame(links)  # every other numeric column is an attribute
    origin = int(links["from"].iloc[0])
    costs = graph.single_source_cost_array(origin, weight_name="length")  # aligned with node_ids()
    reached = np.isfinite(costs)
    nearest = np.argsort(np.where(reached, costs, np.inf))[1:4]
    print(f"loaded {graph.get_graph_info()}; from {origin}: {reached.sum()} nodes reached, "
          f"nearest {graph.node_ids()[nearest].tolist()}")
    print(graph.edges_frame().head(3).to_string(index=False))


def zone_matrix(graph, links):
    section("zone-to-zone cost matrix and path dictionary")
    import numpy as np
    import pandas as pd

    rng = np.random.default_rng(5)
    junctions = rng.choice(np.unique(links["from"].to_numpy()), size=4, replace=False)
    zones = []
    zone_base = int(max(links["from"].max(), links["to"].max())) + 1000
    for offset, junction in enumerate(junctions.tolist()):
        zone = zone_base + offset
        graph.add_edges([(zone, junction, {"length": 50.0}), (junction, zone, {"length": 50.0})])
        zones.append(zone)
    graph.set_centroids(zones)
    matrix = graph.cost_matrix(zones, zones, weight_name="length", num_thread=2)
    print("zone-to-zone length (m):")
    print(pd.DataFrame(matrix, index=zones, columns=zones).round(1).to_string())
    paths = graph.path_dict(junctions[:2].tolist(), junctions[2:].tolist(), weight_name="length")
    for (start, end), path in paths.items():
        print(f"  {start} -> {end}: {len(path)} nodes, {' -> '.join(map(str, path[:4]))} ...")
    return zones, matrix


def hierarchy(graph, links):
    section("contraction hierarchy: a zone table in milliseconds")
    import time

    import numpy as np

    start = time.perf_counter()
    h = graph.contraction_hierarchy("length", num_thread=2)
    print(f"built for {len(h.node_ids):,} nodes in {time.perf_counter() - start:.2f} s")
    rng = np.random.default_rng(9)
    zones = rng.choice(np.unique(links["from"].to_numpy()), size=40, replace=False)
    start = time.perf_counter()
    table = h.cost_matrix(zones, zones, num_thread=2)
    fast = time.perf_counter() - start
    start = time.perf_counter()
    expected = graph.cost_matrix(zones.tolist(), zones.tolist(), weight_name="length", num_thread=2)
    slow = time.perf_counter() - start
    same = np.allclose(table, expected, rtol=1e-9)
    print(f"40 x 40 table: hierarchy {fast * 1e3:.1f} ms, cost_matrix {slow * 1e3:.1f} ms, same cells: {same}")
    cost, route = h.shortest_path(int(zones[0]), int(zones[1]))
    print(f"{zones[0]} -> {zones[1]}: {cost:.0f} m over {len(route)} nodes")
    # Small tables between successive groups (zones 0-3 to 4-7, then 4-7 to
    # 8-11) in one call: the cells of those two blocks of the 40 x 40 table.
    blocks = h.block_costs(zones[:8], zones[4:12], [4, 4], [4, 4])
    print("block_costs, two 4 x 4 blocks, same cells:",
          np.allclose(blocks, np.concatenate([table[:4, 4:8].ravel(), table[4:8, 8:12].ravel()]), rtol=1e-9))


def map_matching():
    """Returns what the trace figure shows: links, nodes, trace, the links the
    points matched and the match of one trace."""
    section("map matching a GPS trace")
    import pandas as pd

    import map_matching as example
    from routelace.matching import Matcher

    folder = example.DATA / "osm-gh-issue70"
    if folder.is_dir():
        links, nodes = pd.read_csv(folder / "links.csv.gz"), pd.read_csv(folder / "nodes.csv.gz")
        csv = sorted((folder / "traces").glob("*.csv"))[0]
        name, trace = f"osm-gh-issue70/{csv.stem}", pd.read_csv(csv)
    else:
        links, nodes = example.generate_road_network(12, 12, seed=7)
        _, trace = example.simulated_drive(links, nodes, seed=7, step_s=5.0)
        name = "simulated drive"
    matcher = Matcher(example.network_of(links, nodes))
    print(matcher)
    result = matcher.match(trace)
    print(f"{name}: {result}")
    print(result.points.head(3).to_string())
    matched = pd.DataFrame({"single_link_id": result.points["link"].dropna().astype(int)})
    return links, nodes, trace, matched, result, name


def network_api(folder):
    section("routelace.Network: 64-bit IDs, skims, routes with link IDs, an isochrone")
    import importlib.util

    links, nodes = generate_road_network(30, 40, seed=1)
    # IDs beyond 2^33, as OpenStreetMap's are, and link IDs of the user's own.
    links = links.assign(**{"from": links["from"] + 2**33, "to": links["to"] + 2**33},
                         way=[f"w{i}" for i in range(len(links))])
    nodes = nodes.assign(id=nodes["id"] + 2**33)
    net = routelace.Network.from_frame(links, nodes, link_id="way", x="lon", y="lat")
    print(net)
    zones = net.node_ids[::300]
    skim = net.skim(zones, zones, "length", also=("time",), num_thread=2)
    print("length skim (m):")
    print(skim.frame().round(0))
    print("long form with the time along each route:")
    print(skim.to_frame().head(4))
    route = net.route(zones[0], zones[-1], "time")
    print(f"route {zones[0]} -> {zones[-1]}: {route.cost:.0f} s over {len(route)} links, "
          f"first links {route.links[:4].tolist()}")
    origin = net.nearest_nodes(float(nodes["lon"].mean()), float(nodes["lat"].mean()))
    iso = net.isochrone(origin, [60.0, 120.0, 180.0, 240.0], "time")
    print(f"isochrone from {origin}: nodes per budget", iso.nodes.groupby("budget").size().to_dict())
    if importlib.util.find_spec("matplotlib") is None:
        print("matplotlib is absent: no isochrone figure")
        return net, None
    import figures

    bands = [(budget, dict(zip(*iso.nodes[iso.nodes["cost"] <= budget][["node", "cost"]].to_numpy().T)))
             for budget in iso.budgets.tolist()]
    folder.mkdir(parents=True, exist_ok=True)
    return net, figures.isochrone_map(folder / "network_isochrone.png", links, nodes, origin, bands, unit="s")


def customizable(net):
    section("customizable hierarchy: close a link and route again in milliseconds")
    start = time.perf_counter()
    cch = net.customizable_hierarchy(num_thread=2)
    prepared = time.perf_counter() - start
    start = time.perf_counter()
    now = cch.customize("time", num_thread=2)
    customized = time.perf_counter() - start
    print(f"order and topology {prepared * 1e3:.0f} ms, customization {customized * 1e3:.1f} ms")
    origin, destination = net.node_ids[0], net.node_ids[-1]
    before = now.route(origin, destination)
    closed = before.links[len(before.links) // 2]
    start = time.perf_counter()
    now.update([closed], [float("inf")])
    after = now.route(origin, destination)
    again = time.perf_counter() - start
    print(f"route {before.cost:.0f} s; link {closed} closed and routed again in {again * 1e3:.2f} ms: "
          f"{after.cost:.0f} s, avoiding it: {closed not in after.links.tolist()}")


def pictures(folder, links, nodes, isochrones, zone_table, matched):
    section("pictures")
    import figures

    written = []
    if isochrones is not None and nodes is not None:
        origin, bands = isochrones
        written.append(figures.isochrone_map(folder / "isochrones.png", links, nodes, origin, bands))
    zones, matrix = zone_table
    written.append(figures.zone_heat_map(folder / "zone_table.png", matrix, zones, unit="m",
                                         title="Zone-to-zone length"))
    trace_links, trace_nodes, trace, candidates, result, name = matched
    written.append(figures.matched_trace_map(folder / "matched_trace.png", trace_links, trace_nodes,
                                             trace, candidates, result.links,
                                             title=f"{name}: matched route"))
    for path in written:
        print("figure:", path)


def traffic_assignment():
    section("traffic assignment")
    import assignment

    assignment.main([])


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--figures", type=Path, default=Path(__file__).resolve().parent.parent / "figures",
                        help="folder for the PNG figures (default: figures/ in the project)")
    args = parser.parse_args(argv)
    net, drawn = network_api(args.figures)
    customizable(net)
    matched = map_matching()
    traffic_assignment()
    links, nodes = network()
    graph = build_and_edit(links)
    centroids(links)
    isochrones = shortest_paths(graph, links)
    numpy_in_and_out(links)
    zone_table = zone_matrix(graph, links)
    hierarchy(graph, links)
    pictures(args.figures, links, nodes, isochrones, zone_table, matched)
    if drawn is not None:
        print("figure:", drawn)


if __name__ == "__main__":
    main()
