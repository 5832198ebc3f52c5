#!/usr/bin/env bash
# The Debian package: built from the build tree with CPack, it holds the program, its skins,
# manual and monitoring files (under /usr/share/ostrel), the launcher with its manual page, the menu entry,
# the icon, copyright and changelog; lintian finds no error or warning in it, its menu entry
# is valid, and apt can resolve its dependencies, which include what the program loads at
# run time; it recommends a JACK library for PipeWire and what opens the PDF manual. The
# stream decoder module lies below the program, and FFmpeg, which only it links, is still
# installed with the package. The headless service's user unit is valid to systemd.
# Usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

(cd "$build" && cpack -G DEB -B "$work" >/dev/null) || fail "cpack could not build the package"
deb=$(ls "$work"/ostrel_*.deb 2>/dev/null | head -n1)
[ -n "$deb" ] || fail "no ostrel_*.deb"

files=$(dpkg-deb -c "$deb" | awk '{ $1=$2=$3=$4=$5=""; sub(/^ +/, ""); print }')
for f in ./usr/bin/ostrel ./usr/lib/ostrel/Ostrel ./usr/lib/ostrel/modules/libostrel_stream_decoder.so \
         "./usr/share/ostrel/24 Channel Multi Ostrel.pdf" \
         ./usr/share/ostrel/skins/iTunes.SKN ./usr/share/applications/ostrel.desktop \
         ./usr/share/icons/hicolor/scalable/apps/ostrel.svg \
         ./usr/share/icons/hicolor/48x48/apps/ostrel.png ./usr/share/icons/hicolor/256x256/apps/ostrel.png \
         ./usr/share/man/man1/ostrel.1.gz ./usr/share/doc/ostrel/copyright \
         ./usr/share/doc/ostrel/changelog.gz ./usr/share/ostrel/monitoring/ostrel-alerts.yml \
         ./usr/share/ostrel/monitoring/prometheus-scrape.yml \
         ./usr/share/ostrel/monitoring/ostrel-dashboard.json \
         ./usr/share/ostrel/monitoring/alertmanager-routes.yml \
         ./usr/lib/systemd/user/ostrel.service; do
  grep -qxF "$f" <<<"$files" || fail "the package lacks $f"
done
skins=$(grep -c '^\./usr/share/ostrel/skins/.' <<<"$files" || true)
[ "$skins" = 14 ] || fail "$skins skins in the package instead of 14"

depends=$(dpkg-deb -f "$deb" Depends)
# Qt's platform plugins are only a recommendation of its libraries; without them the program
# cannot open a window. The fonts its scales were laid out for are loaded by the program.
for d in libqt6widgets6 libportaudio2 libsndfile1 libsqlite3-0 qt6-qpa-plugins fonts-wine \
         fonts-dejavu-extra; do
  grep -q "$d" <<<"$depends" || fail "Depends lacks $d: $depends"
done

# A secure stream's certificate is checked against the machine's authorities.
grep -q ca-certificates <<<"$depends" || fail "Depends lacks ca-certificates: $depends"

# Network streams need FFmpeg, which the program loads only when a stream connects.
grep -q libavformat <<<"$depends, $(dpkg-deb -f "$deb" Recommends)" ||
  fail "neither Depends nor Recommends names libavformat: $depends"

# Recommended: a JACK library for PipeWire's graph or a JACK server, and what opens the PDF
# manual. Every name is a package of the archive, or one that a package provides.
recommends=$(dpkg-deb -f "$deb" Recommends)
for group in "pipewire-jack | jackd2" "xdg-utils" "evince | okular"; do
  grep -qF "$group" <<<"$recommends" || fail "Recommends lacks $group: $recommends"
done
grep -q 'pdf-viewer' <<<"$recommends" || fail "Recommends names no PDF viewer: $recommends"
for name in $(tr ',|' '\n\n' <<<"$recommends"); do
  apt-cache showpkg "$name" 2>/dev/null | sed -n '/^Reverse Provides:/{n;p}' | grep -q . ||
    apt-cache show --no-all-versions "$name" >/dev/null 2>&1 ||
    fail "Recommends names $name, which no package is or provides"
done

lintian --fail-on error,warning "$deb" \
  >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian found errors or warnings"; }
grep -v '^running with root' "$work/lintian.log" | grep -E '^[EW]:' &&
  fail "lintian found errors or warnings"

dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/ostrel.desktop" ||
  fail "the menu entry is not valid"
# The headless service's user unit starts the packaged launcher, and systemd finds nothing
# to object to in it (unknown keys are only warnings to verify, so they fail here too).
unit="$work/root/usr/lib/systemd/user/ostrel.service"
grep -qxF 'ExecStart=/usr/bin/ostrel --headless' "$unit" || fail "the unit does not start /usr/bin/ostrel --headless"
sed "s#^ExecStart=/usr/bin/ostrel#ExecStart=$work/root/usr/bin/ostrel#" "$unit" >"$work/ostrel.service"
if command -v systemd-analyze >/dev/null; then
  systemd-analyze verify --man=no "$work/ostrel.service" >"$work/verify.log" 2>&1 ||
    { cat "$work/verify.log"; fail "systemd-analyze verify refuses the unit"; }
  grep -v 'RuntimeDirectory\|Failed to initialize manager' "$work/verify.log" | grep . &&
    fail "systemd-analyze verify has remarks on the unit"
fi
apt-get install --simulate --no-install-recommends "$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt cannot resolve the package's dependencies"; }
echo "package: $(basename "$deb"), $skins skins, depends: $depends"
