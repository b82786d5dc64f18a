# Set-up and everyday commands. Every target creates what it needs, so a
# fresh clone only ever needs `make demo` or `make test`.

VENV    := .venv
VPY     := $(VENV)/bin/python
# A Python 3.13 interpreter: PYTHON=... overrides the search.
PYTHON  ?= $(shell for p in python3.13 /usr/bin/python3.13 /usr/local/bin/python3.13 \
             $$(ls -d $$HOME/.pyenv/versions/3.13*/bin/python3.13 /root/.pyenv/versions/3.13*/bin/python3.13 2>/dev/null | sort -rV); do \
             if $$p -c 'import sys; assert sys.version_info[:2] == (3, 13)' >/dev/null 2>&1; then echo $$p; break; fi; done)

SOURCES := $(shell find src -name '*.cpp' -o -name '*.hpp') CMakeLists.txt pyproject.toml

.PHONY: build test demo bench clean

build: $(VENV)/.installed

$(VENV)/.deps: pyproject.toml
	@test -n "$(PYTHON)" || { echo "No Python 3.13 found; run make PYTHON=/path/to/python3.13"; exit 1; }
	@$(PYTHON) -c 'import sys; assert sys.version_info[:2] == (3, 13), sys.version' || \
	    { echo "$(PYTHON) is not Python 3.13"; exit 1; }
	test -x $(VPY) || $(PYTHON) -m venv $(VENV)
	$(VPY) -m pip install --upgrade pip
	$(VPY) -m pip install "pybind11>=2.13,<2.14" "scikit-build-core>=0.10" cmake ninja \
	    numpy pandas pytest hypothesis scipy networkx shapely \
	    "dask[distributed]" matplotlib
	touch $@

$(VENV)/.installed: $(VENV)/.deps $(SOURCES)
	$(VPY) -m pip install --no-build-isolation --no-deps .
	touch $@

test: build
	$(VPY) -m pytest

demo: build
	$(VPY) examples/demo.py

$(VENV)/.bench-deps: $(VENV)/.deps
	$(VPY) -m pip install igraph rustworkx psutil pandana networkit
	touch $@

bench: build $(VENV)/.bench-deps
	for b in benchmarks/bench_*.py; do $(VPY) $$b || exit 1; done

clean:
	rm -rf build $(VENV)
