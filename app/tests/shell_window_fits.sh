#!/usr/bin/env bash
# Runs vellora as a user does, under Xvfb with the openbox window manager on a screen of SIZE
# (WIDTHxHEIGHT) at the Qt scale factor SCALE: once its window has settled, the window and the frame
# openbox puts around it must lie inside the work area. With OUT.png, the screen is saved there too.
# Each step waits for its event with a limit far above its usual time (the whole run takes about a
# second), so a machine that stands still for a while delays the run without failing it; a step that
# runs out says which. VL_TEST_PATIENCE multiplies the limits for sanitizer builds.
set -uo pipefail
vellora="$1"
size="$2"
scale="$3"
picture="${4:-}"
patience=${VL_TEST_PATIENCE:-1}
# On a desktop of its own (Xvfb and openbox, started by x11_desktop_run.sh, which runs this again).
if [ -z "${VL_ON_DESKTOP:-}" ]; then
    VL_ON_DESKTOP=1 exec "$(dirname "$0")/x11_desktop_run.sh" "$size" "$0" "$@"
fi
for tool in xwininfo xprop; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: scripts/setup installs it"; exit 1; }
done
work=$(mktemp -d)
app=""
trap 'kill $app 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/library" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"

# until DEADLINE (in $SECONDS) has passed or COMMAND succeeds
wait_for() { local deadline=$1; shift; until "$@"; do [ "$SECONDS" -lt "$deadline" ] || return 1; sleep 0.05; done; }

env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM QT_SCALE_FACTOR="$scale" XDG_CONFIG_HOME="$work/config" \
    XDG_RUNTIME_DIR="$work/runtime" "$vellora" -VLLibraryDirectory "$work/library" \
    >"$work/out" 2>"$work/err" &
app=$!

# The main window's line in the tree: its id, its size and its place on the screen.
window_line() { xwininfo -root -tree 2>/dev/null | grep '"Acid Starter — ' | grep -E '[0-9]+x[0-9]+\+' | head -n1; }
line="" last="" steady=0 deadline=$((SECONDS + 60 * patience))
while [ "$SECONDS" -lt "$deadline" ]; do
    line=$(window_line)
    kill -0 "$app" 2>/dev/null || break
    # Settled: the same place and size for half a second, once openbox has framed it.
    if [ -n "$line" ] && [ "$line" = "$last" ] && xprop -id "$(awk '{print $1}' <<<"$line")" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '='; then
        steady=$((steady + 1))
        [ "$steady" -ge 5 ] && break
    else
        steady=0
    fi
    last="$line"
    sleep 0.1
done
[ -n "$line" ] || { echo "no window titled \"Acid Starter — …\" within $((60 * patience)) s"; cat "$work/err"; exit 1; }
[ "$steady" -ge 5 ] || echo "the window had not settled within $((60 * patience)) s: measuring it where it is"

id=$(awk '{print $1}' <<<"$line")
read -r width height x y < <(grep -oE '[0-9]+x[0-9]+\+-?[0-9]+\+-?[0-9]+ +\+-?[0-9]+\+-?[0-9]+' <<<"$line" |
    sed -E 's/^([0-9]+)x([0-9]+)\+-?[0-9]+\+-?[0-9]+ +\+(-?[0-9]+)\+(-?[0-9]+)$/\1 \2 \3 \4/')
IFS=', ' read -r left right top bottom < <(xprop -id "$id" _NET_FRAME_EXTENTS | sed 's/.*= //')
IFS=', ' read -r areaX areaY areaW areaH _ < <(xprop -root _NET_WORKAREA | sed 's/.*= //')
[ -n "${areaH:-}" ] && [ -n "${bottom:-}" ] && [ -n "${height:-}" ] ||
    { echo "could not read the work area, the frame or the window: $line"; exit 1; }
frameX=$((x - left)) frameY=$((y - top)) frameW=$((width + left + right)) frameH=$((height + top + bottom))
echo "screen $size at scale $scale: work area ${areaW}x${areaH}+${areaX}+${areaY}," \
     "window ${width}x${height}+${x}+${y}, frame ${frameW}x${frameH}+${frameX}+${frameY}"
if [ -n "$picture" ]; then
    xwd -root -silent | convert xwd:- "$picture" && echo "screen saved to $picture"
fi
kill -TERM "$app"
app_ended() { ! kill -0 "$app" 2>/dev/null; }
wait_for $((SECONDS + 30 * patience)) app_ended ||
    { echo "still running $((30 * patience)) s after SIGTERM"; kill -KILL "$app"; exit 1; }
wait "$app"
if [ "$frameX" -lt "$areaX" ] || [ "$frameY" -lt "$areaY" ] ||
   [ $((frameX + frameW)) -gt $((areaX + areaW)) ] || [ $((frameY + frameH)) -gt $((areaY + areaH)) ]; then
    echo "the window's frame leaves the work area"; exit 1
fi
exit 0
