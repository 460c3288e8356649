#!/usr/bin/env bash
# Formats the C++ sources of the tree with the project's .clang-format.
#
# scripts/formato.sh --verifica: changes nothing; lists the files whose format drifts and fails
# when there is any (the CI step).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
command -v clang-format >/dev/null || bash scripts/install-deps.sh
mapfile -t arquivos < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--verifica" ]; then
  fora=()
  for f in "${arquivos[@]}"; do
    clang-format --style=file "$f" | cmp -s - "$f" || fora+=("$f")
  done
  if [ "${#fora[@]}" -gt 0 ]; then
    printf 'Fora do formato (rode scripts/formato.sh):\n' >&2
    printf '  %s\n' "${fora[@]}" >&2
    exit 1
  fi
  echo "Formato: ${#arquivos[@]} arquivos conferidos."
  exit 0
fi
clang-format --style=file -i "${arquivos[@]}"
