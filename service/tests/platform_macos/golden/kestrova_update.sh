#!/bin/sh
# Swaps the installed application bundle for the staged one as a single
# transaction: stop the daemon, the agents and the application, move the
# bundles, let the new service write its property lists, start and verify
# everything. Any failure before the commit restores the old bundle and
# property lists, sets the failure marker and restarts the old jobs.

# Root runs whatever the first entry of an inherited search path holds.
PATH='/usr/bin:/bin:/usr/sbin:/sbin'
export PATH

AGENT_PLIST='/Library/LaunchAgents/com.pellwin.Kestrova_server.plist'
AGENT_LABEL='com.pellwin.Kestrova_server'
APP='Kestrova'
DAEMON_LABEL='com.pellwin.Kestrova_service'
DAEMON_PLIST='/Library/LaunchDaemons/com.pellwin.Kestrova_service.plist'
WORK='/tmp/.kestrovaupdate-root-Ab12Cd'
APP_PATH='/Applications/Kestrova.app'
DAEMON_BACKUP='/tmp/.kestrovaupdate-root-Ab12Cd/daemon_plist.bak'
AGENT_BACKUP='/tmp/.kestrovaupdate-root-Ab12Cd/agent_plist.bak'
STAGED_SOURCE='/tmp/.kestrovaupdate-root-Ab12Cd/Kestrova.app'

LOG="$WORK/kestrova_root_update.log"
FAILURE_MARKER='/var/root/.kestrovaupdate_failed'
SEQ='/usr/bin/seq'
SOCKET_ROOT='/tmp'
DAEMON_SOCKET="$SOCKET_ROOT/$APP-service/ipc_service"
RUNNING='^[[:space:]]*state = running[[:space:]]*$'

rollback_done=0
bundle_swapped=0
stopping_loginwindow_asid=
stopping_agent_pids=
agent_pids=
daemon_pid=
stopping_daemon_pid=
gui_uids="0 501"
staged_bundle=
ui_uids=

log() {
  printf '%s\n' "$1" >>"$LOG"
}

abort() {
  log "$1"
  exit 1
}

# The third field of the first launchctl line "<name> = ..." on standard input.
print_field() {
  grep -E "^[[:space:]]*$1 = " | awk 'NR == 1 { print $3 }'
}

process_args() {
  ps -p "$1" -o args= 2>/dev/null
}

# Arguments of the agent: the bundle's main executable run as --server.
agent_args_match() {
  printf '%s\n' "$1" | grep -F -q -- "$APP_PATH/Contents/MacOS/$APP" &&
    printf '%s\n' "$1" | grep -E -q -- '(^|[[:space:]])--server([[:space:]]|$)'
}

bundle_args_match() {
  printf '%s\n' "$1" | grep -F -q -- "$APP_PATH/"
}

agent_socket() {
  printf '%s\n' "$SOCKET_ROOT/$APP-$1/ipc"
}

bootstrap_agent() {
  if [ "$1" = "0" ]; then
    launchctl load -w -S LoginWindow "$AGENT_PLIST" 2>/dev/null ||
      launchctl load -w "$AGENT_PLIST" 2>/dev/null
  else
    launchctl bootstrap "gui/$1" "$AGENT_PLIST" 2>/dev/null ||
      launchctl bootstrap "user/$1" "$AGENT_PLIST" 2>/dev/null ||
      launchctl load -w "$AGENT_PLIST" 2>/dev/null
  fi
}

bootstrap_agents() {
  for ba_uid in $gui_uids; do
    bootstrap_agent "$ba_uid" || return 1
  done
  return 0
}

loginwindow_asid() {
  la_asid=$(launchctl print user/0 2>/dev/null |
    grep -E '^[[:space:]]*asid = [0-9]+[[:space:]]*$' | awk 'NR == 1 { print $3 }')
  case "$la_asid" in
    '' | *[!0-9]*) return 1 ;;
  esac
  printf '%s\n' "$la_asid"
}

