#!/bin/sh
# Copies the door program (stripped) and its instructions into a door
# directory and says how the board should start it.
#
#   tools/install-door.sh DOORDIR PROGRAM
#
# The door's files come from the program itself (`PROGRAM --files`: a line a
# file, its name, a tab, what installing does with it, a tab, what it is).
# Those marked "copy" (the instructions) are taken from beside PROGRAM, where
# the build puts them. Every other one (the hall of fame, its lock file, the
# error log, the league's files) belongs to the board and its callers: whatever
# is there is left exactly as it is, so installing a new version over a running
# board keeps every score; those marked "report" are named when they were there.
set -eu

if [ $# -ne 2 ] || [ -z "$1" ]; then
  echo "usage: $0 DOORDIR PROGRAM" >&2
  exit 2
fi
doordir=$1
program=$2
if [ ! -f "$program" ]; then
  echo "install: $program is missing; build the door first (make build)" >&2
  exit 1
fi
case $program in
  */*) ;;
  *) program=./$program ;;  # the one in this directory, never one on PATH
esac
if ! files=$("$program" --files); then
  echo "install: $program does not list the door's files; is it the door built here?" >&2
  exit 1
fi
tab=$(printf '\t')
# The names of the files that installing does "$1" with, a line each.
files_to() {
  printf '%s\n' "$files" | while IFS=$tab read -r name what _; do
    if [ "$what" = "$1" ]; then printf '%s\n' "$name"; fi
  done
}
copied=$(files_to copy)
for name in $copied; do
  if [ ! -f "$(dirname "$program")/$name" ]; then
    echo "install: $(dirname "$program")/$name is missing; build the door first (make build)" >&2
    exit 1
  fi
done

install -d "$doordir"
# install(1) replaces the file rather than writing into it, so a node that is
# running the old program keeps running it undisturbed. The board's copy is
# stripped: the debug information and symbols are for the build directory.
install -m 755 -s "$program" "$doordir/derrikon"
for name in $copied; do
  install -m 644 "$(dirname "$program")/$name" "$doordir/$name"
done

dir=$(cd "$doordir" && pwd)
echo "Derrikon is installed in $dir"
for kept in $(files_to report); do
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
