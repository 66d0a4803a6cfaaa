#!/bin/sh
# A stand-in for DaVinci Resolve's script host: "-l lua <script>" runs the script with Lua against
# the fake Resolve of fake_resolve.lua (FAKE_RESOLVE_MODE picks its behaviour).
[ "$1" = "-l" ] && [ "$2" = "lua" ] || { echo "usage: fuscript -l lua <script>" >&2; exit 2; }
exec lua5.4 "$(dirname "$0")/fake_resolve.lua" "$3"
