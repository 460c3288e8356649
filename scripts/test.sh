#!/usr/bin/env bash
# Installs what is missing, builds the Release configuration (the one scripts/run.sh starts:
# one build serves both) and runs the whole test suite on it. The last line printed is CTest's
# summary.
#
# scripts/test.sh --memcheck [PATTERN]: runs the engine, calculation and command-line tests of
# that same Release build under valgrind's memcheck (programs they start are followed); any
# uninitialised read or invalid access fails the run. Third-party reports are suppressed by name
# in tests/memcheck/terceiros.supp.
#
# scripts/test.sh --sanitize [PATTERN]: builds the engine and command-line tests with
# AddressSanitizer and UndefinedBehaviorSanitizer into build/asan (with clang when present,
# so that the fuzzers of tests/fuzz build too), runs them (CTest pattern, default the engine
# and command-line tests), then runs each fuzzer for VELARIX_FUZZ_SEGUNDOS (60) seconds on its
# seed corpus. Any sanitizer report fails the run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"

if [ "${1:-}" = "--memcheck" ]; then
  shift
  padrao="${1:-^test_(engine|issuing_calculo(_totais|_regras|_cli)?$|cli_(sefaz|entrada|servicos)$)}"
  bash "$root/scripts/build.sh" Release
  exec python3 "$root/tests/memcheck/executa.py" "$root/build/release" "$padrao" \
    "$root/tests/memcheck/terceiros.supp" "${VELARIX_JOBS:-$(nproc)}"
fi

if [ "${1:-}" != "--sanitize" ]; then
  bash "$root/scripts/build.sh" Release
  cd "$root/build/release"
  exec ctest --output-on-failure -j "$(nproc)" "$@"
fi

shift
padrao="${1:-^test_(engine|cli)}"
dir="$root/build/asan"
jobs="${VELARIX_JOBS:-$(nproc)}"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=5G
san="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
if [ ! -f "$dir/build.ninja" ]; then
  compiladores=()
  if command -v clang++ >/dev/null; then
    compiladores=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
  fi
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug "${compiladores[@]}" \
    -DCMAKE_C_FLAGS="$san" -DCMAKE_CXX_FLAGS="$san" \
    -DCMAKE_EXE_LINKER_FLAGS="$san" -DCMAKE_SHARED_LINKER_FLAGS="$san" >/dev/null
fi
# Only the targets of the chosen tests (and what they depend on), plus the fuzzers.
alvos=$(cd "$dir" && ctest -N -R "$padrao" | sed -n 's/^ *Test *#[0-9]*: //p')
fuzzers=$(cd "$dir" && ninja -t targets all 2>/dev/null | sed -n 's/^\(fuzz_[a-z_]*\): phony.*/\1/p' |
  grep -v '_autogen' | sort -u || true)
# shellcheck disable=SC2086
cmake --build "$dir" -j "$jobs" --target velarix_resources $alvos $fuzzers

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/fuzz/lsan.supp:print_suppressions=0"
cd "$dir"
ctest --output-on-failure -j "$jobs" -R "$padrao"
segundos="${VELARIX_FUZZ_SEGUNDOS:-60}"
for f in $fuzzers; do
  corpus="$dir/fuzz-corpus/$f"
  mkdir -p "$corpus"
  echo "== $f: ${segundos}s"
  "$dir/tests-bin/$f" -max_total_time="$segundos" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
    "$corpus" "$root/tests/fixtures/samples"
done
