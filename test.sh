#!/usr/bin/env bash
# Builds velvoraPrism's tests in several configurations and runs every one of them:
#   asan  64-bit Debug (clang; the program and its libraries at -O1), AddressSanitizer and
#         UndefinedBehaviorSanitizer: ctest, each test program whole; the benchmarks (built,
#         never run here) and the fuzz targets are built in this run too
#   fuzz  every fuzz target once over its seed corpus (no mutation), from the asan run's build
#   32    32-bit (velvoraPrism-32), each test program as a whole (not the programs of the
#         toolkit's pages, windows and shell; of the end-to-end program the walks the word size
#         reaches): Debug with ASan and UBSan (clang) where i386 programs run; under qemu's
#         emulation the engine optimised (-O1, g++) with UBSan
#   tsan  64-bit Debug, the program and its libraries at -O1 (g++), ThreadSanitizer: each test
#         program as a whole (of the end-to-end program only the paint stroke; not the programs
#         of the toolkit's pages, windows and shell, nor a few long tests of one thread)
# Each test program runs on two processors (scripts/two-cpus.sh), and the summary gives each
# program's processor time.
# VP_TEST_RUNS picks some of them (default: "asan fuzz 32 tsan"); arguments go to every ctest.
# On a fresh Debian 12 machine it installs the packages it needs first.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh

BUILD=${VP_TEST_BUILD_DIR:-build-test}
JOBS=${VP_JOBS:-$(nproc)}
ALL_RUNS="asan fuzz 32 tsan"
RUNS=" ${VP_TEST_RUNS:-$ALL_RUNS} "
wants() { [[ "$RUNS" == *" $1 "* ]]; }

# Every temporary file of the builds and tests goes to a folder of this run, emptied at the
# start and removed at the end: the system's temporary folder is left as it was.
RUN_TMP="$PWD/$BUILD-tmp"
rm -rf "$RUN_TMP" && mkdir -p "$RUN_TMP"
export TMPDIR="$RUN_TMP"

source scripts/xvfb.sh
cleanup() {
  [ -n "${VP_XVFB_PID:-}" ] && kill "$VP_XVFB_PID" 2>/dev/null || true
  rm -rf "$RUN_TMP"
}
trap cleanup EXIT
[ -n "${DISPLAY:-}" ] || echo "No X display and no Xvfb: the gl tests will be skipped"

export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$PWD/scripts/tsan.supp:second_deadlock_stack=1}

