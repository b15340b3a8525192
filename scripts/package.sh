#!/usr/bin/env bash
# Builds the Debian package build/tessvarn_<version>_<arch>.deb and prints its path as the last
# line. Installs what is missing and builds as scripts/setup.sh does, then builds the programs
# once more for the package into build/deb/: with Debian's build flags (dpkg-buildflags, every
# hardening feature), without the tests and benchmarks; CPack's DEB generator packs what that
# build installs, with the Depends that dpkg-shlibdeps finds. Arguments go to that build's
# configuration, e.g. -DTESSVARN_PACKAGE_MAINTAINER="Name <address>". The package is checked
# with lintian, whose verdict comes on standard error; a package that lintian finds an error
# in fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { dpkg-buildflags --get "$1"; }
tree=build/deb
cmake -S . -B "$tree" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSVARN_BUILD_TESTS=OFF -DTESSVARN_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="$(flags CPPFLAGS) $(flags CFLAGS)" \
  -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" \
  -DCMAKE_SHARED_LINKER_FLAGS="$(flags LDFLAGS)" \
  -DCMAKE_MODULE_LINKER_FLAGS="$(flags LDFLAGS)" "$@" >/dev/null
cmake --build "$tree"

rm -rf "$tree/out"
cpack -G DEB --config "$tree/CPackConfig.cmake" -B "$tree/out"
debs=("$tree"/out/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "package: CPack made no single package in $tree/out" >&2
  exit 1
fi
mv -f "${debs[0]}" build/
deb="$PWD/build/$(basename "${debs[0]}")"
if command -v lintian >/dev/null; then
  status=0
  said=$(lintian --no-cfg "$deb") || status=$?
  [ -n "$said" ] && echo "$said" >&2
  [ "$status" -eq 0 ] || { echo "package: lintian finds errors in $deb" >&2; exit 1; }
  [ -z "$said" ] && echo "package: lintian has nothing to say of $(basename "$deb")" >&2
fi
echo "$deb"
