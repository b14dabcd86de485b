#!/bin/sh
# The shared library exports the vintrels_ calls and nothing else: every defined dynamic
# symbol is one of them (or the name of the symbol version they carry).
#   exports_test.sh LIBRARY
set -eu
library=$1
symbols=$(nm -D --defined-only "$library" | awk '{ print $3 }' | sed 's/@.*//')
count=0
bad=""
for symbol in $symbols; do
  case $symbol in
    vintrels_*) count=$((count + 1)) ;;
    VINTRELS_[0-9]*) ;;
    *) bad="$bad $symbol" ;;
  esac
done
if [ -n "$bad" ]; then
  echo "exported beside the API:$bad"
  exit 1
fi
# The calls of the header, each exported, and each listed once in the version script.
header=$(dirname "$0")/../../include/vintrels/vintrels.h
map=$(dirname "$0")/../../api/vintrels.map
calls=$(sed -n 's/^VINTRELS_API [^(]*[ *]\(vintrels_[a-z_0-9]*\)(.*/\1/p' "$header" | sort)
listed=$(sed -n 's/^ *\(vintrels_[a-z_0-9]*\);$/\1/p' "$map" | sort)
if [ "$calls" != "$listed" ]; then
  echo "the version script does not list the header's calls:"
  echo "$calls" >"${TMPDIR:-/tmp}/vintrels-calls.$$"
  echo "$listed" | diff "${TMPDIR:-/tmp}/vintrels-calls.$$" - || true
  rm -f "${TMPDIR:-/tmp}/vintrels-calls.$$"
  exit 1
fi
for call in $calls; do
  if ! echo "$symbols" | grep -qx "$call"; then
    echo "not exported: $call"
    exit 1
  fi
done
# Each call carries a version node of the script.
versions=$(nm -D --defined-only "$library" | awk '$3 ~ /^vintrels_/ { print $3 }' | sed -n 's/.*@@*//p' | sort -u)
for version in $versions; do
  if ! grep -q "^$version {" "$map"; then
    echo "exported with a version the script does not name: $version"
    exit 1
  fi
done
if [ -z "$versions" ]; then
  echo "the calls carry no version"
  exit 1
fi
echo "1 passed, 0 failed: $count vintrels_ symbols and nothing else"
