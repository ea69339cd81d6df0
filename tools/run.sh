#!/usr/bin/env bash
# Installs what is missing, builds, installs the plug-in for the current user, and renders a short
# demo loop with contorix-render.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
bash tools/build.sh

artefacts=build/Contorix_artefacts/Release
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Contorix.vst3" "$HOME/.lv2/Contorix.lv2"
cp -r "$artefacts/VST3/Contorix.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/Contorix.lv2" "$HOME/.lv2/"
echo "Installed $HOME/.vst3/Contorix.vst3 and $HOME/.lv2/Contorix.lv2"
echo "Standalone application: $PWD/$artefacts/Standalone/Contorix"

mkdir -p out
./build/tools/contorix-render --seconds 8 --tempo 120 --param 1=1 --param 9=0.5 -o out/demo-loop.wav
echo "Demo loop: $PWD/out/demo-loop.wav"
