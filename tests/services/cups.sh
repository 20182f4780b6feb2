#!/usr/bin/env bash
# A private cupsd for the tests: its own configuration, spool, logs and state, listening on
# a Unix socket in its state folder and on a free 127.0.0.1 port. It never browses or
# publishes, knows no queue but the ones the tests create, and leaves a system cupsd alone.
#
#   cups.sh start <dir>   (re)starts it and writes <dir>/cups.env
#   cups.sh stop <dir>    stops it, keeps its logs in <dir>/log; always succeeds
#
# The scheduler runs its filters as the lp user, who may not reach into the build folder,
# so the daemon's state (socket, spool, filter, queue output) lives in a run folder under
# the system's temporary folder (run_folder.sh), made by start and removed by stop.
#
# Conversions between document formats come only from the queues' PPDs: the system's
# mime.convs rules (a desktop with the full cups package sends unknown bytes to a queue
# "raw", past every filter) are not read. Documents are still typed by the system's rules.
#
# cups.env holds key=value lines:
#   CUPS_SERVER        the socket path; export it as CUPS_SERVER for libcups, lp, lpstat
#   CUPS_PORT          the TCP port on 127.0.0.1 (ipp://127.0.0.1:<port>/printers/<queue>)
#   CUPS_DIR           the state folder
#   CUPS_PID           the daemon's process id
#   FILE_QUEUE         a queue whose jobs land, byte for byte, in FILE_QUEUE_OUTPUT
#   FILE_QUEUE_OUTPUT  that file (each job replaces it)
#   FILE_QUEUE_PPD     the queue's PPD: 4x6, 5x7, A4 and Letter, 300 dpi, colour
#
# Changing queues from a test: every policy is open, so plain client calls work (any
# user, no password) with CUPS_SERVER set to the socket path:
#   CUPS_SERVER=$sock lpadmin -p q2 -E -v file://$CUPS_DIR/output/q2.out -P $ppd   add an enabled queue
#   CUPS_SERVER=$sock lpadmin -x q2                                                remove it
#   CUPS_SERVER=$sock cupsdisable q2 / cupsenable q2                               stop / restart it
#   CUPS_SERVER=$sock cupsreject q2 / cupsaccept q2                                refuse / accept jobs
# libcups cannot fetch a queue's PPD (cupsGetPPD, lpoptions -l) over a socket server
# ("No printer-uri found"); for that use CUPS_SERVER=127.0.0.1:<CUPS_PORT>.
# A queue should write to a file in $CUPS_DIR/output (FileDevice is on for that) or point at
# an ipp:// peer on loopback. Use a PPD like FILE_QUEUE_PPD so jobs pass through the copy
# filter: a queue without any filter reports its jobs "completed" and writes nothing.
set -euo pipefail
umask 022

action=${1:?usage: cups.sh start|stop <dir>}
dir=${2:?usage: cups.sh start|stop <dir>}

queue=velloway-file
[[ $dir == /?*/* ]] || { echo "cups.sh: $dir is not an absolute folder path" >&2; exit 2; }
# shellcheck source=run_folder.sh
source "$(dirname "${BASH_SOURCE[0]}")/run_folder.sh"
prefix=$(_run_folder_prefix "$dir" cups)

# cupsd processes started from this build folder's state, whether or not a pid file is
# left. Builtins only: a busy machine has many processes.
our_daemons() {
    local proc comm args conf i
    for proc in /proc/[0-9]*; do
        { read -r comm <"$proc/comm"; } 2>/dev/null || continue
        [[ $comm == cupsd ]] || continue
        { mapfile -d '' -t args <"$proc/cmdline"; } 2>/dev/null || continue
        conf=""
        for ((i = 0; i + 1 < ${#args[@]}; i++)); do
            [[ ${args[i]} == -c ]] && conf=${args[i + 1]}
        done
        # Earlier runs kept the state in the build folder itself.
        [[ $conf == */"$prefix"*/etc/cupsd.conf || $conf == "$dir/etc/cupsd.conf" ]] && echo "${proc#/proc/}"
    done
    return 0
}

