#!/usr/bin/env bash
# Builds the Debian package from a finished build folder and checks it as a distribution would:
# its file list, its dependencies, lintian, and the validators of its desktop files.
# Usage: check_package.sh BUILD_DIR VERSION. Exits 77 (skipped) when a tool is missing.
set -uo pipefail
build=$1
version=$2

for tool in cpack dpkg-deb dpkg-parsechangelog lintian appstreamcli desktop-file-validate man col; do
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
    usr/lib/vorn/skins/normal/clear.bmp usr/lib/vorn/modules/libvorn-media.so \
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

# Run-time libraries that no shared-library scan finds, each package named once, and nothing that
# only the tests need. GStreamer's ugly and libav sets are recommended, as Debian's media players
# do: without them the player names the missing decoder through GStreamer's own error.
names() { tr ',|' '\n\n' | sed -e 's/(.*)//' -e 's/:any//' | tr -d ' ' | grep -v '^$'; }
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
echo "Depends: $depends"
echo "Recommends: $recommends"
expected=(
  "Depends qt6-translations-l10n" "Depends libqt6gui6" "Depends libsqlite3-0"
  "Depends libseccomp2" "Depends libcairo2" "Depends libfreetype6"
  "Depends gstreamer1.0-plugins-base" "Depends gstreamer1.0-plugins-good"
  "Recommends gstreamer1.0-plugins-ugly" "Recommends gstreamer1.0-libav"
  "Recommends fonts-liberation" "Recommends gstreamer1.0-x"
)
for row in "${expected[@]}"; do
  field=${row%% *} pkg=${row#* }
  if [[ $field == Depends ]]; then list=$depends other=$recommends; else list=$recommends other=$depends; fi
  names <<<"$list" | grep -qxF "$pkg" || fail "$field lacks $pkg"
  names <<<"$other" | grep -qxF "$pkg" && fail "$pkg is in both Depends and Recommends"
done
for field in Depends Recommends; do
  twice=$(dpkg-deb -f "$deb" "$field" | names | sort | uniq -d | tr '\n' ' ')
  [[ -z $twice ]] || fail "$field names more than once: $twice"
done
for pkg in libgtest xvfb openbox trayer xdotool lintian python3; do
  [[ $depends != *"$pkg"* ]] || fail "Depends names the test tool $pkg"
done

# Installed-Size as dpkg-gencontrol reckons it from the files: each regular file rounded up to
# KiB, every other entry (folder, link) 1 KiB.
size=$(find "$root" -mindepth 1 -printf '%y %s\n' | awk '{ n += $1 == "f" ? int(($2 + 1023) / 1024) : 1 } END { print n }')
installed_size=$(dpkg-deb -f "$deb" Installed-Size)
[[ $installed_size == "$size" ]] || fail "Installed-Size is $installed_size KiB, the files take $size KiB"

# One version everywhere: the package, the changelog, the metainfo's latest release.
changelog_version=$(zcat "$root/usr/share/doc/vorn/changelog.gz" | dpkg-parsechangelog -l - -S Version)
[[ $changelog_version == "$version" ]] || fail "the changelog's latest version is $changelog_version, not $version"
release=$(grep -o '<release version="[^"]*"' "$root/usr/share/metainfo/org.tarvekolmund.vorn.metainfo.xml" | head -n1 | cut -d'"' -f2)
[[ $release == "$version" ]] || fail "the metainfo's latest release is $release, not $version"

lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v '^running with root privileges' >"$work/lintian.txt"
cat "$work/lintian.txt"
grep -q '^E:' "$work/lintian.txt" && fail "lintian reports errors"

metainfo=$root/usr/share/metainfo/org.tarvekolmund.vorn.metainfo.xml
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli validate"
# The content rating of what the windows show: the settings window's language list swears.
for row in "language-profanity intense" "language-humor moderate" "language-discrimination mild"; do
  grep -qF "<content_attribute id=\"${row% *}\">${row#* }</content_attribute>" "$metainfo" || fail "the metainfo does not rate ${row% *} ${row#* }"
done
desktop-file-validate "$root/usr/share/applications/vorn.desktop" || fail "desktop-file-validate"
grep -qx 'Exec=vorn --activate' "$root/usr/share/applications/vorn.desktop" || fail "the desktop entry does not start vorn --activate"

# The manual pages as man shows them: no placeholder left, the version in the footer, the folder
# the package installs. Each row: page and a text it must show.
page_says=(
  "vorn|Vorn $version"
  "vorn|/usr/lib/vorn/"
  "vorn|the panel at Left 242"
  "vorn|--activate"
  "vorn-reg|Vorn $version"
)
for page in vorn vorn-reg; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "$page.1: $warnings"
  LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$root/usr/share/man/man1/$page.1.gz" 2>/dev/null | col -bx >"$work/$page.txt"
  grep -nE '@[A-Z_]+@' "$work/$page.txt" && fail "$page.1 keeps a placeholder"
  footer=$(grep -v '^[[:space:]]*$' "$work/$page.txt" | tail -n1)
  [[ $footer == "Vorn $version "* ]] || fail "$page.1's footer reads \"$footer\", not Vorn $version"
  grep -nE '^[[:space:]]+/([[:space:]]|$)' "$work/$page.txt" && fail "$page.1 names the folder \"/\""
done
for row in "${page_says[@]}"; do
  page=${row%%|*} text=${row#*|}
  grep -qF -- "$text" "$work/$page.txt" || fail "$page.1 does not say \"$text\""
done

if ((failures)); then
  echo "$failures package check(s) failed"
  exit 1
fi
echo "the package passes its checks"
