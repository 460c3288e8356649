#!/usr/bin/env bash
# Remakes the pictures of the register windows (lists, edit windows, certificate chooser) at
# 1366x768 and 1920x1080 into docs/screenshots/cadastros. Needs a Debug build with the tests.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin="${1:-$root/build/debug/tests-bin/velarix_capturas_cadastros}"
destino="$root/docs/screenshots/cadastros"
mkdir -p "$destino"
for tela in 1366x768 1920x1080; do
  xvfb-run -a -s "-screen 0 ${tela}x24" "$bin" "$destino"
done
