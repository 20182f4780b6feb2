# Sourced by the service scripts: a folder of their own under the system's temporary
# folder, fresh for each start, for what a service must reach by path.
#
# The build folder can sit anywhere: inside a folder only its owner may enter (the root
# user's home, a mktemp -d folder), where a daemon's unprivileged helpers cannot follow,
# or so deep that a socket in it has a longer path than a Unix socket address holds
# (107 bytes). The folder's name carries a key of the service folder in the build, so two
# build folders on one machine never share one or remove each other's.
#
#   run_folder_new <dir> <service>    makes the folder (mode 0755, open to the daemons'
#                                     users), records it in <dir>, prints its path
#   run_folder_list <dir> <service>   the folders earlier starts made for <dir>: the recorded
#                                     one and any a killed run left behind
#   run_folder_forget <dir>           drops the record (after the folders are removed)

# True when every folder on the way to $1 lets others pass.
_run_folder_open_to_others() {
    local path=$1 mode
    while [[ -n $path ]]; do
        mode=$(stat -L -c %A "$path" 2>/dev/null) || return 1
        [[ ${mode:9:1} == [xt] ]] || return 1
        path=${path%/*}
    done
    return 0
}

_run_folder_root() {
    local root=${TMPDIR:-/tmp}
    root=${root%/}
    if [[ $root == /?* ]] && _run_folder_open_to_others "$root"; then echo "$root"; else echo /tmp; fi
}

# velloway-<service>-<key of dir>.
_run_folder_prefix() {
    echo "velloway-$2-$(printf '%s' "$1" | md5sum | cut -c1-8)."
}

run_folder_new() {
    local folder
    mkdir -p "$1"
    folder=$(mktemp -d "$(_run_folder_root)/$(_run_folder_prefix "$1" "$2")XXXXXX") || return 1
    chmod 0755 "$folder"
    echo "$folder" >"$1/run-folder"
    echo "$folder"
}

# Only folders of this user and never a link, so nothing another user put there is touched.
run_folder_list() {
    local prefix recorded="" candidate
    prefix=$(_run_folder_prefix "$1" "$2")
    [[ -f $1/run-folder ]] && recorded=$(<"$1/run-folder")
    for candidate in "$recorded" "$(_run_folder_root)/$prefix"* "/tmp/$prefix"*; do
        [[ -n $candidate && -d $candidate && ! -L $candidate && -O $candidate ]] || continue
        [[ ${candidate##*/} == "$prefix"?* ]] && echo "$candidate"
    done | sort -u
}

run_folder_forget() {
    rm -f "$1/run-folder"
}
