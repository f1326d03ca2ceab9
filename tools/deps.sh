#!/bin/sh
# Installs the Debian packages the project needs, and only those that are missing.
# This is the one list of dependencies: add new ones here.
set -eu

PACKAGES="
build-essential cmake pkg-config
libglfw3-dev libglew-dev libgl1-mesa-dri libx11-dev
libopenal-dev libsndfile1-dev
libenet-dev libdeflate-dev
liblodepng-dev libstb-dev nlohmann-json3-dev libcpp-httplib-dev
libgtest-dev libgmock-dev libbenchmark-dev
clang libclang-rt-14-dev
xvfb xauth xdotool x11-apps imagemagick sox python3-xlib
fonts-dejavu-core fonts-liberation2
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    exit 0
fi

echo "deps: installing$missing"
if [ "$(id -u)" -eq 0 ]; then
    sudo=""
elif command -v sudo >/dev/null 2>&1; then
    sudo="sudo"
else
    echo "deps: these packages are missing and I am not root and there is no sudo:$missing" >&2
    exit 1
fi

if ! $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q; then
    echo "deps: apt-get update failed; install by hand:$missing" >&2
    exit 1
fi
# shellcheck disable=SC2086
if ! $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing; then
    echo "deps: apt-get install failed; install by hand:$missing" >&2
    exit 1
fi
