#!/bin/sh
# Installs what a fresh Debian machine lacks to build and test Velkoran.
set -e
missing=""
command -v cmake >/dev/null 2>&1 || missing="$missing cmake"
command -v g++ >/dev/null 2>&1 || missing="$missing g++"
command -v make >/dev/null 2>&1 || missing="$missing make"
[ -f /usr/include/gtest/gtest.h ] || missing="$missing libgtest-dev"
# The Debian package and its tests: CPack finds the binaries with file, dpkg-shlibdeps
# computes their dependencies, lintian checks the package, groff and man render the manual page.
command -v file >/dev/null 2>&1 || missing="$missing file"
command -v dpkg-shlibdeps >/dev/null 2>&1 || missing="$missing dpkg-dev"
command -v lintian >/dev/null 2>&1 || missing="$missing lintian"
command -v groff >/dev/null 2>&1 || missing="$missing groff-base"
command -v man >/dev/null 2>&1 || missing="$missing man-db"
# The tablebase probing library, and the 3-men tables the tests probe.
[ -f /usr/include/gtb-probe.h ] || missing="$missing libgaviotatb-dev"
[ -f /usr/share/gaviotatb/gtb4/kqk.gtb.cp4 ] || missing="$missing gaviotatb"
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = "0" ]; then
    echo "Installing:$missing"
    apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing
else
    echo "Missing packages:$missing"
    echo "Install them with: sudo apt-get install -y$missing"
    exit 1
fi
