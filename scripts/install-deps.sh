#!/bin/sh
# Installs every Debian package that the build, the tests, the benchmarks
# and the fuzz targets need. Safe to run again: it only asks apt for what
# is missing, and runs "apt-get update" at most once.
set -eu

PACKAGES="
build-essential
cmake
pkg-config
clang-format
clang-tidy
libexpat1-dev
libicu-dev
libpng-dev
librsvg2-bin
libcurl4-openssl-dev
libssl-dev
curl
libmicrohttpd-dev
nlohmann-json3-dev
openssl
python3
lintian
systemd
desktop-file-utils
appstream
fakeroot
dpkg-dev
file
libgtest-dev
libgmock-dev
libbenchmark-dev
qt6-base-dev
qt6-base-dev-tools
qt6-translations-l10n
libgl-dev
xauth
xvfb
clang
libclang-rt-dev
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi

echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# shellcheck disable=SC2086
$SUDO apt-get install -y -q --no-install-recommends $missing
