#!/usr/bin/env bash
# The manual page: groff reads it without a warning, and it describes every option and
# environment variable that 'ostrel --help' names, the launcher's OSTREL_NO_PW_JACK among
# them, and JACK and PipeWire. Usage: man_page_test.sh PROGRAM MAN_PAGE (the configured one)
set -euo pipefail
program=$1
page=$2
fail() { echo "FAIL: $*"; exit 1; }

warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
  "$page" 2>&1 >/dev/null) || fail "man could not format $page: $warnings"
[ -z "$warnings" ] || fail "groff warns about $page: $warnings"
text=$(MANWIDTH=200 man -l "$page" 2>/dev/null | col -b)

help=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --help)
options=$(grep -oE '^ +(-h, )?--[a-z-]+' <<<"$help" | grep -oE -- '--[a-z-]+')
variables=$(sed -n '/^Environment:/,/^$/p' <<<"$help" | grep -oE '^ +[A-Z_]+' | tr -d ' ')
[ -n "$options" ] && [ -n "$variables" ] || fail "--help names no options or variables: $help"
for word in $options $variables; do
  grep -qF -- "$word" <<<"$text" || fail "the manual page does not describe $word"
done
for section in OPTIONS "JACK AND PIPEWIRE" "EXIT STATUS" ENVIRONMENT; do
  grep -q "^$section" <<<"$text" || fail "the manual page has no section $section"
done
grep -q 'pw-jack' <<<"$text" || fail "the manual page does not name pw-jack"
echo "manual page: $(wc -w <<<"$options") options and $(wc -w <<<"$variables") variables described"
