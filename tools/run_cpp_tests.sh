#!/usr/bin/env bash
# The checks build: the core libraries with their asserts compiled in, and
# the C++ tests of each layer, run by ctest. BUILD_DIR and CMAKE override the
# defaults (build/checks, the project environment's cmake).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${BUILD_DIR:-build/checks}"
cmake_bin="${CMAKE:-$(command -v .venv/bin/cmake || command -v cmake)}"
ctest_bin="$(dirname "$cmake_bin")/ctest"
generator=()
if [[ -x .venv/bin/ninja ]]; then generator=(-G Ninja -DCMAKE_MAKE_PROGRAM="$PWD/.venv/bin/ninja"); fi
if [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
  "$cmake_bin" -S . -B "$build_dir" "${generator[@]}" -DROUTELACE_CHECKS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
"$cmake_bin" --build "$build_dir" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-4}"
"$ctest_bin" --test-dir "$build_dir" --output-on-failure
