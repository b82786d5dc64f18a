"""Where each name of routelace's own API lives.

The native module ``routelace`` looks names up here on first use (PEP 562),
so that ``import routelace`` stays cheap and exactly the specified module,
while ``routelace.Network`` or ``routelace.io`` import their Python module
when first touched.
"""

from __future__ import annotations

import importlib
from typing import Any

#: Public name -> the module that defines it.
EXPORTS: dict[str, str] = {
    "Network": "routelace.network",
    "NoPath": "routelace.network",
    "Route": "routelace.network",
    "Skim": "routelace.network",
    "Tree": "routelace.network",
    "Isochrone": "routelace.network",
    "Nearest": "routelace.network",
    "HierarchyEngine": "routelace.network",
    "Matcher": "routelace.matching",
    "MatchResult": "routelace.matching",
    "Assignment": "routelace.assignment",
    "DemandClass": "routelace.assignment",
    "CustomizableHierarchy": "routelace._core",
    "CustomizedHierarchy": "routelace._core",
}

#: Submodules reachable as attributes of ``routelace``.
SUBMODULES: frozenset[str] = frozenset({"assignment", "customizable", "distributed", "io", "matching", "network", "plot"})


def resolve(name: str) -> Any:
    """Return routelace's attribute ``name``, importing its module first."""
    if name in SUBMODULES:
        return importlib.import_module(f"routelace.{name}")
    home = EXPORTS.get(name)
    if home is None:
        raise AttributeError(f"module 'routelace' has no attribute {name!r}")
    return getattr(importlib.import_module(home), name)
