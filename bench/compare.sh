#!/usr/bin/env bash
# Compares pair-table, side by side, with two plain C programs that write the
# same table (the floor: 31 raw write calls; C stdio: printf and fflush per
# line), with the floor linked static-pie against glibc, which this script
# links itself with the system's cc, and with what a user would type
# instead. Prints one table: wall time (hyperfine), whole-process
# instructions (callgrind), peak memory (GNU time), write calls (strace)
# and stripped size; then the ratios to the targets, and the stripped sizes
# of a Windows build's .exe and its C stdio yardstick.
#
#   bench/compare.sh [BUILD [WINDOWS_BUILD]]
#
# BUILD (default out/linux-x64) and WINDOWS_BUILD (default out/windows-x64)
# are build folders configured with -DPAIR_TABLE_BENCHMARK=ON, which builds
# the yardsticks there as the program is built and linked, so that each is
# measured against programs of its own link mode. BENCH_RUNS sets
# hyperfine's runs per command (default 2000). Needs hyperfine, valgrind,
# time and strace (Debian packages of those names). The figures are for
# reading, never for passing or failing.
set -euo pipefail

bench_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:-out/linux-x64}
windows_build=${2:-out/windows-x64}
runs=${BENCH_RUNS:-2000}

die() {
  echo "bench: $*" >&2
  exit 2
}
for tool in cc strip hyperfine valgrind /usr/bin/time strace; do
  command -v "$tool" >/dev/null ||
    die "$tool is missing: apt-get install binutils hyperfine valgrind time strace"
done
for file in "$build/pair-table" "$build/bench/bench-floor" "$build/bench/bench-stdio"; do
  [[ -x $file ]] ||
    die "no $file: configure $build with -DPAIR_TABLE_BENCHMARK=ON and build it"
done
program=$(realpath "$build/pair-table")
floor=$(realpath "$build/bench/bench-floor")
stdio=$(realpath "$build/bench/bench-stdio")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The floor on glibc: what the least program costs there, for the C library
# a static release program leaves behind.
floor_glibc=$scratch/floor-glibc
cc -O2 -static-pie -o "$floor_glibc" "$bench_dir/floor.c" 2>"$scratch/glibc.log" || {
  cat "$scratch/glibc.log" >&2
  die "cc cannot link bench/floor.c static-pie against glibc (Debian: libc6-dev)"
}

# Fails the script, not just the table cell, when a measurement fails.
measure_failed() {
  echo "bench: $1 failed for $2; its log:" >&2
  cat "$scratch/log" >&2
  exit 1
}

# Each command is a line of shell words, run without a shell of its own;
# those that are shell code say so by starting one, which then counts in.
# Binaries have a stripped size.
names=()
commands=()
binaries=()
add() {
  names+=("$1")
  commands+=("$2")
  binaries+=("${3:-}")
}
shell_code() { printf 'sh -c %q' "$1"; }

add "pair-table" "$(printf '%q' "$program")" "$program"
add "C raw writes" "$(printf '%q' "$floor")" "$floor"
add "C stdio" "$(printf '%q' "$stdio")" "$stdio"
add "C raw writes (glibc)" "$(printf '%q' "$floor_glibc")" "$floor_glibc"
add "seq + awk (sh)" "$(shell_code "seq 31 | awk '{print \$1, \$1 + 3}'")"
add "printf loop (sh)" \
  "$(shell_code "i=1; while [ \$i -le 31 ]; do printf '%d %d\\n' \$i \$((i + 3)); i=\$((i + 1)); done")"
if command -v python3 >/dev/null; then
  # The interpreter itself, not a version manager's wrapper script.
  python=$(python3 -c 'import sys; print(sys.executable)')
  add "python3 -c" "$(printf '%q -c %q' "$python" 'for k in range(1, 32): print(k, k + 3, flush=True)')"
fi

# Runs one command line, its words split as the shell would, after the
# words given before it: run WORD... -- LINE.
run() {
  local -a prefix=() argv=()
  while [[ $1 != -- ]]; do
    prefix+=("$1")
    shift
  done
  eval "argv=($2)"
  "${prefix[@]}" "${argv[@]}"
}

name_args=()
for name in "${names[@]}"; do name_args+=(--command-name "$name"); done
hyperfine -N --style none --warmup 10 --runs "$runs" "${name_args[@]}" \
  --export-csv "$scratch/times.csv" -- "${commands[@]}" >/dev/null 2>"$scratch/log" ||
  measure_failed hyperfine "the commands"

instructions() {
  rm -f "$scratch"/callgrind.*
  run valgrind --tool=callgrind --trace-children=yes \
    "--callgrind-out-file=$scratch/callgrind.%p" -- "$1" >/dev/null 2>"$scratch/log" ||
    measure_failed callgrind "$1"
  awk '/^summary:/ { total += $2 } END { if (total) print total }' "$scratch"/callgrind.*
}

