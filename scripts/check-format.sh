#!/usr/bin/env bash
# Fails when a tracked C or C++ source or header is not as clang-format (.clang-format) writes it,
# naming the first lines that differ. `git clang-format` formats the lines you changed.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "check-format: clang-format is not installed (scripts/install-deps.sh)" >&2; exit 2; }
git ls-files -z '*.c' '*.cc' '*.cpp' '*.cxx' '*.h' '*.hh' '*.hpp' '*.hxx' |
  xargs -0 -P "$(nproc)" -n 32 clang-format --dry-run -Werror
echo "check-format: every tracked source is formatted ($(clang-format --version))"
