#!/usr/bin/env bash
# Installs what is missing, builds the project and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
mkdir -p samples
build/release/cli/stonehaven-text sample samples/stonehaven-sample.smc
build/release/cli/stonehaven-text list samples/stonehaven-sample.smc | head -n 40
