#!/usr/bin/env bash
# The main job: compress the sample clip into an AVI, play it back and check it is lossless.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
vintrels="$build/cli/vintrels"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

"$vintrels" encode --quiet samples/cups.y4m "$out/cups.avi"
"$vintrels" decode --quiet "$out/cups.avi" "$out/cups-decoded.y4m"
cmp samples/cups.y4m "$out/cups-decoded.y4m"
echo "samples/cups.y4m -> cups.avi -> cups-decoded.y4m: bit-exact"
"$vintrels" info "$out/cups.avi"
"$vintrels" verify samples/cups.y4m
