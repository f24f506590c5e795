#!/usr/bin/env bash
# Installs what is missing, builds the project, writes the sample image (once:
# edits made to it survive the next run) and starts the editor in the folder
# that holds it, where its Open dialog starts.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
mkdir -p samples
if [[ ! -f samples/stonehaven-sample.smc ]]; then
  build/release/cli/stonehaven-text sample samples/stonehaven-sample.smc
fi
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "note: no DISPLAY or WAYLAND_DISPLAY set; the editor needs a desktop session" >&2
fi
cd samples
exec ../build/release/app/stonehaven-editor
