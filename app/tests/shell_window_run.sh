#!/usr/bin/env bash
# Runs vellora as scripts/run does, under Xvfb with an empty library folder: the main window must come
# up titled "Acid Starter — …", and SIGTERM must end it within 2 s with status 0 and no Qt warning
# (only the audio and MIDI log lines may reach standard error). Under a sanitizer, which slows the
# program down and scans its memory as it exits, VL_TEST_PATIENCE multiplies every limit.
set -uo pipefail
vellora="$1"
patience=${VL_TEST_PATIENCE:-1}
work=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/library" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
display=":$(head -n1 "$work/display")"
[ "$display" != ":" ] || { echo "Xvfb did not start"; exit 1; }

env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY="$display" XDG_CONFIG_HOME="$work/config" \
    XDG_RUNTIME_DIR="$work/runtime" "$vellora" -VLLibraryDirectory "$work/library" \
    >"$work/out" 2>"$work/err" &
app=$!

title=""
for _ in $(seq $((200 * patience))); do
    title=$(DISPLAY="$display" xwininfo -root -tree 2>/dev/null | grep -o '"Acid Starter — [^"]*"' | head -n1)
    [ -n "$title" ] && break
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$title" ]; then
    echo "no window titled \"Acid Starter — …\""; cat "$work/err"; kill "$app" 2>/dev/null; exit 1
fi
echo "window $title"

start=$(date +%s%N)
kill -TERM "$app"
for _ in $(seq $((40 * patience))); do kill -0 "$app" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$app" 2>/dev/null; then
    echo "still running $((2 * patience)) s after SIGTERM"; kill -KILL "$app"; exit 1
fi
wait "$app"
status=$?
elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
echo "ended in $elapsed ms with status $status"
[ "$status" -eq 0 ] || { cat "$work/err"; exit 1; }
if grep -v -E '^(audio|midi): ' "$work/err"; then
    echo "unexpected lines on standard error (above)"; exit 1
fi
exit 0
