#!/usr/bin/env bash
# Installs the build into a scratch prefix (or takes programs installed
# already, as by the package) and runs the installed programs from there: the command line with nothing in its environment but PATH, and
# the window offscreen against the installed emulator. Each must load the
# installed library (lib/vostreltool/zdk of the prefix), no LD_LIBRARY_PATH.
#
#   installed_programs_test.sh BUILD          install BUILD into a scratch prefix
#   installed_programs_test.sh --prefix P     programs already installed in P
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
else
  prefix=$scratch/prefix
  cmake --install "$1" --prefix "$prefix" >/dev/null
fi
library=$prefix/lib/vostreltool/zdk/libZdk95eg.so
[ -f "$library" ] || fail "the library was not installed at $library"
only_path=(env -i "PATH=$prefix/bin:/usr/bin:/bin")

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

# The window, in a folder of its own; offscreen, as no display is assumed.
mkdir -p "$scratch/window" "$scratch/runtime"
chmod 700 "$scratch/runtime"
printf '[Common]\nComNumber=1\nSensorsUpdateDelay=1\n[Debug]\nDoTrace=Yes\n[Backup]\nEnabled=No\n' \
  >"$scratch/window/vostreltool.ini"
(cd "$scratch/window" &&
  exec env -i "PATH=$prefix/bin:/usr/bin:/bin" QT_QPA_PLATFORM=offscreen \
    "XDG_RUNTIME_DIR=$scratch/runtime" "ZDK95EG_PORTS=$scratch/phone/tty%d" vostreltool) &
window_pid=$!
for _ in $(seq 600); do
  grep -q "GET_SENSOR_DATA reply" "$scratch/window/trace.log" 2>/dev/null && break
  kill -0 "$window_pid" 2>/dev/null || break
  sleep 0.1
done
loaded=$(grep -c "$library" "/proc/$window_pid/maps" 2>/dev/null || true)
kill -TERM "$window_pid" 2>/dev/null || true
status=0
wait "$window_pid" || status=$?
grep -q "GET_SENSOR_DATA reply" "$scratch/window/trace.log" ||
  fail "the installed window did not reach the phone; log: $(cat "$scratch/window/output.log" 2>/dev/null)"
[ "$loaded" -gt 0 ] || fail "the installed window did not load $library"
[ "$status" -eq 0 ] || fail "the installed window ended with $status"
echo "install test: the installed programs ran from $prefix"
