#!/usr/bin/env bash
# Measures what the editor costs (the share of one core, the median of three 20-second stretches)
# with the built VST3 in a host of our own on a virtual display, and saves a screenshot of the editor
# while it plays to docs/editor.png. Extra argument: seconds per stretch.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
bash tools/build.sh --target contorix-editor-bench
mkdir -p docs
xvfb-run -a -s "-screen 0 1280x1024x24" \
    ./build/tools/contorix-editor-bench build/Contorix_artefacts/Release/VST3/Contorix.vst3 "${1:-20}" docs/editor.png
