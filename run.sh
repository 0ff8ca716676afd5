#!/usr/bin/env bash
# Builds velvoraPrism-64 and its runtime data (Release, in build/), then starts it with the
# arguments given. On a fresh Debian 12 machine it installs the packages it needs first.
#
# VP_BUILD_DIR=<folder> starts the program of a build that exists already and builds
# nothing (the end-to-end tests and CI use it so that each build is made once).
set -euo pipefail
# The files named are the user's, named from the folder the script was started in.
args=()
for arg in "$@"; do
  case "$arg" in
    /* | "") args+=("$arg") ;;
    *) args+=("$PWD/$arg") ;;
  esac
done
set -- ${args[@]+"${args[@]}"}
cd "$(dirname "$0")"

if [ -n "${VP_BUILD_DIR:-}" ]; then
  for program in "$VP_BUILD_DIR/velvoraPrism-64" "$VP_BUILD_DIR/velvoraPrism-32"; do
    [ -x "$program" ] && exec "$program" "$@"
  done
  echo "run.sh: there is no velvoraPrism-64 or velvoraPrism-32 in $VP_BUILD_DIR" >&2
  exit 1
fi

bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVP_BUILD_TESTS=OFF -DVP_BUILD_BENCH=OFF >/dev/null
cmake --build build -j "${VP_JOBS:-$(nproc)}" --target velvoraPrism-64
exec build/velvoraPrism-64 "$@"
