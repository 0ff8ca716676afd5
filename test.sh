#!/usr/bin/env bash
# Builds velvoraPrism with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
# On a fresh Debian 12 machine it installs the packages it needs first.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh

BUILD=${VP_TEST_BUILD_DIR:-build-test}
JOBS=${VP_JOBS:-$(nproc)}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVP_SANITIZE=ON \
      -DVP_BUILD_TESTS=ON -DVP_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS"

source scripts/xvfb.sh
trap '[ -n "${VP_XVFB_PID:-}" ] && kill "$VP_XVFB_PID" 2>/dev/null || true' EXIT

# A decimal-comma locale of our own, so the tests can prove that files never depend on it.
if command -v localedef >/dev/null && [ -e /usr/share/i18n/locales/de_DE ]; then
  mkdir -p "$BUILD/locale"
  [ -e "$BUILD/locale/de_DE.UTF-8" ] || localedef -i de_DE -f UTF-8 "$BUILD/locale/de_DE.UTF-8" >/dev/null 2>&1 || true
  if [ -e "$BUILD/locale/de_DE.UTF-8" ]; then export LOCPATH="$(cd "$BUILD/locale" && pwd)"; fi
fi
# glibc keeps the locale search path for the life of the process.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# The fuzz targets: built with clang in a directory of their own, then each run once over
# its seed corpus (no mutation, so CI stays deterministic).
FUZZ_BUILD="$BUILD-fuzz"
CC=clang CXX=clang++ cmake -S . -B "$FUZZ_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVP_FUZZ=ON >/dev/null
cmake --build "$FUZZ_BUILD" -j "$JOBS"
mkdir -p "$FUZZ_BUILD/artifacts"
for seeds in fuzz/corpus/*/; do
  target=$(basename "$seeds")
  scratch="$FUZZ_BUILD/scratch/$target"
  rm -rf "$scratch" && mkdir -p "$scratch"
  echo "fuzz_$target: seed corpus"
  "$FUZZ_BUILD/fuzz/fuzz_$target" -runs=0 -artifact_prefix="$FUZZ_BUILD/artifacts/" "$seeds" 2>"$scratch.log" ||
    { cat "$scratch.log"; exit 1; }
done

ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" "$@"
