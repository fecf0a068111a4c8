#!/usr/bin/env bash
# The real updater and the real client under Xvfb with openbox, pressed by mouse and keyboard
# (xdotool), against an update host on the loopback of a network of the test's own, where the
# updater's built-in host leads. Every box stays until it is answered; a close during a
# download brings the old client back and leaves no archive.
#   real_window_test.sh BIN_DIR UPDATE_HOST      (exit 77: skipped, what is missing is said)
set -uo pipefail
bin=$1
update_host=$2
here=$(cd "$(dirname "$0")" && pwd)

skip() { echo "SKIPPED: $*"; exit 77; }
if [ -z "${ORVALIS_OWN_NETWORK:-}" ]; then
  [ "$(id -u)" = 0 ] || skip "a network of its own needs root"
  for tool in Xvfb openbox xdotool xprop zip strip python3 unshare ip; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps.sh)"
  done
  unshare -n -m true 2>/dev/null || skip "no network namespace here"
  ORVALIS_OWN_NETWORK=1 exec unshare -n -m "$0" "$@"
fi

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
note() { echo "-- $SECONDS s: $*"; }

t=$(mktemp -d /tmp/orvalis-real-window.XXXXXX)
pids=()
cleanup() {
  for pid in $(client_pids) "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$t"
}
trap cleanup EXIT