stop_daemons() {
    local pids pid alive
    pids=$(our_daemons)
    [[ -z $pids ]] && return 0
    kill -TERM $pids 2>/dev/null || true
    for _ in $(seq 100); do
        alive=""
        for pid in $pids; do kill -0 "$pid" 2>/dev/null && alive+=" $pid"; done
        [[ -z $alive ]] && break
        sleep 0.05
    done
    [[ -n $alive ]] && { kill -KILL $alive 2>/dev/null || true; }
    return 0
}

stop() {
    local old
    stop_daemons
    # The logs outlive the state folder, for a look after a failed run.
    while read -r old; do
        [[ -z $old ]] && continue
        if [[ -d $old/log ]]; then
            rm -rf "$dir/log"
            mkdir -p "$dir"
            cp -r "$old/log" "$dir/log" 2>/dev/null || true
        fi
        rm -rf "$old"
    done < <(run_folder_list "$dir" cups)
    run_folder_forget "$dir"
    rm -f "$dir/cups.env"
}

port_in_use() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# A data folder like the system's, but for mime: the system's types, so documents are
# typed as on any machine, and no conversion rules of its own.
write_data_folder() {
    local system entry
    system=$(cups-config --datadir 2>/dev/null || true)
    [[ -d $system ]] || system=/usr/share/cups
    mkdir -p "$state/share/mime"
    for entry in "$system"/*; do
        [[ ${entry##*/} == mime ]] || ln -s "$entry" "$state/share/${entry##*/}"
    done
    for entry in "$system"/mime/*.types; do
        [[ -e $entry ]] && ln -s "$entry" "$state/share/mime/${entry##*/}"
    done
    return 0
}

write_config() {
    local port=$1
    cat >"$state/etc/cups-files.conf" <<EOF
ServerRoot $state/etc
RequestRoot $state/spool
TempDir $state/spool/tmp
CacheDir $state/cache
StateDir $state/run
ServerKeychain $state/etc/ssl
DataDir $state/share
AccessLog $state/log/access_log
ErrorLog $state/log/error_log
PageLog $state/log/page_log
Printcap $state/printcap
FileDevice Yes
User lp
Group lp
SystemGroup root
EOF
    cat >"$state/etc/cupsd.conf" <<EOF
LogLevel debug
MaxLogSize 0
Listen $state/cups.sock
Listen 127.0.0.1:$port
Browsing No
BrowseLocalProtocols none
DefaultShared No
WebInterface No
DefaultAuthType None
PreserveJobHistory Yes
PreserveJobFiles No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
}

