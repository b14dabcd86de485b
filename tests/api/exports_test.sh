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
# The calls of the header, each exported.
header=$(dirname "$0")/../../include/vintrels/vintrels.h
for call in $(sed -n 's/^VINTRELS_API [^(]*[ *]\(vintrels_[a-z_0-9]*\)(.*/\1/p' "$header"); do
  if ! echo "$symbols" | grep -qx "$call"; then
    echo "not exported: $call"
    exit 1
  fi
done
echo "1 passed, 0 failed: $count vintrels_ symbols and nothing else"
