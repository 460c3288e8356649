#!/usr/bin/env bash
# Signs a version descriptor for the updater: writes DESCRITOR.sig, the detached Ed25519
# signature of the file's exact bytes (openssl pkeyutl -rawin).
#
#   assina-descritor.sh VersaoServidor.ini [CHAVE_PRIVADA.pem]
#   assina-descritor.sh --gera-chave PRIVADA.pem PUBLICA.pem
#
# Without a key the test key beside this script is used (tools/update-sim/chave-teste.pem;
# its public half chave-teste.pub.pem). Never sign real releases with the test key.
set -euo pipefail
aqui="$(cd "$(dirname "$0")" && pwd)"
if [[ "${1:-}" == "--gera-chave" ]]; then
  [[ $# -eq 3 ]] || { echo "Uso: $0 --gera-chave PRIVADA.pem PUBLICA.pem" >&2; exit 2; }
  (umask 077 && openssl genpkey -algorithm ed25519 -out "$2")
  openssl pkey -in "$2" -pubout -out "$3"
  echo "Chaves geradas: $2 (privada, guarde fora do repositório) e $3 (pública)"
  exit 0
fi
if [[ $# -lt 1 || "$1" == "-h" || "$1" == "--help" ]]; then
  sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'
  [[ $# -ge 1 ]] && exit 0 || exit 2
fi
descritor="$1"
chave="${2:-$aqui/chave-teste.pem}"
[[ -f "$descritor" ]] || { echo "Arquivo não encontrado: $descritor" >&2; exit 1; }
openssl pkeyutl -sign -rawin -inkey "$chave" -in "$descritor" -out "$descritor.sig"
echo "Assinado: $descritor.sig"
