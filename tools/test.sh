#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit tests, the plug-in host tests on
# the built VST3 and LV2 bundles, the LV2 bundle check with lilv, and the sanitizer runs.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
bash tools/build.sh

# The LV2 bundle must be readable by lilv, as hosts read it.
uri=$(grep -m1 -o 'https://[^>]*' build/Contorix_artefacts/Release/LV2/Contorix.lv2/manifest.ttl)
LV2_PATH="$PWD/build/Contorix_artefacts/Release/LV2" lv2ls | grep -qx "$uri" \
    || { echo "lv2ls does not list $uri"; exit 1; }
LV2_PATH="$PWD/build/Contorix_artefacts/Release/LV2" lv2info "$uri" > /dev/null
echo "lilv reads the LV2 bundle: $uri"

# Editor tests open windows: they run on a virtual display, wide enough for the screenshot tests to
# keep their windows clear of every other test's.
xvfb-run -a -s "-screen 0 2200x1200x24" ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 600

if [ -x tools/ci/sanitizer-tests.sh ]; then
    xvfb-run -a -s "-screen 0 1920x1200x24" bash tools/ci/sanitizer-tests.sh
fi
