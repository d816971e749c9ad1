# Sourced by the end-to-end scripts: make_work makes a scratch folder `work`
# holding the program's two stores (XDG_CONFIG_HOME and TOLVEX_SYSTEM_DIR
# point into it) and arranges that when the script exits, the program
# (`pid`), a covering window (`cover_pid`), the TDS server (fed on fd 4) and
# the display end and the folder goes.
make_work() {
  work=$(mktemp -d)
  pid=
  cover_pid=
  trap end_work EXIT
  export XDG_CONFIG_HOME="$work/config" TOLVEX_SYSTEM_DIR="$work/system"
  mkdir -p "$TOLVEX_SYSTEM_DIR"
}
end_work() {
  if [ -n "${cover_pid:-}" ]; then kill "$cover_pid" 2>/dev/null || true; fi
  if [ -n "${pid:-}" ]; then kill "$pid" 2>/dev/null || true; fi
  exec 4>&- 2>/dev/null || true
  stop_xvfb
  rm -rf "$work"
}