peak_kib() {
  run /usr/bin/time -f %M -o "$scratch/time.txt" -- "$1" >/dev/null 2>"$scratch/log" ||
    measure_failed "GNU time" "$1"
  cat "$scratch/time.txt"
}

write_calls() {
  run strace -f -qq -e trace=write,writev,pwrite64,pwritev -o "$scratch/strace.txt" \
    -- "$1" >/dev/null 2>"$scratch/log" || measure_failed strace "$1"
  awk '/^([0-9]+ +)?(write|writev|pwrite64|pwritev)\(/ { n++ } END { print n + 0 }' \
    "$scratch/strace.txt"
}

# Bytes of a binary once stripped by the given strip.
stripped_size() {
  "$1" -o "$scratch/stripped" "$2" 2>"$scratch/log" || measure_failed "$1" "$2"
  stat -c %s "$scratch/stripped"
}

wall_time() {
  awk -F, -v name="$1" '$1 == name { printf "%.2f +/- %.2f", $2 * 1000, $3 * 1000 }' \
    "$scratch/times.csv"
}

group() { sed -e ':a' -e 's/\([0-9]\)\([0-9]\{3\}\)\($\|,\)/\1,\2\3/' -e 'ta' <<<"$1"; }

# A number, or the script fails: an empty cell must not pass for a figure.
number() {
  [[ $2 =~ ^[0-9]+$ ]] || { echo "bench: no $1 for ${names[$i]}: '$2'" >&2; exit 1; }
  printf '%s' "$2"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# The ratio of two commands' mean wall times.
time_ratio() {
  awk -F, -v a="$1" -v b="$2" '$1 == a { x = $2 } $1 == b { y = $2 } END { printf "%.2f", x / y }' \
    "$scratch/times.csv"
}

declare -A figure
rows=()
for i in "${!commands[@]}"; do
  wall=$(wall_time "${names[$i]}")
  [[ -n $wall ]] || { echo "bench: no wall time for ${names[$i]}" >&2; exit 1; }
  count=$(number instructions "$(instructions "${commands[$i]}")")
  peak=$(number "peak RSS" "$(peak_kib "${commands[$i]}")")
  writes=$(number "write calls" "$(write_calls "${commands[$i]}")")
  size=-
  if [[ -n ${binaries[$i]} ]]; then
    size=$(number "stripped size" "$(stripped_size strip "${binaries[$i]}")")
    figure[${names[$i]},size]=$size
    size=$(group "$size")
  fi
  figure[${names[$i]},instructions]=$count
  rows+=("$(printf '| %-20s | %16s | %12s | %14s | %11s | %14s |' "${names[$i]}" "$wall" \
    "$(group "$count")" "$(group "$peak")" "$writes" "$size")")
done

printf 'pair-table: %s; wall time over %s runs each, mean +/- standard deviation\n\n' "$program" "$runs"
printf '| %-20s | %16s | %12s | %14s | %11s | %14s |\n' \
  command "wall time (ms)" instructions "peak RSS (KiB)" "write calls" "stripped bytes"
printf '|%s|%s|%s|%s|%s|%s|\n' "----------------------" "-----------------:" \
  "-------------:" "---------------:" "------------:" "---------------:"
printf '%s\n' "${rows[@]}"

printf '\n| ratio | measured | target |\n|---|---:|---:|\n'
printf '| wall time, pair-table / raw writes | %s | 1.10 at most |\n' \
  "$(time_ratio pair-table "C raw writes")"
printf '| wall time, raw writes on glibc / pair-table | %s | 2.00 at least |\n' \
  "$(time_ratio "C raw writes (glibc)" pair-table)"
printf '| instructions, pair-table / raw writes | %s | 1.30 at most |\n' \
  "$(ratio "${figure[pair-table,instructions]}" "${figure[C raw writes,instructions]}")"
printf '| stripped size, pair-table / C stdio | %s | 1.05 at most |\n' \
  "$(ratio "${figure[pair-table,size]}" "${figure[C stdio,size]}")"

windows_exe=$windows_build/pair-table.exe
windows_stdio=$windows_build/bench/bench-stdio.exe
if [[ -f $windows_exe && -f $windows_stdio ]] && command -v x86_64-w64-mingw32-strip >/dev/null; then
  exe_size=$(stripped_size x86_64-w64-mingw32-strip "$windows_exe")
  c_exe_size=$(stripped_size x86_64-w64-mingw32-strip "$windows_stdio")
  printf '| stripped .exe, pair-table.exe (%s bytes) / C stdio (%s bytes) | %s | 1.05 at most |\n' \
    "$(group "$exe_size")" "$(group "$c_exe_size")" "$(ratio "$exe_size" "$c_exe_size")"
else
  printf '\n(no %s with its yardsticks: configure it with -DPAIR_TABLE_BENCHMARK=ON and build it\n' \
    "$windows_build"
  printf 'to compare the .exe; stripping needs MinGW-w64)\n'
fi
