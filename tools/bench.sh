#!/usr/bin/env bash
# Builds and runs the benchmarks. Extra arguments go to Google Benchmark, e.g.
#   bash tools/bench.sh --benchmark_filter=Spline
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
bash tools/build.sh --target contorix_bench
./build/bench/contorix_bench "$@"
