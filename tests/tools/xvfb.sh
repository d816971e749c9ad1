# Sourced by scripts that need a display of their own: starts Xvfb on a free
# display number, exports DISPLAY, and stops it when the script exits.
# Usage: . tests/tools/xvfb.sh   (after which `xvfb_pid` is set)
start_xvfb() {
  local fifo dir
  dir=$(mktemp -d)
  fifo="$dir/displayfd"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -dpi 96 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  local number
  if ! read -r -t 20 number <"$fifo"; then
    echo "Xvfb did not start" >&2
    kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$dir"
    return 1
  fi
  rm -rf "$dir"
  export DISPLAY=":$number"
}
stop_xvfb() {
  if [ -n "${xvfb_pid:-}" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
# Prints the id of the first visible window of the process PID, waiting up to
# 20 s for it. Found by process rather than by caption: xdotool matches a
# Chinese caption only in a UTF-8 locale, and a new machine may have none.
window_of() {
  timeout 20 xdotool search --sync --onlyvisible --pid "$1" 2>/dev/null | head -n 1
}
# Starts PROGRAM in the background and waits for its window: the process in
# `pid`, the window in `window`, its place and size in X, Y, WIDTH and
# HEIGHT, and its client area's corner in client_x, client_y (the same:
# without a window manager a window has no frame), and the caption of its
# message boxes in message_caption. Calls the caller's `fail`
# when no window shows.
start_program() {
  "$1" &
  pid=$!
  window=$(window_of "$pid")
  [ -n "$window" ] || fail "no window"
  eval "$(xdotool getwindowgeometry --shell "$window")"
  client_x=$X
  client_y=$Y
  message_caption=tolvex
}
