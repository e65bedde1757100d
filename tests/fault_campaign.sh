#!/usr/bin/env bash
# Fault campaign of the command-file intake: the built `kevarun` against the
# register simulator `ecrsim` on loopback, killed (SIGKILL) at a random
# instant while command files come in, and started again, ROUNDS times.
# Each round one file (two in the short form) comes in, as the shop software
# may bring it, the four ways in turn:
#
#   local      written aside and renamed into the input folder
#   holding    written in place by another user, held open between the sale
#              and the payment (longer than the settle time)
#   pieces     written in place, closed between the sale and the payment
#   external   renamed into the external IN folder (U:\IN)
#
# Run as root, the bridge runs as "nobody" and the writers as root, so that
# /proc shows the bridge nothing of them; run as another user, both run as
# that user (the campaign says so). The simulator answers sales and payments
# late, which widens the window in which a kill lands inside a receipt. A
# receipt a kill left open on the register is voided between rounds, as the
# operator would.
#
#   tests/fault_campaign.sh [--short] [ROUNDS [SEED]]
#
# --short is the form CTest runs (4 rounds of two files, under a minute);
# without it 50 rounds of one file. KEVARUN_BIN and ECRSIM_BIN name the programs (default: built in
# build/, or KEVARUN_BUILD). After the last round the bridge runs on until
# every file is answered or set aside, then ends by SIGTERM. The campaign
# prints the receipts the register printed, the files answered and set
# aside, and fails on a duplicate (a file whose sale or payment reached the
# register twice, that was run twice or answered twice), a lost payment (a file answered OK
# whose payment never reached the register) or a file neither answered nor
# set aside with a reason in the trace.
set -euo pipefail
cd "$(dirname "$0")/.."
args=("$@")

short=0
if [ "${1:-}" = "--short" ]; then
  short=1
  shift
fi
if [ $short -eq 1 ]; then rounds=${1:-4} per_round=2; else rounds=${1:-50} per_round=1; fi
seed=${2:-$$}
RANDOM=$seed

if [ -z "${FAULT_CAMPAIGN_BOUNDED:-}" ]; then
  export FAULT_CAMPAIGN_BOUNDED=1
  exec timeout --kill-after=10 "$([ $short -eq 1 ] && echo 100 || echo 900)" "$0" "${args[@]}"
fi

build=${KEVARUN_BUILD:-build}
if [ -z "${KEVARUN_BIN:-}" ] || [ -z "${ECRSIM_BIN:-}" ]; then
  cmake --build "$build" --target kevarun ecrsim >/dev/null
fi
kevarun_bin=${KEVARUN_BIN:-$build/kevarun/kevarun}
ecrsim_bin=${ECRSIM_BIN:-$build/tools/ecrsim/ecrsim}

# Timings (ms): the settle time, the longest hold of a writer, the pause of
# a writer between two pieces (shorter than the settle time, as the README
# asks), the latest kill after a file starts coming in, the simulator's
# delays.
if [ $short -eq 1 ]; then
  settle=300 hold_min=800 hold_max=1300 pieces_gap=150 kill_max=1200 sale_delay=60 payment_delay=200
else
  settle=1000 hold_min=1500 hold_max=2500 pieces_gap=600 kill_max=2500 sale_delay=150 payment_delay=600
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kevarun-faults.XXXXXX")
root=$work/machine
program=$root/drive_c/KR
external=$root/drive_u/IN
sim_pid=""
kevarun_pid=""
writers=()

