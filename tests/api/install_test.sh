#!/bin/sh
# Installs the build into a fresh prefix, then builds the example the way a program outside
# the tree does, with pkg-config alone and with find_package, and runs what it built.
#   install_test.sh BUILD_DIR SOURCE_DIR LIBDIR CC "CFLAGS" CMAKE
set -eu
build=$1
source=$2
libdir=$3
cc=$4
cflags=$5
cmake=$6

prefix=$(mktemp -d "${TMPDIR:-/tmp}/vintrels-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT

"$cmake" --install "$build" --prefix "$prefix/usr" >"$prefix/install.log"
case $libdir in
  /*) lib=$libdir ;;
  *) lib=$prefix/usr/$libdir ;;
esac

echo "installed:"
(cd "$prefix/usr" && find . ! -type d | sort)
for file in bin/vintrels include/vintrels/vintrels.h "$libdir/libvintrels.a" \
            "$libdir/libvintrels.so" "$libdir/pkgconfig/vintrels.pc" \
            "$libdir/cmake/vintrels/vintrelsConfig.cmake" share/man/man1/vintrels.1 \
            share/bash-completion/completions/vintrels share/doc/vintrels/examples/roundtrip.c; do
  if [ ! -e "$prefix/usr/$file" ]; then
    echo "missing from the install: $file"
    exit 1
  fi
done
soname=$(readelf -d "$lib/libvintrels.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
if [ ! -e "$lib/$soname" ]; then
  echo "no file for the soname $soname"
  exit 1
fi
echo "soname: $soname"
echo "vintrels.pc:"
sed "s/^/  /" "$lib/pkgconfig/vintrels.pc"

# pkg-config alone: only the installed tree is looked at.
export PKG_CONFIG_PATH="$lib/pkgconfig"
export PKG_CONFIG_LIBDIR="$lib/pkgconfig"
# The header is plain C99, warning-free.
"$cc" -std=c99 -Wall -Wextra -pedantic -Werror -fsyntax-only $(pkg-config --cflags vintrels) \
  "$source/examples/roundtrip.c"
# shellcheck disable=SC2086
"$cc" $cflags "$source/examples/roundtrip.c" $(pkg-config --cflags --libs vintrels) \
  -o "$prefix/roundtrip"
LD_LIBRARY_PATH="$lib" "$prefix/roundtrip"
# The program runs on the shared library of the install.
if ! LD_LIBRARY_PATH="$lib" ldd "$prefix/roundtrip" | grep -q "$lib/$soname"; then
  echo "the example is not linked against the installed $soname"
  exit 1
fi
# The installed tool runs on the installed library, found through its own run path (relative
# to where it lies, so the tree may be moved), with nothing in the environment to help it.
tool=$prefix/usr/bin/vintrels
runpath=$(readelf -d "$tool" | sed -n 's/.*(RUN\{0,1\}PATH).*\[\(.*\)\]/\1/p')
case $runpath in
  *'$ORIGIN'*) ;;
  *) echo "the installed tool's run path '$runpath' is not relative to the tool"; exit 1 ;;
esac
found=$(env -u LD_LIBRARY_PATH ldd "$tool" | sed -n "s/^[[:space:]]*$soname => \([^ ]*\) .*/\1/p")
if [ -z "$found" ] || [ "$(readlink -f "$found")" != "$(readlink -f "$lib/$soname")" ]; then
  echo "the installed tool does not find the installed $soname:"
  env -u LD_LIBRARY_PATH ldd "$tool"
  exit 1
fi
mkdir "$prefix/tool" "$prefix/tool/config"
# 8x4 YUY2 frames, twice: a ramp and its reverse (no zero byte, which not every awk writes).
LC_ALL=C awk 'BEGIN { for (f = 0; f < 2; f++) for (i = 0; i < 64; i++) printf "%c", (f ? 255 - 3 * i : 3 * i + 1) }' \
  >"$prefix/tool/frames.yuy2"
(
  cd "$prefix/tool"
  export VINTRELS_CONFIG_DIR="$prefix/tool/config"
  env -u LD_LIBRARY_PATH "$tool" --version
  env -u LD_LIBRARY_PATH "$tool" encode -q --raw 8x4:yuy2 frames.yuy2 frames.avi
  env -u LD_LIBRARY_PATH "$tool" decode -q frames.avi --raw yuy2 decoded.yuy2
  cmp frames.yuy2 decoded.yuy2
)
echo "installed tool: round trip through $lib/$soname"
# The static library, with what it needs beside it.
# shellcheck disable=SC2086
"$cc" $cflags "$source/examples/roundtrip.c" $(pkg-config --static --cflags vintrels) \
  "$lib/libvintrels.a" $(pkg-config --static --libs-only-l vintrels | sed 's/-lvintrels//') \
  -o "$prefix/roundtrip_static"
"$prefix/roundtrip_static"

# find_package, as a CMake project outside the tree.
CFLAGS="$cflags" "$cmake" -S "$source/examples" -B "$prefix/example-build" \
  -DCMAKE_PREFIX_PATH="$prefix/usr" -DCMAKE_C_COMPILER="$cc" >"$prefix/example.log"
"$cmake" --build "$prefix/example-build" >>"$prefix/example.log"
LD_LIBRARY_PATH="$lib" "$prefix/example-build/roundtrip"
"$prefix/example-build/roundtrip_static"

# As a package build stages it: DESTDIR, and files that name the final prefix.
DESTDIR="$prefix/stage" "$cmake" --install "$build" --prefix /usr >"$prefix/stage.log"
case $libdir in
  /*) staged=$prefix/stage$libdir ;;
  *) staged=$prefix/stage/usr/$libdir ;;
esac
if ! grep -qx "prefix=/usr" "$staged/pkgconfig/vintrels.pc" || [ ! -e "$prefix/stage/usr/bin/vintrels" ]; then
  echo "the staged install does not name /usr:"
  cat "$staged/pkgconfig/vintrels.pc"
  exit 1
fi
echo "1 passed, 0 failed: the installed library builds and runs the example"
