#!/bin/sh
# Copies the door program (stripped) and its instructions into a door
# directory and says how the board should start it.
#
#   tools/install-door.sh DOORDIR PROGRAM
#
# DERRIKON.INS is taken from beside PROGRAM, where the build puts it. The hall
# of fame (DERRBBS.DAT, DERHOF.TXT), its lock file and the error log belong to
# the board's callers: whatever is there is left exactly as it is, so
# installing a new version over a running board keeps every score.
set -eu

if [ $# -ne 2 ] || [ -z "$1" ]; then
  echo "usage: $0 DOORDIR PROGRAM" >&2
  exit 2
fi
doordir=$1
program=$2
instructions=$(dirname "$program")/DERRIKON.INS

for f in "$program" "$instructions"; do
  if [ ! -f "$f" ]; then
    echo "install: $f is missing; build the door first (make build)" >&2
    exit 1
  fi
done

install -d "$doordir"
# install(1) replaces the file rather than writing into it, so a node that is
# running the old program keeps running it undisturbed. The board's copy is
# stripped: the debug information and symbols are for the build directory.
install -m 755 -s "$program" "$doordir/derrikon"
install -m 644 "$instructions" "$doordir/DERRIKON.INS"

dir=$(cd "$doordir" && pwd)
echo "Derrikon is installed in $dir"
for kept in DERRBBS.DAT DERHOF.TXT; do
  if [ -e "$dir/$kept" ]; then
    echo "  $kept was there already and is kept as it is"
  fi
done
case $dir in
  *[[:space:]]*)
    echo "  warning: the directory's name has a blank in it; boards split command lines" \
      "at blanks, so choose a directory without one" ;;
esac
cat <<EOF

Have the board start it with the node's drop-file directory, for example:

  $dir/derrikon /T<node directory> /A    when the board writes DOOR32.SYS
  $dir/derrikon /S<node directory> /A    when the board writes DOOR.SYS

The user the board runs doors as must be able to write in $dir:
the hall of fame shared by every node is kept there.
docs/boards.md gives the exact settings for Synchronet, Mystic, ENiGMA½, WWIV and Talisman.
EOF
