#!/usr/bin/env bash
# Runs a built Norvel against the local test panel (HTTPS on 127.0.0.1:443,
# the web application's host mapped there inside a private mount namespace).
# Uses $DISPLAY when set; otherwise starts Xvfb and saves a screenshot after a
# few seconds. Runs until the program ends or Ctrl-C, then cleans up.
#
#   tools/run.sh [path/to/Norvel] [-- program arguments...]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="build/Norvel"
if [ $# -gt 0 ] && [ "$1" != "--" ]; then bin="$1"; shift; fi
[ "${1:-}" = "--" ] && shift

if [ ! -x "$bin" ]; then
  echo "no program at $bin: set up and build first (tools/setup.sh, cmake --build build)" >&2
  exit 1
fi

# The mount namespace and port 443 need root.
if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=DISPLAY,XAUTHORITY,DBUS_SESSION_BUS_ADDRESS,NORVEL_APP_HOST \
    "$0" "$bin" -- "$@"
fi

# The Debian interpreter has python3-pil, which the harness uses.
python=/usr/bin/python3
[ -x "$python" ] || python="$(command -v python3)"
exec "$python" "$root/tests/e2e/harness.py" run-panel --bin "$bin" -- "$@"
