#!/usr/bin/env bash
# Fault campaign of the command-file intake, run by hand (never by CTest):
# the built `kevarun` against the register simulator `ecrsim` on loopback,
# killed (SIGKILL) at a random moment while it takes a receipt, and started
# again, ROUNDS times (default 50). The simulator answers sales and payments
# late, which widens the window in which a kill lands inside a receipt.
#
#   tests/fault_campaign.sh [ROUNDS [SEED]]     (KEVARUN_BUILD=... for another build)
#
# After the last round the bridge runs on until every file is answered or set
# aside (at most 90 s), then ends by SIGTERM. It prints the receipts the
# register printed, the files answered (OK, KO, interrupted, not processed)
# and the files set aside, and fails when a file ran twice (its first sale
# reached the register more than once), or when a file was neither answered
# nor set aside with a reason in the trace. A receipt the kill left open on
# the register is voided between rounds, as the operator would.
#
# Bounded in time: a round takes a few seconds (the start-up of kevarun up to
# its connection, then at most 2.5 s to the kill); the whole run is ended
# after 15 minutes.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${1:-50}
seed=${2:-$$}
RANDOM=$seed
build=${KEVARUN_BUILD:-build}

if [ -z "${FAULT_CAMPAIGN_BOUNDED:-}" ]; then
  export FAULT_CAMPAIGN_BOUNDED=1
  exec timeout --kill-after=10 900 "$0" "$@"
fi

cmake --build "$build" --target kevarun ecrsim >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/kevarun-faults.XXXXXX")
root=$work/machine
program=$root/drive_c/KR
sim_pid=""
kevarun_pid=""

