#!/usr/bin/env bash
# Installs what is missing, builds the editor (with its help file) and the
# command-line tool, writes the sample image (once: edits made to it survive the
# next run) and starts the editor on it, in the folder that holds it. The tests
# are built by scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

# The editor is a desktop program: without a display Qt aborts at start-up.
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  cat >&2 <<'EOF'
No display: DISPLAY and WAYLAND_DISPLAY are unset (and so is QT_QPA_PLATFORM).
The editor needs a desktop session (X11 or Wayland). Run this script from a
terminal of a desktop session, or, for a look without one, under a virtual
X server (package xvfb):

  xvfb-run bash scripts/run.sh
EOF
  exit 1
fi

scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target stonehaven-editor stonehaven-text stonehaven-editor-help
mkdir -p samples
if [[ ! -f samples/stonehaven-sample.smc ]]; then
  build/release/cli/stonehaven-text sample samples/stonehaven-sample.smc
fi
cd samples
exec ../build/release/app/stonehaven-editor stonehaven-sample.smc
