#!/usr/bin/env bash
# Installs what is missing, builds (Release) and starts Velarix from its program folder.
# On the first run the embedded Firebird database is created and seeded there.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" Release
bin="$root/build/release/bin"
cd "$bin"
# First run: create and seed the database the settings name (embedded Firebird by default,
# String_Conexao.ini written on the way). A database that already answers is left alone.
if [ ! -f String_Conexao.ini ] || ! ./velarix db check >/dev/null 2>&1; then
  ./velarix db init || echo "Não foi possível criar o banco de dados; veja a mensagem acima." >&2
fi
if [ -x ./VovoRoziderure ]; then
  exec ./VovoRoziderure "$@"
fi
exec ./velarix "$@"
