#!/usr/bin/env bash
# Builds and starts velvoraPrism-64 on the bundled runtime data.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh
echo "velvoraPrism does not start yet: its engine is built, its windows are not." >&2
exit 1
