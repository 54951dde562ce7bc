#!/usr/bin/env bash
# Installs what the build needs (clang and its runtime for the fuzz targets that CI runs).
# Safe to run again: it only installs what is missing.
# QM_TARGETS ("linux windows" by default) says whether the Windows cross build's needs come too.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
QM_TARGETS="${QM_TARGETS:-linux windows}"

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git ca-certificates
  juce-modules-source
  libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
  libxcursor-dev libxext-dev libxcomposite-dev libxrender-dev libasound2-dev
  libpng-dev libjpeg-dev zlib1g-dev libcurl4-openssl-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 openssl nodejs npm xvfb xauth
  twm xdotool xfonts-base xfonts-75dpi x11-utils libnotify-bin
  clang libclang-rt-14-dev
)
# The Windows target: MinGW-w64, Wine to run its programs and tests, and what the static libpng
# and libjpeg are built from (dpkg-dev unpacks Debian's source packages).
WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine64 wine dpkg-dev
)
if [[ " $QM_TARGETS " == *" windows "* ]]; then
  PACKAGES+=("${WINDOWS_PACKAGES[@]}")
fi
FONT_PACKAGE="@expo-google-fonts/barlow-condensed"
FONT_VERSION="0.4.1"

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# npm may come from another source than Debian (nodesource, nvm): accept any working npm.
if command -v npm >/dev/null 2>&1; then
  filtered=()
  for p in "${missing[@]}"; do [[ "$p" == npm || "$p" == nodejs ]] || filtered+=("$p"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if ((${#missing[@]})); then
  SUDO=""
  if [[ "$(id -u)" != 0 ]]; then SUDO="sudo"; fi
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

DEPS="$ROOT/.deps"
FONTS="$DEPS/fonts"
PKG_DIR="$DEPS/npm/node_modules/$FONT_PACKAGE"
if [[ ! -f "$FONTS/BarlowCondensedMedium.ttf" || ! -f "$FONTS/BarlowCondensedSemiBold.ttf" \
      || "$(cat "$FONTS/VERSION" 2>/dev/null)" != "$FONT_VERSION" ]]; then
  echo "setup: fetching $FONT_PACKAGE@$FONT_VERSION"
  mkdir -p "$DEPS/npm" "$FONTS"
  npm install --no-save --no-audit --no-fund --prefix "$DEPS/npm" "$FONT_PACKAGE@$FONT_VERSION" >/dev/null
  cp "$PKG_DIR/500Medium/BarlowCondensed_500Medium.ttf" "$FONTS/BarlowCondensedMedium.ttf"
  cp "$PKG_DIR/600SemiBold/BarlowCondensed_600SemiBold.ttf" "$FONTS/BarlowCondensedSemiBold.ttf"
  cp "$PKG_DIR/LICENSE_FONT" "$FONTS/OFL.txt" 2>/dev/null || true
  echo "$FONT_VERSION" > "$FONTS/VERSION"
fi

if [[ " $QM_TARGETS " == *" windows "* ]]; then
  "$ROOT/scripts/win-sysroot.sh"
fi