bootout_agents() {
  stopping_loginwindow_asid=
  for bo_uid in $gui_uids; do
    if [ "$bo_uid" = "0" ]; then
      launchctl unload -w -S LoginWindow "$AGENT_PLIST" 2>/dev/null || true
      stopping_loginwindow_asid=$(loginwindow_asid) || stopping_loginwindow_asid=
      if [ -n "$stopping_loginwindow_asid" ]; then
        launchctl bootout "login/$stopping_loginwindow_asid/$AGENT_LABEL" 2>/dev/null || true
      fi
      launchctl bootout "user/0/$AGENT_LABEL" 2>/dev/null || true
      launchctl bootout "system/$AGENT_LABEL" 2>/dev/null || true
      launchctl unload -w "$AGENT_PLIST" 2>/dev/null || true
    else
      launchctl bootout "gui/$bo_uid/$AGENT_LABEL" 2>/dev/null || true
      launchctl bootout "user/$bo_uid/$AGENT_LABEL" 2>/dev/null || true
    fi
  done
}

find_agent_pid() {
  for fa_pid in $(pgrep -u "$1" -x "$APP"); do
    if agent_args_match "$(process_args "$fa_pid")"; then
      printf '%s\n' "$fa_pid"
      return 0
    fi
  done
  return 1
}

launchd_agent_pid() {
  ld_info=$(launchctl print "gui/$1/$AGENT_LABEL" 2>/dev/null) ||
    ld_info=$(launchctl print "user/$1/$AGENT_LABEL" 2>/dev/null) || ld_info=
  ld_pid=$(printf '%s\n' "$ld_info" | print_field pid)
  if [ -n "$ld_pid" ] && printf '%s\n' "$ld_info" | grep -E -q "$RUNNING"; then
    printf '%s\n' "$ld_pid"
    return 0
  fi
  return 1
}

agent_pid_for_uid() {
  if [ "$1" = "0" ]; then
    find_agent_pid "$1"
  else
    launchd_agent_pid "$1"
  fi
}

agent_process_matches() {
  am_owner=$(ps -p "$2" -o uid= 2>/dev/null | tr -d '[:space:]')
  [ "$am_owner" = "$1" ] && agent_args_match "$(process_args "$2")"
}

capture_stopping_agent_pids() {
  stopping_agent_pids=
  for cp_uid in $gui_uids; do
    for cp_pid in $(pgrep -u "$cp_uid" -x "$APP"); do
      if agent_process_matches "$cp_uid" "$cp_pid"; then
        stopping_agent_pids="$stopping_agent_pids $cp_pid"
      fi
    done
  done
}

terminate_agent_processes() {
  for ta_uid in $gui_uids; do
    for ta_pid in $(pgrep -u "$ta_uid" -x "$APP"); do
      if agent_process_matches "$ta_uid" "$ta_pid"; then
        kill -KILL "$ta_pid" 2>/dev/null || true
      fi
    done
  done
}

terminate_user_bundle_processes() {
  for tu_uid in $gui_uids; do
    for tu_pid in $(pgrep -u "$tu_uid" -x "$APP"); do
      if bundle_args_match "$(process_args "$tu_pid")"; then
        kill -KILL "$tu_pid" 2>/dev/null || true
      fi
    done
  done
}

user_bundle_processes_absent() {
  for ua_uid in $gui_uids; do
    for ua_pid in $(pgrep -u "$ua_uid" -x "$APP"); do
      if bundle_args_match "$(process_args "$ua_pid")"; then
        return 1
      fi
    done
  done
  return 0
}

stop_user_bundle_processes() {
  terminate_user_bundle_processes
  for _ in $("$SEQ" 1 30); do
    if user_bundle_processes_absent; then
      sleep 2
      if user_bundle_processes_absent; then
        return 0
      fi
    fi
    terminate_user_bundle_processes
    sleep 1
  done
  return 1
}

