#!/usr/bin/env bash
# RunPathCheck.sh <build folder>
# Every program and shared object of the build tree (the engine, its
# plug-ins and helpers, the tests', benchmarks' and examples' programs)
# searches for libraries only in its own folder or below it: each entry of
# its RPATH and RUNPATH is $ORIGIN, or a folder under it. An entry that
# climbs out ($ORIGIN/..), or names a folder of its own (the build tree's
# absolute path), reaches folders that others may write once the tree lies
# under one or is moved; an empty entry is the folder the program is
# started in.
set -euo pipefail
dir=$1

# One readelf for every file (object files and archives have no dynamic
# section; other files are no ELF and say nothing on standard output).
report=$(find "$dir" -type f -not -name '*.o' -not -name '*.a' -print0 |
  { xargs -0 readelf -d 2>/dev/null || true; } |
  awk -v dir="$dir/" '
    /^File: / { file = substr($0, 7); sub("^" dir, "", file); next }
    /^Dynamic section at offset/ { ++checked; next }
    /\((RPATH|RUNPATH)\)/ {
      path = $0
      sub(/^[^[]*\[/, "", path)
      sub(/\]$/, "", path)
      # split() drops nothing: "a:" gives a last, empty entry.
      n = split(path, entries, ":")
      if (n == 0) { n = 1; entries[1] = "" }
      for (i = 1; i <= n; ++i) {
        e = entries[i]
        inside = e ~ /^(\$ORIGIN|\$\{ORIGIN\})(\/.*)?$/ && ("/" e "/") !~ /\/\.\.\//
        if (!inside) printf "%s: \047%s\047 (in \047%s\047)\n", file, e, path
      }
    }
    END { printf "checked %d\n", checked }')

bad=$(grep -v '^checked ' <<<"$report" || true)
checked=$(sed -n 's/^checked //p' <<<"$report")
if [ -n "$bad" ]; then
  printf 'search paths that leave the file'"'"'s own folder:\n%s\n' "$bad"
  exit 1
fi
[ "$checked" -gt 0 ] || { echo "no program or shared object found in $dir"; exit 1; }
echo "$checked programs and shared objects search only their own folders"
