#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite. The last line printed
# is CTest's summary.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" Debug
cd "$root/build/debug"
exec ctest --output-on-failure -j "$(nproc)" "$@"
