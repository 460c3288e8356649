#!/usr/bin/env bash
# CI job of the Debian package: builds it (scripts/pacote.sh), installs it with
# `apt install ./velarix_…deb`, runs velarix --version, db init and db check as a throw-away
# non-root user whose HOME starts empty, checks the desktop entry (desktop-file-validate) and
# the package (lintian, no errors), starts the installed window program under Xvfb until its
# main window shows, then purges the package and checks that nothing is left: none of its
# files, no package that its installation pulled in, no test user.
#
# Runs as root (or with sudo) on a Debian 12 machine.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

passo() { echo "== $*"; }
falha() {
  echo "FALHOU: $*" >&2
  exit 1
}

passo "Gerando o pacote"
bash "$root/scripts/pacote.sh"
pacote=$(ls "$root"/build/pacote/velarix_*_amd64.deb)
versao=$(dpkg-deb --field "$pacote" Version)

usuario="velarix-ci-$$"
casa=""
travas=""
selecoes_antes=$(mktemp)
arquivos=$(mktemp)
limpa() {
  set +e
  if dpkg-query -W -f='${Status}' velarix 2>/dev/null | grep -q "install ok installed"; then
    $SUDO apt-get purge -y -qq velarix >/dev/null
  fi
  if id "$usuario" >/dev/null 2>&1; then $SUDO userdel "$usuario"; fi
  [ -n "$casa" ] && $SUDO rm -rf "$casa"
  [ -n "$travas" ] && $SUDO rm -rf "$travas"
  rm -f "$selecoes_antes" "$arquivos"
}
trap limpa EXIT

# A package left by an earlier run would hide what this one installs.
if dpkg-query -W -f='${Status}' velarix 2>/dev/null | grep -q "install ok installed"; then
  $SUDO apt-get purge -y -qq velarix >/dev/null
fi
dpkg-query -W -f='${Package}\n' | sort >"$selecoes_antes"

passo "Instalando $pacote"
# apt resolves the Depends from the Debian mirror (a local file is named with ./).
(cd "$(dirname "$pacote")" && $SUDO apt-get install -y -qq "./$(basename "$pacote")" >/dev/null)
dpkg-query -W -f='${Status}' velarix | grep -q "install ok installed" || falha "pacote não instalado"
dpkg-query -L velarix >"$arquivos"

passo "Usuário de teste $usuario com HOME vazia"
casa=$(mktemp -d /tmp/velarix-casa.XXXXXX)
$SUDO useradd --no-create-home --home-dir "$casa" --shell /bin/sh "$usuario"
$SUDO chown "$usuario": "$casa"
[ -z "$(ls -A "$casa")" ] || falha "HOME não está vazia"
travas=$(mktemp -d /tmp/velarix-firebird.XXXXXX)
$SUDO chown "$usuario": "$travas"
# A clean environment, as a login would give; the working folder is not writable. The
# embedded Firebird keeps its lock files in a folder of this run, so that no other Firebird
# process on the machine can hold this one up and nothing of it outlives the job.
ambiente=(HOME="$casa" USER="$usuario" PATH=/usr/bin:/bin LANG=C.UTF-8 FIREBIRD_LOCK="$travas")
como_usuario() {
  (cd / && $SUDO runuser -u "$usuario" -- env -i "${ambiente[@]}" "$@")
}
dados="$casa/.local/share/velarix"

passo "velarix --version"
saida=$(como_usuario velarix --version)
echo "$saida"
[ "$saida" = "$versao" ] || falha "velarix --version deu '$saida', o pacote é $versao"

passo "velarix db init"
como_usuario timeout 120 velarix db init
[ -f "$dados/String_Conexao.ini" ] || falha "String_Conexao.ini não foi criado em $dados"
[ -f "$dados/velarix.fdb" ] || falha "velarix.fdb não foi criado em $dados"
[ "$(stat -c %a "$dados")" = "700" ] || falha "a pasta de dados não é privada do usuário"

passo "velarix db check"
como_usuario timeout 120 velarix db check

passo "desktop-file-validate"
desktop-file-validate /usr/share/applications/velarix.desktop
grep -qx 'Name=Velarix — Emissor de NF-e' /usr/share/applications/velarix.desktop ||
  falha "nome do item de menu"

passo "lintian"
# Errors fail the job; warnings are shown.
lintian --fail-on error --suppress-tags-from-file /dev/null "$pacote" || falha "lintian"

passo "Programa de janelas sob Xvfb"
# The checks that reach the network point at a closed local port, so nothing waits on it.
como_usuario velarix config set PARAMETROS URL_TESTE_INTERNET http://127.0.0.1:9/ >/dev/null
como_usuario velarix config set PARAMETROS URL_API http://127.0.0.1:9 >/dev/null
log="$casa/janela.log"
# VELARIX_MEDIR_INICIO: the program prints JANELA_PRINCIPAL_EXIBIDA once its main window is
# on screen, and ends.
(cd / && $SUDO runuser -u "$usuario" -- env -i "${ambiente[@]}" QT_QPA_PLATFORM=xcb VELARIX_MEDIR_INICIO=1 \
  timeout 120 xvfb-run -a -s "-screen 0 1366x768x24" velarix-janela) >"$log" 2>&1 || true
grep -v '^ETAPA' "$log" | tail -5
grep -q "JANELA_PRINCIPAL_EXIBIDA" "$log" || falha "a janela principal não foi exibida"

passo "apt purge"
$SUDO apt-get purge -y -qq velarix >/dev/null
# What the installation pulled in goes too.
novos=$(comm -13 "$selecoes_antes" <(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' |
  awk '$1 ~ /^ii/ {print $2}' | sort))
if [ -n "$novos" ]; then
  # shellcheck disable=SC2086
  $SUDO apt-get purge -y -qq $novos >/dev/null
fi
restos=""
while read -r f; do
  case "$f" in
  /. | /usr | /usr/bin | /usr/lib | /usr/share | /usr/share/applications | /usr/share/doc | \
    /usr/share/icons | /usr/share/icons/hicolor | /usr/share/icons/hicolor/* | /usr/share/man | \
    /usr/share/man/man1)
    [[ "$f" == /usr/share/icons/hicolor/*/apps/velarix.* ]] || continue
    ;;
  esac
  if [ -e "$f" ] || [ -L "$f" ]; then restos="$restos $f"; fi
done <"$arquivos"
[ -z "$restos" ] || falha "restaram arquivos do pacote:$restos"
dpkg-query -W -f='${Status}' velarix 2>/dev/null | grep -q "installed" && falha "pacote ainda instalado"
$SUDO userdel "$usuario"
$SUDO rm -rf "$casa" "$travas"
casa=""
travas=""
id "$usuario" >/dev/null 2>&1 && falha "usuário de teste ficou"
echo "Pacote $versao: instalado, usado e removido sem deixar restos."
