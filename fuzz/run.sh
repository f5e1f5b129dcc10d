#!/usr/bin/env bash
# Builds the fuzz targets (preset "fuzz") and runs each for SECONDS (default 30) on a
# scratch copy of its seed corpus in fuzz/corpus/<target>/. A finding stops the run with
# a failure; the input that failed is left in build/fuzz/findings/.
# Usage: fuzz/run.sh [SECONDS] [TARGET...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-30}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(hex base64 bytes_utility serial_lookup date openssl_modules crl_stream crl_index
           profile_rules verify_index)
fi

cmake --preset fuzz > /dev/null
cmake --build --preset fuzz

findings=build/fuzz/findings
mkdir -p "$findings"
for target in "${targets[@]}"; do
  scratch=build/fuzz/corpus/$target
  mkdir -p "$scratch"
  echo "== fuzz_$target for ${seconds}s"
  log=build/fuzz/$target.log
  status=0
  build/fuzz/fuzz/fuzz_$target -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$findings/$target-" "$scratch" "fuzz/corpus/$target" > "$log" 2>&1 || status=$?
  grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb)" "$log" || true
  if ((status != 0)); then
    tail -40 "$log"
    echo "fuzz_$target failed (exit status $status); inputs in $findings/"
    exit 1
  fi
done
