#!/usr/bin/env bash
# The files a desktop and man read, through their own checkers: the desktop
# entry (desktop-file-validate), the AppStream file (appstreamcli) and the
# manual pages (man --warnings: nothing to say about them).
# Run as: desktop_files_test.sh DESKTOP_ENTRY METAINFO MANUAL...
set -uo pipefail
desktop=$1 metainfo=$2
shift 2
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

if ! output=$(desktop-file-validate "$desktop" 2>&1) || [[ -n $output ]]; then
  fail "desktop-file-validate $desktop: $output"
fi

# The file has no metadata_license until the project has a licence: that one
# error is expected, and nothing else may be reported above an info.
output=$(appstreamcli validate --no-net --no-color "$metainfo" 2>&1)
problems=$(grep -E '^[EW]: ' <<<"$output" | grep -v ':~: metadata-license-missing$')
if [[ -n $problems ]]; then
  fail "appstreamcli validate $metainfo: $problems"
fi
if ! grep -q 'metadata-license-missing' <<<"$output"; then
  echo "appstreamcli no longer misses a metadata_license: make it fail on any error again"
fi

for manual in "$@"; do
  warnings=$(MANWIDTH=80 man --warnings -l "$manual" 2>&1 >/dev/null)
  if [[ -n $warnings ]]; then
    fail "man --warnings $manual: $warnings"
  fi
  if ! MANWIDTH=80 man -l "$manual" 2>/dev/null | grep -q '^NAME'; then
    fail "man shows no NAME section in $manual"
  fi
done

if ((failures)); then
  echo "${failures} failed"
  exit 1
fi
echo "the desktop entry, the AppStream file and $# manual pages pass their checkers"
