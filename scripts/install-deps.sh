#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12 (run as root).
# Idempotent: when every package is there it only checks and returns.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libzip-dev zlib1g-dev libdeflate-dev libbrotli-dev
  libstb-dev libtinygltf-dev nlohmann-json3-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  xvfb xauth xdotool chromium
  python3 python3-ezdxf python3-numpy
  assimp-utils
  nodejs
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=900 update -qq
  apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
fi

# Debian's nodejs may come without npm; the page libraries and test tools need it.
if ! command -v npm >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=900 update -qq
  apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends npm
fi

# Page libraries and test tools (the real readers among them), exactly as the lockfile says; the
# test tools are development dependencies, which npm leaves out when NODE_ENV is "production".
if [ ! -f node_modules/.package-lock.json ] || ! cmp -s package-lock.json node_modules/.package-lock.json.src 2>/dev/null; then
  npm ci --include=dev --no-audit --no-fund
  cp package-lock.json node_modules/.package-lock.json.src
fi
