#!/usr/bin/env bash
# Runs fuzz targets on their committed seed corpus.
#
#   fuzz/run_fuzz.sh BUILD_DIR TARGET|all SECONDS [libFuzzer options...]
#
# BUILD_DIR is the fuzz preset's build directory (build/fuzz), TARGET one of
# decode, encode, entry_table, tpt_address, patch, apply, import. The test
# suite runs each target for 15 seconds; a longer run is, for example,
#
#   fuzz/run_fuzz.sh build/fuzz all 600
#
# The seeds in fuzz/corpus/TARGET are only read. What a run finds goes to
# BUILD_DIR/fuzz/work/TARGET: new inputs to corpus/, a failing input to a
# crash-*, leak-* or timeout-* file there (replay it with
# BUILD_DIR/fuzz/fuzz_TARGET FILE). Inputs worth keeping are merged into the
# seeds with BUILD_DIR/fuzz/fuzz_TARGET -merge=1 fuzz/corpus/TARGET DIR.
#
# With "all", a target that fails does not stop the others: every target runs,
# the failures are listed at the end and the exit status is 1 if any failed.
set -euo pipefail

targets=(decode encode entry_table tpt_address patch apply import)

if [ $# -lt 3 ]; then
  sed -n '2,19p' "$0" >&2
  exit 2
fi
build=$1 target=$2 seconds=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)

# The longest input each target is given: the decoder's and the encoder's reach
# past the 4000-byte and 4000-character limits; the entry table's hold chunks
# long enough to fill the table with one-byte strings.
max_len() {
  case $1 in
    decode) echo 9000 ;;
    encode) echo 9000 ;;
    entry_table) echo 16384 ;;
    tpt_address) echo 64 ;;
    patch) echo 4096 ;;
    apply) echo 8192 ;;
    import) echo 12000 ;;
  esac
}

if [ "$target" != all ] && [[ ! " ${targets[*]} " =~ " $target " ]]; then
  echo "unknown fuzz target: $target (one of ${targets[*]}, or all)" >&2
  exit 2
fi

run_one() {
  local name=$1 work="$build/fuzz/work/$1"
  shift
  local len
  len=$(max_len "$name")
  rm -rf "$work"
  mkdir -p "$work/corpus"
  echo "=== fuzz_$name: $seconds s ==="
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -seed=1 -max_len="$len" \
    -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/" "$@" "$work/corpus" "$here/corpus/$name"
}

if [ "$target" != all ]; then
  run_one "$target" "$@"
  exit
fi

failed=()
for name in "${targets[@]}"; do
  if ! run_one "$name" "$@"; then
    failed+=("$name")
    echo "=== fuzz_$name FAILED; going on with the next target ===" >&2
  fi
done
echo "=== fuzz summary ==="
for name in "${targets[@]}"; do
  if [[ " ${failed[*]} " =~ " $name " ]]; then
    echo "fuzz_$name: FAILED, see $build/fuzz/work/$name/"
    ls "$build/fuzz/work/$name" 2>/dev/null | grep -E '^(crash|leak|timeout|oom|slow-unit)-' \
      | sed "s|^|  $build/fuzz/work/$name/|" || true
  else
    echo "fuzz_$name: ok"
  fi
done
if ((${#failed[@]})); then
  exit 1
fi
