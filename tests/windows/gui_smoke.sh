#!/usr/bin/env bash
# Tolvex.exe under Wine on a virtual display: its window opens at its place,
# a screenshot is taken, and a click on "关闭" ends the program. With
# REFERENCE, the screenshot must equal that one pixel for pixel (the 32-bit
# program's window against the 64-bit one's: same layout, texts and images).
# Usage: gui_smoke.sh WINE_RUN TOLVEX_EXE SCREENSHOT [REFERENCE]
# Runs inside with-display.sh, in the test run's prefix.
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/../tools/window_checks.sh"
wine_run=$1
program=$2
screenshot=$3
reference=${4:-}

fail() { echo "FAIL: $*"; exit 1; }
[ -z "$reference" ] || [ -f "$reference" ] || fail "no reference screenshot $reference (the 64-bit suite takes it)"

# Wine draws the title bar and border itself: there is no window manager.
"$wine_run" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null
"$wine_run" reg delete 'HKCU\Software\Tolvex' /f >/dev/null 2>&1 || true
# A caret that does not blink: every screenshot shows it in the focused field.
desktop='HKCU\Control Panel\Desktop'
"$wine_run" reg add "$desktop" /v CursorBlinkRate /d -1 /f >/dev/null

pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  "$wine_run" reg delete "$desktop" /v CursorBlinkRate /f >/dev/null 2>&1 || true
}
trap cleanup EXIT
"$wine_run" "$program" &
pid=$!

window=$(wine_window_of "$pid") || fail "no window captioned 数据库设定 (or Tolvex.exe ended before it showed)"
wine_client_area "$window"
echo "window at $X,$Y, ${WIDTH}x${HEIGHT} with its frame"
[ "$X,$Y" = "302,244" ] || fail "window not at 302,244"
[ $((WIDTH - 2 * border)) -eq 353 ] && [ "$border" -ge 0 ] || fail "client width is not 353"
[ "$client_y" -gt "$Y" ] || fail "no room for a title bar above a 366 pixel client area"

sleep 2 # let the controls paint
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$screenshot"
echo "screenshot: $screenshot"
# The help text's dark grey (128,128,128) fills its place: 313x65 at 24,272 in the panel.
grey=$(convert "$screenshot" -crop "60x20+$((border + 2 + 24 + 240))+$((client_y - Y + 2 + 272 + 40))" +repage \
  -format '%[fx:mean.r*255],%[fx:mean.g*255],%[fx:mean.b*255]' info:)
[ "$grey" = "128,128,128" ] || fail "no dark grey help text where the layout puts it (mean $grey)"

if [ -n "$reference" ]; then
  diff_image=${screenshot%.png}-difference.png
  differing=$(compare -metric AE "$reference" "$screenshot" "$diff_image" 2>&1 || true)
  [ "$differing" = "0" ] || fail "the window differs from $reference in $differing pixels (in $(convert "$reference" "$screenshot" -compose difference -composite -trim -format '%wx%h%O' info: 2>/dev/null || echo '?'); see $diff_image)"
  rm -f -- "$diff_image"
  echo "the window equals $reference pixel for pixel"
fi

# Start-up read the registry store, which leaves its key behind.
"$wine_run" reg query 'HKCU\Software\Tolvex' >/dev/null || fail "start-up left no key \\Software\\Tolvex"

# "关闭" is at 216,240 (57x25) in the panel, whose client area starts 2 pixels in.
xdotool mousemove --sync $((client_x + 2 + 216 + 28)) $((client_y + 2 + 240 + 12)) click 1
expect_closed 10
echo "PASS"
