#!/bin/sh
# Seeds for the IPP decoder fuzzer at and one past its count limits (groups, attributes,
# values), written by the fuzz run itself: the largest is 100 KB of repeated records.
#   make_seeds.sh DIR
set -e
dir=$1
mkdir -p "$dir"

# $2 repeated $1 times (printf reuses its format for each argument of seq).
repeat() { printf "$2%.0s" $(seq "$1"); }

# IPP 2.0 Get-Printer-Attributes, request id 1
header='\002\000\000\013\000\000\000\001'

for n in 64 65; do
    { printf "$header"; repeat "$n" '\001'; printf '\003'; } >"$dir/groups-$n"
done
# keyword attributes "a" = "b"
for n in 2000 2001; do
    { printf "$header\001"; repeat "$n" '\104\000\001a\000\001b'; printf '\003'; } >"$dir/attributes-$n"
done
# one keyword attribute with empty additional values
for n in 20000 20001; do
    { printf "$header\001\104\000\001a\000\000"; repeat $((n - 1)) '\104\000\000\000\000'; printf '\003'; } \
        >"$dir/values-$n"
done
