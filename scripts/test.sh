#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the normal
# build, then its Debian package installed and run (scripts/test-package.sh),
# the sanitizer build, the Windows build (cross-compiled, its tests under Wine)
# with its zip, and brief runs of the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/check-format.sh

# The Windows build's tests run under Wine, in a prefix of their own in the
# build folder. One Wine server serves the whole run, so that each test program
# starts quickly; it is stopped again afterwards.
windows_tests() {
  local wine wineserver
  wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
  wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
  export WINEPREFIX="${PWD}/build/windows/wineprefix" WINEDEBUG=-all
  "${wine}" cmd /c exit >/dev/null 2>&1 || true  # makes the prefix on the first run
  "${wineserver}" -p || true  # already running: that one serves
  local status=0
  ctest --preset windows || status=$?
  "${wineserver}" -k || true
  unset WINEPREFIX WINEDEBUG
  return "${status}"
}

for preset in release asan windows fuzz; do
  echo "=== ${preset} ==="
  cmake --preset "${preset}" >/dev/null
  cmake --build --preset "${preset}"
  if [[ ${preset} == windows ]]; then
    windows_tests
    scripts/test-package.sh zip
  else
    ctest --preset "${preset}"
  fi
  if [[ ${preset} == release ]]; then
    scripts/test-package.sh deb
  fi
done
