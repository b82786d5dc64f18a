"""Seeded random digraphs for the batch tests, with SciPy as the cost oracle."""

import numpy as np
import scipy.sparse
from scipy.sparse.csgraph import dijkstra

import routelace


class RandomGraph:
    """A random digraph: distinct node IDs unrelated to their positions, at
    most one link per ordered pair, integer 'length' weights from 1 to 9."""

    def __init__(self, seed, node_count=40, link_count=150):
        rng = np.random.default_rng(seed)
        self.ids = [int(x) for x in rng.choice(np.arange(2, 5000), size=node_count, replace=False)]
        pairs = set()
        while len(pairs) < link_count:
            u, v = (int(x) for x in rng.integers(0, node_count, size=2))
            if u != v:
                pairs.add((u, v))
        self.links = [(self.ids[u], self.ids[v], float(rng.integers(1, 10))) for u, v in sorted(pairs)]
        self.rng = rng

    def build(self, cls=routelace.GraphAlgorithmInterface):
        g = cls()
        g.add_edges([(u, v, {"length": w}) for u, v, w in self.links])
        return g

    def sample(self, count, unknown=()):
        """count node IDs of the graph (repeats allowed), plus the unknown IDs."""
        picked = [self.ids[int(i)] for i in self.rng.integers(0, len(self.ids), size=count)]
        return picked + list(unknown)

    def scipy_costs(self, starts, ends, links=None):
        """Costs from starts to ends by SciPy; +inf for unreachable ends and
        for IDs that are not nodes of the graph (except from a node to itself)."""
        links = self.links if links is None else links
        position = {node: k for k, node in enumerate(self.ids)}
        rows = [position[u] for u, _, _ in links]
        cols = [position[v] for _, v, _ in links]
        weights = [w for _, _, w in links]
        n = len(self.ids)
        matrix = scipy.sparse.csr_matrix((weights, (rows, cols)), shape=(n, n))
        full = dijkstra(matrix, directed=True)
        out = np.full((len(starts), len(ends)), np.inf)
        for i, s in enumerate(starts):
            for j, e in enumerate(ends):
                if s == e:
                    out[i, j] = 0.0
                elif s in position and e in position:
                    out[i, j] = full[position[s], position[e]]
        return out


def as_path_dict(path_map):
    """A MapIntToListInt as a plain dict of lists."""
    return {node: list(path) for node, path in path_map.items()}


def path_cost(links, path):
    """Summed 'length' along a path, failing if a step is not a link."""
    weight = {(u, v): w for u, v, w in links}
    return sum(weight[(a, b)] for a, b in zip(path, path[1:]))


class Hostile:
    """Sequences and numbers whose protocol methods raise."""

    class BadLen:
        def __len__(self):
            raise ZeroDivisionError("len")

        def __getitem__(self, i):
            return 1

    class BadItem:
        def __len__(self):
            return 3

        def __getitem__(self, i):
            raise KeyError("item")

    class BadIndex:
        def __index__(self):
            raise ArithmeticError("index")

    class Shrinking(list):
        """Claims three elements, holds one."""

        def __len__(self):
            return 3
