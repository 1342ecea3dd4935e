#!/usr/bin/env bash
# `make run`: starts the daemon and the main window from the build tree.
# Everything runs inside a sandbox under <build>/run so that a developer run never
# touches the real /tmp/Kestrova-service, /Library or the user's own preferences.
set -euo pipefail
build_dir=$(realpath "${1:?build directory}")
shift
run_dir="$build_dir/run"
export KESTROVA_ROOT="$run_dir/root"
export HOME="$run_dir/home"
export XDG_RUNTIME_DIR="$run_dir/xdg"
mkdir -p "$KESTROVA_ROOT" "$HOME" "$XDG_RUNTIME_DIR"
chmod 0700 "$XDG_RUNTIME_DIR"
# The system folders the daemon expects to find, as on a real machine.
mkdir -p "$KESTROVA_ROOT/tmp" "$KESTROVA_ROOT/var/run" "$KESTROVA_ROOT/var/root" "$KESTROVA_ROOT/etc"
chmod 1777 "$KESTROVA_ROOT/tmp"
# The machine-bound key of sealed secrets comes from this machine's identifier.
if [ -r /etc/machine-id ] && [ ! -e "$KESTROVA_ROOT/etc/machine-id" ]; then
  cp /etc/machine-id "$KESTROVA_ROOT/etc/machine-id"
fi

xvfb_pid=""
service_pid=""
shell_pid=""
cleanup() {
  [ -n "$shell_pid" ] && kill "$shell_pid" 2>/dev/null || true
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ -z "${DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  if command -v Xvfb >/dev/null 2>&1; then
    display=":${KESTROVA_XVFB_DISPLAY:-77}"
    echo "run: no display is set; starting Xvfb on $display (screenshot it with: xwd -root -display $display)"
    Xvfb "$display" -screen 0 1440x900x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY="$display"
    for _ in $(seq 50); do
      [ -e "/tmp/.X11-unix/X${display#:}" ] && break
      sleep 0.1
    done
  else
    echo "run: no display and no Xvfb; using Qt's offscreen platform (nothing will be visible)"
    export QT_QPA_PLATFORM=offscreen
  fi
fi

# This build, installed as the sandbox's application (copies, so the core
# takes a program started from there for the installed one, as on a real
# machine), and its user's server process started from it, so that the
# daemon's question whether a session is active gets an answer. The install
# page (--install) is the installer instead: it runs, with the daemon and the
# server process, from where it was unpacked, the build folder, and installs
# nothing by itself.
installer=""
for arg in "$@"; do
  [ "$arg" = "--install" ] && installer=1
done
bundle="$KESTROVA_ROOT/Applications/Kestrova.app/Contents"
if [ -n "$installer" ]; then
  programs="$build_dir/bin"
else
  bash "$(dirname "$0")/install-build.sh" "$build_dir" "$KESTROVA_ROOT"
  programs="$bundle/MacOS"
fi
server_pid=""
"$programs/Kestrova" --server > "$run_dir/server.out" 2>&1 &
server_pid=$!
trap 'cleanup; [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true' EXIT

echo "run: sandbox root $KESTROVA_ROOT, home $HOME"
"$programs/service" > "$run_dir/service.out" 2>&1 &
service_pid=$!
echo "run: service started (pid $service_pid, output in $run_dir/service.out)"

program="$programs/Kestrova"
echo "run: starting the main window; close it (or press Ctrl-C) to stop"
"$program" "$@" &
shell_pid=$!
status=0
wait "$shell_pid" || status=$?
shell_pid=""

# An update (and the install page's installation) ends this program and
# starts the copy it installed in the application's folder, once this one
# has gone; that copy is no child of this script, so it is found by its
# program (a server process of an older copy runs a deleted file) and this
# script stays, with the daemon and the display, while it runs.
installed_copy() {
  local p args
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/exe" 2>/dev/null)" = "$bundle/MacOS/Kestrova" ] || continue
    args=$(tr '\0' ' ' < "$p/cmdline" 2>/dev/null) || continue
    case " $args " in *" --server "*) continue ;; esac
    echo "${p#/proc/}"
    return
  done
}
if [ "$status" -eq 0 ]; then
  copy=""
  for _ in $(seq 10); do
    copy=$(installed_copy)
    [ -n "$copy" ] && break
    sleep 0.1
  done
  if [ -n "$copy" ]; then
    echo "run: the updated copy runs (pid $copy); close it (or press Ctrl-C) to stop"
    shell_pid=$copy
    # Gone, or a zombie (which runs no program any more).
    while [ "$(readlink "/proc/$copy/exe" 2>/dev/null)" = "$bundle/MacOS/Kestrova" ]; do sleep 0.5; done
    shell_pid=""
  fi
fi
exit "$status"
