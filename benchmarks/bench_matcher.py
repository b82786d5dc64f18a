"""Accuracy and speed of routelace.matching on the Kubicka tracks, beside its
peers in the same run.

Every track of ../shared/data/kubicka-sample is matched as recorded (about
one point a second) and thinned to every 10th and every 30th point, with the
one set of defaults. Scores, per sampling: length-weighted recall (share of
the ground-truth route's length that the match drives) over all tracks, and
Newson and Krumm's route mismatch fraction (truth not driven + driven not in
the truth, over the truth length) over the tracks whose ground truth is one
connected route (index.csv route_gaps == 0). Duplicate (from, to) rows count
as one link. Speed: points per second of matching alone (the network is
prepared once per track, outside the timing), one thread; match_many on 1
and 2 threads over all tracks of each sampling, and whether its results equal
those of match. Thinning drops up to 29 points at the end of a track, whose
route then counts as missed; the table also scores the thinned tracks with
their last point kept.

Peers (LeuvenMapMatching, mappymatch, fastmm) run in their own environments
(.venv-peers: mappymatch needs pandas < 3; .venv-fastmm: fastmm needs Python
3.12) through benchmarks/matcher_peers.py,
on the --peer-tracks smallest tracks, within --peer-budget seconds per track
and sampling; their figures are printed beside routelace's on the same
tracks. A peer that is not installed is skipped and said so.

Last, the preparation of a dimacs-ny-sized network (--no-preparation skips it).

    python benchmarks/bench_matcher.py [--tracks N] [--peer-tracks N] [--peer-budget S] [--no-peers]
        [--peers leuven,mappymatch,fastmm] [--no-preparation]
"""

from __future__ import annotations

import argparse
import json
import os
import subprocess
import sys
import time
from pathlib import Path

import numpy as np
import pandas as pd

import routelace
from routelace.matching import Matcher

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "examples"))
from network import DATA_DIR  # noqa: E402  the shared data sets, one loader

DATA = DATA_DIR / "kubicka-sample"
# The environment each peer runs in: fastmm's wheels need Python 3.12.
PEER_PYTHONS = {"leuven": REPO / ".venv-peers" / "bin" / "python",
                "mappymatch": REPO / ".venv-peers" / "bin" / "python",
                "fastmm": REPO / ".venv-fastmm" / "bin" / "python"}
STEPS = (1, 10, 30)


def load_track(track):
    folder = DATA / track
    links = pd.read_csv(folder / "links.csv.gz")
    nodes = pd.read_csv(folder / "nodes.csv.gz")
    trace = pd.read_csv(folder / "traces" / f"{track}.csv")
    truth = pd.read_csv(folder / "ground_truth_route.csv")
    return links, nodes, trace, truth


def canonical_rows(links):
    """Per link row, the first row of its (from, to) pair."""
    first = links.reset_index().groupby(["from", "to"])["index"].transform("min")
    return first.to_numpy()


def score(links, canonical, truth_rows, matched_rows):
    length = links["length"].to_numpy()
    truth = set(canonical[np.asarray(truth_rows, dtype=np.int64)].tolist())
    driven = set(canonical[np.asarray(matched_rows, dtype=np.int64)].tolist()) if len(matched_rows) else set()
    total = length[list(truth)].sum()
    recall = length[list(truth & driven)].sum() / total
    mismatch = (length[list(truth - driven)].sum() + length[list(driven - truth)].sum()) / total
    return recall, mismatch


