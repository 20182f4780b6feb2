#!/usr/bin/env bash
# avahi for the tests, inside a network namespace of their own: a veth pair (both ends in
# the namespace) gives it a multicast-capable link with an address that exists only
# there, a private dbus-daemon stands in for the system bus, and avahi-daemon runs with
# its own configuration and runtime folder. Nothing is added to the host's network, and
# a system avahi-daemon or bus, if any, is left alone.
#
#   avahi.sh start <dir> <netns>   (re)creates the namespace and writes <dir>/avahi.env
#   avahi.sh restart-daemon <dir> <netns>
#                                  ends avahi-daemon and starts it anew on the same bus, as a
#                                  package upgrade or an operator would (AVAHI_PID updated)
#   avahi.sh stop <dir> <netns>    ends everything in the namespace and deletes it; always succeeds
#
# avahi.env: NETNS, IFACE, ADDRESS, DBUS_SYSTEM_BUS_ADDRESS, DBUS_PID, AVAHI_PID,
# AVAHI_HOST_NAME. A client runs as
#   DBUS_SYSTEM_BUS_ADDRESS=<address> ip netns exec <netns> avahi-browse -rpt _http._tcp
set -euo pipefail

action=${1:?usage: avahi.sh start|restart-daemon|stop <dir> <netns>}
dir=${2:?usage: avahi.sh start|restart-daemon|stop <dir> <netns>}
ns=${3:?usage: avahi.sh start|restart-daemon|stop <dir> <netns>}

