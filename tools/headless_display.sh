# Sourced by the xboard scripts: start_display DIR starts a private Xvfb display, writes its
# number to DIR/display.txt and stops it when the script exits.
start_display() {
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$1/display.txt" 2>"$1/xvfb.log" &
    xvfb=$!
    trap 'kill "$xvfb" 2>/dev/null || true' EXIT INT TERM
    tries=0
    while [ ! -s "$1/display.txt" ]; do
        tries=$((tries + 1))
        [ "$tries" -lt 100 ] || { echo "Xvfb did not start" >&2; exit 1; }
        sleep 0.1
    done
}
