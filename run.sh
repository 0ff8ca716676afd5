#!/usr/bin/env bash
# Builds and starts velvoraPrism-64 on the bundled runtime data.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh
echo "velvoraPrism does not start yet: only its foundation is built so far." >&2
exit 1
