#!/bin/sh
# Interleaved runs of two builds of one benchmark program on 1 and 8 threads,
# unpinned and pinned (taskset: the 1-thread run to one core, the 8-thread run
# to cores 0-7), each line tagged with the build, the pinning and the load
# average at its start. The cores of a shared machine change speed within
# minutes, so only runs taken side by side compare.
#
#   bench/ab_runs.sh ROUNDS OLD_PROGRAM NEW_PROGRAM FILTER [PIN_CORE]
#
# Counters print as name=value.
#
# FILTER is a --benchmark_filter regex in which %T stands for the thread count.
#
# BUSY_LOOPS=N runs N busy loops at nice 19 on any of the machine's
# processors beside every round (started before the first run, stopped on
# exit), for figures under other people's low-priority work. They share this
# script's session: where the scheduler groups threads by session
# (/proc/sys/kernel/sched_autogroup_enabled), niceness counts only within a
# session, and another session's niced work competes with the benchmark as
# an equal.
set -eu
rounds=$1 old=$2 new=$3 filter=$4 core=${5:-0}
busy=""
trap 'for pid in $busy; do kill "$pid"; done' EXIT
trap 'exit 1' INT TERM
i=0
while [ "$i" -lt "${BUSY_LOOPS:-0}" ]; do
  taskset -c "0-$(($(nproc --all) - 1))" nice -n 19 sh -c 'while :; do :; done' &
  busy="$busy $!"
  i=$((i + 1))
done
round=1
while [ "$round" -le "$rounds" ]; do
  for threads in 1 8; do
    for pin in none cores; do
      for build in old new; do
        if [ "$build" = old ]; then program=$old; else program=$new; fi
        if [ "$pin" = none ]; then prefix=""
        elif [ "$threads" = 1 ]; then prefix="taskset -c $core"
        else prefix="taskset -c 0-7"
        fi
        load=$(cut -d' ' -f1 /proc/loadavg)
        pattern=$(printf '%s' "$filter" | sed "s/%T/$threads/g")
        $prefix "$program" --benchmark_filter="$pattern" 2>/dev/null |
          grep '^BM_' | sed "s|^|round=$round build=$build pin=$pin load=$load |"
      done
    done
  done
  round=$((round + 1))
done
