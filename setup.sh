#!/usr/bin/env bash
# Installs what the project needs on a fresh Debian machine, builds it and runs the main job.
set -euo pipefail
cd "$(dirname "$0")"

if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
APT="$SUDO apt-get -o DPkg::Lock::Timeout=600"

$APT update
$APT install -y --no-install-recommends \
  cmake make g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev libpng-dev \
  libzstd-dev liblz4-dev libqoi-dev
# The fuzz harnesses: clang with libFuzzer and its sanitizer runtimes; python3 writes the seeds.
$APT install -y --no-install-recommends clang libclang-rt-14-dev python3
# The tool's tests make capture files with audio through GStreamer's avimux (core and good
# plugins only); they skip that case without it.
$APT install -y --no-install-recommends gstreamer1.0-tools gstreamer1.0-plugins-base \
  gstreamer1.0-plugins-good

if [ "${VINTRELS_SKIP_WINDOWS:-0}" != "1" ]; then
  # The Windows DLLs are cross-built and tested under Wine against the platform's own
  # Video for Windows libraries; NSIS makes the installer of both.
  $SUDO dpkg --add-architecture i386
  $APT update
  $APT install -y --no-install-recommends \
    g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64 \
    wine wine64 wine32:i386 xvfb xauth nsis
fi

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"

bash tools/main-job.sh build
