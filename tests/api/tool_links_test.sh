#!/bin/sh
# The tool runs on the shared library: it needs its soname, finds this build's file, calls the
# library's functions rather than its own, and carries none of the codec's coding or decoding.
# What the tool may keep of the format's folder (the header's field readers and the frame
# geometry) is named below; every other function the codec's folders' libraries define must be
# absent from it. The settings layer is the tool's own and is not among them.
#   tool_links_test.sh TOOL LIBRARY ARCHIVE...
set -eu
tool=$1
library=$2
shift 2

soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
if ! readelf -d "$tool" | grep -q "(NEEDED).*\[$soname\]"; then
  echo "the tool does not need $soname"
  exit 1
fi
found=$(env -u LD_LIBRARY_PATH ldd "$tool" | sed -n "s/^[[:space:]]*$soname => \([^ ]*\) .*/\1/p")
if [ "$(readlink -f "$found")" != "$(readlink -f "$library")" ]; then
  echo "the tool finds $soname at '$found', not this build's $library"
  exit 1
fi
own=$(nm --defined-only "$tool" | awk '$3 ~ /^vintrels_/ { print $3 }')
if [ -n "$own" ]; then
  echo "the tool defines the library's calls itself:" $own
  exit 1
fi

allowed="header.cpp.o frame_geometry.cpp.o"
work=$(mktemp -d "${TMPDIR:-/tmp}/vintrels-links-XXXXXX")
trap 'rm -rf "$work"' EXIT
nm --defined-only "$tool" | awk '$2 ~ /^[TDBR]$/ { print $3 }' | sort -u >"$work/tool"
: >"$work/codec"
for archive in "$@"; do
  # Strong definitions only: inline functions of the headers may be in both.
  nm -A --defined-only "$archive" 2>/dev/null | awk -v allowed=" $allowed " '
    $2 ~ /^[TDBR]$/ {
      split($1, parts, ":"); member = parts[2]
      if (index(allowed, " " member " ") == 0) print $3
    }' >>"$work/codec"
done
sort -u "$work/codec" -o "$work/codec"
if [ ! -s "$work/codec" ]; then
  echo "no codec symbols to compare with"
  exit 1
fi
twice=$(comm -12 "$work/tool" "$work/codec")
if [ -n "$twice" ]; then
  echo "the tool carries the codec's own code beside the library's:"
  echo "$twice" | c++filt | head -20
  exit 1
fi
echo "1 passed, 0 failed: the tool links $soname and none of $(wc -l <"$work/codec") codec functions"
