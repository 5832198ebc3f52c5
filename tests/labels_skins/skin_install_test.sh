#!/bin/sh
# An installed Ostrel: the program in lib/ostrel, its stream decoder module below it, skins and
# manual in share/ostrel; the program, started from any folder, finds them there. Installs
# into a temporary prefix, checks the tree, and checks that the launcher runs the installed
# program with its arguments.
set -eu
cmake="$1"
build="$2"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

"$cmake" --install "$build" --prefix "$prefix" >/dev/null || fail "install failed"

program="$prefix/lib/ostrel/Ostrel"
[ -f "$program" ] && [ -x "$program" ] || fail "no executable program at $program"
[ -f "$prefix/bin/ostrel" ] && [ -x "$prefix/bin/ostrel" ] || fail "no launcher at bin/ostrel"
# The stream decoder module in modules/ beside the program, where the program looks for it; everything
# it links (FFmpeg) is found.
module="$prefix/lib/ostrel/modules/libostrel_stream_decoder.so"
[ -f "$module" ] || fail "no stream decoder module at $module"
! ldd "$module" | grep -q 'not found' || fail "the stream decoder module lacks libraries"

skins="$prefix/share/ostrel/skins"
for f in iTunes.SKN mxskin20.skn mxskin15.skn mxskin60.skn mxskin24.skn mxskin28.skn \
         mxskin29.SKN mxskin30.skn mxskin35.skn mxskin40.skn mxskin47.skn mxskin56.skn \
         mxskin59.skn mxskin67.skn; do
  [ -f "$skins/$f" ] || fail "skin $f not installed"
  head -n 1 "$skins/$f" | grep -q '^OstrelSkin 1' || fail "skin $f is not a skin file"
done
count=$(find "$skins" -type f | wc -l)
[ "$count" -eq 14 ] || fail "expected 14 skins, found $count"

[ -f "$prefix/share/ostrel/24 Channel Multi Ostrel.pdf" ] || fail "manual not installed"
[ ! -e "$prefix/lib/ostrel/skins" ] || fail "skins also installed beside the program"
for f in ostrel-alerts.yml prometheus-scrape.yml ostrel-dashboard.json; do
  [ -f "$prefix/share/ostrel/monitoring/$f" ] || fail "monitoring file $f not installed"
done

# The launcher runs the installed program, from the caller's folder, and passes the
# arguments on; a stand-in program reports what it is and where it runs.
cat > "$program" <<'STUB'
#!/bin/sh
echo "$(cd "$(dirname "$0")" && pwd -P) $(pwd -P) $*"
STUB
chmod +x "$program"
expected="$(cd "$prefix/lib/ostrel" && pwd -P) / a b"
got=$(cd / && "$prefix/bin/ostrel" a b) || fail "launcher failed"
[ "$got" = "$expected" ] || fail "launcher ran '$got', expected '$expected'"
# Through a symbolic link too, as from a desktop's own bin folder.
ln -s "$prefix/bin/ostrel" "$prefix/ostrel-link"
got=$(cd / && "$prefix/ostrel-link" a b) || fail "launcher via link failed"
[ "$got" = "$expected" ] || fail "launcher via link ran '$got', expected '$expected'"
echo "installed tree OK"