write_queue_files() {
    # The copy filter hands the document on unchanged; cupsd writes its output to the
    # queue's file. It lives in the state folder so its owner and mode satisfy cupsd.
    mkdir -p "$state/filter"
    cat >"$state/filter/velloway-copy" <<'EOF'
#!/bin/sh
# CUPS filter: job user title copies options [file]
if [ -n "$6" ]; then exec cat -- "$6"; else exec cat; fi
EOF
    chmod 0755 "$state/filter/velloway-copy"

    local filter=$state/filter/velloway-copy
    {
        cat <<'EOF'
*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "VWFILE.PPD"
*Manufacturer: "Velloway"
*Product: "(Velloway Test File Printer)"
*ModelName: "Velloway Test File Printer"
*ShortNickName: "Velloway Test File Printer"
*NickName: "Velloway Test File Printer"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsVersion: 2.4
EOF
        local type
        for type in application/octet-stream application/pdf application/postscript \
            application/vnd.cups-raster image/pwg-raster image/urf image/png image/jpeg \
            image/tiff text/plain; do
            printf '*cupsFilter2: "%s application/vnd.cups-raw 0 %s"\n' "$type" "$filter"
        done
        cat <<'EOF'
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: 4x6
*PageSize 4x6/4x6": "<</PageSize[288 432]>>setpagedevice"
*PageSize 5x7/5x7": "<</PageSize[360 504]>>setpagedevice"
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageSize Letter/US Letter: "<</PageSize[612 792]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: 4x6
*PageRegion 4x6/4x6": "<</PageSize[288 432]>>setpagedevice"
*PageRegion 5x7/5x7": "<</PageSize[360 504]>>setpagedevice"
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageRegion Letter/US Letter: "<</PageSize[612 792]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: 4x6
*ImageableArea 4x6/4x6": "0 0 288 432"
*ImageableArea 5x7/5x7": "0 0 360 504"
*ImageableArea A4/A4: "18 36 577 806"
*ImageableArea Letter/US Letter: "18 36 594 756"
*DefaultPaperDimension: 4x6
*PaperDimension 4x6/4x6": "288 432"
*PaperDimension 5x7/5x7": "360 504"
*PaperDimension A4/A4: "595 842"
*PaperDimension Letter/US Letter: "612 792"
*OpenUI *Resolution/Resolution: PickOne
*OrderDependency: 10 AnySetup *Resolution
*DefaultResolution: 300dpi
*Resolution 300dpi/300 DPI: "<</HWResolution[300 300]>>setpagedevice"
*CloseUI: *Resolution
*OpenUI *ColorModel/Color Mode: PickOne
*OrderDependency: 10 AnySetup *ColorModel
*DefaultColorModel: RGB
*ColorModel RGB/Color: "<</cupsColorSpace 1>>setpagedevice"
*ColorModel Gray/Grayscale: "<</cupsColorSpace 0>>setpagedevice"
*CloseUI: *ColorModel
*DefaultFont: Courier
*Font Courier: Standard "(001.004S)" Standard ROM
EOF
    } >"$state/velloway-file.ppd"
}

start() {
    stop
    rm -rf "$dir"
    mkdir -p "$dir"
    state=$(run_folder_new "$dir" cups)
    mkdir -p "$state"/{etc/ssl,spool/tmp,cache,run,log,output}
    chmod 0755 "$state"
    write_data_folder
    write_queue_files

    local port pid="" tries sock=$state/cups.sock
    for tries in $(seq 20); do
        port=$((20000 + RANDOM % 40000))
        port_in_use "$port" && continue
        write_config "$port"
        setsid cupsd -f -c "$state/etc/cupsd.conf" -s "$state/etc/cups-files.conf" \
            </dev/null >>"$state/log/cupsd.out" 2>&1 &
        pid=$!
        # Ready when the scheduler answers on the socket; a lost race for the port ends it.
        for _ in $(seq 200); do
            kill -0 "$pid" 2>/dev/null || break
            if [[ -S $sock ]] && CUPS_SERVER=$sock lpstat -r >/dev/null 2>&1 && port_in_use "$port"; then
                break 2
            fi
            sleep 0.05
        done
        stop_daemons
        rm -f "$sock"
        pid=""
    done
    if [[ -z $pid ]]; then
        stop
        echo "cups.sh: cupsd did not start; see $dir/log" >&2
        tail -n 30 "$dir/log/error_log" "$dir/log/cupsd.out" >&2 2>/dev/null || true
        exit 1
    fi

    local output=$state/output/$queue.out
    # lpadmin warns that PPDs are deprecated; only a failure is worth showing.
    local said
    if ! said=$(CUPS_SERVER=$sock lpadmin -p "$queue" -E -v "file://$output" -P "$state/velloway-file.ppd" \
        -D "Velloway test file queue" 2>&1); then
        echo "cups.sh: lpadmin failed: $said" >&2
        stop
        exit 1
    fi

    cat >"$dir/cups.env" <<EOF
CUPS_SERVER=$sock
CUPS_PORT=$port
CUPS_DIR=$state
CUPS_PID=$pid
FILE_QUEUE=$queue
FILE_QUEUE_OUTPUT=$output
FILE_QUEUE_PPD=$state/velloway-file.ppd
EOF
    echo "cupsd $pid on $sock and 127.0.0.1:$port, queue $queue -> $output"
}

case $action in
start) start ;;
stop) stop ;;
*)
    echo "usage: cups.sh start|stop <dir>" >&2
    exit 2
    ;;
esac
