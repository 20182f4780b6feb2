#!/bin/sh
# Direct Ethernet link to an iPad: gives a wired adapter the fixed address 192.168.50.1/24
# through a NetworkManager profile of its own ("Velloway Direct Ethernet", zone "home",
# brought up whenever the cable is in), then lets the station's ports through the firewall.
# The station runs this file where it is installed, as root through pkexec:
#
#   provision-ethernet.sh [--http-port PORT]
#
# The station writes its autostart entry itself afterwards, as the operator's user.
set -u

PROFILE="Velloway Direct Ethernet"
ADDRESS=192.168.50.1/24

say() { printf '%s\n' "$*"; }
fail() { printf '%s\n' "$1" >&2; exit "${2:-1}"; }

port=
while [ "$#" -gt 0 ]; do
    case "$1" in
        --http-port)
            [ "$#" -ge 2 ] || fail "--http-port needs a value" 2
            port=$2
            case "$port" in '' | *[!0-9]* | 0* | ??????*) fail "Not a port: $port" 2 ;; esac
            [ "$port" -le 65535 ] || fail "Not a port: $port" 2
            shift 2 ;;
        *) fail "usage: $0 [--http-port PORT]" 2 ;;
    esac
done

command -v nmcli >/dev/null 2>&1 || fail "NetworkManager (nmcli) is not installed." 3
[ "$(nmcli -t -f RUNNING general 2>/dev/null)" = running ] || fail "NetworkManager is not running." 3

# The adapter: the one our profile is bound to, else a wired adapter that is free, else
# the first wired adapter.
device=$(nmcli -g connection.interface-name connection show "$PROFILE" 2>/dev/null)
if [ -z "$device" ]; then
    free=
    first=
    old_ifs=$IFS
    IFS='
'
    for line in $(nmcli -t -f DEVICE,TYPE,STATE device status 2>/dev/null); do
        name=${line%%:*}
        rest=${line#*:}
        type=${rest%%:*}
        state=${rest#*:}
        [ "$type" = ethernet ] || continue
        [ -n "$first" ] || first=$name
        case "$state" in connected*) ;; *) [ -n "$free" ] || free=$name ;; esac
    done
    IFS=$old_ifs
    device=${free:-$first}
fi
case "$device" in
    '') fail "No wired network adapter found." 4 ;;
    -* | *[!A-Za-z0-9_.-]*) fail "Unexpected adapter name: $device" 4 ;;
esac
say "Wired adapter: $device"

set -- ipv4.method manual ipv4.addresses "$ADDRESS" ipv4.never-default yes \
    ipv6.method link-local connection.zone home connection.autoconnect yes
if nmcli -g connection.id connection show "$PROFILE" >/dev/null 2>&1; then
    nmcli connection modify "$PROFILE" connection.interface-name "$device" "$@" ||
        fail "Could not update the profile \"$PROFILE\"."
else
    nmcli connection add type ethernet ifname "$device" con-name "$PROFILE" "$@" >/dev/null ||
        fail "Could not create the profile \"$PROFILE\"."
fi
say "Profile \"$PROFILE\": $ADDRESS, zone home"

if nmcli connection up "$PROFILE" >/dev/null 2>&1; then
    say "$ADDRESS is up on $device"
else
    say "The profile is saved; $ADDRESS comes up on $device once the cable to the iPad is plugged in."
fi

here=$(dirname -- "$0")
"$here/network-setup.sh" firewall ${port:+"$port"}
case $? in
    0) ;;
    3) say "No firewall manager is installed: nothing to open." ;;
    *) fail "The firewall rules could not be added." ;;
esac
exit 0
