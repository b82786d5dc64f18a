#!/usr/bin/env bash
# Checks every tracked C++ file against .clang-format and lists those that
# differ; exits non-zero if any does. CLANG_FORMAT names another binary.
# Applying the layout is `clang-format -i` on the files it lists.
set -euo pipefail
cd "$(dirname "$0")/.."
format="${CLANG_FORMAT:-$(command -v clang-format || command -v clang-format-14 || true)}"
if [[ -z "$format" ]]; then
  echo "check_format: no clang-format found (set CLANG_FORMAT)" >&2
  exit 2
fi
mapfile -t files < <(git ls-files '*.cpp' '*.hpp' '*.h' '*.cc')
differing=()
for file in "${files[@]}"; do
  if ! "$format" --style=file "$file" | cmp -s - "$file"; then differing+=("$file"); fi
done
if ((${#differing[@]})); then
  printf 'not formatted: %s\n' "${differing[@]}"
  echo "check_format: ${#differing[@]} of ${#files[@]} files differ from .clang-format"
  exit 1
fi
echo "check_format: ${#files[@]} files formatted"
