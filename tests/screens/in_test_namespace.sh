#!/usr/bin/env bash
# Runs a program inside the test network namespace that the avahi fixture made, with that
# namespace's own system bus, as the NETNS tests run:
#   in_test_namespace.sh <avahi fixture folder> <program> [arguments...]
set -euo pipefail
dir=${1:?usage: in_test_namespace.sh <avahi fixture folder> <program> [arguments...]}
shift
env_file=$dir/avahi.env
[[ -r $env_file ]] || { echo "in_test_namespace.sh: $env_file is missing (the avahi fixture did not run)" >&2; exit 1; }
netns=$(sed -n 's/^NETNS=//p' "$env_file")
bus=$(sed -n 's/^DBUS_SYSTEM_BUS_ADDRESS=//p' "$env_file")
exec ip netns exec "$netns" env DBUS_SYSTEM_BUS_ADDRESS="$bus" VELLOWAY_IN_NETNS=1 "$@"
