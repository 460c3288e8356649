#!/usr/bin/env bash
# Prepara um servidor PostgreSQL para vários operadores do Velarix: instala o pacote do Debian
# quando falta, liga o cluster, cria o usuário (senha gerada) e o banco, cria as tabelas e os
# dados iniciais com `velarix db init` e mostra as linhas [CONEXAO] do String_Conexao.ini de
# cada operador.
set -euo pipefail

uso() {
  cat <<'EOF'
Uso: scripts/servidor-postgresql.sh [opções]

  --banco NOME        nome do banco de dados (padrão: velarix)
  --usuario NOME      usuário do banco (padrão: velarix)
  --porta N           porta do servidor (padrão: a do cluster, normalmente 5432)
  --endereco HOST     nome ou IP do servidor como os operadores o alcançam
                      (padrão: o nome deste computador)
  --rede CIDR         libera o acesso dos computadores dessa rede (ex.: 192.168.0.0/24):
                      o servidor passa a escutar na rede e pg_hba.conf ganha a linha do banco
  --velarix CAMINHO   o programa velarix (padrão: build/release/bin/velarix ou o do PATH)
  --help              esta ajuda

Roda como root (ou com sudo). Rodar de novo não apaga nada: o usuário ganha uma senha nova e o
banco existente é completado.
EOF
}

BANCO=velarix
USUARIO=velarix
PORTA=""
ENDERECO="$(hostname)"
REDE=""
VELARIX=""
while [ $# -gt 0 ]; do
  case "$1" in
    --banco) BANCO="${2:?informe o nome do banco}"; shift 2 ;;
    --usuario) USUARIO="${2:?informe o usuário}"; shift 2 ;;
    --porta) PORTA="${2:?informe a porta}"; shift 2 ;;
    --endereco) ENDERECO="${2:?informe o endereço}"; shift 2 ;;
    --rede) REDE="${2:?informe a rede}"; shift 2 ;;
    --velarix) VELARIX="${2:?informe o caminho}"; shift 2 ;;
    --help|-h) uso; exit 0 ;;
    *) echo "Opção desconhecida: $1" >&2; uso >&2; exit 2 ;;
  esac
done

falha() { echo "ERRO: $*" >&2; exit 1; }

# Names go into SQL and file names: only plain identifiers are taken.
[[ "$BANCO" =~ ^[a-z_][a-z0-9_]{0,62}$ ]] || falha "nome de banco inválido: $BANCO (letras minúsculas, dígitos e _)"
[[ "$USUARIO" =~ ^[a-z_][a-z0-9_]{0,62}$ ]] || falha "nome de usuário inválido: $USUARIO (letras minúsculas, dígitos e _)"
[ -z "$PORTA" ] || [[ "$PORTA" =~ ^[0-9]{1,5}$ ]] || falha "porta inválida: $PORTA"
[ -z "$REDE" ] || [[ "$REDE" =~ ^[0-9a-fA-F:.]+/[0-9]{1,3}$ ]] || falha "rede inválida: $REDE (ex.: 192.168.0.0/24)"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || falha "rode como root ou instale o sudo"
  SUDO="sudo"
fi

RAIZ="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ -z "$VELARIX" ]; then
  if [ -x "$RAIZ/build/release/bin/velarix" ]; then VELARIX="$RAIZ/build/release/bin/velarix"
  elif command -v velarix >/dev/null; then VELARIX="$(command -v velarix)"
  else falha "velarix não encontrado: compile com scripts/build.sh Release ou informe --velarix"; fi
fi

# 1. The server package.
if ! dpkg-query -W -f='${Status}' postgresql 2>/dev/null | grep -q "install ok installed"; then
  echo "Instalando o servidor PostgreSQL (pacote postgresql) ..."
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends postgresql
fi

# 2. A cluster that runs.
read -r VERSAO CLUSTER PORTA_CLUSTER ESTADO _ < <(pg_lsclusters -h | head -n 1) || true
if [ -z "${VERSAO:-}" ]; then
  VERSAO="$(ls /usr/lib/postgresql | sort -V | tail -n 1)"
  CLUSTER=main
  echo "Criando o cluster $VERSAO/$CLUSTER ..."
  $SUDO pg_createcluster ${PORTA:+-p "$PORTA"} "$VERSAO" "$CLUSTER" >/dev/null
  PORTA_CLUSTER="$(pg_lsclusters -h | awk -v v="$VERSAO" -v c="$CLUSTER" '$1==v && $2==c {print $3}')"
  ESTADO=down
