#!/usr/bin/env bash
# Proves the README's commands on a fresh machine: makes a minimal Debian 12 root, clones this
# checkout's committed state into it and runs there what a new user runs: the set-up, the build,
# the package recipe, the headless tests, and the player's tests under the sanitizers (the part
# that needs the symbolizer and the C library's symbols to read its own reports).
#
# The minimal root (debootstrap's result, nothing installed on it) is cached for a day in
# $VORN_FRESH_CACHE (default ~/.cache/vorn-fresh-check), a folder a fresh clone does not have.
# VORN_FRESH_CHECK=0 skips the check on a developer's machine; nothing skips it on CI.
set -euo pipefail
cd "$(dirname "$0")/.."
checkout=$PWD
say() { echo "fresh-check: $*"; }

if [[ ${VORN_FRESH_CHECK:-1} == 0 ]]; then
  say "skipped (VORN_FRESH_CHECK=0)"
  exit 0
fi
if [[ ${VORN_FRESH_INSIDE:-0} == 1 ]]; then
  # Already inside a fresh root: a check there would only repeat itself.
  say "skipped inside the fresh root"
  exit 0
fi
if [[ $(id -u) != 0 ]]; then
  if command -v sudo >/dev/null; then
    exec sudo --preserve-env=VORN_FRESH_CACHE,http_proxy,https_proxy,no_proxy "$0" "$@"
  fi
  say "fails: it needs root to mount and change root, and sudo is not installed"
  exit 1