cleanup() {
  [ -n "$kevarun_pid" ] && kill -KILL "$kevarun_pid" 2>/dev/null || true
  [ -n "$sim_pid" ] && kill -KILL "$sim_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  exec 3>&- 2>/dev/null || true
  if [ "${KEEP:-0}" = 1 ]; then echo "kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

wait_for() { # SECONDS COMMAND...
  local ticks=$(($1 * 10))
  shift
  while ! "$@"; do
    ticks=$((ticks - 1))
    [ $ticks -le 0 ] && return 1
    sleep 0.1
  done
}

# The register, its control lines from a pipe.
mkfifo "$work/control"
"$build/tools/ecrsim/ecrsim" --tcp 0 --verbose --do "delay 1301 150" --do "delay 1320 600" \
  <"$work/control" >"$work/ecrsim.log" 2>&1 &
sim_pid=$!
exec 3>"$work/control"
wait_for 10 grep -q '^ecrsim: ready' "$work/ecrsim.log"
port=$(sed -n 's/^ecrsim: tcp .*:\([0-9][0-9]*\)$/\1/p' "$work/ecrsim.log")

receipt_counter() { # the counter of a fresh "show" report
  local before
  before=$(grep -c '^ecrsim: model ' "$work/ecrsim.log" || true)
  echo show >&3
  wait_for 5 sh -c "[ \$(grep -c '^ecrsim: model ' '$work/ecrsim.log') -gt $before ]"
  grep '^ecrsim: model ' "$work/ecrsim.log" | tail -1 | sed 's/.*; receipt \([0-9]*\).*/\1/'
}

mkdir -p "$program/Lingua" "$work/staging"
cp kevarun/lingua/Elenco_ITA.txt kevarun/lingua/Elenco_ROM.txt "$program/Lingua/"
cp kevarun/dist/ConfigKR.rel examples/program/* "$program/"
sed "s/^LanPort=.*\$/LanPort=$port"$'\r'"/" examples/settings/ConfigKR.ini >"$program/ConfigKR.ini"

connections() {
  if [ -f "$program/Trace.txt" ]; then
    grep -ac 'Connessione con ECR stabilita' "$program/Trace.txt" || true
  else
    echo 0
  fi
}
connected_since() { [ "$(connections)" -gt "$1" ]; }

# Starts kevarun and waits (at most 20 s) until it has connected.
start_kevarun() {
  local before
  before=$(connections)
  KEVARUN_MACHINE_ROOT="$root" KEVARUN_PROGRAM_FOLDER='C:\KR' \
    "$build/kevarun/kevarun" 1 >>"$work/kevarun.log" 2>&1 &
  kevarun_pid=$!
  wait_for 20 connected_since "$before" || echo "!! kevarun did not connect within 20 s"
}

receipts_before=$(receipt_counter)
start_kevarun

echo "== $rounds rounds (seed $seed)"
for ((i = 1; i <= rounds; i++)); do
  name=$(printf 'F%03d.txt' "$i")
  printf '1301;ART %s 1;100;1;1\r\n1301;ART %s 2;200;1;1\r\n1320;0;1\r\n' "$name" "$name" \
    >"$work/staging/$name"
  mv "$work/staging/$name" "$program/KR_IN/$name"
  ms=$((RANDOM % 2500))
  sleep "$(printf '%d.%03d' $((ms / 1000)) $((ms % 1000)))"
  kill -KILL "$kevarun_pid"
  wait "$kevarun_pid" 2>/dev/null || true
  # The operator voids what the kill left open on the register.
  echo "fiscal 41" >&3
  start_kevarun
done

all_done() {
  for ((i = 1; i <= rounds; i++)); do
    name=$(printf 'F%03d.txt' "$i")
    [ -e "$program/KR_IN/$name" ] || [ -e "$program/KR_IN/InCorso/$name" ] && return 1
  done
  return 0
}
wait_for 90 all_done || echo "!! not every file was taken within 90 s"
sleep 2
kill -TERM "$kevarun_pid"
wait_for 15 sh -c "! kill -0 $kevarun_pid 2>/dev/null" || kill -KILL "$kevarun_pid"
wait "$kevarun_pid" 2>/dev/null || true
kevarun_pid=""
receipts_after=$(receipt_counter)

trace=$(iconv -f CP1252 -t UTF-8 "$program/Trace.txt" | tr -d '\r')
ok=0 ko=0 interrupted=0 not_processed=0 aside=0 twice=0 lost=0
for ((i = 1; i <= rounds; i++)); do
  name=$(printf 'F%03d.txt' "$i")
  out="$program/KR_OUT/${name%%.*}.out"
  sales=$(grep -c -- "<- 1301;ART $name 1;" "$work/ecrsim.log" || true)
  if [ "$sales" -gt 1 ]; then
    echo "!! $name ran $sales times"
    twice=$((twice + 1))
  fi
  answered=0
  if [ -f "$out" ]; then
    answered=1
    if grep -q 'Esecuzione interrotta' "$out"; then
      interrupted=$((interrupted + 1))
    elif grep -q 'ESITO : OK.' "$out"; then
      ok=$((ok + 1))
    elif grep -q 'ESITO : KO.' "$out"; then
      ko=$((ko + 1))
    else
      not_processed=$((not_processed + 1))
    fi
  fi
  set_aside=0
  if ls "$program/KR_IN/$name".* >/dev/null 2>&1; then
    set_aside=1
    aside=$((aside + 1))
    if ! grep -q "$name rinominato in" <<<"$trace"; then
      echo "!! $name set aside without a reason in the trace"
      lost=$((lost + 1))
    fi
  fi
  if [ $answered -eq 0 ] && [ $set_aside -eq 0 ]; then
    echo "!! $name neither answered nor set aside"
    lost=$((lost + 1))
  fi
done

echo "receipts printed:        $((receipts_after - receipts_before))"
echo "files dropped:           $rounds"
echo "files answered:          $((ok + ko + interrupted + not_processed))" \
  "(OK $ok, KO $ko, interrupted $interrupted, not processed $not_processed)"
echo "files set aside:         $aside"
echo "files run twice:         $twice"
echo "files without an answer or a reason: $lost"
[ $twice -eq 0 ] && [ $lost -eq 0 ]
