#!/usr/bin/env bash
# Prepara um servidor Firebird 3 para vários operadores do Velarix: instala o pacote do Debian
# quando falta, liga o serviço, cria o usuário (senha gerada) e o banco, cria as tabelas e os
# dados iniciais com `velarix db init` e mostra as linhas [CONEXAO] do String_Conexao.ini de
# cada operador.
set -euo pipefail

uso() {
  cat <<'EOF'
Uso: scripts/servidor-firebird.sh [opções]

  --arquivo CAMINHO   arquivo do banco no servidor (padrão: /var/lib/firebird/3.0/data/velarix.fdb)
  --usuario NOME      usuário do banco (padrão: VELARIX)
  --porta N           porta do servidor (padrão: 3050)
  --endereco HOST     nome ou IP do servidor como os operadores o alcançam
                      (padrão: o nome deste computador)
  --rede              o servidor passa a escutar em todas as interfaces (o pacote do Debian
                      escuta só em localhost)
  --velarix CAMINHO   o programa velarix (padrão: build/release/bin/velarix ou o do PATH)
  --help              esta ajuda

Roda como root (ou com sudo). Rodar de novo não apaga nada: o usuário ganha uma senha nova e o
banco existente é completado.
EOF
}

ARQUIVO=/var/lib/firebird/3.0/data/velarix.fdb
USUARIO=VELARIX
PORTA=3050
ENDERECO="$(hostname)"
REDE=0
VELARIX=""
while [ $# -gt 0 ]; do
  case "$1" in
    --arquivo) ARQUIVO="${2:?informe o arquivo}"; shift 2 ;;
    --usuario) USUARIO="${2:?informe o usuário}"; shift 2 ;;
    --porta) PORTA="${2:?informe a porta}"; shift 2 ;;
    --endereco) ENDERECO="${2:?informe o endereço}"; shift 2 ;;
    --rede) REDE=1; shift ;;
    --velarix) VELARIX="${2:?informe o caminho}"; shift 2 ;;
    --help|-h) uso; exit 0 ;;
    *) echo "Opção desconhecida: $1" >&2; uso >&2; exit 2 ;;
  esac
done

falha() { echo "ERRO: $*" >&2; exit 1; }

# Names and paths go into SQL: only plain ones are taken.
USUARIO="${USUARIO^^}"
[[ "$USUARIO" =~ ^[A-Z_][A-Z0-9_]{0,30}$ ]] || falha "nome de usuário inválido: $USUARIO (letras, dígitos e _)"
[[ "$ARQUIVO" =~ ^/[A-Za-z0-9_./-]+\.fdb$ ]] || falha "arquivo inválido: $ARQUIVO (caminho absoluto terminado em .fdb)"
[[ "$PORTA" =~ ^[0-9]{1,5}$ ]] || falha "porta inválida: $PORTA"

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

