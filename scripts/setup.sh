#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing Vorn needs.
# Quiet and quick when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev
  libxcb1-dev libx11-dev
  libsqlite3-dev sqlite3
  libglib2.0-dev libglib2.0-bin shared-mime-info
  libgtest-dev libgmock-dev
  fonts-liberation fonts-dejavu-core
  xvfb xauth openbox trayer tint2 xdotool x11-utils imagemagick
  dbus dbus-x11 python3 python3-gi gir1.2-gtk-3.0
)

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
