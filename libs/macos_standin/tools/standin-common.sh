# Shared by the stand-in system tools: each call is noted in
# $KESTROVA_ROOT/standin/calls as one "tool arg arg" line, and a line
# "<key> <call number or *> <exit status> <standard error text>" in
# $KESTROVA_ROOT/standin/faults makes that call fail that way instead. The
# key is the tool ("launchctl") or the tool and its first argument
# ("launchctl-bootout"); each key counts its own calls.

# They run as root beside other tests: the root must be a sandbox folder, never
# the machine's own root, a top-level folder or a path that climbs with "..".
standin_refuse_root() {
  echo "stand-in tools run only inside a sandbox root, not '${KESTROVA_ROOT:-}'" >&2
  exit 70
}
case "${KESTROVA_ROOT:-}" in
  *..* | *//*) standin_refuse_root ;;
  /?*/?*) ;;
  *) standin_refuse_root ;;
esac
standin_root=$(readlink -f "$KESTROVA_ROOT") || standin_refuse_root
[ -d "$standin_root" ] || standin_refuse_root
case "$standin_root" in
  /?*/?*) ;;
  *) standin_refuse_root ;;
esac
standin_dir="$standin_root/standin"
mkdir -p "$standin_dir"

# Succeeds when $1 names a path strictly below the sandbox root (links resolved).
standin_inside() {
  [ -n "$1" ] || return 1
  si_path=$(readlink -m "$1") || return 1
  case "$si_path" in
    "$standin_root"/?*) return 0 ;;
  esac
  return 1
}

# Removes $1 with everything in it, only below the sandbox root.
standin_remove() {
  if ! standin_inside "$1"; then
    echo "stand-in: refusing to remove '$1' outside the sandbox root" >&2
    return 1
  fi
  rm -rf -- "$1"
}

# "<state> <start time>" of process $1, from /proc/<pid>/stat (its name, in
# parentheses, may hold blanks).
process_stat() {
  sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | awk '{ print $1, $20 }'
}

# "<pid> <start time>" of a process just started: the record by which a job or
# an opened application is told from a later process that gets the same pid.
process_record() {
  echo "$1 $(process_stat "$1" | awk '{ print $2 }')"
}

# A user's home under the root, made and owned by that user, as launchd gives it.
standin_user_home() {
  suh_home="$standin_root/Users/$1"
  mkdir -p "$suh_home" &&
    { /bin/chown "$1:$1" "$suh_home" 2>/dev/null || /usr/bin/chown "$1:$1" "$suh_home"; }
  echo "$suh_home"
}

standin_count() {
  count_file="$standin_dir/count.$1"
  count=$(($(cat "$count_file" 2>/dev/null || echo 0) + 1))
  echo "$count" >"$count_file"
  echo "$count"
}

standin_fault() {
  [ -f "$standin_dir/faults" ] || return 0
  while read -r f_key f_call f_status f_text; do
    [ "$f_key" = "$1" ] || continue
    if [ "$f_call" = "*" ] || [ "$f_call" = "$2" ]; then
      [ -n "$f_text" ] && printf '%s\n' "$f_text" >&2
      exit "$f_status"
    fi
  done <"$standin_dir/faults"
}

standin_begin() {
  standin_tool=$1
  shift
  { printf '%s' "$standin_tool"; for a in "$@"; do printf ' %s' "$a"; done; echo; } >>"$standin_dir/calls"
  tool_call=$(standin_count "$standin_tool")
  sub_call=
  [ $# -gt 0 ] && sub_call=$(standin_count "$standin_tool-$1")
  standin_fault "$standin_tool" "$tool_call"
  [ $# -gt 0 ] && standin_fault "$standin_tool-$1" "$sub_call"
  return 0
}
