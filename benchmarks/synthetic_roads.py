"""Seeded road-like networks for the scale benchmarks, as numpy arrays.

A square grid of junctions joined by streets (8 % of the blocks missing,
10 % of the remaining streets one-way, lengths 80-160 m, 30-50 km/h), with a
highway layer on top: every `highway_spacing`-th row and column carries
highway links that skip straight to the next highway junction at 90-110
km/h. The highways are what gives real road networks their hierarchy; a bare
grid would make every contraction order look equally bad. Node IDs are
shuffled positive int32 values, so that nothing can rely on IDs being dense
indices.

The same seed and size always give the same arrays (numpy's PCG64), so two
benchmark scripts, or two branches, time the same network.

    from synthetic_roads import road_network
    roads = road_network(1_000_000, seed=7)
    roads.from_node, roads.to_node, roads.length, roads.time   # one row per link

Command line: python benchmarks/synthetic_roads.py --nodes 100000 [--seed 7]
[--out roads.npz] prints the sizes (and writes the arrays when --out is given).
"""

import argparse
import time
from dataclasses import dataclass

import numpy as np

STREET_LENGTH_M = (80.0, 160.0)
STREET_SPEED_KMH = (30.0, 50.0)
HIGHWAY_SPEED_KMH = (90.0, 110.0)
MISSING_BLOCKS = 0.08
ONE_WAY_STREETS = 0.10


@dataclass(frozen=True)
class RoadNetwork:
    """One generated network: parallel link arrays plus junction coordinates.

    from_node, to_node: int32 node IDs of each directed link.
    length: float64 metres; time: float64 seconds (the weight with a hierarchy).
    node_id, x, y: int32 IDs and float64 metre coordinates of every junction.
    """

    name: str
    from_node: np.ndarray
    to_node: np.ndarray
    length: np.ndarray
    time: np.ndarray
    node_id: np.ndarray
    x: np.ndarray
    y: np.ndarray

    @property
    def num_nodes(self):
        return len(self.node_id)

    @property
    def num_links(self):
        return len(self.from_node)


def _grid_streets(side, rng):
    """Undirected street pairs (dense junction indices) with their lengths."""
    junction = np.arange(side * side, dtype=np.int64).reshape(side, side)
    a = np.concatenate([junction[:, :-1].ravel(), junction[:-1, :].ravel()])
    b = np.concatenate([junction[:, 1:].ravel(), junction[1:, :].ravel()])
    keep = rng.random(len(a)) >= MISSING_BLOCKS
    a, b = a[keep], b[keep]
    length = np.round(rng.uniform(*STREET_LENGTH_M, len(a)), 1)
    speed = rng.uniform(*STREET_SPEED_KMH, len(a))
    return a, b, length, speed


def _highways(side, spacing, rng, mean_block):
    """Undirected highway pairs between consecutive highway junctions."""
    junction = np.arange(side * side, dtype=np.int64).reshape(side, side)
    lines = np.arange(0, side, spacing)
    along = junction[np.ix_(lines, lines)]
    a = np.concatenate([along[:, :-1].ravel(), along[:-1, :].ravel()])
    b = np.concatenate([along[:, 1:].ravel(), along[1:, :].ravel()])
    # A highway runs straighter than the streets beside it: 0.9-1.0 of them.
    length = np.round(spacing * mean_block * rng.uniform(0.9, 1.0, len(a)), 1)
    speed = rng.uniform(*HIGHWAY_SPEED_KMH, len(a))
    return a, b, length, speed


def road_network(num_nodes, seed=7, highway_spacing=16):
    """A road-like network of about `num_nodes` junctions (a square grid).

    `highway_spacing` is the number of blocks between two highway lines. The
    result is deterministic in (num_nodes, seed, highway_spacing).
    """
    if num_nodes < 4:
        raise ValueError("num_nodes must be at least 4")
    if highway_spacing < 2:
        raise ValueError("highway_spacing must be at least 2")
    side = int(round(np.sqrt(num_nodes)))
    rng = np.random.default_rng(seed)
    a, b, length, speed = _grid_streets(side, rng)
    one_way = rng.random(len(a)) < ONE_WAY_STREETS
    mean_block = float(np.mean(STREET_LENGTH_M))
    ha, hb, hlength, hspeed = _highways(side, highway_spacing, rng, mean_block)

    two_way = ~one_way
    starts = np.concatenate([a, b[two_way], ha, hb])
    ends = np.concatenate([b, a[two_way], hb, ha])
    lengths = np.concatenate([length, length[two_way], hlength, hlength])
    speeds = np.concatenate([speed, speed[two_way], hspeed, hspeed])
    seconds = np.round(lengths / (speeds / 3.6), 3)

    node_count = side * side
    node_id = (rng.permutation(node_count * 4)[:node_count] + 1).astype(np.int32)
    column, row = np.meshgrid(np.arange(side), np.arange(side))
    x = column.ravel() * mean_block + rng.uniform(-20.0, 20.0, node_count)
    y = row.ravel() * mean_block + rng.uniform(-20.0, 20.0, node_count)
    return RoadNetwork(
        name=f"synthetic-roads n={node_count} seed={seed} highways every {highway_spacing}",
        from_node=node_id[starts],
        to_node=node_id[ends],
        length=lengths,
        time=seconds,
        node_id=node_id,
        x=x,
        y=y,
    )


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--nodes", type=int, default=100_000)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--highway-spacing", type=int, default=16)
    parser.add_argument("--out", help="write the arrays to this .npz file")
    args = parser.parse_args()
    start = time.perf_counter()
    roads = road_network(args.nodes, args.seed, args.highway_spacing)
    elapsed = time.perf_counter() - start
    print(f"{roads.name}: {roads.num_nodes} nodes, {roads.num_links} links, generated in {elapsed:.2f} s")
    if args.out:
        np.savez(
            args.out,
            **{key: getattr(roads, key) for key in ("from_node", "to_node", "length", "time", "node_id", "x", "y")},
        )
        print(f"written to {args.out}")


if __name__ == "__main__":
    main()
