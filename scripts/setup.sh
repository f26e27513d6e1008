#!/usr/bin/env bash
# Installs the Debian 12 packages that building and running Vorn need; with --tests, also the
# test desktop and the tools the tests use; with --wm-matrix, the other window managers the
# end-to-end tests run under; with --bench, the programs the benchmark measures Vorn beside.
# Quiet and quick when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
  libxcb1-dev libx11-dev libfontconfig-dev
  libsqlite3-dev
  # The metafile decoder: cairo, which draws its pictures (FreeType's faces come with it); its
  # system call filter.
  libcairo2-dev libfreetype-dev
  libseccomp-dev
  libglib2.0-dev shared-mime-info
  libgstreamer1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly gstreamer1.0-libav
  gstreamer1.0-x gstreamer1.0-alsa gstreamer1.0-pulseaudio
  fonts-liberation fonts-dejavu-core fonts-urw-base35
  # CPack's Debian generator reads the built files' kinds with file(1).
  file
)

# The tests: GoogleTest, a real desktop (X server, window manager, tray hosts, the user's hand),
# a session bus, and the checks of the package.
test_packages=(
  libgtest-dev libgmock-dev
  sqlite3 libglib2.0-bin
  xvfb xauth openbox icewm trayer tint2 lxqt-panel xdotool x11-utils imagemagick
  dbus dbus-x11 python3 python3-gi gir1.2-gtk-3.0
  gstreamer1.0-tools
  # The player's sound through a real sound server: a PulseAudio server of the test's own, whose
  # null sink's monitor parec records.
  pulseaudio pulseaudio-utils
  lintian appstream desktop-file-utils man-db bsdextrautils
  # The sanitizer pass names the frames of its reports: the symbolizer, and the C library's and
  # the loader's symbols, which Debian strips from them.
  llvm libc6-dbg
  # The fuzz targets: clang with libFuzzer and its sanitizers' runtimes.
  clang libclang-rt-14-dev
)

# The other window managers of the end-to-end tests' matrix: kwin_x11 alone brings over a hundred
# libraries, so they come only with --wm-matrix (the test command asks for them).
wm_matrix_packages=(xfwm4 kwin-x11 kwin-style-breeze metacity fluxbox)

# The benchmark's peers (bench/idle.py --peers): the docks, panels and desktop clocks Vorn is
# measured beside.
bench_packages=(plank lxqt-panel tint2 xfce4-panel conky-std)

for arg in "$@"; do
  case $arg in
    --tests) packages+=("${test_packages[@]}") ;;
    --wm-matrix) packages+=("${wm_matrix_packages[@]}") ;;
    --bench) packages+=("${bench_packages[@]}") ;;
    *) echo "setup: unknown option $arg (--tests, --wm-matrix, --bench)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "setup: installing ${missing[*]}"
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
