# Sourced by the GUI tests of both builds, after tests/tools/xvfb.sh:
# what they do alike to a window on the virtual display.

# Controls are laid out at (left, top, width, height) in the window's panel,
# whose client area starts 2 pixels in from the window's client area at
# client_x, client_y (start_program or wine_client_area sets them). The
# middle of a control; a click on it (then a pause of click_pause seconds);
# a point beside the middle, since a --sync move to where the pointer
# already is waits for a motion that never comes; a picture of the field at
# TOP in the fields' column into FILE.
at() { echo $((client_x + 2 + $1 + $3 / 2)) $((client_y + 2 + $2 + $4 / 2)); }
click() { xdotool mousemove --sync $(at "$@") click 1; sleep "${click_pause:-0.2}"; }
hover() { local p; p=($(at "$@")); xdotool mousemove --sync $((p[0] + 3)) $((p[1] + 3)); }
field() { import -window root -crop "121x21+$((client_x + 2 + 80))+$((client_y + 2 + $1))" +repage "$2"; }

# Wine draws a window's frame itself (there is no window manager). Sets X,
# Y, WIDTH and HEIGHT of WINDOW with its frame, the frame's `border`, and
# client_x, client_y of its 353x366 client area: equal borders left, right
# and below, the title bar above.
wine_client_area() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  border=$(((WIDTH - 353) / 2))
  client_x=$((X + border))
  client_y=$((Y + HEIGHT - border - 366))
}

# The message box, captioned with the program's title, if one shows: "Tolvex"
# for Tolvex.exe, "tolvex" for the Linux program (start_program sets
# message_caption).
message_box() {
  { xdotool search --onlyvisible --name "^${message_caption:-Tolvex}\$" 2>/dev/null || true; } | head -n 1
}

# Waits up to 30 s for the message box after WHAT; sets `box`. Calls the
# caller's `fail`, with FILE (the program's standard error) if given.
wait_for_message() {
  local what=$1 stderr_file=${2:-}
  box=
  for _ in $(seq 300); do
    box=$(message_box)
    [ -n "$box" ] && return 0
    sleep 0.1
  done
  fail "no message within 30 seconds of $what${stderr_file:+: $(cat "$stderr_file")}"
}

# Dismisses the message box `box` with Enter on its focused button (OK) and
# waits until it has gone. Wine's box takes the keyboard from a click into
# it; Qt's, with no window manager, from the input focus set on it.
dismiss_message() {
  if [ "${message_caption:-Tolvex}" = tolvex ]; then
    xdotool windowfocus --sync "$box" key Return
  else
    eval "$(xdotool getwindowgeometry --shell "$box" | sed 's/^/BOX_/')"
    xdotool mousemove --sync $((BOX_X + 3)) $((BOX_Y + 30)) click 1
    xdotool key Return
  fi
  for _ in $(seq 50); do [ -z "$(message_box)" ] && return 0; sleep 0.1; done
  fail "the message box did not close"
}

# The Wine window of Tolvex.exe, waiting up to 60 s while PID runs. Found by
# its class and told by its caption: xdotool's name search reads WM_NAME, in
# which Wine cannot spell Chinese; _NET_WM_NAME has it in UTF-8, which xprop
# prints in C.UTF-8 (every machine has it) whatever the test's locale.
wine_window_of() {
  local pid=$1 caption candidate
  caption=$(printf '\xe6\x95\xb0\xe6\x8d\xae\xe5\xba\x93\xe8\xae\xbe\xe5\xae\x9a') # 数据库设定
  for _ in $(seq 120); do
    for candidate in $(xdotool search --onlyvisible --classname 'tolvex.exe' 2>/dev/null); do
      if [ "$(LC_ALL=C.UTF-8 xprop -id "$candidate" -notype _NET_WM_NAME 2>/dev/null)" = "_NET_WM_NAME = \"$caption\"" ]; then
        echo "$candidate"
        return 0
      fi
    done
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.5
  done
  return 1
}

# Covers the window at X,Y (W x H) with a magenta one, takes SHOTS/busy-
# covered.png, uncovers it and takes SHOTS/busy-uncovered.png. The cover's
# process is in cover_pid while it shows, for the caller's clean-up.
cover_and_uncover() {
  local x=$1 y=$2 width=$3 height=$4 shots=$5 work=$6
  convert -size "${width}x${height}" xc:magenta "$work/cover.png"
  display -title cover -geometry "+$x+$y" "$work/cover.png" &
  cover_pid=$!
  timeout 10 xdotool search --sync --onlyvisible --name '^cover$' >/dev/null || fail "the covering window did not show"
  sleep 0.5
  import -window root "$shots/busy-covered.png"
  kill "$cover_pid"
  wait "$cover_pid" 2>/dev/null || true
  cover_pid=
  sleep 1
  import -window root "$shots/busy-uncovered.png"
  echo "screenshots: $shots/busy-covered.png $shots/busy-uncovered.png"
}