agent_jobs_absent() {
  for aj_uid in $gui_uids; do
    if [ "$aj_uid" = "0" ]; then
      launchctl print "system/$AGENT_LABEL" >/dev/null 2>&1 && return 1
      launchctl print "user/0/$AGENT_LABEL" >/dev/null 2>&1 && return 1
      if [ -n "$stopping_loginwindow_asid" ]; then
        launchctl print "login/$stopping_loginwindow_asid/$AGENT_LABEL" >/dev/null 2>&1 && return 1
      fi
    else
      launchctl print "gui/$aj_uid/$AGENT_LABEL" >/dev/null 2>&1 && return 1
      launchctl print "user/$aj_uid/$AGENT_LABEL" >/dev/null 2>&1 && return 1
    fi
    find_agent_pid "$aj_uid" >/dev/null && return 1
  done
  return 0
}

captured_agent_pids_gone() {
  for cg_pid in $stopping_agent_pids; do
    kill -0 "$cg_pid" 2>/dev/null && return 1
  done
  return 0
}

agents_stopped() {
  captured_agent_pids_gone && agent_jobs_absent
}

stop_agents() {
  bootout_agents
  terminate_agent_processes
  for _ in $("$SEQ" 1 30); do
    if agents_stopped; then
      sleep 2
      if agents_stopped; then
        return 0
      fi
    fi
    terminate_agent_processes
    sleep 1
  done
  return 1
}

capture_stopping_daemon_pid() {
  stopping_daemon_pid=$(launchctl print "system/$DAEMON_LABEL" 2>/dev/null | print_field pid)
}

daemon_stopped() {
  if [ -n "$stopping_daemon_pid" ] && kill -0 "$stopping_daemon_pid" 2>/dev/null; then
    return 1
  fi
  ! launchctl print "system/$DAEMON_LABEL" >/dev/null 2>&1
}

stop_daemon() {
  capture_stopping_daemon_pid
  launchctl bootout "system/$DAEMON_LABEL" 2>/dev/null ||
    launchctl unload -w "$DAEMON_PLIST" 2>/dev/null || true
  for _ in $("$SEQ" 1 30); do
    if daemon_stopped; then
      sleep 2
      if daemon_stopped; then
        return 0
      fi
    fi
    sleep 1
  done
  return 1
}

agent_alive_and_matching() {
  [ -S "$(agent_socket "$1")" ] && kill -0 "$2" 2>/dev/null && agent_process_matches "$1" "$2"
}

capture_agent_snapshot() {
  agent_pids=
  for cs_uid in $gui_uids; do
    cs_pid=$(agent_pid_for_uid "$cs_uid") || return 1
    [ -n "$cs_pid" ] || return 1
    agent_alive_and_matching "$cs_uid" "$cs_pid" || return 1
    agent_pids="$agent_pids $cs_uid:$cs_pid"
  done
  return 0
}

agent_snapshot_stable() {
  for ss_entry in $agent_pids; do
    ss_uid=$(printf '%s\n' "$ss_entry" | cut -d: -f1)
    ss_pid=$(printf '%s\n' "$ss_entry" | cut -d: -f2)
    ss_now=$(agent_pid_for_uid "$ss_uid") || return 1
    [ "$ss_now" = "$ss_pid" ] || return 1
    agent_alive_and_matching "$ss_uid" "$ss_pid" || return 1
  done
  return 0
}

agent_ready() {
  for _ in $("$SEQ" 1 30); do
    if capture_agent_snapshot; then
      sleep 2
      if agent_snapshot_stable; then
        return 0
      fi
    fi
    sleep 1
  done
  return 1
}

daemon_snapshot_stable() {
  [ -n "$daemon_pid" ] || return 1
  ds_info=$(launchctl print "system/$DAEMON_LABEL" 2>/dev/null) || return 1
  ds_pid=$(printf '%s\n' "$ds_info" | print_field pid)
  [ "$ds_pid" = "$daemon_pid" ] &&
    printf '%s\n' "$ds_info" | grep -E -q "$RUNNING" &&
    [ -S "$DAEMON_SOCKET" ] &&
    kill -0 "$daemon_pid" 2>/dev/null
}

