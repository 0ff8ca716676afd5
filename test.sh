#!/usr/bin/env bash
# Builds velvoraPrism's tests in several configurations and runs every one of them:
#   asan  64-bit Debug, AddressSanitizer and UndefinedBehaviorSanitizer; tests only
#   fuzz  the libFuzzer targets (clang), each run once over its seed corpus
#   32    32-bit Debug (velvoraPrism-32), AddressSanitizer and UndefinedBehaviorSanitizer; tests only
#   tsan  64-bit Debug, ThreadSanitizer; also builds the benchmarks (built once, never run here)
# VP_TEST_RUNS picks some of them (default: "asan fuzz 32 tsan"); arguments go to every ctest.
# On a fresh Debian 12 machine it installs the packages it needs first.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh

BUILD=${VP_TEST_BUILD_DIR:-build-test}
JOBS=${VP_JOBS:-$(nproc)}
RUNS=" ${VP_TEST_RUNS:-asan fuzz 32 tsan} "
wants() { [[ "$RUNS" == *" $1 "* ]]; }

source scripts/xvfb.sh
trap '[ -n "${VP_XVFB_PID:-}" ] && kill "$VP_XVFB_PID" 2>/dev/null || true' EXIT
[ -n "${DISPLAY:-}" ] || echo "No X display and no Xvfb: the gl tests will be skipped"

# A decimal-comma locale of our own, so the tests can prove that files never depend on it.
# glibc keeps the locale search path for the life of the process.
if command -v localedef >/dev/null && [ -e /usr/share/i18n/locales/de_DE ]; then
  mkdir -p "$BUILD/locale"
  [ -e "$BUILD/locale/de_DE.UTF-8" ] || localedef -i de_DE -f UTF-8 "$BUILD/locale/de_DE.UTF-8" >/dev/null 2>&1 || true
  if [ -e "$BUILD/locale/de_DE.UTF-8" ]; then export LOCPATH="$(cd "$BUILD/locale" && pwd)"; fi
fi
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$PWD/scripts/tsan.supp:second_deadlock_stack=1}

configure() { # directory, cmake options...
  local dir=$1
  shift
  # These builds only run the tests: line tables are all the sanitizers' reports need.
  cmake -S . -B "$dir" -G Ninja -DVP_LINE_TABLES=ON "$@" >/dev/null
  # Processor time too: the wall time says little on a shared machine.
  local TIMEFORMAT="build of $dir: %0R s wall, %0U s user, %0S s system"
  time cmake --build "$dir" -j "$JOBS"
}

# ---- fuzz targets: built with clang in a directory of their own, each run once over its
# seed corpus (no mutation, so CI stays deterministic).
if wants fuzz; then
  FUZZ_BUILD="$BUILD-fuzz"
  CC=clang CXX=clang++ configure "$FUZZ_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVP_FUZZ=ON
  mkdir -p "$FUZZ_BUILD/artifacts"
  for seeds in fuzz/corpus/*/; do
    target=$(basename "$seeds")
    scratch="$FUZZ_BUILD/scratch/$target"
    rm -rf "$scratch" && mkdir -p "$scratch"
    echo "fuzz_$target: seed corpus"
    "$FUZZ_BUILD/fuzz/fuzz_$target" -runs=0 -artifact_prefix="$FUZZ_BUILD/artifacts/" "$seeds" 2>"$scratch.log" ||
      { cat "$scratch.log"; exit 1; }
  done
fi

# ---- test runs: build, then ctest; the counts of each run are added up at the end.
passed=0 failed=0 skipped=0 summary=()
run_tests() { # name, build directory, cmake options...
  local name=$1 dir=$2
  shift 2
  echo "==== $name: building in $dir"
  configure "$dir" "$@"
  [[ "$name" != 32-bit* ]] || check_32bit "$dir"
  echo "==== $name: running the tests"
  local log="$dir/ctest.log" rc total bad notrun
  local TIMEFORMAT="tests of $dir: %0R s wall, %0U s user, %0S s system"
  set +e
  time ctest --test-dir "$dir" --output-on-failure -j "$JOBS" "${CTEST_ARGS[@]}" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  set -e
  total=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$log" | tail -1)
  bad=$(sed -n 's/.*, \([0-9]*\) tests failed out of .*/\1/p' "$log" | tail -1)
  notrun=$(sed -n '/^The following tests did not run:/,/^$/p' "$log" | grep -c '^[[:space:]]*[0-9]* - ' || true)
  if [ -z "$total" ]; then # no summary line: ctest itself failed
    total=0 bad=1
  elif [ "$rc" -ne 0 ] && [ "$bad" -eq 0 ]; then
    bad=1
  fi
  passed=$((passed + total - bad - notrun)) failed=$((failed + bad)) skipped=$((skipped + notrun))
  summary+=("$name: $((total - bad - notrun)) passed, $bad failed, $notrun skipped")
}
CTEST_ARGS=("$@")

