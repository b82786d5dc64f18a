"""GraphLanecast.viterbi against a brute force over every chain of small random
trellises, with chains that must restart; ties; refused input."""

import itertools
import math

import numpy as np
import pytest

import routelace
import test_hostile_input as hostile

NEVER = -math.inf


def brute_force(emission, sizes, log_trans):
    """Restart points from reachability alone, then within each piece the
    chain of highest total by trying every chain."""
    starts = np.concatenate([[0], np.cumsum(sizes)[:-1]]).astype(int)
    blocks, offset = [], 0
    for a, b in zip(sizes[:-1], sizes[1:]):
        blocks.append(log_trans[offset : offset + a * b].reshape(a, b))
        offset += a * b
    connected = [True]
    reached = set(range(sizes[0]))
    for k, block in enumerate(blocks, start=1):
        reached = {j for j in range(sizes[k]) if any(block[i, j] > NEVER for i in reached)}
        connected.append(bool(reached))
        reached = reached or set(range(sizes[k]))
    chosen = []
    for piece in np.split(np.arange(len(sizes)), [k for k in range(len(sizes)) if not connected[k]]):
        best, best_total = None, NEVER
        for chain in itertools.product(*(range(sizes[k]) for k in piece)):
            total = sum(emission[starts[k] + c] for k, c in zip(piece, chain))
            total += sum(blocks[piece[n]][chain[n], chain[n + 1]] for n in range(len(piece) - 1))
            if total > best_total:
                best, best_total = chain, total
        chosen += [starts[k] + c for k, c in zip(piece, best)]
    return chosen, connected


@pytest.mark.parametrize("seed", range(40))
def test_chains_agree_with_brute_force(seed):
    rng = np.random.default_rng(seed)
    points = int(rng.integers(1, 7))
    sizes = rng.integers(1, 5, points)
    emission = rng.normal(0.0, 3.0, sizes.sum())
    log_trans = rng.normal(-2.0, 2.0, int((sizes[:-1] * sizes[1:]).sum()))
    # Some transitions impossible; whole blocks now and then, so chains restart.
    log_trans[rng.random(len(log_trans)) < (0.3 if seed % 2 else 0.85)] = NEVER
    chosen, connected = routelace.GraphLanecast.viterbi(emission, sizes, log_trans)
    expected_chosen, expected_connected = brute_force(emission, sizes, log_trans)
    assert chosen.dtype == np.int64 and connected.dtype == np.bool_
    assert connected.tolist() == expected_connected
    assert chosen.tolist() == expected_chosen


def test_ties_go_to_the_lowest_row_and_unreached_candidates_do_not_count():
    # Point 1's candidate 0 is unreachable (-inf score), so its transition
    # of 0.0 to point 2 must not be used; candidate 1 ties between rows.
    emission = np.zeros(2 + 2 + 3)
    log_trans = np.array([NEVER, 0.0, NEVER, 0.0] + [0.0, 0.0, 0.0, NEVER, -1.0, -1.0])
    chosen, connected = routelace.GraphLanecast.viterbi(emission, [2, 2, 3], log_trans)
    assert connected.tolist() == [True, True, True]
    assert chosen.tolist() == [0, 3, 5]
    chosen, connected = routelace.GraphLanecast.viterbi(np.zeros(3), [3], [])
    assert chosen.tolist() == [0] and connected.tolist() == [True]


def test_no_points():
    chosen, connected = routelace.GraphLanecast.viterbi([], np.array([], dtype=np.int64), [])
    assert chosen.shape == connected.shape == (0,)


@pytest.mark.parametrize(
    ("emission", "sizes", "log_trans", "error", "message"),
    [
        ([0.0] * 3, [1, 2], [0.0], ValueError, "log_trans must hold"),
        ([0.0] * 3, [1, 2], [0.0, 0.0, 0.0], ValueError, "log_trans must hold"),
        ([0.0, 0.0], [1, 2, 1], [0.0, 0.0], ValueError, "add up"),
        ([0.0, 0.0, 0.0], [1, 1], [0.0], ValueError, "add up"),
        ([0.0, 0.0], [2, 0], [], ValueError, "at least 1"),
        ([0.0, 0.0], [2, -1], [], ValueError, "at least 1"),
        ([0.0], np.array([2**63], dtype=np.uint64), [], ValueError, "at least 1"),
        ([0.0, 0.0], [2**40, 2**40], [0.0], ValueError, "add up"),
        ([math.nan], [1], [], ValueError, "NaN"),
        ([0.0, 0.0], [1, 1], [math.nan], ValueError, "NaN"),
        ([[0.0]], [1], [], TypeError, "1-D"),
        ([0.0], [1.0], [], TypeError, "integers"),
        ([0.0], ["1"], [], TypeError, "integers"),
        (["x"], [1], [], TypeError, "numbers"),
        ([0.0], [1], None, TypeError, "numbers"),
        ([hostile.RaisingFloat()], [1], [], TypeError, "numbers"),
        (hostile.RaisingLen(), [1], [], TypeError, "numbers"),
        ([0.0], hostile.RaisingGetitem(), [], TypeError, "integers"),
    ],
    ids=["trans-short", "trans-long", "sizes-beyond", "sizes-short", "zero", "negative", "uint64",
         "huge", "nan-emission", "nan-trans", "2-D", "float-sizes", "str-sizes", "str-emission", "none",
         "raising-float", "raising-len", "raising-getitem"],
)
def test_bad_input_is_refused(emission, sizes, log_trans, error, message):
    with pytest.raises(error, match=message):
        routelace.GraphLanecast.viterbi(emission, sizes, log_trans)


@pytest.mark.parametrize("values", [
    np.array(["0.5", "1.5"]), np.array([0.5 + 1j, 1.5]), np.array([b"0.5", b"1.5"]), np.array([0.5, None]),
], ids=["str", "complex", "bytes", "object"])
@pytest.mark.parametrize("argument", ["emission", "log_trans"])
def test_gh16_viterbi_no_longer_reads_strings_or_complex_numbers_as_scores(values, argument):
    # np.array(["0.5", "1.5"]) was parsed into scores, and complex values lost
    # their imaginary part.
    args = {"emission": np.zeros(2), "sizes": [1, 1], "log_trans": np.zeros(1)}
    args[argument] = values if argument == "emission" else values[:1]
    with pytest.raises(TypeError, match=f"{argument} must be a 1-D array of numbers"):
        routelace.GraphLanecast.viterbi(**args)
