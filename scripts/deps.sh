#!/bin/sh
# Installs the Debian packages the build needs (as root, or through sudo).
set -e
PKGS="build-essential cmake ninja-build ccache clang lld pkg-config locales \
  libgtest-dev libgmock-dev libbenchmark-dev \
  zlib1g-dev liblz4-dev libssl-dev libdeflate-dev libbullet-dev \
  glslang-dev libspirv-cross-c-shared-dev \
  libsdl2-dev libgl-dev libegl-dev xvfb xauth \
  libsquish-dev libsndfile1-dev libsqlite3-dev \
  libcurl4-openssl-dev libcpp-httplib-dev nlohmann-json3-dev libpq-dev postgresql libicu-dev \
  libfreetype-dev fonts-dejavu-core"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q $missing
fi

# A locale with ',' as the decimal mark, so the tests can show that number
# parsing and formatting ignore the process locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "note: de_DE.UTF-8 not made; the comma-locale test will skip"
fi
