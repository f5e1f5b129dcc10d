#!/usr/bin/env bash
# Builds the fuzz targets (preset "fuzz") and runs each for SECONDS (default 30) on a
# scratch copy of its seed corpus in fuzz/corpus/<target>/. A finding stops the run with
# a failure; the crashing input is left in build/fuzz/findings/.
# Usage: fuzz/run.sh [SECONDS] [TARGET...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-30}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(hex base64 bytes_utility serial_lookup date openssl_modules)
fi

cmake --preset fuzz > /dev/null
cmake --build --preset fuzz

findings=build/fuzz/findings
mkdir -p "$findings"
for target in "${targets[@]}"; do
  scratch=build/fuzz/corpus/$target
  mkdir -p "$scratch"
  echo "== fuzz_$target for ${seconds}s"
  build/fuzz/fuzz/fuzz_$target -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$findings/$target-" "$scratch" "fuzz/corpus/$target" 2>&1 |
    grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb)|ERROR|SUMMARY|check failed|Done" || true
  # grep hides the exit status; a crash leaves an artifact.
  if ls "$findings/$target-"* > /dev/null 2>&1; then
    echo "fuzz_$target found a crash: $(ls "$findings/$target-"*)"
    exit 1
  fi
done
