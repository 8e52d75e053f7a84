#!/usr/bin/env bash
# Installs the build into a scratch prefix (or takes programs installed
# already, as by the package) and runs the installed programs from there: the command line with nothing in its environment but PATH, and
# the window offscreen against the installed emulator. Each must load the
# installed library (lib/vostreltool/zdk of the prefix), no LD_LIBRARY_PATH.
# With the benchmark's paint hook, the window also opens its Sensor History,
# which must come from the installed module (lib/vostreltool of the prefix).
#
#   installed_programs_test.sh BUILD [HOOK]       install BUILD into a scratch prefix
#   installed_programs_test.sh --prefix P [HOOK]  programs already installed in P
set -euo pipefail
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vst-install.XXXXXX")
emulator_pid=""
cleanup() {
  [ -n "$emulator_pid" ] && kill -TERM "$emulator_pid" 2>/dev/null && wait "$emulator_pid" || true
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "install test: $*" >&2; exit 1; }

if [ "$1" = --prefix ]; then
  prefix=$2
  hook=${3:-}
else
  prefix=$scratch/prefix
  hook=${2:-}
  cmake --install "$1" --prefix "$prefix" >/dev/null
fi
library=$prefix/lib/vostreltool/zdk/libZdk95eg.so
[ -f "$library" ] || fail "the library was not installed at $library"
[ -z "$hook" ] || [ "${hook:0:1}" = / ] || hook=$PWD/$hook
module=$prefix/lib/vostreltool/libvostreltool-history.so
[ -f "$module" ] || fail "the history module was not installed at $module"
# What F1 opens: the README's page at its section on the window, and the
# pages its links lead to.
guide=$prefix/share/doc/vostreltool/README.html
grep -q 'id="the-window"' "$guide" || fail "$guide has no section \"the-window\" for F1"
for page in $(grep -o 'href="docs/[^"#]*' "$guide" | sed 's|href="||' | sort -u); do
  [ -f "$prefix/share/doc/vostreltool/$page" ] || fail "README.html links to $page, not installed"
done
# Sanitizer builds keep their options (suppressions, halting) through env -i,
# and scripts/test the mark it finds the processes of its run by.
sanitizer_env=()
for name in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS VST_TEST_RUN; do
  if [ -n "${!name:-}" ]; then sanitizer_env+=("$name=${!name}"); fi
done
# D-Bus off: an address where nothing listens, so no bus is reached or started.
only_path=(env -i "PATH=$prefix/bin:/usr/bin:/bin" "DBUS_SESSION_BUS_ADDRESS=unix:path=$scratch/no-session-bus"
  "${sanitizer_env[@]}")

mkdir -p "$scratch/phone"
"${only_path[@]}" zdk-phone-emulator --link "$scratch/phone/tty0" --store "$scratch/phone/store" \
  >"$scratch/emulator.out" 2>"$scratch/emulator.log" &
emulator_pid=$!
for _ in $(seq 300); do [ -s "$scratch/emulator.out" ] && break; sleep 0.1; done
[ -s "$scratch/emulator.out" ] || fail "the installed emulator did not start"

version=$("${only_path[@]}" vostrel --version)
grep -qF "library $library:" <<<"$version" || fail "vostrel loaded another library: $version"
info=$(cd "$scratch" && "${only_path[@]}" vostrel --device "$scratch/phone/tty0" info --json)
grep -q '"flash_serial": 1223476' <<<"$info" || fail "vostrel info: $info"

# The window through the desktop entry's launcher, offscreen as no display
# is assumed: it starts in a folder of its own under XDG_DATA_HOME and writes
# a commented default vostreltool.ini there, whose defaults reach port 1.
grep -qx "Exec=vostreltool-desktop" "$prefix/share/applications/vostreltool.desktop" ||
  fail "the desktop entry does not start the launcher"
mkdir -p "$scratch/runtime"
chmod 700 "$scratch/runtime"
folder=$scratch/data/vostreltool
window() {
  exec "${only_path[@]}" "HOME=$scratch" QT_QPA_PLATFORM=offscreen \
    "XDG_DATA_HOME=$scratch/data" "XDG_RUNTIME_DIR=$scratch/runtime" \
    "ZDK95EG_PORTS=$scratch/phone/tty%d" vostreltool-desktop
}
(cd "$scratch" && window) &
window_pid=$!
for _ in $(seq 600); do
  grep -q "^Backup: " "$folder/output.log" 2>/dev/null && break
  kill -0 "$window_pid" 2>/dev/null || break
  sleep 0.1
done
loaded=$(grep -c "$library" "/proc/$window_pid/maps" 2>/dev/null || true)
kill -TERM "$window_pid" 2>/dev/null || true
status=0
wait "$window_pid" || status=$?
grep -q "^;ComNumber=1$" "$folder/vostreltool.ini" ||
  fail "the launcher wrote no commented default settings"
grep -q "^Backup: $folder/backups/0x12ab34/" "$folder/output.log" ||
  fail "the installed window did not reach the phone; log: $(cat "$folder/output.log" 2>/dev/null)"
[ "$loaded" -gt 0 ] || fail "the installed window did not load $library"
[ "$status" -eq 0 ] || fail "the installed window ended with $status"

# Sensor History, opened once the window is painted, comes from the
# installed module (the hook reports the window's name and the module's
# path). The window is started in the launcher's folder without the launcher,
# so that the hook goes into it alone.
if [ -n "$hook" ]; then
  # A thread sanitizer build reports the hook's look at events the worker
  # posts: their order is kept by Qt's own lock, inside Qt's uninstrumented
  # libraries, where the sanitizer cannot see it (the window's run above is
  # checked in full).
  asan=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0
  tsan=${TSAN_OPTIONS:+$TSAN_OPTIONS:}report_bugs=0
  # The hook ends the window; should it not, the guard does.
  report=$( (cd "$folder" && exec 3>&1 >/dev/null 2>"$scratch/history.err" &&
    exec timeout 120 "${only_path[@]}" "LD_PRELOAD=$hook" VST_BENCH_PAINT_FD=3 VST_BENCH_QUIT=1 \
      VST_BENCH_OPEN_HISTORY=1 "ASAN_OPTIONS=$asan" "TSAN_OPTIONS=$tsan" "HOME=$scratch" \
      QT_QPA_PLATFORM=offscreen \
      "XDG_DATA_HOME=$scratch/data" "XDG_RUNTIME_DIR=$scratch/runtime" \
      "ZDK95EG_PORTS=$scratch/phone/tty%d" vostreltool) || true)
  grep -q "^history [0-9]* [0-9]* [0-9]* SensorHistoryWindow $module\$" <<<"$report" ||
    fail "the installed window did not open its history from $module: $report $(cat "$scratch/history.err")"
fi

# A second start keeps the user's own settings.
printf '[Common]\nComNumber=7\nSensorsUpdateDelay=0\n' >"$folder/vostreltool.ini"
rm -f "$folder/output.log"
(cd "$scratch" && window) &
window_pid=$!
for _ in $(seq 300); do
  grep -q "^Using ComPort" "$folder/output.log" 2>/dev/null && break
  sleep 0.1
done
grep -qx "Using ComPort 7" "$folder/output.log" || fail "the second start did not use the user's settings"
kill -TERM "$window_pid" 2>/dev/null || true
wait "$window_pid" || true
grep -qx "SensorsUpdateDelay=0" "$folder/vostreltool.ini" || fail "the launcher replaced the settings"
echo "install test: the installed programs ran from $prefix"