fi
# Mounting needs CAP_SYS_ADMIN and changing root CAP_SYS_CHROOT (bits 21 and 18), which a
# container may withhold even from root.
caps=$((16#$(awk '/^CapEff/ {print $2}' /proc/self/status)))
if (( !(caps >> 21 & 1) || !(caps >> 18 & 1) )); then
  say "fails: this machine does not permit mounting or changing root (no CAP_SYS_ADMIN or CAP_SYS_CHROOT)"
  exit 1
fi
if ! command -v debootstrap >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap >/dev/null ||
    { say "fails: debootstrap cannot be installed"; exit 1; }
fi

# The archive and the suites this machine uses: the first deb822 or one-line source of Debian.
mirror=$(sed -n 's/^URIs:[[:space:]]*\(http[^[:space:]]*debian\/\{0,1\}\)$/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -1)
[[ -n $mirror ]] || mirror=$(awk '$1 == "deb" && $2 ~ /debian\/?$/ {print $2; exit}' /etc/apt/sources.list 2>/dev/null || true)
[[ -n $mirror ]] || mirror=http://deb.debian.org/debian

cache=${VORN_FRESH_CACHE:-${HOME:-/root}/.cache/vorn-fresh-check}
mkdir -p "$cache"
tarball=$cache/bookworm-minbase-$(date -u +%F).tar.gz
work=$(mktemp -d "${TMPDIR:-/var/tmp}/vorn-fresh.XXXXXX")
root=$work/root
log=$work/log
mounts=()

# Ends what ran in the root by PID, unmounts what was mounted by path, and deletes the root only
# once nothing is mounted under it any more.
cleanup() {
  local status=$? pid left
  set +e
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    [[ $(readlink "/proc/$pid/root" 2>/dev/null) == "$root" ]] && kill -KILL "$pid" 2>/dev/null
  done
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}" 2>/dev/null || true
  done
  left=$(awk -v r="$root" 'index($5, r) == 1 {print $5}' /proc/self/mountinfo)
  if [[ -n $left ]]; then
    say "left $work in place: still mounted there: $left"
  else
    rm -rf "$work"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

started=$SECONDS
if [[ -f $tarball ]]; then
  mkdir "$root"
  tar -xzf "$tarball" -C "$root"
  say "minimal root from $tarball"
else
  if ! debootstrap --variant=minbase bookworm "$root" "$mirror" >"$log" 2>&1; then
    if grep -qiE 'Failed getting release file|Couldn.t download|Temporary failure|unable to|Could not resolve' "$log"; then
      say "fails: debootstrap cannot reach the package archive $mirror ($(grep -m1 -iE '^E:|^W:' "$log" || tail -1 "$log"))"
    else
      tail -20 "$log"
      say "fails: debootstrap could not make the minimal root"
    fi
    exit 1
  fi
  rm -f "$cache"/bookworm-minbase-*.tar.gz
  tar -czf "$tarball.part" -C "$root" . && mv "$tarball.part" "$tarball"
  say "minimal root made from $mirror in $((SECONDS - started)) s"
fi

# The root takes this machine's sources, so that it installs what this machine would.
rm -f "$root/etc/apt/sources.list"
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [[ -f $f ]] && cp "$f" "$root$f"
done
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
# The committed state of the checkout, as a clone would have it.
git -c safe.directory='*' clone -q --bare --no-hardlinks "$checkout" "$root/var/tmp/origin.git"

mount_in() { # type source target [options]
  mkdir -p "$root$3"
  mount -t "$1" ${4:+-o "$4"} "$2" "$root$3"
  mounts+=("$root$3")
}
mount_in proc proc /proc
mount_in sysfs sysfs /sys
mount_in devpts devpts /dev/pts newinstance,ptmxmode=0666
mount_in tmpfs tmpfs /tmp mode=1777
mount_in tmpfs tmpfs /dev/shm mode=1777

cat >"$root/var/tmp/run-fresh.sh" <<'INSIDE'
set -euo pipefail
step() { echo "fresh-check: inside: $*"; }
export DEBIAN_FRONTEND=noninteractive
step "apt-get update"
if ! apt-get update -qq --error-on=any >/var/tmp/apt-update.log 2>&1; then
  echo "fresh-check: fails: the fresh root cannot reach the package archive ($(grep -m1 '^[EW]:' /var/tmp/apt-update.log))"
  exit 1
fi
step "installing git and ca-certificates"
apt-get install -y -qq --no-install-recommends git ca-certificates >/dev/null
git clone -q /var/tmp/origin.git /root/vorn
cd /root/vorn
# First what a user who only builds, runs and packages Vorn does: the set-up without the tests'
# packages (some of which bring what the build would otherwise miss), the build and the package.
step "scripts/setup.sh"
scripts/setup.sh
step "the normal build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" >build.log 2>&1 || { tail -40 build.log; exit 1; }
step "the package recipe"
(cd build && cpack -G DEB >cpack.log 2>&1) || { cat build/cpack.log; echo "fresh-check: fails: cpack -G DEB"; exit 1; }
ls build/*.deb
step "scripts/setup.sh --tests"
scripts/setup.sh --tests
step "the build with the tests"
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" >build.log 2>&1 || { tail -40 build.log; exit 1; }
quiet() { # log command...: runs it into the log, which is shown only when it fails
  local log=$1
  shift
  "$@" >"$log" 2>&1 || { cat "$log"; return 1; }
  tail -3 "$log"
}
step "the headless tests"
quiet "$PWD/ctest.log" ctest --test-dir build --output-on-failure --no-tests=error -j"$(nproc)" -L headless --timeout 600
step "the player's tests under the sanitizers"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$(nproc)" --target media_player_tests accessories_tests leak_probe vorn_modules \
  >build-asan.log 2>&1 || { tail -40 build-asan.log; exit 1; }
root=$PWD
reports=$(mktemp -d)
status=0
(cd build-asan && . "$root/scripts/sanitizer-env.sh" &&
  quiet "$root/ctest-asan.log" ctest --output-on-failure --no-tests=error -j"$(nproc)" -L headless -R 'Player|Symbolizer' \
    --timeout 600) || status=$?
if compgen -G "$reports/*" >/dev/null; then
  cat "$reports"/*
  echo "fresh-check: fails: the sanitizers reported the faults above"
  exit 1
fi
exit "$status"
INSIDE

say "running the README's set-up, build, package and tests in the fresh root"
status=0
env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
  TERM="${TERM:-dumb}" VORN_FRESH_INSIDE=1 ${http_proxy:+http_proxy=$http_proxy} \
  ${https_proxy:+https_proxy=$https_proxy} ${no_proxy:+no_proxy=$no_proxy} \
  chroot "$root" /bin/bash /var/tmp/run-fresh.sh || status=$?
if [[ $status != 0 ]]; then
  say "failed after $((SECONDS - started)) s"
  exit "$status"
fi
say "passed in $((SECONDS - started)) s"