# Fails unless the window at X,Y (W x H) in SHOTS/busy-uncovered.png holds
# not one pixel of the cover; leaves the window's picture in WORK/window.png.
check_repainted() {
  local x=$1 y=$2 width=$3 height=$4 shots=$5 work=$6 left
  convert "$shots/busy-uncovered.png" -crop "${width}x${height}+$x+$y" +repage "$work/window.png"
  left=$(convert "$work/window.png" -fill black +opaque magenta -fill white -opaque magenta -format '%[fx:mean*w*h]' info:)
  [ "$left" = "0" ] || fail "$left pixels of the covering window are left in the window: it did not repaint"
}

# After the click on "关闭": the program (pid in the caller's `pid`) ends
# within SECONDS with exit status 0. Clears `pid` for the caller's clean-up.
# Calls the caller's `fail`.
expect_closed() {
  local seconds=$1 status=0
  for _ in $(seq $((seconds * 10))); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "still running $seconds seconds after the click on 关闭"
  wait "$pid" || status=$?
  pid=
  [ "$status" -eq 0 ] || fail "exit status $status"
}

# The busy window's repaint, as both builds check it: 2 seconds after the
# click on "测试" (`started`, from interfere_with_test), another window over
# the program's (X, Y, WIDTH and HEIGHT, its frame included) and then gone;
# no message comes meanwhile, not a pixel of the cover is left, and the help
# text's dark grey is where the layout puts it. Pictures go to SHOTS.
check_uncovered_repaint() {
  local shots=$1 work=$2 grey
  sleep $((started + 2 - $(date +%s) > 0 ? started + 2 - $(date +%s) : 0))
  cover_and_uncover "$X" "$Y" "$WIDTH" "$HEIGHT" "$shots" "$work"
  [ -z "$(message_box)" ] || fail "a message came before the attempt gave up"
  check_repainted "$X" "$Y" "$WIDTH" "$HEIGHT" "$shots" "$work"
  grey=$(convert "$work/window.png" -crop "60x20+$((client_x - X + 2 + 24 + 240))+$((client_y - Y + 2 + 272 + 40))" +repage \
    -format '%[fx:mean.r*255],%[fx:mean.g*255],%[fx:mean.b*255]' info:)
  [ "$grey" = "128,128,128" ] || fail "no help text where the layout puts it (mean $grey)"
}

# Clicks "测试" and, while the connection attempt runs, types "zz" into the
# database field and clicks "关闭". The caller's click, hover and field know
# where the controls are on its build. Leaves the field as it was before the
# typing in WORK/database-before.png, and the time of the click in `started`
# (seconds) and `started_ms` (milliseconds).
interfere_with_test() {
  local work=$1
  click 40 240 57 25 # 测试
  started_ms=$(date +%s%3N)
  started=$((started_ms / 1000))
  sleep 0.8
  hover 80 60 121 21
  sleep 0.2
  field 60 "$work/database-before.png"
  click 80 60 121 21
  xdotool type --delay 20 "zz"
  click 216 240 57 25 # 关闭
  hover 80 60 121 21
}

# Types "zz" into the database field once the attempt is over and fails
# unless the field now differs from WORK/database-before.png: proof that the
# comparison which found the typing dropped could have seen typing at all.
expect_typing_shows() {
  local work=$1 changed
  click 80 60 121 21
  xdotool type --delay 20 "zz"
  sleep 0.5
  hover 80 60 121 21
  field 60 "$work/database-typed.png"
  changed=$(compare -metric AE "$work/database-before.png" "$work/database-typed.png" null: 2>&1 || true)
  [ "$changed" != "0" ] || fail "typing after the attempt changed nothing in the field either: the check is blind"
}

# Fails unless the message came 14 to 17 seconds after the click of
# interfere_with_test (the operator waits at most the 15 s deadline, and the
# attempt really waited it out), and the program's standard error, in FILE,
# says its deadline ended the attempt.
expect_deadline_ended_it() {
  local stderr_file=$1 waited_ms
  waited_ms=$(($(date +%s%3N) - started_ms))
  echo "the message came after $waited_ms ms"
  [ "$waited_ms" -ge 14000 ] || fail "the message came after $waited_ms ms, before the 15 s deadline"
  [ "$waited_ms" -lt 17000 ] || fail "the message came after $waited_ms ms, well after the 15 s deadline"
  grep -q "no answer within 15 s" "$stderr_file" ||
    fail "the program's standard error does not say that the deadline ended the attempt: $(cat "$stderr_file")"
}
