#!/usr/bin/env bash
# Installs what is missing, builds the programs and starts Dialwick on the simulated counter.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DVELNOR_TESTS=OFF -DVELNOR_BENCH=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target Dialwick
export VELNOR_D2XX="${VELNOR_D2XX:-sim}"
exec build/release/meter/Dialwick "$@"
