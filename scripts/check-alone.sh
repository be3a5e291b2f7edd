#!/usr/bin/env bash
# scripts/check-alone.sh [build folder]
# Checks that every file a unity build (QEM_UNITY) compiles beside others
# compiles on its own too: that it includes what it uses. In a unit a file
# may take a declaration from the file before it and still build, where the
# default configuration, which compiles each file alone, fails.
#
# Each file after the first of a unit of the folder's build (build/ by
# default; configured and built, as the debugger's generated headers are
# needed) is compiled alone with its unit's command, syntax only: a parse
# and semantic check without code, about half of what a build without units
# would add. The files a unity build compiles alone or first in their unit
# (the plug-ins', benchmarks' and fuzz targets' among them) its build has
# checked already.
#
# The files are parsed by clang when it is installed (CI installs it for the
# sanitizer build), with the same flags: it parses them in 60 % of g++'s
# time, and a file that misses an include misses it with either.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
compiler=$(command -v clang++ || true)
exec python3 - "$dir" "$(nproc)" "$compiler" <<'EOF'
import concurrent.futures, json, os, re, shlex, subprocess, sys

dir, jobs, compiler = sys.argv[1], int(sys.argv[2]), sys.argv[3]
runs = []
for entry in json.load(open(os.path.join(dir, "compile_commands.json"))):
    unit = entry["file"]
    if not re.search(r"/Unity/unity_\d+_\w+\.\w+$", unit):
        continue
    files = re.findall(r'^#include "(.+)"$', open(unit).read(), re.M)
    args = shlex.split(entry["command"])
    # No object file: syntax only, of each file in place of the unit.
    at = args.index("-o")
    del args[at:at + 2]
    args.insert(1, "-fsyntax-only")
    if compiler:
        args[0] = compiler
    source = args.index("-c") + 1
    for file in files[1:]:
        runs.append((entry["directory"], file, args[:source] + [file] + args[source + 1:]))

def check(run):
    directory, file, args = run
    done = subprocess.run(args, cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return done.returncode, file, done.stdout

failed = 0
with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
    for code, file, output in pool.map(check, runs):
        if code != 0:
            failed += 1
            print(f"{file} compiles only beside the files before it in its unit:\n{output}", end="", flush=True)
print(f"check-alone: {len(runs)} files of units compiled alone, {failed} failed")
sys.exit(1 if failed else 0)
EOF
