#!/bin/sh
# Runs every command of the README's ```sh blocks, in order, in a clean
# folder that holds only the scenes and the build, so that the README cannot
# drift from the programs. A ```text block is a synopsis and is not run.
#   readme_commands.sh SOURCE_DIR BUILD_DIR
# The heavy parts are made short: the scene copies simulate two frames and
# the renders draw frame 1, and `make` lines (the whole set-up, this suite)
# are left out. The user's home must stay untouched.
set -u
source_dir=$1
build_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp -R "$source_dir/scenes" "$work/scenes"
ln -s "$build_dir" "$work/build"
mkdir "$work/home"
sed -i 's/^frames = [0-9]*/frames = 2/' "$work"/scenes/*.scene
sed -i 's/^set Kindralis\.stopframe [0-9]*/set Kindralis.stopframe 1/' "$work"/scenes/*.hscene
sed -i 's/^frames [0-9]* [0-9]*/frames 1 1/' "$work"/scenes/*_render.scene

# One command a line: continuation lines joined, comment lines dropped.
awk '
  /^```sh$/ { inside = 1; next }
  /^```/    { inside = 0; next }
  inside && /^[ \t]*#/ { next }
  inside {
    if (sub(/\\$/, "")) { line = line $0; next }
    print line $0; line = ""
  }' "$source_dir/README.md" > "$work/commands"

count=0
while IFS= read -r command; do
  case $command in
    make\ *) echo "skipped: $command"; continue ;;
  esac
  short=$(printf '%s\n' "$command" | sed 's/--frames [0-9]* [0-9]*/--frames 1 1/')
  echo "running: $short"
  count=$((count + 1))
  if ! (cd "$work" && HOME="$work/home" XDG_DOCUMENTS_DIR= KVQ_OPENER=true sh -c "$short" </dev/null >"$work/output" 2>&1); then
    cat "$work/output"
    echo "FAILED: $short"
    exit 1
  fi
done < "$work/commands"

if [ -n "$(ls -A "$work/home")" ]; then
  echo "FAILED: the commands wrote into HOME:"; find "$work/home"
  exit 1
fi
if [ "$count" -lt 10 ]; then
  echo "FAILED: only $count commands found in the README"
  exit 1
fi
echo "all $count README commands ran"
