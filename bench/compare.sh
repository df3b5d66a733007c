#!/usr/bin/env bash
# Compares pair-table, side by side, with what a user would type instead, and
# prints one table: wall time (hyperfine), whole-process instructions
# (callgrind), peak memory (GNU time) and write calls (strace).
#
#   bench/compare.sh [PROGRAM]     PROGRAM defaults to build/pair-table
#
# BENCH_RUNS sets hyperfine's runs per command (default 200). Needs
# hyperfine, valgrind, time and strace (Debian packages of those names).
# The figures are for reading, never for passing or failing.
set -euo pipefail

program=$(realpath "${1:-build/pair-table}")
runs=${BENCH_RUNS:-200}

for tool in hyperfine valgrind /usr/bin/time strace; do
  command -v "$tool" >/dev/null || {
    echo "bench: $tool is missing: apt-get install hyperfine valgrind time strace" >&2
    exit 2
  }
done
[[ -x $program ]] || { echo "bench: no executable at $program; build it first" >&2; exit 2; }

# Each command is a line of shell words, run without a shell of its own;
# those that are shell code say so by starting one, which then counts in.
names=()
commands=()
add() { names+=("$1"); commands+=("$2"); }
shell_code() { printf 'sh -c %q' "$1"; }

add "pair-table" "$(printf '%q' "$program")"
add "seq + awk (sh)" "$(shell_code "seq 31 | awk '{print \$1, \$1 + 3}'")"
add "printf loop (sh)" \
  "$(shell_code "i=1; while [ \$i -le 31 ]; do printf '%d %d\\n' \$i \$((i + 3)); i=\$((i + 1)); done")"
if command -v python3 >/dev/null; then
  # The interpreter itself, not a version manager's wrapper script.
  python=$(python3 -c 'import sys; print(sys.executable)')
  add "python3 -c" "$(printf '%q -c %q' "$python" 'for k in range(1, 32): print(k, k + 3, flush=True)')"
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Runs one command line, its words split as the shell would.
run() {
  local -a argv
  eval "argv=($1)"
  "${argv[@]}"
}

name_args=()
for name in "${names[@]}"; do name_args+=(--command-name "$name"); done
hyperfine -N --style none --warmup 10 --runs "$runs" "${name_args[@]}" \
  --export-csv "$scratch/times.csv" -- "${commands[@]}" >/dev/null 2>"$scratch/hyperfine.log" || {
  cat "$scratch/hyperfine.log" >&2
  exit 1
}

instructions() {
  (run "valgrind --tool=callgrind --trace-children=yes \
      --callgrind-out-file=$scratch/callgrind.%p $1") >/dev/null 2>"$scratch/valgrind.log"
  awk '/^summary:/ { total += $2 } END { print total }' "$scratch"/callgrind.*
  rm -f "$scratch"/callgrind.*
}

peak_kib() {
  (run "/usr/bin/time -f %M -o $scratch/time.txt $1") >/dev/null
  cat "$scratch/time.txt"
}

write_calls() {
  (run "strace -f -qq -e trace=write,writev,pwrite64,pwritev -o $scratch/strace.txt $1") >/dev/null
  grep -c -E '^[0-9]+ +(write|writev|pwrite64|pwritev)\(' "$scratch/strace.txt" || true
}

group() { sed -e ':a' -e 's/\([0-9]\)\([0-9]\{3\}\)\($\|,\)/\1,\2\3/' -e 'ta' <<<"$1"; }

printf 'pair-table: %s; wall time over %s runs each, mean +/- standard deviation\n\n' "$program" "$runs"
printf '| %-16s | %16s | %12s | %14s | %11s |\n' \
  command "wall time (ms)" instructions "peak RSS (KiB)" "write calls"
printf '|%s|%s|%s|%s|%s|\n' "------------------" "-----------------:" \
  "-------------:" "---------------:" "------------:"
for i in "${!commands[@]}"; do
  wall=$(awk -F, -v name="${names[$i]}" \
    '$1 == name { printf "%.2f +/- %.2f", $2 * 1000, $3 * 1000 }' "$scratch/times.csv")
  printf '| %-16s | %16s | %12s | %14s | %11s |\n' "${names[$i]}" "$wall" \
    "$(group "$(instructions "${commands[$i]}")")" \
    "$(group "$(peak_kib "${commands[$i]}")")" \
    "$(write_calls "${commands[$i]}")"
done
