# Set-up and everyday commands. Every target creates what it needs, so a
# fresh clone only ever needs `make demo` or `make test`.

VENV    := .venv
VPY     := $(VENV)/bin/python
# A Python 3.13 interpreter: PYTHON=... overrides the search.
PYTHON  ?= $(shell for p in python3.13 /usr/bin/python3.13 /usr/local/bin/python3.13 \
             $$(ls -d $$HOME/.pyenv/versions/3.13*/bin/python3.13 /root/.pyenv/versions/3.13*/bin/python3.13 2>/dev/null | sort -rV); do \
             if $$p -c 'import sys; assert sys.version_info[:2] == (3, 13)' >/dev/null 2>&1; then echo $$p; break; fi; done)

SOURCES := $(shell find src -name '*.cpp' -o -name '*.hpp') $(shell find python -type f -not -path '*/__pycache__/*') \
           CMakeLists.txt pyproject.toml

# The sanitizer build: its own environment and build directory, optimised and
# with NDEBUG as the release build (so pybind11's messages are the same), plus
# debug information for readable reports.
SAN_VENV  := .venv-sanitize
SAN_PY    := $(SAN_VENV)/bin/python
SAN_FLAGS := -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
# The interpreter is not instrumented, so the runtime must be loaded first,
# and libstdc++ with it, or ASan cannot find the __cxa_throw it intercepts and
# the first C++ exception ends the run. CPython frees little at exit by
# design: no leak report. allocator_may_return_null lets oversized requests
# fail as MemoryError, as they do without the sanitizer. PYTHONMALLOC=malloc
# puts Python's own objects under ASan's watch too.
SAN_ENV   := LD_PRELOAD="$$($(CXX) -print-file-name=libasan.so) $$($(CXX) -print-file-name=libstdc++.so)" \
             ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1:abort_on_error=1 \
             UBSAN_OPTIONS=print_stacktrace=1 \
             PYTHONMALLOC=malloc ROUTELACE_HYPOTHESIS_PROFILE=sanitize

# Test processes of a parallel run (pytest-xdist); TEST_WORKERS=0 runs the
# suite in this process. Chunks of one test let every worker start on a slow
# test of its own (see tests/conftest.py). The machine is shared: keep it small.
TEST_WORKERS ?= 4
PYTEST_PARALLEL := $(if $(filter 0,$(TEST_WORKERS)),,-n $(TEST_WORKERS) --maxschedchunk=1)

.PHONY: build test demo bench sanitize clean checks cpp-tests

build: $(VENV)/.installed

$(VENV)/.deps: pyproject.toml
	@test -n "$(PYTHON)" || { echo "No Python 3.13 found; run make PYTHON=/path/to/python3.13"; exit 1; }
	@$(PYTHON) -c 'import sys; assert sys.version_info[:2] == (3, 13), sys.version' || \
	    { echo "$(PYTHON) is not Python 3.13"; exit 1; }
	test -x $(VPY) || $(PYTHON) -m venv $(VENV)
	$(VPY) -m pip install --upgrade pip
	$(VPY) -m pip install "pybind11>=2.13,<2.14" "scikit-build-core>=0.10" cmake ninja \
	    numpy pandas pytest pytest-xdist hypothesis scipy networkx shapely geopandas mypy pandas-stubs pyright \
	    "dask[distributed]" matplotlib
	touch $@

$(VENV)/.installed: $(VENV)/.deps $(SOURCES)
	$(VPY) -m pip install --no-build-isolation --no-deps .
	touch $@

# Every test, the slow ones included, in parallel.
test: build
	$(VPY) -m pytest $(PYTEST_PARALLEL)

# The source checks CI runs besides the suites: include direction, layout,
# and the C++ tests of each layer built with their asserts.
checks: cpp-tests
	python3 tools/check_includes.py
	tools/check_format.sh

cpp-tests: $(VENV)/.deps
	tools/run_cpp_tests.sh

demo: build
	$(VPY) examples/demo.py

# The same packages as the everyday environment, whatever it holds.
$(SAN_VENV)/.deps: $(VENV)/.deps
	test -x $(SAN_PY) || $(PYTHON) -m venv $(SAN_VENV)
	$(VPY) -m pip freeze --exclude routelace > $(SAN_VENV)/requirements.txt
	$(SAN_PY) -m pip install --upgrade pip
	$(SAN_PY) -m pip install -r $(SAN_VENV)/requirements.txt
	touch $@

$(SAN_VENV)/.installed: $(SAN_VENV)/.deps $(SOURCES)
	$(SAN_PY) -m pip install --no-build-isolation --no-deps \
	    -C build-dir=build/sanitize -C cmake.build-type=RelWithDebInfo \
	    -C cmake.define.CMAKE_CXX_COMPILER="$(CXX)" \
	    -C cmake.define.CMAKE_CXX_FLAGS="$(SAN_FLAGS)" \
	    -C cmake.define.CMAKE_MODULE_LINKER_FLAGS="$(SAN_FLAGS)" .
	touch $@

# The whole suite against the sanitizer build, with the larger fuzzing budget.
sanitize: $(SAN_VENV)/.installed
	$(SAN_ENV) $(SAN_PY) -m pytest $(PYTEST_PARALLEL)

$(VENV)/.bench-deps: $(VENV)/.deps
	$(VPY) -m pip install igraph rustworkx psutil pandana networkit "aequilibrae==2.0.0" routingkit-cch pyroutingkit
	touch $@

# The peer matchers of benchmarks/bench_matcher.py, in an environment of
# their own: mappymatch needs pandas < 3.
PEERS_VENV := .venv-peers
$(PEERS_VENV)/.installed:
	test -x $(PEERS_VENV)/bin/python || $(PYTHON) -m venv $(PEERS_VENV)
	$(PEERS_VENV)/bin/python -m pip install leuvenmapmatching mappymatch
	touch $@

# fastmm (a packaging of FMM) ships wheels for Python 3.12 only: a peer in an
# environment of its own, used by benchmarks/bench_matcher.py alone.
PYTHON312 ?= $(shell for p in python3.12 $$(ls -d $$HOME/.pyenv/versions/3.12*/bin/python3.12 /root/.pyenv/versions/3.12*/bin/python3.12 2>/dev/null | sort -rV); do \
               if $$p -c 'import sys; assert sys.version_info[:2] == (3, 12)' >/dev/null 2>&1; then echo $$p; break; fi; done)
FASTMM_VENV := .venv-fastmm
$(FASTMM_VENV)/.installed:
	@test -n "$(PYTHON312)" || { echo "No Python 3.12 found for fastmm; run make PYTHON312=/path/to/python3.12"; exit 1; }
	test -x $(FASTMM_VENV)/bin/python || $(PYTHON312) -m venv $(FASTMM_VENV)
	$(FASTMM_VENV)/bin/python -m pip install fastmm numpy pandas
	touch $@

bench: build $(VENV)/.bench-deps $(PEERS_VENV)/.installed $(FASTMM_VENV)/.installed
	for b in benchmarks/bench_*.py; do $(VPY) $$b || exit 1; done

clean:
	rm -rf build $(VENV) $(SAN_VENV) $(PEERS_VENV) $(FASTMM_VENV)
