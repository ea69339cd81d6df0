#!/usr/bin/env bash
# Installs the Debian packages Contorix needs to build, test and benchmark. Quick when all are there.
set -euo pipefail

packages=(
    build-essential cmake pkg-config git ca-certificates
    juce-modules-source lv2-dev lilv-utils liblilv-dev
    libgtest-dev libbenchmark-dev
    fonts-comfortaa
    xvfb xauth libx11-dev libxtst-dev
    clang libclang-rt-14-dev
    ardour python3
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
