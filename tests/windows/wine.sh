#!/usr/bin/env bash
# Runs a Windows program under wine (64-bit) in the prefix WINEPREFIX, which is
# made on first use; wine's own messages are left out.
#   WINEPREFIX=DIR wine.sh PROGRAM.exe [ARGUMENT...]
set -euo pipefail
: "${WINEPREFIX:?wine.sh needs WINEPREFIX}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
[ -f "$WINEPREFIX/system.reg" ] || "$wine" wineboot --init >/dev/null 2>&1
exec "$wine" "$@"
