#!/bin/sh
# Runs a program on a private virtual display (Xvfb picks a free number
# itself, so parallel tests never race for one). Without Xvfb the program
# runs on whatever display there is, and its drawing tests skip when none.
if ! command -v Xvfb >/dev/null 2>&1; then
  exec "$@"
fi
fifo_dir=$(mktemp -d) || exec "$@"
mkfifo "$fifo_dir/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp 3>"$fifo_dir/display" 2>/dev/null &
server=$!
read -r number <"$fifo_dir/display"
rm -rf "$fifo_dir"
if [ -z "$number" ]; then
  wait "$server"
  exec "$@"
fi
DISPLAY=":$number" "$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit $status
