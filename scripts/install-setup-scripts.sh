#!/usr/bin/env bash
# Installs the network set-up scripts where the station runs them as root (through
# /usr/bin/pkexec): /usr/local/libexec/velloway/, owned by root and writable by nobody else,
# so no process of the operator's user can change what runs with root's rights. Does
# nothing when the installed copies are already the same; uses sudo when not run as root.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir="$here/../app/assets/scripts"
target=/usr/local/libexec/velloway
scripts=(network-setup.sh provision-ethernet.sh)

same=1
for name in "${scripts[@]}"; do
  installed="$target/$name"
  if ! cmp -s "$source_dir/$name" "$installed" || [ "$(stat -c '%u %a' "$installed" 2>/dev/null)" != "0 755" ]; then
    same=0
  fi
done
[ "$(stat -c '%u %a' "$target" 2>/dev/null)" = "0 755" ] || same=0
[ $same = 1 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "Not installing the network set-up scripts (needs root or sudo); the set-up fixes will refuse to run." >&2
    exit 0
  fi
  sudo="sudo"
fi
echo "Installing the network set-up scripts into $target"
[ -d /usr/local/libexec ] || $sudo install -d -o root -g root -m 0755 /usr/local/libexec
$sudo install -d -o root -g root -m 0755 "$target"
for name in "${scripts[@]}"; do
  $sudo install -o root -g root -m 0755 "$source_dir/$name" "$target/$name"
done