def run_routelace(tracks, index):
    rows, timing = [], {step: [0, 0.0] for step in STEPS}
    many = {step: [] for step in STEPS}
    for track in tracks:
        links, nodes, trace, truth = load_track(track)
        network = routelace.Network.from_arrays(links["from"], links["to"], weights={"length": links["length"]},
                                                node_ids=nodes["id"], x=nodes["lon"], y=nodes["lat"])
        matcher = Matcher(network)
        canonical = canonical_rows(links)
        for step in STEPS:
            thinned = trace.iloc[::step]
            with_last = trace.iloc[sorted(set(range(0, len(trace), step)) | {len(trace) - 1})]
            last = matcher.match(with_last)
            began = time.perf_counter()
            result = matcher.match(thinned)
            timing[step][1] += time.perf_counter() - began
            timing[step][0] += len(thinned)
            recall, mismatch = score(links, canonical, truth["link"], result.links)
            last_recall, last_mismatch = score(links, canonical, truth["link"], last.links)
            rows.append({"track": track, "step": step, "recall": recall, "rmf": mismatch,
                         "recall_last": last_recall, "rmf_last": last_mismatch,
                         "breaks": len(result.breaks), "gap_free": index.loc[track, "route_gaps"] == 0})
            many[step].append((track, matcher, thinned, result))
    return pd.DataFrame(rows), timing, many


