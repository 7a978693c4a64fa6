# Sourced by the bench scripts: times runs of shell functions side by side,
# alternating, and prints medians, ratios and verdicts against targets.
#
#   runs=11; alternate a b c     runs run_a, run_b and run_c runs times each,
#                                rotating their order, after one warm-up run;
#                                WALL[x] and CPU[x] then hold the median
#                                wall-clock and processor (user + system)
#                                milliseconds of run_x
#   verdict LABEL VALUE at_most|at_least TARGET
#                                prints one line: the ratio beside its target
#                                and MET or MISSED

declare -A WALL CPU

# Prints "wall cpu" in milliseconds for one run of the command.
measure() {
  local report
  report=$( { TIMEFORMAT='%3R %3U %3S'; time "$@" 2>/dev/null; } 2>&1 >/dev/null )
  awk -v r="$report" 'BEGIN { split(r, t, " "); printf "%.3f %.3f\n", t[1] * 1000, (t[2] + t[3]) * 1000 }'
}

median() {
  tr ' ' '\n' <<< "$1" | grep . | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

alternate() {
  local names=("$@") name r k result
  declare -A walls cpus
  for name in "${names[@]}"; do "run_$name" > /dev/null 2>&1 || true; walls[$name]=""; cpus[$name]=""; done
  for ((r = 0; r < runs; r++)); do
    # Rotate the order so that no program always runs right after the same one.
    for ((k = 0; k < ${#names[@]}; k++)); do
      name=${names[$(( (r + k) % ${#names[@]} ))]}
      result=$(measure "run_$name")
      walls[$name]+="${result% *} "
      cpus[$name]+="${result#* } "
    done
  done
  for name in "${names[@]}"; do
    WALL[$name]=$(median "${walls[$name]}")
    CPU[$name]=$(median "${cpus[$name]}")
  done
}

# Prints the medians of the named runs, one line each.
print_medians() {
  local name
  for name in "$@"; do
    printf '  %-12s wall %9.1f ms   cpu %9.1f ms\n' "$name" "${WALL[$name]}" "${CPU[$name]}"
  done
}

verdict() {
  awk -v label="$1" -v value="$2" -v way="$3" -v target="$4" 'BEGIN {
    met = (way == "at_most") ? value <= target : value >= target
    printf "  %-34s %6.2f  (target: %s %s)  %s\n", label, value, (way == "at_most" ? "at most" : "at least"), target, (met ? "MET" : "MISSED")
  }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", (b > 0 ? a / b : 0) }'; }
