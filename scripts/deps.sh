#!/bin/sh
# Installs the Debian packages the build needs (as root, or through sudo).
set -e
PKGS="build-essential cmake ninja-build ccache clang pkg-config \
  libgtest-dev libgmock-dev libbenchmark-dev \
  zlib1g-dev liblz4-dev libssl-dev \
  libsdl2-dev libgl-dev libegl-dev xvfb xauth"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q $missing