daemon_ready() {
  daemon_pid=
  for _ in $("$SEQ" 1 30); do
    dr_info=$(launchctl print "system/$DAEMON_LABEL" 2>/dev/null) || dr_info=
    daemon_pid=$(printf '%s\n' "$dr_info" | print_field pid)
    if [ -n "$daemon_pid" ] &&
      printf '%s\n' "$dr_info" | grep -E -q "$RUNNING" &&
      [ -S "$DAEMON_SOCKET" ] &&
      kill -0 "$daemon_pid" 2>/dev/null; then
      sleep 2
      if daemon_snapshot_stable; then
        return 0
      fi
    fi
    sleep 1
  done
  return 1
}

write_new_plists() {
  "$APP_PATH/Contents/MacOS/service" --write-plists >"$WORK/write-plists.log" 2>&1 &
  wp_pid=$!
  for _ in $("$SEQ" 1 60); do
    if ! kill -0 "$wp_pid" 2>/dev/null; then
      wait "$wp_pid"
      return $?
    fi
    sleep 1
  done
  kill -TERM "$wp_pid" 2>/dev/null || true
  sleep 1
  kill -KILL "$wp_pid" 2>/dev/null || true
  wait "$wp_pid" 2>/dev/null || true
  return 124
}

restore_old_bundle() {
  [ "$bundle_swapped" = "1" ] || return 0
  if [ ! -d "$APP_PATH.bak" ] || [ -L "$APP_PATH.bak" ]; then
    log "[root-update] CRITICAL: valid application backup is unavailable"
    return 1
  fi
  if [ -e "$APP_PATH" ] || [ -L "$APP_PATH" ]; then
    if [ -e "$APP_PATH.failed-update" ] || [ -L "$APP_PATH.failed-update" ] ||
      ! mv "$APP_PATH" "$APP_PATH.failed-update"; then
      log "[root-update] CRITICAL: could not vacate failed bundle safely"
      return 1
    fi
  fi
  if ! mv "$APP_PATH.bak" "$APP_PATH"; then
    log "[root-update] CRITICAL: failed to restore application bundle"
    if [ ! -e "$APP_PATH" ] && [ ! -L "$APP_PATH" ]; then
      mv "$APP_PATH.failed-update" "$APP_PATH" || true
    fi
    return 1
  fi
  rm -rf "$APP_PATH.failed-update" || true
  bundle_swapped=0
  return 0
}

rollback_transaction() {
  [ "$rollback_done" = "0" ] || return 0
  rollback_done=1
  restore_failed=0
  stop_daemon || restore_failed=1
  capture_stopping_agent_pids
  stop_agents || restore_failed=1
  restore_old_bundle || restore_failed=1
  cp "$DAEMON_BACKUP" "$DAEMON_PLIST" || restore_failed=1
  cp "$AGENT_BACKUP" "$AGENT_PLIST" || restore_failed=1
  touch "$FAILURE_MARKER" || restore_failed=1
  launchctl load -w "$DAEMON_PLIST" 2>/dev/null ||
    launchctl bootstrap system "$DAEMON_PLIST" 2>/dev/null || restore_failed=1
  daemon_ready || restore_failed=1
  bootstrap_agents || restore_failed=1
  agent_ready || restore_failed=1
  if [ "$restore_failed" = "0" ]; then
    if ! daemon_snapshot_stable || ! agent_snapshot_stable; then
      restore_failed=1
    fi
  fi
  if [ "$restore_failed" = "1" ]; then
    log "[root-update] CRITICAL: rollback restoration failed"
  else
    log "[root-update] Rollback daemon and agents verified healthy"
  fi
}

trap rollback_transaction EXIT

