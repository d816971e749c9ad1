# Sourced by setup.sh and test.sh: the Debian packages the project needs,
# each with the commands of it that a script, test or benchmark calls ("-"
# for libraries, headers, fonts and drivers). setup.sh installs the packages;
# test.sh checks the commands before it runs anything, so that a missing
# install step shows at once, by name, on any new machine.
requirements=(
  # building
  "cmake: cmake ctest cpack"
  "ninja-build: ninja"
  "g++: g++ c++ objdump readelf"
  "pkg-config: pkg-config"
  "dpkg-dev: dpkg-shlibdeps dpkg-architecture dpkg-parsechangelog"
  "file: file"
  "libc-bin: iconv"
  "googletest: -" "libgtest-dev: -" "libgmock-dev: -" "libbenchmark-dev: -"
  # the window
  "qt6-base-dev: -" "libgl-dev: -" "fonts-wqy-microhei: -"
  # the window's frame hints, which Qt has no call for
  "libxcb1-dev: -"
  # Qt's own texts (context menus, OK, the file dialog) in Chinese, like the window
  "qt6-translations-l10n: -"
  # the connection: ODBC with the FreeTDS driver; tsql for comparisons
  "unixodbc-dev: -" "tdsodbc: -"
  "unixodbc: odbcinst"
  "freetds-bin: tsql"
  # the TDS test server's TLS, for servers that encrypt the login or the session
  "libssl-dev: -"
  # a display for GUI tests, hands and eyes for it, and VNC to use it
  "xvfb: Xvfb"
  "xdotool: xdotool"
  "x11-utils: xprop xwininfo"
  # what a screen reader reads from the window: AT-SPI's bus, read from Python
  "at-spi2-core: /usr/libexec/at-spi-bus-launcher"
  "python3-dbus: /usr/bin/python3"
  "imagemagick: import convert"
  "x11vnc: x11vnc"
  # the window manager of the headless trial (scripts/headless.sh) and of
  # the decoration tests (tests/tools/with_window_manager.sh): it honours
  # the window's size, Motif and EWMH hints
  "jwm: jwm"
  "vncsnapshot: vncsnapshot"
  # the Windows build, and Wine to test it
  "g++-mingw-w64-x86-64: x86_64-w64-mingw32-g++ x86_64-w64-mingw32-objdump"
  "g++-mingw-w64-i686: i686-w64-mingw32-g++ i686-w64-mingw32-objdump"
  "wine64: /usr/lib/wine/wine64 /usr/lib/wine/wineserver64"
  # Wine's own fonts: without Marlett its title bars show "0 1 r" for buttons
  "fonts-wine: -"
  # fuzzing and measuring
  "clang: clang clang++" "libclang-rt-14-dev: -"
  # the sources' format (.clang-format), checked by a test
  "clang-format: clang-format"
  "hyperfine: hyperfine"
  "valgrind: valgrind callgrind_annotate"
  "libx11-dev: -"
  # the Debian package's checks (strace sees which system folder it reads)
  "desktop-file-utils: desktop-file-validate"
  "strace: strace"
  "procps: ps"
  # the release checks: lintian on the .deb, its manual page, its AppStream
  # metadata, and the Windows zip
  "lintian: lintian"
  "man-db: man"
  "appstream: appstreamcli"
  "libxml2-utils: xmllint"
  "unzip: unzip"
  # the system file saved through polkit: pkexec for the package, and the
  # end-to-end test's own mount namespace, system bus and polkitd
  "pkexec: /usr/bin/pkexec"
  "polkitd: /usr/lib/polkit-1/polkitd pkaction"
  "dbus-daemon: dbus-daemon dbus-run-session"
  "dbus-bin: dbus-send"
  "util-linux: unshare setpriv findmnt"
  # the server list's broadcast tests: a veth pair in the test's own network namespace
  "iproute2: ip"
  "mount: mount umount"
  "dpkg: dpkg-deb"
  # scripts/fresh-machine.sh, and the i386 root where the 32-bit program runs
  # (tests/tools/win32_root.sh; everything of i386 stays inside it)
  "debootstrap: debootstrap"
  "git: git"
)

# The package names alone.
required_packages() {
  local entry
  for entry in "${requirements[@]}"; do echo "${entry%%:*}"; done
}

# Prints "COMMAND (package PACKAGE)" for every command that is missing;
# returns 1 when any is.
missing_commands() {
  local entry package command missing=0
  for entry in "${requirements[@]}"; do
    package=${entry%%:*}
    for command in ${entry#*:}; do
      [ "$command" = "-" ] && continue
      if ! command -v "$command" >/dev/null 2>&1; then
        echo "$command (package $package)"
        missing=1
      fi
    done
  done
  return "$missing"
}
