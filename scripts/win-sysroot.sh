#!/usr/bin/env bash
# Builds static libpng and libjpeg for the MinGW-w64 cross build from Debian's own source
# packages, into .deps/win/sysroot (a link to a folder named after both source versions).
# Does nothing when that folder is already complete; run by setup.sh.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
WIN_DEPS="$ROOT/.deps/win"
APT_DIR="$WIN_DEPS/apt"
TRIPLE=x86_64-w64-mingw32

# A private apt configuration whose only sources are deb-src twins of the machine's own deb
# lines, so the system's sources stay as they are.
write_private_apt() {
  mkdir -p "$APT_DIR/lists/partial" "$APT_DIR/cache/archives/partial" "$APT_DIR/sources.list.d"
  : > "$APT_DIR/sources.list"
  if [[ -f /etc/apt/sources.list ]]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >> "$APT_DIR/sources.list"
  fi
  rm -f "$APT_DIR/sources.list.d/"*
  for f in /etc/apt/sources.list.d/*.list; do
    [[ -f "$f" ]] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >> "$APT_DIR/sources.list"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f "$f" ]] && sed 's/^Types:.*/Types: deb-src/' "$f" > "$APT_DIR/sources.list.d/$(basename "$f")"
  done
  cat > "$APT_DIR/apt.conf" <<EOF
Dir::Etc::SourceList "$APT_DIR/sources.list";
Dir::Etc::SourceParts "$APT_DIR/sources.list.d";
Dir::State::Lists "$APT_DIR/lists";
Dir::Cache "$APT_DIR/cache";
APT::Get::Only-Source "true";
EOF
  # As root apt cannot hand downloads in our folder to its _apt user.
  if [[ "$(id -u)" == 0 ]]; then echo 'APT::Sandbox::User "root";' >> "$APT_DIR/apt.conf"; fi
}

apt_private() { APT_CONFIG="$APT_DIR/apt.conf" "$@"; }

# Downloads source package $1 into $WIN_DEPS/src/<package>_<version> and prints that version:
# the newest the archive lists whose files the mirror serves (a fresh security update can be
# listed before its files arrive). An unpacked tree from an earlier run is reused.
fetch_source() {
  local package="$1" version into work tree
  for version in $(apt_private apt-cache showsrc "$package" 2>/dev/null | sed -n 's/^Version: //p' | sort -rV | uniq); do
    into="$WIN_DEPS/src/${package}_${version//:/_}"
    if [[ -d "$into" ]]; then echo "$version"; return 0; fi
    work="$into.partial"
    rm -rf "$work" && mkdir -p "$work"
    if (cd "$work" && apt_private apt-get source -q "$package=$version" >/dev/null 2>&1); then
      tree="$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -1)"
      mv "$tree" "$into"
      rm -rf "$work"
      echo "$version"
      return 0
    fi
    rm -rf "$work"
  done
  echo "win-sysroot: no source of $package could be downloaded" >&2
  return 1
}

cross_cmake() {
  local source="$1" build="$2" prefix="$3"
  shift 3
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=x86_64 \
    -DCMAKE_C_COMPILER="$TRIPLE-gcc-posix" -DCMAKE_RC_COMPILER="$TRIPLE-windres" \
    -DCMAKE_FIND_ROOT_PATH="/usr/$TRIPLE;$prefix" -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER \
    -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY \
    -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >/dev/null
  cmake --build "$build" >/dev/null
  cmake --install "$build" >/dev/null
}

write_private_apt
if ! apt_private apt-get update -q >/dev/null 2>&1; then
  echo "win-sysroot: apt-get update of the source lists failed" >&2
  exit 1
fi
mkdir -p "$WIN_DEPS/src"
PNG_VERSION="$(fetch_source libpng1.6)"
JPEG_VERSION="$(fetch_source libjpeg-turbo)"
PNG_SRC="$WIN_DEPS/src/libpng1.6_$PNG_VERSION"
JPEG_SRC="$WIN_DEPS/src/libjpeg-turbo_${JPEG_VERSION//:/_}"

SYSROOT_NAME="sysroot-libpng1.6_${PNG_VERSION}-libjpeg-turbo_${JPEG_VERSION//:/_}"
SYSROOT="$WIN_DEPS/$SYSROOT_NAME"
if [[ -f "$SYSROOT/.complete" ]]; then
  ln -sfn "$SYSROOT_NAME" "$WIN_DEPS/sysroot"
  exit 0
fi

echo "setup: building static libpng $PNG_VERSION and libjpeg-turbo $JPEG_VERSION for Windows"
rm -rf "$SYSROOT" && mkdir -p "$SYSROOT"

BUILD="$WIN_DEPS/build"
rm -rf "$BUILD"
cross_cmake "$JPEG_SRC" "$BUILD/jpeg" "$SYSROOT" \
  -DWITH_SIMD=OFF -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF
# JUCE defines JPEG_INTERNALS and so needs jpegint.h; it also includes jpeglib.h inside its own
# namespace after windows.h, where the rpcndr.h guard would leave that namespace without boolean.
cp "$JPEG_SRC/jpegint.h" "$SYSROOT/include/"
sed -i -e '/^#ifndef __RPCNDR_H__/,/^#endif/c\typedef unsigned char boolean;' "$SYSROOT/include/jconfig.h"
grep -q '^typedef unsigned char boolean;' "$SYSROOT/include/jconfig.h" \
  || echo 'typedef unsigned char boolean;' >> "$SYSROOT/include/jconfig.h"

cross_cmake "$PNG_SRC" "$BUILD/png" "$SYSROOT" \
  -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DPNG_STATIC=ON \
  -DZLIB_USE_STATIC_LIBS=ON
rm -rf "$BUILD"
touch "$SYSROOT/.complete"
ln -sfn "$SYSROOT_NAME" "$WIN_DEPS/sysroot"
