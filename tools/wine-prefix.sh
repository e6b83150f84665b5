#!/bin/sh
# Makes the private Wine prefix that the tests of the Windows build run in, without any
# question or window: no display, and neither the .NET nor the HTML engine that a new prefix
# otherwise offers to download. A prefix already made is kept. Then starts the prefix's Wine
# server and services for the tests, detached from every test's output: started by a test,
# they would hold its output pipe open for seconds after the engine ends.
# usage: wine-prefix.sh PREFIX
set -e
prefix=${1:?usage: wine-prefix.sh PREFIX}
unset DISPLAY WAYLAND_DISPLAY
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
if [ ! -f "$prefix/system.reg" ]; then
    mkdir -p "$prefix"
    wineboot --init >/dev/null 2>&1 || true
    # wineboot returns before its last work is written; the server ends once it is.
    wineserver --wait
    [ -f "$prefix/system.reg" ] || { echo "wine-prefix.sh: no Wine prefix made in $prefix" >&2; exit 1; }
fi
# It ends a minute after its last program, or when the tests end (wineserver --kill). Its
# first program brings up the prefix's services, which keep the standard output they were
# started with for as long as they run. A server still running from a run just before (it
# refuses to start a second one) serves as well; the program after it shows Wine works.
wineserver --persistent=60 </dev/null >/dev/null 2>&1 || true
wine cmd /c exit </dev/null >/dev/null 2>&1
