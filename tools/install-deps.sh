#!/usr/bin/env bash
# Installs what the build and the tests need: Debian packages with apt-get and
# the browser-test driver with npm.  Without root it only names what is
# missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake g++ make python3
  googletest libicu-dev unicode-data
  g++-mingw-w64-x86-64-posix wine wine64
  chromium
  clang libclang-rt-14-dev clang-format e2fsprogs
  ntfs-3g sleuthkit
  zlib1g-dev libz-mingw-w64-dev
  fdisk gdisk ewf-tools
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Node.js may come from elsewhere than Debian (with npm inside it).
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi

if ((${#missing[@]})); then
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi

if [ ! -d tests/browser/node_modules/playwright-core ]; then
  echo "Installing the browser-test driver (npm ci in tests/browser)"
  (cd tests/browser && npm ci --no-audit --no-fund --loglevel=error)
fi
