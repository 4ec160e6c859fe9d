#!/bin/sh
# Lists every external symbol that more than one of the static libraries
# given defines, with the libraries, and fails when there is one: two
# definitions of one name leave it to the link order which one a program
# calls. Weak and unique definitions (inline functions, templates) are meant
# to be shared and are not counted.
#   Namesakes.sh LIBRARY.a ...
set -eu
for library in "$@"; do
  [ -f "$library" ] || { echo "$library: not built"; exit 1; }
done
found=$(for library in "$@"; do
  nm -g --defined-only "$library" | awk -v lib="$(basename "$library")" '$2 ~ /^[TDBRGS]$/ { print $3, lib }'
done | sort -u | awk '
  $1 == name { libs = libs " " $2; twice = 1; next }
  { if (twice) print name ":" libs; name = $1; libs = $2; twice = 0 }
  END { if (twice) print name ":" libs }')
if [ -n "$found" ]; then
  echo "External symbols defined by more than one static library:"
  echo "$found" | c++filt | sed 's/^/  /'
  exit 1
fi
echo "No external symbol is defined twice"
