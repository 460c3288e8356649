#!/usr/bin/env bash
# Installs what is missing, builds (Release) and starts Velarix from its program folder.
# On the first run the embedded Firebird database is created and seeded there.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" Release | tail -n 1 >/dev/null
bin="$root/build/release/bin"
cd "$bin"
if [ -x ./VovoRoziderure ]; then
  exec ./VovoRoziderure "$@"
fi
exec ./velarix "$@"