cleanup() {
  [ -n "$kevarun_pid" ] && kill -KILL "$kevarun_pid" 2>/dev/null || true
  [ -n "$sim_pid" ] && kill -KILL "$sim_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  exec 3>&- 2>/dev/null || true
  if [ "${KEEP:-0}" = 1 ]; then echo "kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

wait_for() { # SECONDS COMMAND...
  local ticks=$(($1 * 20))
  shift
  while ! "$@"; do
    ticks=$((ticks - 1))
    [ $ticks -le 0 ] && return 1
    sleep 0.05
  done
}
sleep_ms() { sleep "$(printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)))"; }

# The register, its control lines from a pipe.
mkfifo "$work/control"
"$ecrsim_bin" --tcp 0 --verbose --do "delay 1301 $sale_delay" --do "delay 1320 $payment_delay" \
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

# The program folder, the external folder and the program itself (copied:
# another user may not reach the build folder).
mkdir -p "$program/Lingua" "$program/KR_IN" "$external" "$root/drive_u/staging" "$work/staging"
cp kevarun/lingua/Elenco_ITA.txt kevarun/lingua/Elenco_ROM.txt "$program/Lingua/"
cp kevarun/dist/ConfigKR.rel examples/program/* "$program/"
# The conversion data files lie beside the built program.
cp "$(dirname "$kevarun_bin")"/DbCmdKM.dat "$(dirname "$kevarun_bin")"/DbParKM.dat "$program/"
cp "$kevarun_bin" "$work/kevarun"
sed -e "s/^LanPort=.*\$/LanPort=$port"$'\r'"/" \
  -e "s/^SettleTime=.*\$/SettleTime=$settle"$'\r'"/" \
  -e "s/^AbilitazioneFolder=.*\$/AbilitazioneFolder=1"$'\r'"/" \
  -e "s/^DelayCopyFolder=.*\$/DelayCopyFolder=0"$'\r'"/" \
  examples/settings/ConfigKR.ini >"$program/ConfigKR.ini"

as_bridge=()
if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1; then
  chmod 755 "$work"
  chown -R nobody: "$root" "$work/kevarun"
  as_bridge=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
  echo "== the bridge runs as nobody, the writers as $(id -un)"
else
  echo "== writer of another user: skipped (needs root); the bridge and the writers run as $(id -un)"
fi

connections() {
  if [ -f "$program/Trace.txt" ]; then
    grep -ac 'Connessione con ECR stabilita' "$program/Trace.txt" || true
  else
    echo 0
  fi
}
connected_since() { [ "$(connections)" -gt "$1" ]; }

# Starts kevarun and waits (at most 30 s) until it has connected.
start_kevarun() {
  local before
  before=$(connections)
  "${as_bridge[@]}" env KEVARUN_MACHINE_ROOT="$root" KEVARUN_PROGRAM_FOLDER='C:\KR' \
    "$work/kevarun" 1 >>"$work/kevarun.log" 2>&1 &
  kevarun_pid=$!
  if ! wait_for 30 connected_since "$before"; then
    echo "!! kevarun did not connect within 30 s:"
    tail -5 "$work/kevarun.log"
    exit 1
  fi
}

sale() { printf '1301;ART %s 1;100;1;1\r\n' "$1"; }
payment() { printf '1320;0;1\r\n'; }
kinds=(local holding pieces external)

# Brings the file NAME in the way KIND says, in the background.
bring_in() { # KIND NAME
  local kind=$1 name=$2
  case $kind in
    local)
      { sale "$name"; payment; } >"$work/staging/$name"
      mv "$work/staging/$name" "$program/KR_IN/$name"
      ;;
    holding)
      (
        exec 4>"$program/KR_IN/$name"
        sale "$name" >&4
        sleep_ms $((hold_min + RANDOM % (hold_max - hold_min + 1)))
        payment >&4
      ) &
      writers+=($!)
      ;;
    pieces)
      (
        sale "$name" >"$program/KR_IN/$name"
        sleep_ms "$pieces_gap"
        payment >>"$program/KR_IN/$name"
      ) &
      writers+=($!)
      ;;
    external)
      { sale "$name"; payment; } >"$root/drive_u/staging/$name"
      mv "$root/drive_u/staging/$name" "$external/$name"
      ;;
  esac
}

receipts_before=$(receipt_counter)
start_kevarun
started=$SECONDS

files=$((rounds * per_round))
echo "== $rounds rounds, $files files (seed $seed)"
declare -A kind_of
for ((round = 1; round <= rounds; round++)); do
  for ((i = (round - 1) * per_round + 1; i <= round * per_round; i++)); do
    name=$(printf 'F%03d.txt' "$i")
    kind=${kinds[$((i % 4))]}
    kind_of[$name]=$kind
    bring_in "$kind" "$name"
  done
  sleep_ms $((RANDOM % kill_max))
  kill -KILL "$kevarun_pid"
  wait "$kevarun_pid" 2>/dev/null || true
  # The operator voids what the kill left open on the register.
  echo "fiscal 41" >&3
  start_kevarun
done
for pid in "${writers[@]}"; do wait "$pid" 2>/dev/null || true; done
rounds_done=$SECONDS

on_the_way() {
  for folder in "$program/KR_IN" "$program/KR_IN/InCorso" "$program/KR_IN/InArrivo" \
    "$external" "$external/InCorso"; do
    ls "$folder"/F[0-9][0-9][0-9].txt >/dev/null 2>&1 && return 0
  done
  return 1
}
all_taken() { ! on_the_way; }
wait_for 40 all_taken || echo "!! not every file was taken within 40 s"
sleep 0.3
kill -TERM "$kevarun_pid"
wait_for 15 sh -c "! kill -0 $kevarun_pid 2>/dev/null" || kill -KILL "$kevarun_pid"
wait "$kevarun_pid" 2>/dev/null || true
kevarun_pid=""
receipts_after=$(receipt_counter)

trace=$(iconv -f CP1252 -t UTF-8 "$program/Trace.txt" | tr -d '\r')
# Sales and payments per file, in the order the register took them: a
# payment belongs to the file whose sale came last.
frames=$(awk '
  /<- 1301;ART / { split($0, a, "ART "); split(a[2], b, " "); last = b[1]; sales[last]++ }
  /<- 1320;/ { payments[last]++ }
  END { for (f in sales) print f, sales[f], payments[f] + 0 }' "$work/ecrsim.log")

# Answers published per file: a run's, or the "interrupted" one of a file
# left in progress.
answers=$(awk '
  /Elaborazione file : / { sub(/.*Elaborazione file : /, ""); current = $0 }
  / File .* interrotto dalla chiusura del programma/ {
    sub(/.* File /, ""); sub(/ interrotto dalla chiusura.*/, ""); current = $0 }
  /File di risposta copiato nella cartella di OUTPUT/ { published[current]++ }
  END { for (f in published) print f, published[f] }' <<<"$trace")

