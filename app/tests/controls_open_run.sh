#!/usr/bin/env bash
# Opening controls files under Xvfb, in a data home of the test's own: "vellora FILE.vlcontrols"
# imports the set and shows the "Controls" alert over its window; a second "vellora FILE2" hands its
# file to the running Vellora and exits at once, and the running one imports it. Under a sanitizer,
# which slows the program down and scans its memory as it exits, VL_TEST_PATIENCE multiplies every
# limit.
set -uo pipefail
vellora="$1"
patience=${VL_TEST_PATIENCE:-1}
studio="$2"
work=$(mktemp -d)
trap 'kill "$app" 2>/dev/null; kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/library" "$work/config" "$work/runtime" "$work/data" "$work/files"
chmod 700 "$work/runtime"
cp "$studio" "$work/files/Studio.vlcontrols"
sed 's/"id":"vellora-studio","name":"Studio"/"id":"second","name":"Second set"/' "$studio" >"$work/files/Second.VLCONTROLS"
controls="$work/data/Vellora/Controls"

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
display=":$(head -n1 "$work/display")"
[ "$display" != ":" ] || { echo "Xvfb did not start"; exit 1; }
run() {
    exec env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY="$display" XDG_CONFIG_HOME="$work/config" \
        XDG_RUNTIME_DIR="$work/runtime" XDG_DATA_HOME="$work/data" "$vellora" -VLLibraryDirectory "$work/library" "$@"
}

run "$work/files/Studio.vlcontrols" >"$work/out" 2>"$work/err" &
app=$!
alert=""
for _ in $(seq $((200 * patience))); do
    alert=$(DISPLAY="$display" xwininfo -root -tree 2>/dev/null | grep -o '"Controls"' | head -n1)
    [ -n "$alert" ] && [ -f "$controls/vellora-studio.vlcontrols" ] && break
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
done
[ -n "$alert" ] || { echo "no window titled \"Controls\""; cat "$work/err"; exit 1; }
[ -f "$controls/vellora-studio.vlcontrols" ] || { echo "the set did not land in $controls"; exit 1; }
echo "alert $alert"
echo "imported $(ls "$controls")"

start=$(date +%s%N)
second=$(timeout $((10 * patience)) bash -c "$(declare -f run); display='$display' work='$work' vellora='$vellora' run '$work/files/Second.VLCONTROLS'" 2>/dev/null)
status=$?
echo "second launch: $second (status $status, $(( ($(date +%s%N) - start) / 1000000 < 3000 * patience )) in time)"
for _ in $(seq $((100 * patience))); do [ -f "$controls/second.vlcontrols" ] && break; sleep 0.05; done
[ -f "$controls/second.vlcontrols" ] || { echo "the running Vellora did not import the second file"; exit 1; }
echo "imported by the running one: $(ls "$controls" | tr '\n' ' ')"
kill -TERM "$app"
for _ in $(seq $((60 * patience))); do kill -0 "$app" 2>/dev/null || break; sleep 0.05; done
wait "$app"
echo "first launch ended with status $?"