# ---- counting: one unit, tests; every step's wall and processor time
passed=0 failed=0 skipped=0 summary=() timings=() left_out=()
count() { # name, passed, failed, skipped[, note]
  passed=$((passed + $2)) failed=$((failed + $3)) skipped=$((skipped + $4))
  summary+=("$1: $2 passed, $3 failed, $4 skipped${5:+ ($5)}")
}
# The processor time of this shell's finished children, in hundredths of a second.
# (times runs in this shell: a subshell starts with no children of its own.)
children_cpu() {
  local user sys
  times >"$RUN_TMP/times"
  read -r user sys < <(tail -1 "$RUN_TMP/times")
  echo $(($(to_centi "$user") + $(to_centi "$sys")))
}
to_centi() { # 1m2.345s
  local m=${1%%m*} s=${1#*m}
  s=${s%s}
  echo $((10#$m * 6000 + 10#${s%.*} * 100 + 10#$(printf '%.2s' "${s#*.}00")))
}
timed() { # label, command...
  local label=$1 start cpu0 rc=0
  shift
  children_cpu >"$RUN_TMP/cpu0"
  start=$(date +%s)
  "$@" || rc=$?
  local wall=$(($(date +%s) - start))
  children_cpu >"$RUN_TMP/cpu1"
  local cpu=$((($(cat "$RUN_TMP/cpu1") - $(cat "$RUN_TMP/cpu0")) / 100))
  echo "$label: $wall s wall, $cpu s processor"
  timings+=("$label: $wall s wall, $cpu s processor")
  return $rc
}

# Each test program runs on two processors of its own (scripts/two-cpus.sh): as many threads
# as on a CI machine of two cores, and no processor time spent on threads beyond them. The
# end-to-end program keeps the machine: its walks run one after another, and its processor
# time hardly grows with the cores. So do the programs that start the toolkit in process,
# which spend little.
export VP_UNPINNED="e2e_gl_tests gui_gl_tests panels_gl_tests engine_gui_gl_tests dispatch_gl_tests tgui_gl_tests"
PIN="$PWD/scripts/two-cpus.sh"
absolute() { case $1 in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
# Each program's processor time, most first, from the pin's records of the run in that folder.
program_cpu() { # run's name, directory of records
  local line=""
  line=$(for f in "$2"/*.cpu; do
           [ -f "$f" ] && awk -v n="$(basename "$f" .cpu)" '{ printf "%d %s\n", $1 + $2 + 0.5, n }' "$f"
         done | sort -rn | awk '{ printf "%s%s %d s", (NR > 1 ? ", " : ""), $2, $1 }')
  [ -z "$line" ] || echo "$1, processor time by program: $line"
}
configure() { # directory, cmake options...
  local dir=$1
  shift
  # These builds only run the tests: line tables are all the sanitizers' reports need.
  cmake -S . -B "$dir" -G Ninja -DVP_LINE_TABLES=ON -DVP_TEST_LAUNCHER="$PIN" "$@" >/dev/null
  local rc=0 targets=()
  # VP_BUILD_TARGETS=tests: only the test programs a whole-program run starts.
  if [ "${VP_BUILD_TARGETS:-}" = tests ]; then
    local target
    for target in $(ninja -C "$dir" -t targets all | sed -n 's|^tests/.*/\([A-Za-z0-9_]*_tests\): .*|\1|p' | sort -u); do
      [[ " $SKIP_PROGRAMS " == *" $target "* ]] || targets+=(--target "$target")
    done
  fi
  timed "build of $dir" cmake --build "$dir" -j "$JOBS" "${targets[@]}" || rc=$?
  # A full disk shows up as a compiler or linker killed by a signal: say how much was left.
  [ "$rc" -eq 0 ] || df -h "$dir" >&2
  return "$rc"
}
# A build directory made with another compiler is made again: CMake keeps the first one.
fresh_for_compiler() { # directory, compiler
  if [ -f "$1/CMakeCache.txt" ] && ! grep -Eq "^CMAKE_CXX_COMPILER:[A-Z]*=(.*/)?${2//+/\\+}\$" "$1/CMakeCache.txt"; then
    rm -rf "$1"
  fi
}

# A decimal-comma locale of our own, so the tests can prove that files never depend on it.
# glibc keeps the locale search path for the life of the process.
if command -v localedef >/dev/null && [ -e /usr/share/i18n/locales/de_DE ]; then
  mkdir -p "$RUN_TMP/locale"
  localedef -i de_DE -f UTF-8 "$RUN_TMP/locale/de_DE.UTF-8" >/dev/null 2>&1 || true
  [ -e "$RUN_TMP/locale/de_DE.UTF-8" ] && export LOCPATH="$RUN_TMP/locale"
fi

# ---- test runs: ctest, each test program a test of its own (several at a time). A program
# writes a report of its tests (test-reports/); a ctest test without one counts as one test.
report_counts() { # report: tests, failures, skipped and disabled, summed over its suites
  sed -n 's/^ *<testsuite \(.*\)>$/\1/p' "$1" | awk '{
      for (i = 1; i <= NF; i++) if (split($i, kv, "=") == 2) { gsub(/"/, "", kv[2]); sum[kv[1]] += kv[2] }
    } END { printf "%d %d %d %d\n", sum["tests"], sum["failures"], sum["skipped"], sum["disabled"] }'
}
ctest_run() { # name, build directory
  local name=$1 dir=$2
  echo "==== $name: running the tests"
  local log="$dir/ctest.log" reports="$dir/test-reports" rc=0 ok=0 bad=0 skip=0 test status
  local n_tests n_failed n_skipped n_disabled # not count's totals: bash's locals reach callees
  rm -rf "$reports" "$dir/program-cpu" && mkdir -p "$dir/program-cpu"
  VP_CPU_DIR="$(absolute "$dir")/program-cpu" timed "tests of $dir" ctest --test-dir "$dir" --output-on-failure --no-tests=error --output-log "$log" -j "$JOBS" \
    "${CTEST_ARGS[@]}" || rc=$?
  # "  3/30 Test  #12: scene_tests .....   Passed   74.08 sec" (or "***Failed", "***Skipped", ...)
  while read -r test status; do
    if [ -f "$reports/$test.xml" ]; then
      read -r n_tests n_failed n_skipped n_disabled < <(report_counts "$reports/$test.xml")
      ok=$((ok + n_tests - n_failed - n_skipped - n_disabled)) skip=$((skip + n_skipped)) bad=$((bad + n_failed))
      # Ended badly after every test passed (a leak found at exit, say): one failure.
      [ "$status" = Passed ] || [ "$status" = Skipped ] || [ "$n_failed" -gt 0 ] || bad=$((bad + 1))
    else
      case $status in
        Passed) ok=$((ok + 1)) ;;
        Skipped) skip=$((skip + 1)) ;;
        *) bad=$((bad + 1)) ;; # ended early (a crash, a timeout), or did not start
      esac
    fi
  done < <(sed -En 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) [. ]*(\*\*\*)?([A-Za-z]+).*/\1 \3/p' "$log")
  # ctest failed without a test failing (no tests matched, say): one failure.
  [ "$rc" -eq 0 ] || [ "$bad" -gt 0 ] || bad=1
  count "$name" "$ok" "$bad" "$skip"
  program_cpu "$name" "$dir/program-cpu" | tee -a "$RUN_TMP/by-program"
}
CTEST_ARGS=("$@")

# ---- test runs: every test program once as a whole, several programs at a time. ThreadSanitizer
# sees a lock order only within one process, and emulation makes a process per test dear.
# Programs a run leaves out (names, space-separated): see the TSan run.
SKIP_PROGRAMS=""
test_programs() { # build directory
  local program
  for program in $(find "$1/tests" -type f -name '*_tests' -perm -u+x | sort); do
    [[ " $SKIP_PROGRAMS " == *" $(basename "$program") "* ]] || echo "$program"
  done
}
run_programs() { # build directory[, the tests of the end-to-end program to run]
  test_programs "$1" | tr '\n' '\0' |
    xargs -0 -P "$JOBS" -I{} sh -c 'only=
      case "$1" in */e2e_gl_tests) [ -n "$2" ] && only="--gtest_filter=$2" ;; esac
      "$3" "$1" --gtest_brief=1 $only > "$1.whole.log" 2>&1; echo $? > "$1.whole.rc"' sh {} "${2:-}" "$PIN"
}
whole_programs_run() { # name, build directory[, the tests of the end-to-end program to run]
  local name=$1 dir=$2 program log n ok=0 bad=0 skip=0 programs=0
  echo "==== $name: every test program in one process"
  rm -rf "$dir/program-cpu" && mkdir -p "$dir/program-cpu"
  VP_CPU_DIR="$(absolute "$dir")/program-cpu" timed "tests of $dir" run_programs "$dir" "${3:-}"
  for program in $(test_programs "$dir"); do
    log=$program.whole.log programs=$((programs + 1))
    n=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' "$log" | tail -1)
    ok=$((ok + ${n:-0}))
    n=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) test.*/\1/p' "$log" | tail -1)
    skip=$((skip + ${n:-0}))
    n=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) test.*/\1/p' "$log" | tail -1)
    if [ "$(cat "$program.whole.rc")" != 0 ]; then
      # A program that ended early counts one failure for the test it was in.
      bad=$((bad + ${n:-1}))
      echo "$program failed:"
      # A failed expectation's lines come before its test's FAILED line.
      grep -E -A12 ': Failure$|WARNING: ThreadSanitizer|runtime error|ERROR: AddressSanitizer|^\[  FAILED  \]' "$log" | head -80
      grep -q '^\[  PASSED  \]' "$log" || tail -20 "$log"
    fi
  done
  count "$name" "$ok" "$bad" "$skip" "$programs programs"
  program_cpu "$name" "$dir/program-cpu" | tee -a "$RUN_TMP/by-program"
}