# 1. The server package (firebird3.0-server; the utilities bring isql-fb and gfix).
faltam=()
for p in firebird3.0-server firebird3.0-utils; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || faltam+=("$p")
done
if [ ${#faltam[@]} -gt 0 ]; then
  echo "Instalando o servidor Firebird (${faltam[*]}) ..."
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${faltam[@]}"
fi

CONF=/etc/firebird/3.0/firebird.conf
define() { # key value: sets a firebird.conf line (commented or not)
  if $SUDO grep -qE "^#?[[:space:]]*$1[[:space:]]*=" "$CONF"; then
    $SUDO sed -i -E "s|^#?[[:space:]]*$1[[:space:]]*=.*|$1 = $2|" "$CONF"
  else
    echo "$1 = $2" | $SUDO tee -a "$CONF" >/dev/null
  fi
}
define RemoteServicePort "$PORTA"
if [ "$REDE" = 1 ]; then
  $SUDO sed -i -E "s|^[[:space:]]*RemoteBindAddress[[:space:]]*=.*|#RemoteBindAddress =|" "$CONF"
fi

# 2. The service, started (systemd when it runs, else the init script).
if [ -d /run/systemd/system ]; then
  $SUDO systemctl enable firebird3.0 >/dev/null 2>&1 || true
  $SUDO systemctl restart firebird3.0
else
  # Without systemd nobody applies the package's tmpfiles rule: the lock folder is the
  # server user's, as that rule says.
  $SUDO install -d -m 0770 -o firebird -g firebird /tmp/firebird
  $SUDO chown firebird:firebird /tmp/firebird
  $SUDO /etc/init.d/firebird3.0 restart >/dev/null || $SUDO /etc/init.d/firebird3.0 start
fi
for _ in $(seq 60); do
  (exec 3<>"/dev/tcp/127.0.0.1/$PORTA") 2>/dev/null && break
  sleep 1
done
(exec 3<>"/dev/tcp/127.0.0.1/$PORTA") 2>/dev/null || falha "o Firebird não respondeu na porta $PORTA"

# SYSDBA's password, kept by the package in a file only root reads.
SYSDBA_SENHA="$($SUDO sh -c '. /etc/firebird/3.0/SYSDBA.password && printf %s "$ISC_PASSWORD"')"
[ -n "$SYSDBA_SENHA" ] || falha "senha do SYSDBA não encontrada em /etc/firebird/3.0/SYSDBA.password"
isql() { # runs SQL from stdin as SYSDBA
  $SUDO env ISC_USER=SYSDBA ISC_PASSWORD="$SYSDBA_SENHA" isql-fb -q -b "$@"
}

# 3. The login (a new generated password every run) and the database file.
SENHA="$(openssl rand -base64 24 | tr -dc 'A-Za-z0-9' | head -c 20)"
[ ${#SENHA} -ge 16 ] || falha "não foi possível gerar a senha"
PASTA_BANCO="$(dirname "$ARQUIVO")"
$SUDO mkdir -p "$PASTA_BANCO"
$SUDO chown firebird:firebird "$PASTA_BANCO"
if ! $SUDO test -f "$ARQUIVO"; then
  printf "CREATE DATABASE '127.0.0.1/%s:%s' PAGE_SIZE 16384 DEFAULT CHARACTER SET UTF8;\n" "$PORTA" "$ARQUIVO" | isql
  echo "Banco $ARQUIVO criado."
fi
# Users live in the server's security database, reached through any attachment of SYSDBA.
printf "CREATE OR ALTER USER %s PASSWORD '%s' USING PLUGIN Srp;\nCOMMIT;\n" "$USUARIO" "$SENHA" |
  isql "127.0.0.1/$PORTA:$ARQUIVO" >/dev/null

# 4. Tables and seed data through the program itself, as SYSDBA, from a throw-away program
#    folder whose settings keep the password encrypted; the folder goes at the end.
PASTA="$(mktemp -d)"
trap 'rm -rf "$PASTA"' EXIT
chmod 700 "$PASTA"
v() { "$VELARIX" --pasta "$PASTA" "$@"; }
v config set CONEXAO TIPO_BANCO 0
v config set CONEXAO Servidor 127.0.0.1
v config set CONEXAO Porta "$PORTA"
v config set CONEXAO Database "$ARQUIVO"
v config set CONEXAO User_name SYSDBA
v config set CONEXAO Password "$SYSDBA_SENHA"
if v db check >/dev/null 2>&1; then
  echo "As tabelas e os dados iniciais já estão no banco."
else
  echo "Criando as tabelas e os dados iniciais (velarix db init) ..."
  v db init
  v db check >/dev/null
fi

# The two tables the program keeps for several operators (who is sending an invoice, who
# saved it last), made here so that the operators' login needs no right to create tables; then
# the rights of that login on every table.
{
  echo "SET TERM ^ ;"
  echo "EXECUTE BLOCK AS BEGIN"
  echo "  IF (NOT EXISTS (SELECT 1 FROM RDB\$RELATIONS WHERE RDB\$RELATION_NAME = 'TB_NFE_ENVIO')) THEN"
  echo "    EXECUTE STATEMENT 'CREATE TABLE TB_NFE_ENVIO (ID_EMPRESA INTEGER NOT NULL, SERIE INTEGER NOT NULL, NUMERO INTEGER NOT NULL, AMBIENTE VARCHAR(1) NOT NULL, OPERADOR VARCHAR(120), TOKEN VARCHAR(40), INICIO TIMESTAMP, MAQUINA VARCHAR(64), PID INTEGER, PRIMARY KEY (ID_EMPRESA, SERIE, NUMERO, AMBIENTE))';"
  echo "  IF (NOT EXISTS (SELECT 1 FROM RDB\$RELATIONS WHERE RDB\$RELATION_NAME = 'TB_NFE_ALTERACAO')) THEN"
  echo "    EXECUTE STATEMENT 'CREATE TABLE TB_NFE_ALTERACAO (ID_EMPRESA INTEGER NOT NULL, SERIE INTEGER NOT NULL, NUMERO INTEGER NOT NULL, AMBIENTE VARCHAR(1) NOT NULL, OPERADOR VARCHAR(120), MOMENTO TIMESTAMP, PRIMARY KEY (ID_EMPRESA, SERIE, NUMERO, AMBIENTE))';"
  echo "END^"
  echo "COMMIT^"
  echo "EXECUTE BLOCK AS DECLARE T VARCHAR(63); BEGIN"
  echo "  FOR SELECT TRIM(RDB\$RELATION_NAME) FROM RDB\$RELATIONS WHERE COALESCE(RDB\$SYSTEM_FLAG, 0) = 0 INTO :T DO"
  echo "    EXECUTE STATEMENT 'GRANT ALL ON \"' || T || '\" TO USER $USUARIO';"
  echo "END^"
  echo "SET TERM ; ^"
  echo "COMMIT;"
} | isql "127.0.0.1/$PORTA:$ARQUIVO" >/dev/null

cat <<EOF

Pronto. Em cada computador de operador, o String_Conexao.ini da pasta do programa leva:

[CONEXAO]
TIPO_BANCO=0
Servidor=$ENDERECO
Porta=$PORTA
Database=$ARQUIVO
User_name=$USUARIO

e a senha, gravada cifrada com (na pasta do programa de cada operador):

  velarix config set CONEXAO Password '$SENHA'

A senha não fica guardada neste servidor: anote-a agora (rodar este script de novo gera outra).
EOF