ok=0 ko=0 interrupted=0 not_processed=0 aside=0 duplicates=0 lost_payments=0 lost=0
for ((i = 1; i <= files; i++)); do
  name=$(printf 'F%03d.txt' "$i")
  read -r _ sales payments <<<"$(grep "^$name " <<<"$frames" || echo "$name 0 0")"
  runs=$(grep -c "Elaborazione file : $name\$" <<<"$trace" || true)
  read -r _ published <<<"$(grep "^$name " <<<"$answers" || echo "$name 0")"
  if [ "$sales" -gt 1 ] || [ "$payments" -gt 1 ] || [ "$runs" -gt 1 ] || [ "$published" -gt 1 ]; then
    echo "!! $name (${kind_of[$name]}): sale $sales times, payment $payments times," \
      "run $runs times, answered $published times"
    duplicates=$((duplicates + 1))
  fi
  out="$program/KR_OUT/${name%%.*}.out"
  answer=none
  if [ -f "$out" ]; then
    if grep -q 'Esecuzione interrotta' "$out"; then
      answer=interrupted interrupted=$((interrupted + 1))
    elif grep -q 'ESITO : OK.' "$out"; then
      answer=ok ok=$((ok + 1))
    elif grep -q 'ESITO : KO.' "$out"; then
      answer=ko ko=$((ko + 1))
    else
      answer=not_processed not_processed=$((not_processed + 1))
    fi
  fi
  if [ "$answer" = ok ] && [ "$payments" -eq 0 ]; then
    echo "!! $name (${kind_of[$name]}): answered OK, its payment never reached the register"
    lost_payments=$((lost_payments + 1))
  fi
  set_aside=0
  if ls "$program/KR_IN/$name".* >/dev/null 2>&1; then
    set_aside=1
    aside=$((aside + 1))
    if ! grep -q "$name rinominato in" <<<"$trace"; then
      echo "!! $name (${kind_of[$name]}): set aside without a reason in the trace"
      lost=$((lost + 1))
    fi
  fi
  if [ "$answer" = none ] && [ $set_aside -eq 0 ]; then
    echo "!! $name (${kind_of[$name]}): neither answered nor set aside"
    lost=$((lost + 1))
  fi
done

echo "rounds:                  $rounds, each killing the bridge ($((rounds_done - started)) s," \
  "then $((SECONDS - rounds_done)) s to the end)"
echo "files:                   $files (local, holding, pieces, external in turn)"
echo "receipts printed:        $((receipts_after - receipts_before))"
echo "files answered:          $((ok + ko + interrupted + not_processed))" \
  "(OK $ok, KO $ko, interrupted $interrupted, not processed $not_processed)"
echo "files set aside:         $aside"
echo "duplicates:              $duplicates"
echo "lost payments:           $lost_payments"
echo "files neither answered nor set aside: $lost"
[ $duplicates -eq 0 ] && [ $lost_payments -eq 0 ] && [ $lost -eq 0 ]
