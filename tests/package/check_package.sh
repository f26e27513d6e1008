#!/usr/bin/env bash
# Builds the Debian package from a finished build folder and checks it as a distribution would:
# its file list, its dependencies, lintian, and the validators of its desktop files.
# Usage: check_package.sh BUILD_DIR VERSION. Exits 77 (skipped) when a tool is missing.
set -uo pipefail
build=$1
version=$2

for tool in cpack dpkg-deb dpkg-parsechangelog lintian appstreamcli desktop-file-validate man; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (scripts/setup.sh --tests installs it)"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  fail "cpack did not build the package"
  exit 1
fi
deb=$work/vorn_${version}_amd64.deb
[[ -f $deb ]] || { ls "$work"; fail "no vorn_${version}_amd64.deb"; exit 1; }
echo "built $(basename "$deb"), $(stat -c %s "$deb") bytes"

root=$work/root
dpkg-deb -x "$deb" "$root"

# The program folder holds what the program finds beside itself; bin/ holds links into it.
for path in usr/lib/vorn/Vorn usr/lib/vorn/Vorn.exe usr/lib/vorn/vorn-reg usr/lib/vorn/vorn-metafile-decoder usr/lib/vorn/Icon2.ico \
    usr/lib/vorn/skins/normal/clear.bmp usr/lib/vorn/modules/libvorn-media.so usr/lib/vorn/modules/libvorn-metafile.so \
    usr/lib/vorn/modules/libvorn-gio.so \
    usr/share/applications/vorn.desktop usr/share/metainfo/org.tarvekolmund.vorn.metainfo.xml \
    usr/share/man/man1/vorn.1.gz usr/share/man/man1/vorn-reg.1.gz \
    usr/share/doc/vorn/copyright usr/share/doc/vorn/changelog.gz \
    usr/share/icons/hicolor/scalable/apps/vorn.svg; do
  [[ -e $root/$path ]] || fail "missing $path"
done
for size in 16 22 24 32 48 64 128 256; do
  icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/vorn.png
  if [[ ! -f $icon ]]; then
    fail "missing the ${size}x${size} icon"
  elif [[ $(od -An -tu1 -j16 -N8 "$icon" | awk '{print $3 * 256 + $4 "x" $7 * 256 + $8}') != "${size}x${size}" ]]; then
    fail "the ${size}x${size} icon has another size"
  fi
done
for link in usr/bin/vorn:../lib/vorn/Vorn usr/bin/vorn-reg:../lib/vorn/vorn-reg usr/lib/vorn/Vorn.exe:Vorn; do
  [[ $(readlink "$root/${link%%:*}") == "${link#*:}" ]] || fail "${link%%:*} is not a link to ${link#*:}"
done

# Run-time libraries that no shared-library scan finds, and nothing that only the tests need.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for pkg in libqt6svg6 qt6-translations-l10n libqt6gui6 libsqlite3-0 libseccomp2 libwmf-0.2-7 libemf2svg1; do
  [[ ", $depends," == *", $pkg"[\ ,]* ]] || fail "Depends lacks $pkg"
done
for pkg in libgtest xvfb openbox trayer xdotool lintian python3; do
  [[ $depends != *"$pkg"* ]] || fail "Depends names the test tool $pkg"
done

# One version everywhere: the package, the changelog, the metainfo's latest release.
changelog_version=$(zcat "$root/usr/share/doc/vorn/changelog.gz" | dpkg-parsechangelog -l - -S Version)
[[ $changelog_version == "$version" ]] || fail "the changelog's latest version is $changelog_version, not $version"
release=$(grep -o '<release version="[^"]*"' "$root/usr/share/metainfo/org.tarvekolmund.vorn.metainfo.xml" | head -n1 | cut -d'"' -f2)
[[ $release == "$version" ]] || fail "the metainfo's latest release is $release, not $version"

lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v '^running with root privileges' >"$work/lintian.txt"
cat "$work/lintian.txt"
grep -q '^E:' "$work/lintian.txt" && fail "lintian reports errors"

appstreamcli validate --no-net "$root/usr/share/metainfo/org.tarvekolmund.vorn.metainfo.xml" || fail "appstreamcli validate"
desktop-file-validate "$root/usr/share/applications/vorn.desktop" || fail "desktop-file-validate"
for page in vorn vorn-reg; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "$page.1: $warnings"
done

if ((failures)); then
  echo "$failures package check(s) failed"
  exit 1
fi
echo "the package passes its checks"