# The sanitized Debug builds compile the program and its libraries at -O1, the tests at -O0:
# the walks of the end-to-end program spend a quarter less processor time for some 8 % more
# compile time, and the sanitizers check optimised code as well.
engine_o1=("-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" "-DCMAKE_C_FLAGS_DEBUG=-g -O1" -DVP_TEST_COMPILE_OPTIONS=-O0)

# ---- the 64-bit sanitizer build (clang: it compiles the sanitized tests several times faster
# than g++), which also builds the benchmarks and the fuzz targets
if wants asan || wants fuzz; then
  fresh_for_compiler "$BUILD" clang++
  # The benchmarks are only built here, never timed: at -O0 they build faster.
  asan_options=(-DCMAKE_BUILD_TYPE=Debug "${engine_o1[@]}" -DVP_SANITIZE=ON -DVP_BUILD_TESTS=ON -DVP_BUILD_BENCH=ON
                -DVP_BENCH_COMPILE_OPTIONS=-O0 -DVP_FUZZ_TARGETS=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
  if wants asan; then
    echo "==== 64-bit ASan+UBSan: building in $BUILD"
    configure "$BUILD" "${asan_options[@]}"
    ctest_run "64-bit ASan+UBSan" "$BUILD"
  else
    cmake -S . -B "$BUILD" -G Ninja -DVP_LINE_TABLES=ON "${asan_options[@]}" >/dev/null
    timed "build of the fuzz targets" cmake --build "$BUILD" -j "$JOBS" --target $(
      for seeds in fuzz/corpus/*/; do echo "fuzz_$(basename "$seeds")"; done)
  fi
fi
if wants fuzz; then
  echo "==== fuzz targets: each once over its seed corpus"
  fuzz_ok=0 fuzz_bad=0
  mkdir -p "$BUILD/fuzz-artifacts"
  for seeds in fuzz/corpus/*/; do
    target=fuzz_$(basename "$seeds")
    if "$BUILD/fuzz/$target" -runs=0 -artifact_prefix="$BUILD/fuzz-artifacts/" "$seeds" \
         >"$BUILD/fuzz-artifacts/$target.log" 2>&1; then
      fuzz_ok=$((fuzz_ok + 1))
    else
      fuzz_bad=$((fuzz_bad + 1))
      echo "$target failed on its seed corpus:"
      tail -40 "$BUILD/fuzz-artifacts/$target.log"
    fi
  done
  count "fuzz seed runs" "$fuzz_ok" "$fuzz_bad" 0 "a test per target"
fi

# ---- the 32-bit build. Every test program of it is i386 code and loads i386 libraries only.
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
runs_i386() {
  local probe="$BUILD/i386-probe"
  mkdir -p "$BUILD"
  echo 'int main() { return 0; }' | ${CXX:-c++} -m32 -x c++ - -o "$probe" 2>/dev/null && "$probe" 2>/dev/null
}
# Some kernels are built without i386 support: there the 32-bit build runs under qemu's
# user-mode emulation (scripts/i386.sh). AddressSanitizer does not work under it, and -O0 code
# is slow there, so the emulated run optimises the engine (-O1; the tests themselves stay at
# -O0, which halves the build) with UndefinedBehaviorSanitizer, each test program as a whole.
if wants 32; then
  runs_i386 || bash scripts/i386.sh || true
  if runs_i386 && ! emulated_i386; then
    echo "==== 32-bit ASan+UBSan: building in $BUILD-32"
    # clang, as in the 64-bit run: it compiles the sanitized tests about twice as fast.
    fresh_for_compiler "$BUILD-32" clang++
    # The programs that drive the toolkit's pages, widgets, engine windows and the shell do
    # what the word size does not reach (layout, events, focus, drawing): the 64-bit run takes
    # them, and this run does not build them. The end-to-end walks below still go through the
    # shell of the 32-bit program.
    SKIP_PROGRAMS="engine_gui_gl_tests panels_gl_tests tgui_gl_tests dispatch_gl_tests gui_gl_tests"
    VP_BUILD_TARGETS=tests configure "$BUILD-32" -DCMAKE_BUILD_TYPE=Debug "${engine_o1[@]}" -DVP_32BIT=ON \
              -DVP_SANITIZE=ON -DVP_BUILD_TESTS=ON -DVP_BUILD_BENCH=OFF -DCMAKE_C_COMPILER=clang \
              -DCMAKE_CXX_COMPILER=clang++
    check_32bit "$BUILD-32"
    # This run's job is what the word size changes. Of the end-to-end walks it takes those
    # whose files, archives and memory the word size reaches: the working day (import, maps,
    # layers, morphs, exports, a long session's memory), the update, the start with its
    # reference pictures, a full temporary disk and the map files. The 64-bit run takes every
    # walk; VP_E2E_32='*' takes them all here too.
    whole_programs_run "32-bit ASan+UBSan" "$BUILD-32" \
      "${VP_E2E_32:-WorkingDay.*:AnUpdate.*:FirstHour.*:FirstHourFullDisk.*:MapFiles.*:PrivateDisplay.*}"
    SKIP_PROGRAMS=""
  elif runs_i386; then
    host_tools=()
    # The runtime data's drawing tool is slow under emulation: a native build's serves.
    [ -x "$BUILD/devtools/vp_draw_gui_images" ] && host_tools=(-DVP_HOST_TOOLS_DIR="$PWD/$BUILD/devtools")
    echo "==== 32-bit UBSan (-O1, qemu-i386): building in $BUILD-32q"
    configure "$BUILD-32q" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" \
              -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG" -DVP_TEST_COMPILE_OPTIONS=-O0 \
              -DVP_32BIT=ON -DVP_SANITIZE=undefined -DVP_BUILD_TESTS=ON -DVP_BUILD_BENCH=OFF "${host_tools[@]}"
    check_32bit "$BUILD-32q"
    whole_programs_run "32-bit UBSan (-O1, qemu-i386)" "$BUILD-32q"
  elif [ -n "${VP_REQUIRE_32BIT:-}" ]; then
    echo "==== 32-bit: this machine cannot run i386 programs" >&2
    count "32-bit" 0 1 0 "NOT RUN: this machine cannot run i386 programs; counted as a failure"
  else
    echo "==== 32-bit: NOT RUN: this machine cannot run i386 programs"
    left_out+=("32 (this machine cannot run i386 programs)")
  fi
fi

if wants tsan; then
  echo "==== 64-bit TSan: building in $BUILD-tsan"
  fresh_for_compiler "$BUILD-tsan" g++
  # Of the first hour's steps only the stroke runs here: it is the one that crosses the
  # sampler, painter, apply workers and culler threads, and the whole program under TSan
  # would cost CI a quarter of its time. The 64- and 32-bit runs take every step. For the
  # same reason the programs that drive the toolkit's pages, widgets, engine windows and the
  # shell on the main thread alone are left to those runs (and are not built here), and so
  # are the tests that spend many seconds on work of one thread (big inputs, deep trees,
  # exhaustive tables).
  SKIP_PROGRAMS="engine_gui_gl_tests panels_gl_tests tgui_gl_tests dispatch_gl_tests launcher_gl_tests gui_gl_tests"
  one_thread_tests=(
    AutoMapTest.RandomMeshesEndInsideTheUnitSquareWithoutOverlapsAndPackedFirstFit
    AutoMapTest.AsManyChartsAsGridCellsAreAllPlaced
    ViewportPickingTest.PicksWhatEveryTriangleTestedInTreeOrderPicks
    DeepTree.EveryWalkReachesTheBottomWithoutRunningOutOfStack
    OBJReaderTest.ListsPastSixteenBitIndicesAreRefused
    OBJReaderTest.LinesPastTheBoundAreRefusedAtTheirLine
    KVX_TreeGroupTest.LongRowOfGroupsSavesWithoutDeepRecursion
    TWEMTiledImageTest.TilesCoverEveryPixelExactlyOnceForManyRectangles
    TWEMOutline2DTest.AnswersAsTheOnePointTestsDo
    KernelInvariants.EveryKernelKeepsItsInvariantsInEveryCase
    # the walk over every kernel on one, two and eight workers: its threads' order is
    # checked by TouchupStrokeOrderTest.NoiseAndPixelBlur... and KVX_StrokeBands.*
    TouchupStrokeOrderTest.EveryKernelPaintsTheSameBytesOnOneTwoAndEightWorkers
  )
  # The program and its libraries at -O1, as ThreadSanitizer is meant to run: the tests take
  # half the time; assertions stay on. The tests themselves compile at -O0, which they hardly
  # feel and which saves much of the build.
  VP_BUILD_TARGETS=tests configure "$BUILD-tsan" -DCMAKE_BUILD_TYPE=Debug -DVP_SANITIZE=thread \
            -DCMAKE_CXX_FLAGS_DEBUG=-O1 -DCMAKE_C_FLAGS_DEBUG=-O1 -DVP_TEST_COMPILE_OPTIONS=-O0 \
            -DVP_BUILD_TESTS=ON -DVP_BUILD_BENCH=OFF -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++
  export GTEST_FILTER="-$(IFS=:; echo "${one_thread_tests[*]}")"
  whole_programs_run "64-bit TSan" "$BUILD-tsan" "FirstHourPaint.*"
  unset GTEST_FILTER
  SKIP_PROGRAMS=""
fi

for run in $ALL_RUNS; do wants "$run" || left_out+=("$run (not in VP_TEST_RUNS)"); done

echo "==== summary"
for line in "${timings[@]}"; do echo "$line"; done
[ -f "$RUN_TMP/by-program" ] && cat "$RUN_TMP/by-program"
for line in "${summary[@]}"; do echo "$line"; done
if [ ${#left_out[@]} -gt 0 ]; then
  echo "left out: $(IFS=,; echo "${left_out[*]}" | sed 's/,/, /g')"
fi
echo "$passed passed, $failed failed, $skipped skipped (tests)"
[ "$failed" -eq 0 ]
