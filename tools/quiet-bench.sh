#!/usr/bin/env bash
# Measures what a loaded instance costs while nothing happens: the built VST3 and LV2, each loaded
# in a host of our own with no editor and no audio, and the share of a core (and the wake-ups) of the
# threads the plug-in starts, over 10 seconds. Extra arguments: seconds, number of instances.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
bash tools/build.sh --target contorix-quiet-bench
uri=$(grep -m1 -o 'https://[^>]*' build/Contorix_artefacts/Release/LV2/Contorix.lv2/manifest.ttl)
./build/tools/contorix-quiet-bench build/Contorix_artefacts/Release/VST3/Contorix.vst3 \
    build/Contorix_artefacts/Release/LV2/Contorix.lv2 "$uri" "${1:-10}" "${2:-1}"
