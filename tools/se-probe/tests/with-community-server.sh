#!/bin/sh
# with-community-server.sh SERVER [--developer EMAIL] COMMAND...: starts the community's stand-in
# server in a folder of its own (EMAIL's account the developer's), runs the command with @URL@ and
# @KEY@ replaced by the server's address and key, stops the server and exits with the command's status.
# The probes sign in by address: the server runs its development sign-in.
server=$1
shift
developer=""
if [ "$1" = "--developer" ]; then
    developer=$2
    shift 2
fi
folder=$(mktemp -d) || exit 1
chmod 755 "$folder"
if [ -n "$developer" ]; then
    "$server" --dir "$folder/db" --developer "$developer" --dev-sign-in > "$folder/ready" 2> "$folder/errors" &
else
    "$server" --dir "$folder/db" --dev-sign-in > "$folder/ready" 2> "$folder/errors" &
fi
pid=$!
tries=0
until grep -q '^ready ' "$folder/ready" 2>/dev/null; do
    tries=$((tries + 1))
    if [ $tries -gt 300 ] || ! kill -0 $pid 2>/dev/null; then
        echo "the community server did not start:" >&2
        cat "$folder/errors" >&2
        kill $pid 2>/dev/null
        rm -rf "$folder"
        exit 1
    fi
    sleep 0.2
done
read -r word url key < "$folder/ready"
command=""
for argument in "$@"; do
    case $argument in
        @URL@) argument=$url ;;
        @KEY@) argument=$key ;;
    esac
    set -- "$@" "$argument"
    shift
done
"$@"
status=$?
kill -TERM $pid
wait $pid
rm -rf "$folder"
exit $status