def threads_check(many):
    """match_many of each track's traces: 1 and 2 threads (after one call
    that warms each thread's workspace), results equal to match. Returns {step: (points/s one thread, points/s two threads, equal)}."""
    out = {}
    for step, jobs in many.items():
        rates, equal = [], True
        for threads in (1, 2):
            points, took = 0, 0.0
            # The traces of one matcher are matched in one call; repeated so
            # that a call holds enough work for two threads (5,000 points).
            for _, matcher, thinned, alone in jobs:
                batch = [thinned] * max(2, -(-5000 // len(thinned)))
                # Each thread's first trace sizes its workspace to the
                # network and the trace: once per matcher, not per call.
                matcher.match_many(batch, num_thread=threads)
                began = time.perf_counter()
                results = matcher.match_many(batch, num_thread=threads)
                took += time.perf_counter() - began
                points += len(thinned) * len(batch)
                equal &= all(r.links.tolist() == alone.links.tolist() and r.points.equals(alone.points)
                             for r in results)
            rates.append(points / took)
        out[step] = (rates[0], rates[1], equal)
    return out


def run_peer(peer, tracks, budget):
    python = PEER_PYTHONS[peer]
    if not python.exists():
        return None, f"{python} is missing (make {python.parents[1].name}/.installed)"
    command = [str(python), str(REPO / "benchmarks" / "matcher_peers.py"), peer, "--budget", str(budget), *tracks]
    done = subprocess.run(command, capture_output=True, text=True, timeout=3600)
    if done.returncode != 0:
        return None, done.stderr.strip().splitlines()[-1] if done.stderr.strip() else f"exit {done.returncode}"
    return json.loads(done.stdout), None


def preparation(num_threads=(1, 2)):
    """Matcher preparation on dimacs-ny (lengths in decimetres, made metres):
    the segment grid and the contraction hierarchy, per thread count."""
    folder = DATA_DIR / "dimacs-ny"
    if not folder.is_dir():
        print("preparation: dimacs-ny is absent; skipped")
        return
    links = pd.read_csv(folder / "links.csv.gz")
    nodes = pd.read_csv(folder / "nodes.csv.gz")
    network = routelace.Network.from_arrays(links["from"], links["to"], weights={"length": links["length"] / 10.0},
                                            node_ids=nodes["id"], x=nodes["lon"], y=nodes["lat"])
    for threads in num_threads:
        matcher = Matcher(network, num_thread=threads)
        print(f"preparation, dimacs-ny ({len(links):,} links), num_thread={threads}: "
              f"{matcher.prepare_seconds:.1f} s  (load {os.getloadavg()[0]:.2f})")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tracks", type=int, default=None, help="first N tracks only")
    parser.add_argument("--peer-tracks", type=int, default=8, help="peers run on the N smallest tracks")
    parser.add_argument("--peer-budget", type=float, default=60.0, help="seconds per peer, track and sampling")
    parser.add_argument("--no-peers", action="store_true")
    parser.add_argument("--peers", default=",".join(PEER_PYTHONS), help="which peers, comma-separated")
    parser.add_argument("--no-preparation", action="store_true", help="skip the dimacs-ny preparation timing")
    args = parser.parse_args(argv)
    if not DATA.is_dir():
        print(f"bench_matcher: {DATA} is absent; nothing to do")
        return
    index = pd.read_csv(DATA / "index.csv", dtype={"track": str}).set_index("track")
    tracks = list(index.index)[: args.tracks]
    print(f"bench_matcher: {len(tracks)} Kubicka tracks, samplings {STEPS}, load {os.getloadavg()[0]:.2f}")
    scores, timing, many = run_routelace(tracks, index)
    print(f"{'every':>8} {'recall':>8} {'RMF gap-free':>13} {'breaks':>7} {'points/s':>10}   "
          f"{'with the last point kept: recall':>32} {'RMF gap-free':>13}")
    for step in STEPS:
        part = scores[scores["step"] == step]
        points, took = timing[step]
        gap_free = part[part["gap_free"]]
        print(f"{step:>7}. {part['recall'].mean():>8.4f} {gap_free['rmf'].mean():>13.4f} "
              f"{part['breaks'].sum():>7} {points / took:>10,.0f}   {part['recall_last'].mean():>32.4f} "
              f"{gap_free['rmf_last'].mean():>13.4f}")
    for step, (one, two, equal) in threads_check(many).items():
        print(f"match_many every {step:>2}: 1 thread {one:>10,.0f} points/s, 2 threads {two:>10,.0f} points/s, "
              f"ratio {two / one:.2f}, equal to match: {equal}  (load {os.getloadavg()[0]:.2f})")
    if not args.no_preparation:
        preparation()
    if args.no_peers:
        return
    small = index.loc[tracks].sort_values("trace_points").index[: args.peer_tracks].tolist()
    mine = scores[scores["track"].isin(small)]
    mine_speed = {}
    for step in STEPS:
        jobs = [(m, t) for track, m, t, _ in many[step] if track in small]
        points, took = 0, 0.0
        for matcher, thinned in jobs:
            began = time.perf_counter()
            matcher.match(thinned)
            took += time.perf_counter() - began
            points += len(thinned)
        mine_speed[step] = points / took if took else float("nan")
    print(f"peers on the {len(small)} smallest tracks: {' '.join(small)}")
    for peer in args.peers.split(","):
        found, reason = run_peer(peer, small, args.peer_budget)
        if found is None:
            print(f"peer {peer}: skipped ({reason})")
            continue
        for step in STEPS:
            recalls, rmfs, points, took, missing = [], [], 0, 0.0, 0
            for track in small:
                entry = found.get(f"{track}/{step}")
                if entry is None or entry.get("error"):
                    missing += 1
                    continue
                links, _, _, truth = load_track(track)
                recall, mismatch = score(links, canonical_rows(links), truth["link"], entry["links"])
                recalls.append(recall)
                if index.loc[track, "route_gaps"] == 0:
                    rmfs.append(mismatch)
                points += entry["points"]
                took += entry["seconds"]
            ours = mine[mine["step"] == step]
            done = [t for t in small if found.get(f"{t}/{step}") and not found[f"{t}/{step}"].get("error")]
            ours_done = ours[ours["track"].isin(done)]
            rate = points / took if took else float("nan")
            print(f"every {step:>2}: {peer:<10} recall {np.mean(recalls) if recalls else float('nan'):.4f} "
                  f"RMF {np.mean(rmfs) if rmfs else float('nan'):.4f} {rate:>9,.0f} points/s "
                  f"({len(done)} tracks, {missing} failed or over budget) | routelace on those tracks: recall "
                  f"{ours_done['recall'].mean():.4f} RMF {ours_done.loc[ours_done['gap_free'], 'rmf'].mean():.4f} "
                  f"{mine_speed[step]:>9,.0f} points/s, speed ratio {mine_speed[step] / rate:.0f}x")


if __name__ == "__main__":
    sys.exit(main())