fi
if [ -n "$PORTA" ] && [ "$PORTA" != "$PORTA_CLUSTER" ]; then
  falha "o cluster $VERSAO/$CLUSTER usa a porta $PORTA_CLUSTER (não $PORTA)"
fi
PORTA="$PORTA_CLUSTER"
CONF="/etc/postgresql/$VERSAO/$CLUSTER"
if [ -n "$REDE" ]; then
  echo "Liberando o acesso da rede $REDE ..."
  $SUDO sed -i "s/^#\?listen_addresses *=.*/listen_addresses = '*'/" "$CONF/postgresql.conf"
  LINHA="host    $BANCO    $USUARIO    $REDE    scram-sha-256"
  $SUDO grep -qxF "$LINHA" "$CONF/pg_hba.conf" || echo "$LINHA" | $SUDO tee -a "$CONF/pg_hba.conf" >/dev/null
  [ "$ESTADO" = online ] && $SUDO pg_ctlcluster "$VERSAO" "$CLUSTER" restart
fi
if [ "$ESTADO" != online ]; then
  echo "Iniciando o PostgreSQL $VERSAO/$CLUSTER (porta $PORTA) ..."
  $SUDO pg_ctlcluster "$VERSAO" "$CLUSTER" start
fi
for _ in $(seq 60); do
  $SUDO runuser -u postgres -- pg_isready -q -p "$PORTA" && break
  sleep 1
done
$SUDO runuser -u postgres -- pg_isready -q -p "$PORTA" || falha "o PostgreSQL não respondeu na porta $PORTA"

# 3. The login (a new generated password every run) and the database.
SENHA="$(openssl rand -base64 24 | tr -dc 'A-Za-z0-9' | head -c 24)"
[ ${#SENHA} -ge 16 ] || falha "não foi possível gerar a senha"
psql_admin() { $SUDO runuser -u postgres -- psql -X -q -v ON_ERROR_STOP=1 -p "$PORTA" "$@"; }
if [ "$(psql_admin -tAc "SELECT 1 FROM pg_roles WHERE rolname = '$USUARIO'")" = 1 ]; then
  echo "ALTER ROLE $USUARIO LOGIN PASSWORD '$SENHA'" | psql_admin >/dev/null
else
  echo "CREATE ROLE $USUARIO LOGIN PASSWORD '$SENHA'" | psql_admin >/dev/null
  echo "Usuário $USUARIO criado."
fi
if [ "$(psql_admin -tAc "SELECT 1 FROM pg_database WHERE datname = '$BANCO'")" != 1 ]; then
  psql_admin -c "CREATE DATABASE $BANCO OWNER $USUARIO ENCODING 'UTF8' TEMPLATE template0" >/dev/null
  echo "Banco $BANCO criado."
fi

# 4. Tables and seed data through the program itself, from a throw-away program folder whose
#    settings keep the password encrypted; the folder goes at the end.
PASTA="$(mktemp -d)"
trap 'rm -rf "$PASTA"' EXIT
chmod 700 "$PASTA"
v() { "$VELARIX" --pasta "$PASTA" "$@"; }
v config set CONEXAO TIPO_BANCO 1
v config set CONEXAO Servidor 127.0.0.1
v config set CONEXAO Porta "$PORTA"
v config set CONEXAO Database "$BANCO"
v config set CONEXAO User_name "$USUARIO"
v config set CONEXAO Password "$SENHA"
if v db check >/dev/null 2>&1; then
  echo "As tabelas e os dados iniciais já estão no banco."
else
  echo "Criando as tabelas e os dados iniciais (velarix db init) ..."
  v db init
  v db check >/dev/null
fi

cat <<EOF

Pronto. Em cada computador de operador, o String_Conexao.ini da pasta do programa leva:

[CONEXAO]
TIPO_BANCO=1
Servidor=$ENDERECO
Porta=$PORTA
Database=$BANCO
User_name=$USUARIO

e a senha, gravada cifrada com (na pasta do programa de cada operador):

  velarix config set CONEXAO Password '$SENHA'

A senha não fica guardada neste servidor: anote-a agora (rodar este script de novo gera outra).
EOF