for ui_uid in $gui_uids; do
  for ui_pid in $(pgrep -u "$ui_uid" -x "$APP"); do
    ui_args=$(process_args "$ui_pid")
    if bundle_args_match "$ui_args" &&
      ! printf '%s\n' "$ui_args" | grep -E -q -- '(^|[[:space:]])(--server|--service|--update)([[:space:]]|$)'; then
      ui_uids="$ui_uids $ui_uid"
      break
    fi
  done
done

capture_agent_snapshot || abort "[root-update] old LaunchAgent readiness check failed before shutdown"
capture_stopping_agent_pids
stop_daemon || abort "[root-update] daemon did not stop before bundle swap"
stop_agents || abort "[root-update] old LaunchAgent did not stop before bundle swap"
stop_user_bundle_processes || abort "[root-update] Kestrova GUI process did not stop before bundle swap"

staged_bundle="$WORK/staged.app"
if [ -e "$staged_bundle" ] || [ -L "$staged_bundle" ]; then
  abort "[root-update] staged bundle path already exists, aborting"
fi
if ! ditto "$STAGED_SOURCE" "$staged_bundle" 2>/dev/null; then
  log "[root-update] ditto failed, aborting update"
  rm -rf "$staged_bundle"
  exit 1
fi
if [ ! -d "$staged_bundle/Contents/MacOS" ] ||
  [ ! -f "$staged_bundle/Contents/MacOS/$APP" ] ||
  [ ! -f "$staged_bundle/Contents/MacOS/service" ] ||
  [ ! -f "$staged_bundle/Contents/Info.plist" ]; then
  log "[root-update] staged bundle validation failed, aborting"
  rm -rf "$staged_bundle"
  exit 1
fi
if ! mv "$APP_PATH" "$APP_PATH.bak"; then
  log "[root-update] backup mv failed, aborting"
  rm -rf "$staged_bundle"
  exit 1
fi
bundle_swapped=1
mv "$staged_bundle" "$APP_PATH" || abort "[root-update] replacement mv failed, restoring backup"
if ! chown -R root:wheel "$APP_PATH" || ! chmod -R go-w "$APP_PATH"; then
  abort "[root-update] chown failed, restoring backup"
fi
xattr -r -d com.apple.quarantine "$APP_PATH" 2>/dev/null || true
for hardened in "$APP_PATH" "$APP_PATH/Contents" "$APP_PATH/Contents/MacOS" \
  "$APP_PATH/Contents/MacOS/service" "$APP_PATH/Contents/MacOS/$APP"; do
  if ! chown root:wheel "$hardened" || ! chmod 755 "$hardened"; then
    abort "[root-update] hardening failed, restoring backup"
  fi
done

if ! write_new_plists; then
  log "[root-update] CRITICAL: new binary failed to write plists"
  cat "$WORK/write-plists.log" >>"$LOG" 2>/dev/null || true
  exit 1
fi
log "[root-update] Plist definitions written by new binary"

launchctl load -w "$DAEMON_PLIST" 2>/dev/null ||
  launchctl bootstrap system "$DAEMON_PLIST" 2>/dev/null ||
  abort "[root-update] CRITICAL: daemon reload failed, restoring backup"
daemon_ready || abort "[root-update] CRITICAL: daemon failed readiness check, restoring"
if ! bootstrap_agents || ! agent_ready; then
  abort "[root-update] CRITICAL: agent bootstrap failed, rolling back"
fi
if ! daemon_snapshot_stable || ! agent_snapshot_stable; then
  abort "[root-update] CRITICAL: daemon or agent stopped before commit, restoring"
fi

# Committed: from here on the exit trap leaves everything as it is.
rollback_done=1
bundle_swapped=0
if ! rm -rf "$APP_PATH.bak"; then
  log "[root-update] WARNING: committed update but could not remove backup"
fi
for open_uid in $ui_uids; do
  launchctl asuser "$open_uid" open -a "$APP_PATH" 2>/dev/null || true
done
log "[root-update] Done!"
rm -rf "$WORK"
