#!/bin/sh
# Installs the door server's systemd units for a door directory that
# `make install` has filled: derrikon.socket (one door process a connection)
# and derrikon@.service, with the directory, the user and the port filled in.
# It writes files only; systemd need not be running (a machine being prepared,
# a container image, DESTDIR for a package).
#
#   tools/install-server.sh DOORDIR USER PORT MAX_CONNECTIONS MAX_PER_SOURCE UNITDIR
set -eu

if [ $# -ne 6 ]; then
  echo "usage: $0 DOORDIR USER PORT MAX_CONNECTIONS MAX_PER_SOURCE UNITDIR" >&2
  exit 2
fi
doordir=$1 user=$2 port=$3 max=$4 per_source=$5 unitdir=$6
here=$(dirname "$0")
# Most installs give no DESTDIR: the files go where they are used.
destdir=${DESTDIR:-}

fail() {
  echo "install-server: $*" >&2
  exit 1
}
case $doordir in
  /*) ;;
  *) fail "DOORDIR must be an absolute path: $doordir" ;;
esac
# The values go into unit files, where blanks, quotes, backslashes and % have
# meanings of their own: only plain paths and names are taken.
case $doordir in
  *[!A-Za-z0-9/._+-]*) fail "DOORDIR may hold only letters, digits and / . _ + -: $doordir" ;;
esac
case $user in
  '' | -* | *[!A-Za-z0-9._-]*) fail "not a user name: $user" ;;
esac
for n in "$max" "$per_source"; do
  case $n in
    '' | *[!0-9]* | 0*) fail "not a count (1 or more): $n" ;;
  esac
done
# The port alone, or with the address to listen on (127.0.0.1:513, [::1]:513).
number=${port##*:}
case $number in
  '' | *[!0-9]* | 0*) fail "not a port: $port" ;;
esac
case $port in
  *[!0-9A-Fa-f.:\[\]]*) fail "not a port or ADDRESS:PORT: $port" ;;
esac
if [ "$number" -gt 65535 ]; then fail "not a port (1 to 65535): $port"; fi
if [ ! -x "$destdir$doordir/derrikon" ]; then
  fail "$destdir$doordir/derrikon is missing; install the door first (make install DOORDIR=$destdir$doordir)"
fi
# A door directory under a home directory stays visible, read-only but for itself.
case $doordir in
  /home/* | /root/* | /run/user/*) protect_home=read-only ;;
  *) protect_home=yes ;;
esac

mkdir -p "$destdir$unitdir"
for unit in derrikon.socket derrikon@.service; do
  sed -e "s|@DOORDIR@|$doordir|g" -e "s|@USER@|$user|g" -e "s|@PORT@|$port|g" \
      -e "s|@MAX_CONNECTIONS@|$max|g" -e "s|@MAX_PER_SOURCE@|$per_source|g" \
      -e "s|@PROTECT_HOME@|$protect_home|g" "$here/systemd/$unit" >"$destdir$unitdir/$unit.tmp"
  chmod 0644 "$destdir$unitdir/$unit.tmp"
  mv -f "$destdir$unitdir/$unit.tmp" "$destdir$unitdir/$unit"
  echo "installed $destdir$unitdir/$unit"
done

if ! getent passwd "$user" >/dev/null 2>&1; then
  echo "The user $user does not exist yet; make it, with the door directory as its own:"
  echo "  useradd --system --home-dir $doordir --shell /usr/sbin/nologin $user"
  echo "  chown -R $user: $doordir"
fi
echo "Then start the server:"
echo "  systemctl daemon-reload && systemctl enable --now derrikon.socket"
