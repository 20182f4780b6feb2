#!/bin/sh
# Network fixes for the print station. The station runs this file where it is installed,
# as root through pkexec, with fixed arguments:
#
#   network-setup.sh private           move the active connections to firewalld's "home" zone
#   network-setup.sh firewall [PORT]   let in PORT/tcp (the station's web port), 5353/udp
#                                      (mDNS) and 6000/tcp (capture devices)
#
# Arguments are checked here too; nothing is ever run through eval or sh -c.
set -u

say() { printf '%s\n' "$*"; }
fail() { printf '%s\n' "$1" >&2; exit "${2:-1}"; }

firewalld_running() {
    command -v firewall-cmd >/dev/null 2>&1 && [ "$(firewall-cmd --state 2>/dev/null)" = running ]
}

# Zones that hold an interface or a source, else the default zone.
firewalld_zones() {
    zones=$(firewall-cmd --get-active-zones 2>/dev/null | sed -n 's/^\([^[:space:]][^[:space:]]*\).*/\1/p')
    [ -n "$zones" ] || zones=$(firewall-cmd --get-default-zone 2>/dev/null)
    printf '%s\n' "$zones"
}

valid_zone() {
    case "$1" in
        '' | -* | *[!A-Za-z0-9_-]*) return 1 ;;
    esac
    return 0
}

set_private() {
    if command -v nmcli >/dev/null 2>&1 && active=$(nmcli -t -f UUID,TYPE,DEVICE connection show --active 2>/dev/null); then
        rc=0
        changed=0
        # "uuid:type:device"; uuids and types never hold a colon.
        old_ifs=$IFS
        IFS='
'
        for line in $active; do
            IFS=$old_ifs
            uuid=${line%%:*}
            rest=${line#*:}
            type=${rest%%:*}
            device=${rest#*:}
            case "$uuid" in '' | -* | *[!0-9A-Fa-f-]*) continue ;; esac
            [ "$type" = loopback ] && continue
            [ "$device" = lo ] && continue
            if nmcli connection modify "$uuid" connection.zone home; then
                say "Connection $uuid ($device): zone home"
                changed=$((changed + 1))
                [ -n "$device" ] && nmcli device reapply "$device" >/dev/null 2>&1
            else
                say "Connection $uuid ($device): could not set the zone"
                rc=1
            fi
        done
        IFS=$old_ifs
        [ "$changed" -gt 0 ] || [ "$rc" -ne 0 ] || fail "No active network connection to change." 2
        exit "$rc"
    fi
    if firewalld_running; then
        rc=0
        interfaces=$(ip -o -4 addr show scope global 2>/dev/null | awk '{print $2}' | sort -u)
        [ -n "$interfaces" ] || fail "No network interface with an IPv4 address." 2
        for interface in $interfaces; do
            case "$interface" in '' | -* | *[!A-Za-z0-9_.@-]*) continue ;; esac
            interface=${interface%%@*}
            firewall-cmd --zone=home --change-interface="$interface" >/dev/null || rc=1
            firewall-cmd --permanent --zone=home --change-interface="$interface" >/dev/null || rc=1
            say "Interface $interface: zone home"
        done
        exit "$rc"
    fi
    fail "Neither NetworkManager nor firewalld is running: there is no network zone to change." 3
}

allow_ports() {
    port=${1:-}
    if [ -n "$port" ]; then
        # Digits only, no leading zero, at most five: the test below then always parses.
        case "$port" in *[!0-9]* | 0* | ??????*) fail "Not a port: $port" 2 ;; esac
        [ "$port" -le 65535 ] || fail "Not a port: $port" 2
    fi
    if firewalld_running; then
        rc=0
        for zone in $(firewalld_zones); do
            valid_zone "$zone" || continue
            if [ -n "$port" ]; then
                set -- --add-port="$port/tcp" --add-port=5353/udp --add-port=6000/tcp
            else
                set -- --add-port=5353/udp --add-port=6000/tcp
            fi
            firewall-cmd --zone="$zone" "$@" >/dev/null || rc=1
            firewall-cmd --permanent --zone="$zone" "$@" >/dev/null || rc=1
            say "firewalld zone $zone: ${port:+$port/tcp, }5353/udp, 6000/tcp allowed"
        done
        exit "$rc"
    fi
    if command -v ufw >/dev/null 2>&1; then
        rc=0
        for rule in ${port:+"$port/tcp"} 5353/udp 6000/tcp; do
            ufw allow "$rule" >/dev/null || rc=1
        done
        say "ufw: ${port:+$port/tcp, }5353/udp, 6000/tcp allowed"
        exit "$rc"
    fi
    fail "No firewall manager (firewalld or ufw) is installed." 3
}

case "${1:-}" in
    private) [ "$#" -eq 1 ] || fail "usage: $0 private" 2; set_private ;;
    firewall) [ "$#" -le 2 ] || fail "usage: $0 firewall [PORT]" 2; allow_ports "${2:-}" ;;
    *) fail "usage: $0 private | firewall [PORT]" 2 ;;
esac
