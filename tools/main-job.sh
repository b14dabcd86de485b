#!/usr/bin/env bash
# The main job: compress the sample clip into an AVI, play it back and check it is lossless.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
if [ -x "$build/cli/vintrels" ]; then
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
  "$build/cli/vintrels" encode -y samples/cups.y4m "$out/cups.avi"
  "$build/cli/vintrels" decode -y "$out/cups.avi" "$out/cups-decoded.y4m"
  cmp samples/cups.y4m "$out/cups-decoded.y4m"
  "$build/cli/vintrels" info "$out/cups.avi"
  "$build/cli/vintrels" verify samples/cups.y4m
else
  "$build/tools/vintrels-roundtrip" samples/cups.y4m
fi
