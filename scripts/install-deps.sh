#!/usr/bin/env bash
# Installs the Debian packages Velarix needs to build, run and test.
# Only what is missing is installed, so a second run returns at once.
set -euo pipefail

PACKAGES=(
  # toolchain
  cmake ninja-build ccache g++ pkg-config
  # clang with its sanitizer and libFuzzer runtimes (scripts/test.sh --sanitize), and the
  # formatter of the CI step (scripts/formato.sh --verifica)
  clang libclang-rt-14-dev clang-format
  # Qt 6: widgets, printing, SQL drivers, translations
  qt6-base-dev libqt6sql6-ibase libqt6sql6-psql libqt6sql6-sqlite libqt6sql6-mysql libqt6sql6-odbc
  qt6-translations-l10n
  # embedded browser of the online NF-e validator (optional for the build)
  qt6-webengine-dev
  # databases: Firebird embedded (default), tools to create and inspect databases
  firebird3.0-server-core firebird3.0-utils firebird-dev sqlite3 postgresql mariadb-server
  # a Firebird server for the tests with several operators (they start a private instance)
  firebird3.0-server
  # XML, signatures, crypto, transport
  libxml2-dev libxml2-utils libxmlsec1-dev xmlsec1 libssl-dev openssl libcurl4-openssl-dev
  libp11-dev libengine-pkcs11-openssl softhsm2 p11-kit
  # archives, barcodes, JSON, spreadsheets
  libzip-dev zlib1g-dev libzint-dev nlohmann-json3-dev libfreexl-dev libxlsxwriter-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev poppler-utils zbar-tools xvfb xauth python3-aiosmtpd unzip
  valgrind x11-utils xdotool
  # fonts for print-outs and windows
  fonts-dejavu-core fonts-liberation
  # the Debian package (scripts/pacote.sh) and its checks (scripts/testa-pacote.sh)
  dpkg-dev fakeroot file lintian desktop-file-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Instalando pacotes: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
