#!/bin/sh
# Installs what a fresh Debian machine lacks for one of the Makefile's jobs:
#   build (default)  building and running the engine (make run, make build)
#   test             the tests as well (make test, make sanitize)
#   deb              the Debian package as well (make deb)
#   windows          the Windows build and its archive (make windows, make dist-windows)
set -e
need=${1:-build}
case "$need" in
build | test | deb | windows) ;;
*) echo "install-deps.sh: build, test, deb or windows, not $need" >&2; exit 2 ;;
esac
missing=""
command -v cmake >/dev/null 2>&1 || missing="$missing cmake"
command -v g++ >/dev/null 2>&1 || missing="$missing g++"
command -v make >/dev/null 2>&1 || missing="$missing make"
# The build makes the test programs too.
[ -f /usr/include/gtest/gtest.h ] || missing="$missing libgtest-dev"
# The tablebase probing libraries: Gaviota's the engine links, libfathom (Syzygy) it loads.
[ -f /usr/include/gtb-probe.h ] || missing="$missing libgaviotatb-dev"
[ -f /usr/include/tbprobe.h ] || missing="$missing libfathom-dev"
if [ "$need" = test ] || [ "$need" = deb ]; then
    # CPack finds the binaries with file and computes their dependencies with dpkg-shlibdeps.
    command -v file >/dev/null 2>&1 || missing="$missing file"
    command -v dpkg-shlibdeps >/dev/null 2>&1 || missing="$missing dpkg-dev"
fi
if [ "$need" = test ] || [ "$need" = windows ]; then
    # The cross compiler of the Windows build (POSIX thread model); zip packs its archive.
    command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || missing="$missing g++-mingw-w64-x86-64-posix"
    command -v zip >/dev/null 2>&1 || missing="$missing zip"
    # The archive's manual is the manual page as text.
    command -v groff >/dev/null 2>&1 || missing="$missing groff-base"
    command -v man >/dev/null 2>&1 || missing="$missing man-db"
fi
if [ "$need" = test ]; then
    # Wine runs the Windows build's tests; wine64 is the loader of 64-bit programs.
    command -v wine >/dev/null 2>&1 || missing="$missing wine"
    [ -x /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null 2>&1 || missing="$missing wine64"
    # The 3-men tables the tests probe; lintian checks the package (groff and man, above,
    # render the manual page for its tests too).
    [ -f /usr/share/gaviotatb/gtb4/kqk.gtb.cp4 ] || missing="$missing gaviotatb"
    command -v lintian >/dev/null 2>&1 || missing="$missing lintian"
fi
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
