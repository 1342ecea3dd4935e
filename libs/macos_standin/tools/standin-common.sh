# Shared by the stand-in system tools: each call is noted in
# $KESTROVA_ROOT/standin/calls as one "tool arg arg" line, and a line
# "<tool> <call number or *> <exit status> <standard error text>" in
# $KESTROVA_ROOT/standin/faults makes that call fail that way instead.
standin_dir="${KESTROVA_ROOT:?stand-in tools run only inside a sandbox}/standin"
mkdir -p "$standin_dir"

standin_begin() {
  standin_tool=$1
  shift
  { printf '%s' "$standin_tool"; for a in "$@"; do printf ' %s' "$a"; done; echo; } >>"$standin_dir/calls"
  count_file="$standin_dir/count.$standin_tool"
  count=$(($(cat "$count_file" 2>/dev/null || echo 0) + 1))
  echo "$count" >"$count_file"
  [ -f "$standin_dir/faults" ] || return 0
  while read -r f_tool f_call f_status f_text; do
    [ "$f_tool" = "$standin_tool" ] || continue
    if [ "$f_call" = "*" ] || [ "$f_call" = "$count" ]; then
      [ -n "$f_text" ] && printf '%s\n' "$f_text" >&2
      exit "$f_status"
    fi
  done <"$standin_dir/faults"
}
