#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config clang-format-14
  qt6-base-dev fonts-dejavu-core
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  clang-14 libclang-rt-14-dev
  zlib1g-dev libgettextpo-dev gettext nlohmann-json3-dev strace
  # The packages and their checks: the manual pages and the bash completion are
  # written by a Python script; CPack finds the .deb's dependencies with file
  # and dpkg-shlibdeps; man, lintian, desktop-file-validate and appstreamcli
  # check what is installed.
  python3 man-db lintian desktop-file-utils appstream dpkg-dev file
  # The Windows build: MinGW-w64, zlib and GoogleTest's sources for it, and
  # Wine to run its tests (console programs only: no display needed).
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine64
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
