#!/usr/bin/env bash
# scripts/installed-version on a fresh setup, on settings with other sections, on a short
# version, and on a setup that already has one (left alone).
set -euo pipefail
script="$1/scripts/installed-version"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export XDG_CONFIG_HOME="$home"
settings="$home/ORVANTA_VEXA/settings.ini"
fail() { echo "FAIL: $*"; exit 1; }

out=$(bash "$script" 2>"$home/err")
[ "$out" = "001000001" ] || fail "fresh setup printed '$out'"
grep -q "fresh setup" "$home/err" || fail "fresh setup was not reported"
[ "$(cat "$settings")" = $'[Install]\nVersion=001000001' ] || fail "fresh settings: $(cat "$settings")"
[ "$(stat -c %a "$settings")" = 600 ] || fail "settings mode $(stat -c %a "$settings")"

printf '[LogOption]\nOrvantaStart.txt=1\n[Install]\nVersion=1.0\n[Other]\nA=1\n' > "$settings"
out=$(bash "$script" 001000005 2>"$home/err")
[ "$out" = "001000005" ] || fail "short version printed '$out'"
[ "$(cat "$settings")" = $'[LogOption]\nOrvantaStart.txt=1\n[Install]\nVersion=001000005\n[Other]\nA=1' ] ||
  fail "short version: $(cat "$settings")"

before=$(cat "$settings")
out=$(bash "$script" 2>"$home/err")
[ "$out" = "001000005" ] || fail "existing version printed '$out'"
[ ! -s "$home/err" ] || fail "an existing version was reported: $(cat "$home/err")"
[ "$(cat "$settings")" = "$before" ] || fail "an existing version was changed"
echo "PASS"