# The network: only the loopback, the update host's name or address on it.
ip link set lo up
host=${update_host%%:*}
port=80
[ "$host" != "$update_host" ] && port=${update_host##*:}
if [[ "$host" =~ ^[0-9.]+$ ]]; then
  [ "$host" = 127.0.0.1 ] || ip addr add "$host/32" dev lo
else
  echo "127.0.0.1 $host" > "$t/hosts"
  mount --bind "$t/hosts" /etc/hosts
fi

mkdir -p "$t/install" "$t/host/orvalisP" "$t/host/rv" "$t/new" "$t/run"
chmod 700 "$t/run"
export XDG_RUNTIME_DIR=$t/run HOME=$t QT_QPA_PLATFORM=xcb
python3 "$here/update_host.py" "$t/host" "$port" & pids+=($!)

exec 3<>"$t/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 & pids+=($!)
for _ in $(seq 100); do [ -s "$t/display" ] && break; sleep 0.05; done
export DISPLAY=:$(head -1 "$t/display")
openbox >/dev/null 2>&1 & pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.05; done

# The real client, as installed and as in the archive (the same program, one byte longer, so
# that the two can be told apart); without its debugging data, which only slows the runs.
old_client=$t/OrvalisP.exe
strip -o "$old_client" "$bin/OrvalisP.exe"
cp "$old_client" "$t/new/OrvalisP.exe"
printf 'n' >> "$t/new/OrvalisP.exe"
date -r "$t/new/OrvalisP.exe" +%d/%m/%Y > "$t/host/orvalisP/update.html"
(cd "$t/new" && zip -qX "$t/good.zip" OrvalisP.exe)
cp "$bin/Update.exe" "$t/install/"

client_pids() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/exe" 2>/dev/null)" = "$t/install/OrvalisP.exe" ] && echo "${p#/proc/}"
  done
}
# Whether a client runs, or starts within five seconds (a loaded machine may be slow to start it).
client_runs() {
  for _ in $(seq 50); do [ -n "$(client_pids)" ] && return 0; sleep 0.1; done
  return 1
}
end_clients() {
  local pid
  for pid in $(client_pids); do
    kill "$pid"
    while [ -e "/proc/$pid/exe" ] && [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" ]; do sleep 0.05; done
  done
}
installed_is() { cmp -s "$t/install/OrvalisP.exe" "$1"; }

# The old version installed and running, `archive` served (slowly with "slow").
install_old() {
  local archive=$1 speed=${2:-}
  end_clients
  cp --remove-destination "$old_client" "$t/install/OrvalisP.exe"
  touch -d 2020-01-01 "$t/install/OrvalisP.exe"
  cp "$archive" "$t/host/rv/OrvalisP.zip"
  rm -f "$t/host/slow"
  [ "$speed" = slow ] && touch "$t/host/slow"
  (cd "$t/install" && setsid -f ./OrvalisP.exe >/dev/null 2>&1)
  for _ in $(seq 100); do [ -n "$(client_pids)" ] && break; sleep 0.05; done
}

# The first window of the updater whose title matches, within `limit` tenths of a second.
updater_window() {
  local name=$1 limit=${2:-100} id
  for _ in $(seq "$limit"); do
    id=$(xdotool search --onlyvisible --pid "$updater" --name "$name" 2>/dev/null | head -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$updater" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
start_updater() {
  (cd "$t/install" && exec ./Update.exe) >"$t/updater.log" 2>&1 &
  updater=$!
  main=$(updater_window '^Mise à jour Orvalis Pulse$') || { fail "no updater window"; return 1; }
  sleep 0.3
}
# Waits (at most `limit` tenths) for the updater to end: `status` is its exit status, or
# "running".
updater_end() {
  local limit=${1:-50}
  status=running
  for _ in $(seq "$limit"); do
    if ! kill -0 "$updater" 2>/dev/null; then wait "$updater"; status=$?; return; fi
    sleep 0.1
  done
}
press_update() {
  if [ "$1" = mouse ]; then
    xdotool mousemove --window "$main" 60 116 click 1
  else
    focus "$main"
    xdotool key space  # the button has the focus
  fi
}
# True when the box is up all along `tenths`.
stays() {
  local box=$1 tenths=$2
  for _ in $(seq "$tenths"); do
    xdotool getwindowname "$box" >/dev/null 2>&1 || return 1
    sleep 0.1
  done
}
focus() {
  xdotool windowactivate "$1" 2>/dev/null
  sleep 0.3
}
answer() {
  focus "$1"
  xdotool key Return
}

# 1. Updates that restart the real client, pressed by mouse and by keyboard in turn: the final
#    box stays until it is answered, then the updater ends.
for run in 1 2 3 4; do
  how=mouse; [ $((run % 2)) = 0 ] && how=keyboard
  note "update $run, pressed by $how"
  install_old "$t/good.zip"
  start_updater || continue
  press_update $how
  if ! box=$(updater_window '^Mise à jour$' 300); then
    updater_end 1; fail "run $run: no final box (updater: $status)"; continue
  fi
  stays "$box" 15 || { updater_end 1; fail "run $run: the final box went without an answer (updater: $status)"; }
  installed_is "$t/new/OrvalisP.exe" || fail "run $run: the new client is not installed"
  client_runs || fail "run $run: no client runs"
  answer "$box"
  updater_end
  [ "$status" = 0 ] || fail "run $run: the updater did not end after the box ($status)"
  [ -e "$t/install/OrvalisP.zip" ] && fail "run $run: the archive stayed"
done

# 2. A close during a slow download, by "Quitter" (mouse) and by the window's close (Alt+F4,
#    through the window manager): the old client runs again, no archive stays, no box.
for how in quit-button alt-f4; do
  note "close during the download: $how"
  install_old "$t/good.zip" slow
  old=$(client_pids)
  start_updater || continue
  press_update mouse
  for _ in $(seq 100); do kill -0 "$old" 2>/dev/null || break; sleep 0.1; done
  sleep 0.5  # the download is under way
  if [ $how = quit-button ]; then
    xdotool mousemove --window "$main" 319 116 click 1
  else
    focus "$main"
    xdotool key alt+F4
  fi
  updater_end 100
  [ "$status" = 0 ] || fail "$how: the updater did not end ($status)"
  installed_is "$old_client" || fail "$how: the download was installed after the close"
  [ -e "$t/install/OrvalisP.zip" ] && fail "$how: the archive stayed"
  client_runs || fail "$how: the old client was not started again"
  [ "$status" = running ] && kill "$updater"
done

# 3. An archive whose data fails its check: the engine's box stays until it is answered.
note "a CRC error"
cp "$t/good.zip" "$t/bad.zip"
python3 - "$t/bad.zip" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
data[len(data) // 2] ^= 0xFF
open(sys.argv[1], "wb").write(data)
PY
install_old "$t/bad.zip"
if start_updater; then
  press_update keyboard
  if box=$(updater_window '^Confirmation$' 300); then
    stays "$box" 15 || fail "the engine's box went without an answer"
    answer "$box"
  else
    fail "no box for the CRC error"
  fi
  kill "$updater" 2>/dev/null
fi

[ "$failures" = 0 ] && echo "PASSED" || echo "$failures failure(s)"
[ "$failures" = 0 ]
