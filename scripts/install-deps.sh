#!/usr/bin/env bash
# Installs the Debian packages needed to build and test Kavoro. Does nothing
# (and needs no network) when every package is already present.
# With --bench it also installs the peer engines and tools the benchmarks use,
# with --fuzz the compiler and runtime of the fuzz harnesses.
set -euo pipefail

packages=(cmake make g++ python3 libgtest-dev libmbedtls-dev python3-fusepy imagemagick chromium)
if [ "${1:-}" = "--bench" ]; then
  packages+=(duktape mujs time python3-pil)
fi
# clang and its runtime libraries (libFuzzer, the sanitizers) build the fuzz harnesses.
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang libclang-rt-dev)
fi

missing=()
for pkg in "${packages[@]}"; do
  if ! dpkg -s "$pkg" 2>/dev/null | grep -q '^Status: install ok installed'; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
