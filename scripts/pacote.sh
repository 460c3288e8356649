#!/usr/bin/env bash
# Builds the Debian package velarix_<version>_amd64.deb into build/pacote/ from the Release
# build (only the program files and what the package holds are built, not the tests).
# Install it with: sudo apt install ./build/pacote/velarix_*_amd64.deb
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
dir="$root/build/release"
saida="$root/build/pacote"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=5G
jobs="${VELARIX_JOBS:-$(nproc)}"
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
else
  cmake "$dir" >/dev/null # picks up install rules added since the last configuration
fi
cmake --build "$dir" -j "$jobs" --target VovoRoziderure velarix velarix-sefaz-sim velarix_pacote_docs
mkdir -p "$saida"
rm -f "$saida"/velarix_*.deb
(cd "$saida" && cpack --config "$dir/CPackConfig.cmake" -G DEB -B "$saida" >/dev/null)
rm -rf "$saida/_CPack_Packages"
pacote=$(ls "$saida"/velarix_*_amd64.deb)
echo "Pacote gerado: $pacote"
dpkg-deb --field "$pacote" Package Version Architecture Depends
