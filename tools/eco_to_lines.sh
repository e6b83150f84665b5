#!/bin/sh
# Turns the ECO classification file of Debian's scid-data package into an opening-lines file
# for the engine's "book cline": one line of SAN moves per opening, without move numbers.
# An entry there is a code, a quoted name and numbered moves up to a "*", over one or more
# lines; "#" starts a comment line. Entries without moves are left out.
#
#   tools/eco_to_lines.sh [/usr/share/scid/data/scid.eco] > eco-lines.txt
set -e
eco=${1:-/usr/share/scid/data/scid.eco}
[ -r "$eco" ] || { echo "eco_to_lines.sh: cannot read $eco" >&2; exit 1; }
awk '
/^#/ { next }
{
    text = $0
    if (!in_entry) {
        # Code and name; the name may hold anything but a double quote.
        if (!match(text, /^[A-E][0-9][0-9][a-z]?[1-4]?[ \t]+"[^"]*"/)) {
            next
        }
        text = substr(text, RLENGTH + 1)
        in_entry = 1
        moves = ""
    }
    n = split(text, words, /[ \t\r]+/)
    for (i = 1; i <= n; i++) {
        word = words[i]
        if (word == "*") {
            if (moves != "") {
                print moves
            }
            in_entry = 0
            break
        }
        sub(/^[0-9]+\.(\.\.)?/, "", word)
        if (word != "") {
            moves = moves == "" ? word : moves " " word
        }
    }
}
' "$eco"
