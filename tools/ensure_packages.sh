#!/bin/sh
# Installs the Debian packages given as arguments where they are missing:
# through apt-get when running as root, otherwise it names them and stops.
# Where there is no dpkg-query (not Debian), nothing is checked: CMake then
# finds the tools and libraries, or says which it lacks.
set -eu
if ! command -v dpkg-query >/dev/null 2>&1; then
    exit 0
fi
missing=""
for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing="$missing $package"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
    echo "These packages are needed and missing:$missing" >&2
    echo "Install them (sudo apt-get install$missing), then run make again." >&2
    exit 1
fi
echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive
# Others may be installing at the same time: wait for the lock.
apt-get -o DPkg::Lock::Timeout=900 update -qq
# shellcheck disable=SC2086
apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends $missing
