#!/usr/bin/env bash
# Installs what is missing, builds Plotwick and its instructions, and starts Plotwick on the
# simulated counter in the folder of "Plotwick Instructions.pdf", where Help looks for it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DVELNOR_TESTS=OFF -DVELNOR_BENCH=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target Plotwick instructions
export VELNOR_D2XX="${VELNOR_D2XX:-sim}"
cd build/release/docs
exec "$root/build/release/graph/Plotwick" "$@"
