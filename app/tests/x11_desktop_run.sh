#!/usr/bin/env bash
# Runs a command on a desktop of its own: Xvfb with a screen of SIZE (WIDTHxHEIGHT) and the openbox
# window manager, so that windows are framed, placed and stacked as on a user's desktop and what the
# X server shows can be read back. Exits with the command's status. Each step waits for its event
# with a limit far above its usual time; VL_TEST_PATIENCE multiplies the limits for sanitizer builds.
#
#   x11_desktop_run.sh SIZE COMMAND [ARGUMENTS...]
set -uo pipefail
size="$1"
shift
patience=${VL_TEST_PATIENCE:-1}
for tool in Xvfb openbox xprop; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: scripts/setup installs it"; exit 1; }
done
work=$(mktemp -d)
xvfb="" wm=""
trap 'kill $wm $xvfb 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/config" "$work/runtime"
chmod 700 "$work/runtime"

# until DEADLINE (in $SECONDS) has passed or COMMAND succeeds
wait_for() { local deadline=$1; shift; until "$@"; do [ "$SECONDS" -lt "$deadline" ] || return 1; sleep 0.05; done; }

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 "${size}x24" +extension GLX -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
wait_for $((SECONDS + 30 * patience)) test -s "$work/display"
display=":$(head -n1 "$work/display")"
[ "$display" != ":" ] || { echo "Xvfb did not start"; exit 1; }
export DISPLAY="$display"

XDG_CONFIG_HOME="$work/config" openbox >"$work/openbox.log" 2>&1 &
wm=$!
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wait_for $((SECONDS + 30 * patience)) wm_running || { echo "openbox did not start"; cat "$work/openbox.log"; exit 1; }

env -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$work/runtime" "$@"
