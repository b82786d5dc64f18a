"""What importing routelace changes in the rest of the process: nothing
outside its own types. routelace guards its classes against uninitialised
instances by patching pybind11's metaclass and instance base; those must be
routelace's own, so that another pybind11 module loaded beside it (built here
from tests/neighbour) keeps its metaclass, base and their behaviour."""

import os
import subprocess
import sys
import sysconfig
from pathlib import Path

import pybind11
import pytest

NEIGHBOUR_SOURCE = Path(__file__).with_name("neighbour") / "neighbour.cpp"

CHECK = """
import sys
sys.path.insert(0, sys.argv[2])
if sys.argv[1] == "neighbour-first":
    import neighbour, routelace
else:
    import routelace, neighbour

neighbour_base = neighbour.Plain.__mro__[-2]
routelace_base = routelace.CGraph.__mro__[-2]
assert neighbour_base.__name__ == routelace_base.__name__ == "pybind11_object"
assert neighbour_base is not routelace_base, "one instance base shared"
assert type(neighbour.Plain) is not type(routelace.CGraph), "one metaclass shared"
assert "__new__" not in vars(neighbour.Plain), "routelace gave a neighbour class a __new__"
own_new = vars(neighbour_base)["__new__"]
assert "registered with pybind11 only" not in (own_new.__doc__ or ""), "the neighbour's base __new__ was replaced"
assert neighbour.Plain(3).value() == 3
try:
    routelace_base()
except TypeError as error:
    assert "cannot create" in str(error)
else:
    raise AssertionError("routelace's own base is no longer guarded")
print("isolated")
"""


@pytest.fixture(scope="module")
def neighbour_folder(tmp_path_factory):
    folder = tmp_path_factory.mktemp("neighbour")
    target = folder / f"neighbour{sysconfig.get_config_var('EXT_SUFFIX')}"
    # The compiler runs without the sanitizer runtime that the suite's own
    # process may have preloaded.
    env = {key: value for key, value in os.environ.items() if key != "LD_PRELOAD"}
    command = [
        os.environ.get("CXX", "c++"), "-O0", "-shared", "-fPIC", "-std=c++20",
        f"-I{pybind11.get_include()}", f"-I{sysconfig.get_paths()['include']}",
        str(NEIGHBOUR_SOURCE), "-o", str(target),
    ]
    subprocess.run(command, check=True, env=env, capture_output=True, timeout=600)
    return folder


@pytest.mark.slow
@pytest.mark.parametrize("order", ["neighbour-first", "routelace-first"])
def test_a_neighbour_module_keeps_its_pybind11_types(neighbour_folder, order):
    result = subprocess.run(
        [sys.executable, "-c", CHECK, order, str(neighbour_folder)], capture_output=True, text=True, timeout=300
    )
    assert result.returncode == 0 and result.stdout.strip() == "isolated", result.stdout + result.stderr
