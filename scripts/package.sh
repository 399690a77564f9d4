#!/usr/bin/env bash
# Builds the Debian packages muralo (program, modules, data) and muralo-dev (the module kit) from
# this tree with Debian's compiler flags, checks them with lintian and leaves them in dist/.
#   scripts/package.sh            then: sudo apt install ./dist/muralo_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/bootstrap package
dir=${MURALO_PACKAGE_DIR:-build-package}

# Debian's hardening flags (fortify, stack protector, relro, now), without its -g -O2: the build
# type gives the optimisation, and the packages are stripped.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
export DEB_CFLAGS_MAINT_STRIP="-g -O2" DEB_CXXFLAGS_MAINT_STRIP="-g -O2"
eval "$(dpkg-buildflags --export=sh)"
# CMake takes no CPPFLAGS (where _FORTIFY_SOURCE is), and reads the others only at a tree's first
# configure: all are passed on every configure.
flags=(-DCMAKE_C_FLAGS="$CPPFLAGS $CFLAGS" -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS"
    -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" -DCMAKE_MODULE_LINKER_FLAGS="$LDFLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$LDFLAGS")
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    # Paths inside the tree are hashed relative to it, so another clone of it hits the same cache.
    export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
fi
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMURALO_TESTS=OFF -DMURALO_BENCH=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr "${flags[@]}" "${launcher[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)"
rm -rf "$dir/dist"
(cd "$dir" && cpack -G DEB >/dev/null)
mkdir -p dist
rm -f dist/muralo*.deb
cp "$dir"/dist/*.deb dist/
# lintian fails the script on an error; its warnings are printed for the reader.
lintian --fail-on error --tag-display-limit 0 dist/*.deb
for deb in dist/*.deb; do
    echo "$deb ($(dpkg-deb -f "$deb" Installed-Size) KiB installed)"
done
