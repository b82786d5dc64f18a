"""TNTP files: the readers on small written files with the format's quirks,
and assignments of the TransportationNetworks test networks against their
published best-known solutions (skipped when ../shared/data is absent)."""

import warnings
from pathlib import Path

import numpy as np
import pytest

from routelace.assignment import Assignment, DemandClass
from routelace.io import TntpWarning, read_tntp, read_tntp_flow

DATA = Path(__file__).resolve().parents[1].parent / "shared" / "data" / "tntp"

NET = """<NUMBER OF ZONES> 2
<NUMBER OF NODES> 4
<FIRST THRU NODE> 3
<NUMBER OF LINKS> 4
<END OF METADATA>

~ init term capacity length fftt b power speed toll type ;
\t1\t3\t100\t1.5\t2\t0.15\t4\t0\t\t1\t;
\t3\t4\t50\t2\t3\t0.15\t4\t0\t0\t1\t;
\t4\t2\t100\t1\t0\t0.15\t4\t0\t5\t1\t;
\t3\t2\t60\t4\t6\t0.15\t4\t0\t0\t1\t;
"""

TRIPS = """<NUMBER OF ZONES> 3
<TOTAL OD FLOW> 40.0
<END OF METADATA>

Origin 1
    1 :     0.0;    2 :    40.0;
"""

FLOW = """From \tTo \tVolume \tCost
1 \t3 \t40.0 \t2.5
3 \t4 \t20.0 \t3.1
"""


def test_reader_takes_zones_quirks_and_demand(tmp_path):
    (tmp_path / "net.tntp").write_text(NET)
    (tmp_path / "trips.tntp").write_text(TRIPS)
    (tmp_path / "flow.tntp").write_text(FLOW)
    with pytest.warns(TntpWarning) as caught:
        data = read_tntp(tmp_path / "net.tntp", tmp_path / "trips.tntp")
    assert sorted(str(w.message).split(": ", 1)[1] for w in caught) == [
        "1 empty link fields read as 0",
        "3 zones in the trips file, 2 in the network; trips read as given",
    ]
    assert data.links.loc[0, "toll"] == 0.0 and data.links.loc[2, "free_flow_time"] == 0.0
    assert data.zones.tolist() == [1, 2]
    assert data.demand.to_dict("list") == {"origin": [1], "destination": [2], "demand": [40.0]}
    # The zero free-flow time of 4 -> 2 makes 1 -> 3 -> 4 -> 2 (time 5) beat 1 -> 3 -> 2 (time 8).
    links = data.links
    result = Assignment(
        data.network, data.demand, capacity=links.capacity, free_flow_time=links.free_flow_time, trip_ends=data.zones
    ).run()
    assert result.link_flow.to_dict() == pytest.approx({0: 40.0, 1: 40.0, 2: 40.0, 3: 0.0}, abs=1e-9)
    flow = read_tntp_flow(tmp_path / "flow.tntp")
    assert flow.to_dict("list") == {"from": [1, 3], "to": [3, 4], "volume": [40.0, 20.0], "cost": [2.5, 3.1]}


def test_reader_rejects_a_file_without_metadata_end(tmp_path):
    (tmp_path / "net.tntp").write_text(NET.replace("<END OF METADATA>", ""))
    with pytest.raises(ValueError, match="no <END OF METADATA>"):
        read_tntp(tmp_path / "net.tntp")


# Chicago Sketch's best-known solution prices 0.02 min per cent of toll and
# 0.04 min per mile (its README); the others use time alone.
NETWORKS = {
    "SiouxFalls": ("SiouxFalls/SiouxFalls", 0.0, 0.0),
    "Anaheim": ("Anaheim/Anaheim", 0.0, 0.0),
    "ChicagoSketch": ("Chicago-Sketch/ChicagoSketch", 0.02, 0.04),
}


def solve(name, **options):
    stem, toll_factor, distance_factor = NETWORKS[name]
    if not (DATA / f"{stem}_net.tntp").exists():
        pytest.skip("../shared/data is absent")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", TntpWarning)
        data = read_tntp(DATA / f"{stem}_net.tntp", DATA / f"{stem}_trips.tntp")
    links = data.links
    demand = DemandClass(data.demand, toll_factor=toll_factor, distance_factor=distance_factor)
    result = Assignment(
        data.network,
        demand,
        capacity=links.capacity,
        free_flow_time=links.free_flow_time,
        alpha=links.b,
        beta=links.power,
        toll=links.toll,
        length=links.length,
        trip_ends=data.zones,
        **options,
    ).run()
    best = links[["from", "to"]].merge(read_tntp_flow(DATA / f"{stem}_flow.tntp"), on=["from", "to"], how="left")
    x, c, t0 = best["volume"].to_numpy(), links.capacity.to_numpy(), links.free_flow_time.to_numpy()
    b, p = links.b.to_numpy(), links.power.to_numpy()
    fixed = toll_factor * links.toll.to_numpy() + distance_factor * links.length.to_numpy()
    best_objective = float((t0 * x * (1 + b / (p + 1) * (x / c) ** p) + fixed * x).sum())
    return result, x, best_objective


def assert_flows_near_best(result, best_flow, rel):
    ours = result.link_flow.to_numpy()
    loaded = best_flow >= 1.0
    assert (np.abs(ours[loaded] - best_flow[loaded]) <= rel * best_flow[loaded]).all()


@pytest.mark.parametrize(
    "name",
    [
        "SiouxFalls",
        # A gap of 1e-5 bounds the objective's error by about 1e-5 of the
        # total cost; on Anaheim BFW first gets below it at 1.4e-6 (the
        # error falls under 1e-6 four iterations later, at a gap near 6e-6).
        pytest.param("Anaheim", marks=pytest.mark.xfail(strict=True, reason="1.4e-6 from the best-known objective")),
        pytest.param("ChicagoSketch", marks=pytest.mark.slow),
    ],
)
def test_bfw_objective_near_best_known(name):
    result, _, best_objective = solve(name, algorithm="bfw", rgap=1e-5, max_iter=2000)
    assert result.relative_gap <= 1e-5
    assert result.objective == pytest.approx(best_objective, rel=1e-6)


@pytest.mark.parametrize("name", ["SiouxFalls", "Anaheim"])
def test_bush_reaches_best_known_flows(name):
    result, best_flow, best_objective = solve(name, algorithm="bush", rgap=1e-10, max_iter=2000)
    assert result.relative_gap <= 1e-10
    assert_flows_near_best(result, best_flow, 1e-4)
    assert result.objective == pytest.approx(best_objective, rel=1e-9)


@pytest.mark.slow
def test_bush_reaches_best_known_flows_on_chicago_sketch():
    result, best_flow, _ = solve("ChicagoSketch", algorithm="bush", rgap=1e-10, max_iter=200)
    assert result.relative_gap <= 1e-10
    assert_flows_near_best(result, best_flow, 1e-4)
