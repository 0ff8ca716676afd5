#!/usr/bin/env bash
# Builds velvoraPrism-64 and its runtime data (Release, in build/), then starts it with the
# arguments given. On a fresh Debian 12 machine it installs the packages it needs first.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVP_BUILD_TESTS=OFF -DVP_BUILD_BENCH=OFF >/dev/null
cmake --build build -j "${VP_JOBS:-$(nproc)}"

program=build/velvoraPrism-64
if [ ! -x "$program" ]; then
  echo "run.sh: the engine and its data are built (build/, build/Data/), but there is no" \
       "velvoraPrism-64 to start yet: the program's windows are not built." >&2
  exit 1
fi
exec "$program" "$@"
