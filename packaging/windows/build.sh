#!/usr/bin/env bash
# Cross-builds the codec for 32-bit and 64-bit Windows with mingw-w64 (the DLL, the settings
# program and the command-line tool of each) and makes the installer from them with NSIS.
#
#   packaging/windows/build.sh WORK
#       builds into WORK/win32/dll and WORK/win64/dll, and writes
#       WORK/installer/vintrels-VERSION-setup.exe
#   packaging/windows/build.sh --installer WORK VERSION OUTFILE
#       only the installer, from the builds already in WORK, under another version number
#
# The native build's target `windows_installer` runs the first form in <build>/wine, the
# folder the Wine tests build in, so the two share their cross builds.
#
# Environment: VINTRELS_JOBS=N parallel build jobs (default 4).
# Needs: g++-mingw-w64-i686, g++-mingw-w64-x86-64, nsis.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
jobs=${VINTRELS_JOBS:-4}

installer() {  # installer WORK VERSION OUTFILE
  local work=$1 version=$2 out=$3
  mkdir -p "$(dirname "$out")"
  makensis -V2 -NOCD \
    -DVERSION="$version" -DOUTFILE="$out" \
    -DDLL32="$work/win32/dll/vintrels.dll" -DDLL64="$work/win64/dll/vintrels.dll" \
    -DSETTINGS32="$work/win32/dll/vintrels-settings.exe" \
    -DSETTINGS64="$work/win64/dll/vintrels-settings.exe" \
    "$here/vintrels.nsi"
}

if [[ ${1:-} == --installer ]]; then
  installer "$(cd "$2" && pwd)" "$3" "$4"
  exit $?
fi

work=${1:?usage: $0 WORK}
mkdir -p "$work"
work=$(cd "$work" && pwd)
for tool in i686-w64-mingw32-g++ x86_64-w64-mingw32-g++ makensis; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "missing $tool: install the packages named at the top of $0" >&2
    exit 1
  fi
done

cross_build() {  # cross_build bits triple
  local bits=$1 triple=$2
  echo "== build win$bits"
  cmake -S "$repo" -B "$work/win$bits/dll" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-${triple%%-*}.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVINTRELS_TESTS=OFF -DVINTRELS_BENCH=OFF >/dev/null &&
    cmake --build "$work/win$bits/dll" --target vintrels vintrels_exe vintrels_settings_program -j "$jobs" \
      >"$work/build-win$bits.log" 2>&1
}
cross_build 32 i686-w64-mingw32 || { echo "win32 build failed, see $work/build-win32.log" >&2; exit 1; }
cross_build 64 x86_64-w64-mingw32 || { echo "win64 build failed, see $work/build-win64.log" >&2; exit 1; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$work/win32/dll/CMakeCache.txt")
echo "== installer vintrels-$version-setup.exe"
installer "$work" "$version" "$work/installer/vintrels-$version-setup.exe"
