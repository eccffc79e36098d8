#!/usr/bin/env bash
# Lists every C++ file whose layout differs from .clang-format and fails if any does.
set -euo pipefail
clang_format=${1:-clang-format}
mapfile -t files < <(git ls-files '*.h' '*.cpp' 2>/dev/null || find . -name '*.h' -o -name '*.cpp')
[[ ${#files[@]} -eq 0 ]] && exit 0
"$clang_format" --dry-run --Werror "${files[@]}"
