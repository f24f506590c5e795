#!/usr/bin/env bash
# The packages, as a user gets them.
#
#   scripts/test-package.sh deb   after the release build: makes the .deb,
#       checks it with lintian, installs it with apt-get, runs everything from
#       the installed paths only, removes it and checks that nothing of it stays.
#       The install needs root; without root it says so and skips that part.
#   scripts/test-package.sh zip   after the Windows build: makes the zip,
#       unpacks it and runs the tool from it under Wine.
# Every check is made and reported; a step that the rest needs ends the stage.
set -uo pipefail
cd "$(dirname "$0")/.."

package=stonehaven-text-editor
version=$(sed -n 's/^project(stonehaven_text_editor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
step() { echo "--- $*"; }

deb_stage() {
  step "building the package"
  cmake --build --preset release --target package || { fail "the package target failed"; return 1; }
  local deb="build/release/${package}_${version}_amd64.deb"
  [[ -f ${deb} ]] || { fail "no ${deb}"; return 1; }

  step "lintian ${deb}"
  # Errors fail; warnings and notes are shown.
  lintian --fail-on error "${deb}" || fail "lintian reports an error"

  if [[ $(id -u) -ne 0 ]]; then
    echo "Not root: skipping the install test of the package (apt-get install needs root)."
    return 0
  fi
  if dpkg-query -W -f='${Status}' "${package}" 2>/dev/null | grep -q "install ok installed"; then
    echo "${package} is installed on this machine already: remove it first (apt-get remove ${package})." >&2
    return 1
  fi

  local scratch="${PWD}/build/release/package-test"
  rm -rf "${scratch}" && mkdir -p "${scratch}" || return 1
  # Whatever happens from here on, the package leaves the machine again.
  trap 'end_editor; remove_package' EXIT
  trap 'exit 130' INT TERM
  step "apt-get install ./${deb}"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./${deb}" >"${scratch}/install.log" 2>&1 ||
    { cat "${scratch}/install.log"; fail "apt-get install failed"; return 1; }
  dpkg -L "${package}" >"${scratch}/files"

  step "the installed programs"
  pushd "${scratch}" >/dev/null || return 1
  check_installed
  popd >/dev/null || return 1

  step "apt-get remove ${package}"
  remove_package
  trap - EXIT INT TERM
  local left=()
  while IFS= read -r path; do
    # The package's own files and folders; folders it shares with others stay.
    if [[ -e ${path} || -L ${path} ]] && { [[ ! -d ${path} ]] || [[ ${path} == *stonehaven* ]]; }; then
      left+=("${path}")
    fi
  done <"${scratch}/files"
  ((${#left[@]} == 0)) || fail "left after removal: ${left[*]}"
  if dpkg-query -W -f='${Status}' "${package}" 2>/dev/null | grep -q "install ok installed"; then
    fail "${package} is still installed"
  fi
}

# The editor the checks started, if it still runs.
editor_pid=""
end_editor() {
  if [[ -n ${editor_pid} ]] && kill -0 "${editor_pid}" 2>/dev/null; then
    kill -TERM "${editor_pid}" 2>/dev/null
    wait "${editor_pid}" 2>/dev/null
  fi
  editor_pid=""
}

remove_package() {
  if dpkg-query -W -f='${Status}' "${package}" 2>/dev/null | grep -q "ok installed"; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${package}" >/dev/null 2>&1 ||
      echo "could not remove ${package}: apt-get purge ${package}" >&2
  fi
}

# Run in a scratch folder, from the installed paths only.
check_installed() {
  local tool=/usr/bin/stonehaven-text editor=/usr/bin/stonehaven-editor
  [[ $(command -v stonehaven-text) == "${tool}" ]] || fail "stonehaven-text is not ${tool} on PATH"
  [[ $("${tool}" --version) == "stonehaven-text ${version}" ]] || fail "stonehaven-text --version: $("${tool}" --version)"
  "${tool}" sample sample.smc || fail "stonehaven-text sample"
  local rows
  rows=$("${tool}" list sample.smc | wc -l) || fail "stonehaven-text list"
  ((rows > 10)) || fail "stonehaven-text list printed ${rows} lines"

  [[ $(man -w stonehaven-text) == /usr/share/man/man1/stonehaven-text.1.gz ]] || fail "man -w stonehaven-text: $(man -w stonehaven-text)"
  [[ $(man -w stonehaven-editor) == /usr/share/man/man1/stonehaven-editor.1.gz ]] || fail "man -w stonehaven-editor"
  MANWIDTH=80 man stonehaven-text 2>/dev/null | grep -q '^EXIT STATUS' || fail "man stonehaven-text shows no EXIT STATUS"

  # The completion, sourced as bash-completion sources it, offers the commands
  # the installed tool lists in its help.
  local commands offered
  commands=$("${tool}" --help | awk '/^Subcommands:$/ { on = 1; next } on && /^  [^ ]/ { print $1 }' | sort)
  offered=$(bash -c 'source /usr/share/bash-completion/completions/stonehaven-text
    COMP_WORDS=(stonehaven-text ""); COMP_CWORD=1; _stonehaven_text
    printf "%s\n" "${COMPREPLY[@]}"' | sed '/^-/d' | sort)
  [[ -n ${commands} && ${offered} == "${commands}" ]] || fail "the completion offers [${offered//$'\n'/ }] for [${commands//$'\n'/ }]"

  local entry=/usr/share/applications/stonehaven-editor.desktop
  desktop-file-validate "${entry}" || fail "desktop-file-validate ${entry}"
  grep -q '^application/vnd.nintendo.snes.rom=.*stonehaven-editor.desktop' /usr/share/applications/mimeinfo.cache ||
    fail "the desktop's MIME cache does not offer the editor for ROM images"
  [[ -f /usr/share/icons/hicolor/48x48/apps/stonehaven-editor.png ]] || fail "no 48x48 icon"
  [[ -f /usr/share/stonehaven-editor/stonehaven-editor.html ]] || fail "no help file"

  [[ $("${editor}" --version) == "stonehaven-editor ${version}" ]] || fail "stonehaven-editor --version"
  # The editor on the sample, as a double click starts it: it opens the image
  # (it holds the file open, locked, so that the tool finds it in use), keeps
  # running until it is ended, and ends by the signal, not by an error of its own.
  # Its settings (recent files, geometry) go into the scratch folder, not the user's.
  XDG_CONFIG_HOME="${PWD}/config" QT_QPA_PLATFORM=offscreen "${editor}" sample.smc >editor.log 2>&1 &
  editor_pid=$!
  local pid=${editor_pid} opened=0 i
  for ((i = 0; i < 120; i++)); do
    kill -0 "${pid}" 2>/dev/null || break
    if find "/proc/${pid}/fd" -lname "${PWD}/sample.smc" 2>/dev/null | grep -q .; then
      opened=1
      break
    fi
    sleep 0.25
  done
  if ((opened)); then
    local recovered
    recovered=$("${tool}" recover sample.smc 2>&1)
    [[ ${recovered} == *"in use"* ]] || fail "the tool did not find the image in use while the editor has it open: ${recovered}"
  fi
  sleep 2
  if kill -0 "${pid}" 2>/dev/null; then
    kill -TERM "${pid}"
    local status=0
    wait "${pid}" || status=$?
    ((status == 143)) || fail "the editor ended with status ${status} when ended"
    editor_pid=""
  else
    local status=0
    wait "${pid}" || status=$?
    editor_pid=""
    fail "the editor ended by itself (status ${status}): $(cat editor.log)"
  fi
  ((opened)) || fail "the editor did not open sample.smc"
}

zip_stage() {
  step "building the Windows zip"
  cmake --build --preset windows --target package || { fail "the package target failed"; return 1; }
  local zip="build/windows/${package}-${version}-windows-x86_64.zip"
  [[ -f ${zip} ]] || { fail "no ${zip}"; return 1; }
  local scratch="${PWD}/build/windows/package-test"
  rm -rf "${scratch}" && mkdir -p "${scratch}" || return 1
  (cd "${scratch}" && cmake -E tar xf "../../../${zip}") || { fail "cannot unpack ${zip}"; return 1; }
  local folder="${scratch}/${package}-${version}-windows-x86_64"
  local listed
  listed=$(cd "${folder}" && ls | sort | tr '\n' ' ')
  [[ ${listed} == "COPYRIGHT.txt README.md stonehaven-text.exe " ]] || fail "the zip holds: ${listed}"

  step "the unpacked tool under Wine"
  local wine
  wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
  export WINEPREFIX="${PWD}/build/windows/wineprefix" WINEDEBUG=-all
  pushd "${folder}" >/dev/null || return 1
  local out
  out=$("${wine}" ./stonehaven-text.exe --version | tr -d '\r')
  [[ ${out} == "stonehaven-text ${version}" ]] || fail "stonehaven-text.exe --version: ${out}"
  "${wine}" ./stonehaven-text.exe sample sample.smc || fail "stonehaven-text.exe sample"
  out=$("${wine}" ./stonehaven-text.exe info sample.smc | tr -d '\r') || fail "stonehaven-text.exe info"
  [[ -n ${out} ]] || fail "stonehaven-text.exe info printed nothing"
  echo "${out}"
  popd >/dev/null || return 1
  unset WINEPREFIX WINEDEBUG
}

started=${SECONDS}
case ${1:-} in
  deb) deb_stage || ((failures)) || failures=1 ;;
  zip) zip_stage || ((failures)) || failures=1 ;;
  *)
    echo "usage: scripts/test-package.sh deb|zip" >&2
    exit 2
    ;;
esac
if ((failures)); then
  echo "the ${1} package test failed: ${failures} checks ($((SECONDS - started)) s)"
  exit 1
fi
echo "the ${1} package test passed ($((SECONDS - started)) s)"