[[ $dir == /?*/* ]] || { echo "avahi.sh: $dir is not an absolute folder path" >&2; exit 2; }
iface=vw0
peer=vw1
address=10.213.7.1
# The bus socket lives in a run folder: a deep build folder would make its path longer
# than a socket address holds.
# shellcheck source=run_folder.sh
source "$(dirname "${BASH_SOURCE[0]}")/run_folder.sh"
bus_socket=""

ns_exists() {
    ip netns list 2>/dev/null | awk '{print $1}' | grep -qxF -- "$ns"
}

stop() {
    if ns_exists; then
        # Everything running in the namespace was started by this script or by a test
        # inside it.
        local pids pid
        pids=$(ip netns pids "$ns" 2>/dev/null || true)
        if [[ -n $pids ]]; then
            for pid in $pids; do kill -TERM "$pid" 2>/dev/null || true; done
            for _ in $(seq 100); do
                pids=$(ip netns pids "$ns" 2>/dev/null || true)
                [[ -z $pids ]] && break
                sleep 0.05
            done
            for pid in $pids; do kill -KILL "$pid" 2>/dev/null || true; done
        fi
        ip netns del "$ns" 2>/dev/null || true
    fi
    local old
    while read -r old; do
        [[ -n $old ]] && rm -rf "$old"
    done < <(run_folder_list "$dir" avahi)
    run_folder_forget "$dir"
    rm -f "$dir/avahi.env"
}

wait_running() {
    # org.freedesktop.Avahi.Server.GetState answers 2 once the host name is established.
    local deadline=$((SECONDS + 15))
    while ((SECONDS < deadline)); do
        kill -0 "$1" 2>/dev/null || return 1
        if DBUS_SYSTEM_BUS_ADDRESS=unix:path=$bus_socket dbus-send --system --print-reply \
            --reply-timeout=500 --dest=org.freedesktop.Avahi / org.freedesktop.Avahi.Server.GetState \
            2>/dev/null | grep -q 'int32 2'; then
            return 0
        fi
        sleep 0.05
    done
    return 1
}

fail() {
    echo "avahi.sh: $1; see $dir" >&2
    tail -n 30 "$dir/dbus.log" "$dir/avahi.log" >&2 2>/dev/null || true
    stop
    exit 1
}

start() {
    stop
    rm -rf "$dir"
    mkdir -p "$dir/services"
    bus_socket=$(run_folder_new "$dir" avahi)/system_bus_socket

    ip netns add "$ns"
    ip -n "$ns" link set lo up
    ip -n "$ns" link add "$iface" type veth peer name "$peer"
    ip -n "$ns" addr add "$address/24" dev "$iface"
    ip -n "$ns" link set "$peer" up
    ip -n "$ns" link set "$iface" up multicast on

    cat >"$dir/dbus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="method_return"/>
    <allow send_type="signal"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="signal"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
EOF

    cat >"$dir/avahi-daemon.conf" <<EOF
[server]
host-name=$ns
domain-name=local
use-ipv4=yes
use-ipv6=no
allow-interfaces=$iface
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000

[wide-area]
enable-wide-area=no

[publish]
publish-hinfo=no
publish-workstation=no
publish-addresses=yes
publish-domain=no

[reflector]
enable-reflector=no
EOF

    setsid ip netns exec "$ns" dbus-daemon --config-file="$dir/dbus.conf" --nofork --nopidfile \
        </dev/null >"$dir/dbus.log" 2>&1 &
    local dbus_pid=$!
    for _ in $(seq 200); do
        [[ -S $bus_socket ]] && break
        kill -0 "$dbus_pid" 2>/dev/null || fail "dbus-daemon did not start"
        sleep 0.05
    done
    [[ -S $bus_socket ]] || fail "dbus-daemon did not open $bus_socket"

    local avahi_pid
    avahi_pid=$(start_daemon)
    wait_running "$avahi_pid" || fail "avahi-daemon did not start"
    write_env "$dbus_pid" "$avahi_pid"
    echo "avahi-daemon $avahi_pid in netns $ns ($iface $address), bus unix:path=$bus_socket"
}

# Starts avahi-daemon in the namespace; prints its pid.
start_daemon() {
    # avahi-daemon keeps its pid file and socket in a fixed folder under /run; a tmpfs over
    # /run in this mount namespace (ip netns exec makes a private one) gives it its own.
    # The static service folder is emptied the same way.
    setsid ip netns exec "$ns" env DBUS_SYSTEM_BUS_ADDRESS="unix:path=$bus_socket" \
        sh -c 'mount -t tmpfs -o mode=0755 tmpfs /run &&
               if [ -d /etc/avahi/services ]; then mount --bind "$1" /etc/avahi/services; fi &&
               exec avahi-daemon -f "$2" --no-drop-root --no-chroot --no-rlimits --no-proc-title' \
        sh "$dir/services" "$dir/avahi-daemon.conf" </dev/null >>"$dir/avahi.log" 2>&1 &
    echo $!
}

write_env() {
    cat >"$dir/avahi.env.new" <<EOF
NETNS=$ns
IFACE=$iface
ADDRESS=$address
DBUS_SYSTEM_BUS_ADDRESS=unix:path=$bus_socket
DBUS_PID=$1
AVAHI_PID=$2
AVAHI_HOST_NAME=$ns
EOF
    mv "$dir/avahi.env.new" "$dir/avahi.env"
}

restart_daemon() {
    [[ -f $dir/avahi.env ]] || { echo "avahi.sh: no avahi started in $dir" >&2; exit 1; }
    local dbus_pid old_pid
    dbus_pid=$(sed -n 's/^DBUS_PID=//p' "$dir/avahi.env")
    old_pid=$(sed -n 's/^AVAHI_PID=//p' "$dir/avahi.env")
    # The bus socket sits in the run folder that start made.
    bus_socket=$(sed -n 's/^DBUS_SYSTEM_BUS_ADDRESS=unix:path=//p' "$dir/avahi.env")
    kill -TERM "$old_pid" 2>/dev/null || true
    for _ in $(seq 200); do
        kill -0 "$old_pid" 2>/dev/null || break
        sleep 0.05
    done
    kill -KILL "$old_pid" 2>/dev/null || true
    local avahi_pid
    avahi_pid=$(start_daemon)
    wait_running "$avahi_pid" || { echo "avahi.sh: avahi-daemon did not start again; see $dir" >&2; exit 1; }
    write_env "$dbus_pid" "$avahi_pid"
    echo "avahi-daemon restarted: $avahi_pid"
}

case $action in
start) start ;;
restart-daemon) restart_daemon ;;
stop) stop ;;
*)
    echo "usage: avahi.sh start|restart-daemon|stop <dir> <netns>" >&2
    exit 2
    ;;
esac
