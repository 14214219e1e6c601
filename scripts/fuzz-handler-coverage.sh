#!/bin/sh
# Which command handlers the game fuzz target reaches from a corpus: builds
# the target with clang's source coverage in its own folder (build-cov, or
# $ZT_COV_BUILD), runs it once over every input, and counts the distinct
# handlers bound in app/command_table.cpp (also those the control-flow and
# task modules put in the table's empty slots) that ran at least once.
#   scripts/fuzz-handler-coverage.sh [CORPUS_FOLDER...]
# Default corpus: fuzz/corpus/game_run_fuzz. Prints every handler with its
# call count, then "reached N of M"; the unreached ones are marked "--".
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZT_COV_BUILD:-$root/build-cov}
[ $# -gt 0 ] || set -- "$root/fuzz/corpus/game_run_fuzz"

# The llvm tools of the clang that builds (their profile formats must agree).
major=$(clang --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
tool() {
  if command -v "$1-$major" >/dev/null 2>&1; then echo "$1-$major"; else echo "$1"; fi
}
profdata=$(tool llvm-profdata)
cov=$(tool llvm-cov)

if [ ! -f "$build/build.ninja" ]; then
  flags="-fprofile-instr-generate -fcoverage-mapping"
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DZT_FUZZ=ON -DZT_SANITIZE=OFF -DZT_SDL=OFF \
    -DZT_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate >/dev/null
fi
nice ninja -C "$build" -j4 fuzz_game_run_fuzz >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Absolute paths: the target works in a scratch folder while an input runs.
corpus=""
for c in "$@"; do corpus="$corpus $(cd "$c" && pwd)"; done
# shellcheck disable=SC2086
LLVM_PROFILE_FILE="$work/run.profraw" LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" \
  "$build/fuzz_game_run_fuzz" -runs=0 $corpus >"$work/run.log" 2>&1 || {
  cat "$work/run.log" >&2
  exit 1
}
"$profdata" merge -sparse -o "$work/run.profdata" "$work/run.profraw"
"$cov" export -format=text -instr-profile="$work/run.profdata" "$build/fuzz_game_run_fuzz" >"$work/cov.json"

python3 - "$root/app/command_table.cpp" "$work/cov.json" <<'EOF'
import json, re, sys

# Every handler the table binds: the names in the table, and for the slots
# the interpreter fills, the name the comment beside the slot gives.
handlers = []
for line in open(sys.argv[1], encoding="utf-8"):
    m = re.match(r"\s+(\w+),\s*//\s*\d+\s+(.*)$", line)
    if not m:
        continue
    name = m.group(1)
    if name == "Vm_UnknownCommand":
        named = re.match(r"(\w+) in ", m.group(2))
        if not named:
            continue  # a number with no command
        name = named.group(1)
    if name not in handlers:
        handlers.append(name)

# Calls per function, by the plain name of a function without parameters
# (handlers take none: _Z<length><name>v, static ones after "file:").
calls = {}
for f in json.load(open(sys.argv[2]))["data"][0]["functions"]:
    m = re.match(r"(?:.*:)?_Z(\d+)(\w+)v$", f["name"])
    if m and len(m.group(2)) == int(m.group(1)):
        calls[m.group(2)] = calls.get(m.group(2), 0) + f["count"]

reached = 0
for h in handlers:
    n = calls.get(h)
    if n is None:
        print(f"{h:24} not in the program")
    elif n == 0:
        print(f"{h:24} --")
    else:
        reached += 1
        print(f"{h:24} {n}")
print(f"reached {reached} of {len(handlers)}")
EOF