# Every test program of the 32-bit build is i386 code and loads i386 libraries only.
emulated_i386() { grep -qx enabled /proc/sys/fs/binfmt_misc/qemu-i386 2>/dev/null; }
# Under emulation ldd would list the emulator's own libraries: the guest's loader is asked.
list_libraries() { # program
  if emulated_i386; then qemu-i386 -E LD_TRACE_LOADED_OBJECTS=1 "$1"; else ldd "$1"; fi
}
check_32bit() { # build directory
  local program
  for program in $(find "$1/tests" -type f -name '*_tests' -perm -u+x); do
    file -L "$program" | grep -q 'ELF 32-bit.*Intel 80386' ||
      { echo "$program is not a 32-bit x86 program" >&2; exit 1; }
    if list_libraries "$program" | grep -E 'x86_64-linux-gnu|/lib64/|not found'; then
      echo "$program loads libraries that are not i386 ones (above)" >&2
      exit 1
    fi
  done
}

if wants asan; then
  run_tests "64-bit ASan+UBSan" "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DVP_SANITIZE=ON \
            -DVP_BUILD_TESTS=ON -DVP_BUILD_BENCH=OFF
fi
# ThreadSanitizer runs every test program once as a whole, several programs at a time: it
# sees a lock order only within one process, and one process per program also spares
# the start-up of a process per test (which emulation makes dear too).
run_whole_programs() { # name, build directory
  local name=$1 dir=$2 program ok=0 bad=0 tests=0 n
  echo "==== $name: every test program in one process"
  local TIMEFORMAT="tests of $dir: %0R s wall, %0U s user, %0S s system"
  time find "$dir/tests" -type f -name '*_tests' -perm -u+x -print0 |
    xargs -0 -P "$JOBS" -I{} sh -c '"$1" --gtest_brief=1 > "$1.whole.log" 2>&1; echo $? > "$1.whole.rc"' sh {}
  for program in $(find "$dir/tests" -type f -name '*_tests' -perm -u+x | sort); do
    n=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' "$program.whole.log" | tail -1)
    tests=$((tests + ${n:-0}))
    if [ "$(cat "$program.whole.rc")" = 0 ]; then
      ok=$((ok + 1))
    else
      bad=$((bad + 1))
      echo "$program failed as a whole:"
      grep -E -A30 'WARNING: ThreadSanitizer|runtime error|\[  FAILED  \]' "$program.whole.log" | head -60
    fi
  done
  passed=$((passed + tests)) failed=$((failed + bad))
  summary+=("$name: $ok programs passed ($tests tests), $bad failed")
}

# Some kernels are built without i386 support: there the 32-bit build runs under qemu's
# user-mode emulation (scripts/i386.sh). AddressSanitizer does not work under it, and Debug
# code is slow there, so the emulated run is an optimised build with UndefinedBehaviorSanitizer,
# each test program as a whole. Where neither works, CI (VP_REQUIRE_32BIT=1) counts the
# missing run as a failure.
runs_i386() {
  local probe="$BUILD/i386-probe"
  mkdir -p "$BUILD"
  echo 'int main() { return 0; }' | ${CXX:-c++} -m32 -x c++ - -o "$probe" 2>/dev/null && "$probe" 2>/dev/null
}
if wants 32; then
  runs_i386 || bash scripts/i386.sh || true
  if runs_i386 && ! emulated_i386; then
    run_tests "32-bit ASan+UBSan" "$BUILD-32" -DCMAKE_BUILD_TYPE=Debug -DVP_32BIT=ON -DVP_SANITIZE=ON \
              -DVP_BUILD_TESTS=ON -DVP_BUILD_BENCH=OFF
  elif runs_i386; then
    host_tools=()
    # The runtime data's drawing tool is slow under emulation: a native build's serves.
    [ -x "$BUILD/devtools/vp_draw_gui_images" ] && host_tools=(-DVP_HOST_TOOLS_DIR="$PWD/$BUILD/devtools")
    echo "==== 32-bit UBSan (Release, qemu-i386): building in $BUILD-32q"
    configure "$BUILD-32q" -DCMAKE_BUILD_TYPE=Release -DVP_32BIT=ON -DVP_SANITIZE=undefined \
              -DVP_BUILD_TESTS=ON -DVP_BUILD_BENCH=OFF "${host_tools[@]}"
    check_32bit "$BUILD-32q"
    run_whole_programs "32-bit UBSan (Release, qemu-i386)" "$BUILD-32q"
  elif [ -n "${VP_REQUIRE_32BIT:-}" ]; then
    echo "==== 32-bit: this machine cannot run i386 programs" >&2
    failed=$((failed + 1))
    summary+=("32-bit: NOT RUN, this machine cannot run i386 programs (counted as failed)")
  else
    echo "==== 32-bit: NOT RUN: this machine cannot run i386 programs"
    summary+=("32-bit: NOT RUN, this machine cannot run i386 programs")
  fi
fi
# The benchmarks are built (not run) in this run: ThreadSanitizer costs the compiler least.
if wants tsan; then
  echo "==== 64-bit TSan: building in $BUILD-tsan"
  configure "$BUILD-tsan" -DCMAKE_BUILD_TYPE=Debug -DVP_SANITIZE=thread \
            -DVP_BUILD_TESTS=ON -DVP_BUILD_BENCH=ON
  run_whole_programs "64-bit TSan" "$BUILD-tsan"
fi

echo "==== summary"
for line in "${summary[@]}"; do echo "$line"; done
[ "$skipped" -eq 0 ] || echo "$skipped skipped"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
