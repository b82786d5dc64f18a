#!/usr/bin/env python3
"""Checks the include direction of the C++ sources under src/.

Each folder of src/ is a layer, and a file may include its own layer and the
layers below it, never one above it nor a sibling beside it. Only module/
includes pybind11 or Python's own headers: core code knows nothing of Python.
Prints one line per offending include and exits non-zero if there is any.
"""

from __future__ import annotations

import re
import sys
from pathlib import Path

# Bottom to top; the layers of one tier are siblings that do not know each other.
TIERS = [
    ["common"],
    ["graph"],
    ["engine"],
    ["batch"],
    ["mapmatch", "hierarchy", "cch"],
    ["network"],
    ["matching", "assignment"],
    ["module"],
]
PYTHON_HEADERS = re.compile(r"^(pybind11/|Python\.h$|numpy/)")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def tier_of(layer: str) -> int | None:
    return next((rank for rank, tier in enumerate(TIERS) if layer in tier), None)


def offences(path: Path, src: Path) -> list[str]:
    layer = path.relative_to(src).parts[0]
    rank = tier_of(layer)
    found = []
    if rank is None:
        return [f"{path}: folder {layer!r} is not a known layer"]
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        match = INCLUDE.match(line)
        if not match:
            continue
        header = match.group(2)
        if PYTHON_HEADERS.match(header):
            if layer != "module":
                found.append(f"{path}:{number}: {header} outside module/")
            continue
        if match.group(1) == "<" or "/" not in header:
            continue
        target = header.split("/", 1)[0]
        target_rank = tier_of(target)
        if target_rank is None or target == layer:
            continue
        if target_rank > rank:
            found.append(f"{path}:{number}: {layer}/ includes {header} from a layer above it")
        elif target_rank == rank:
            found.append(f"{path}:{number}: {layer}/ includes {header} from its sibling {target}/")
    return found


def main(argv: list[str]) -> int:
    root = Path(argv[1]) if len(argv) > 1 else Path(__file__).resolve().parent.parent
    src = root / "src"
    files = sorted(p for p in src.rglob("*") if p.suffix in {".cpp", ".hpp", ".h", ".cc"})
    found = [line for path in files for line in offences(path, src)]
    for line in found:
        print(line)
    print(f"check_includes: {len(found)} offending includes in {len(files)} files")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
