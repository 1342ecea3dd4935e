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

# The installed bundle, linking the built programs, and its user's server
# process started from it, so that the daemon's question whether a session is
# active gets an answer.
bundle="$KESTROVA_ROOT/Applications/Kestrova.app/Contents"
mkdir -p "$bundle/MacOS"
ln -sfn "$build_dir/bin/Kestrova" "$bundle/MacOS/Kestrova"
ln -sfn "$build_dir/bin/service" "$bundle/MacOS/service"
if [ ! -e "$bundle/Info.plist" ]; then
  cat > "$bundle/Info.plist" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleExecutable</key><string>Kestrova</string>
  <key>CFBundleIdentifier</key><string>com.pellwin.Kestrova</string>
  <key>CFBundleName</key><string>Kestrova</string>
  <key>CFBundlePackageType</key><string>APPL</string>
</dict>
</plist>
PLIST
fi
server_pid=""
"$bundle/MacOS/Kestrova" --server > "$run_dir/server.out" 2>&1 &
server_pid=$!
trap 'cleanup; [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true' EXIT

echo "run: sandbox root $KESTROVA_ROOT, home $HOME"
"$bundle/MacOS/service" > "$run_dir/service.out" 2>&1 &
service_pid=$!
echo "run: service started (pid $service_pid, output in $run_dir/service.out)"

echo "run: starting the main window; close it (or press Ctrl-C) to stop"
"$build_dir/bin/Kestrova" "$@" &
shell_pid=$!
status=0
wait "$shell_pid" || status=$?
shell_pid=""
exit "$status"
