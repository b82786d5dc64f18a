"""The map-matching example: its simulated drive is matched to its route, and
the script runs with and without the data folder."""

import importlib.util
import sys
from pathlib import Path

import pytest

from conftest import network_loader

EXAMPLES = Path(__file__).resolve().parents[1] / "examples"


def load_example(name):
    module_spec = importlib.util.spec_from_file_location(name, EXAMPLES / f"{name}.py")
    module = importlib.util.module_from_spec(module_spec)
    sys.modules[name] = module
    module_spec.loader.exec_module(module)
    return module


mm = load_example("map_matching")
# The data folder as the shared loader finds it, not as mm.DATA: a Dask test
# uploading an example re-imports it from a scratch folder.
DATA = network_loader().DATA_DIR


@pytest.mark.parametrize("step_s", [1.0, 10.0, 30.0])
def test_simulated_drive_is_covered(step_s):
    links, nodes = mm.generate_road_network(15, 15, seed=2)
    route, trace = mm.simulated_drive(links, nodes, seed=5, step_s=step_s)
    result = mm.Matcher(mm.network_of(links, nodes)).match(trace)
    length = links["length"].to_numpy()
    covered = length[list(set(route) & set(result.links.tolist()))].sum() / length[route].sum()
    # The trace starts half a step and ends up to one and a half steps inside
    # the route, at 12 m/s.
    assert covered >= 1.0 - 2 * 12.0 * step_s / length[route].sum()
    assert len(result.breaks) == 0


@pytest.mark.parametrize("with_data", [True, False], ids=["data folder", "no data"])
def test_main_runs(capsys, monkeypatch, tmp_path, with_data):
    if not with_data:
        monkeypatch.setattr(mm, "DATA", tmp_path)
    elif not (DATA / "osm-gh-issue70").is_dir():
        pytest.skip("the data folder is absent")
    mm.main()
    out = capsys.readouterr().out
    assert "simulated drive" in out
    assert ("osm-gh-issue70/issue-70" in out) == with_data
