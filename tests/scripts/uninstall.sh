#!/usr/bin/env bash
# The removal of an install: the files the install listed go, unless changed
# since; files of the user in the same folders stay, and so do folders that
# hold them; a prefix without an install is told so.
set -u
install=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/pre fix"
data="$prefix/share/corvid-cratemax-4"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

mkdir -p "$prefix/bin" "$data/templates/examples" "$prefix/share/applications" "$work/elsewhere"
for f in "$prefix/bin/cvcrate4" "$prefix/share/applications/cvcrate4.desktop" "$data/english.lng" \
         "$data/templates/default.tpl" "$data/templates/examples/a.html" "$data/changed.pal" "$work/elsewhere/x"; do
  echo "installed $f" >"$f"
done
for f in "$prefix/bin/cvcrate4" "$prefix/share/applications/cvcrate4.desktop" "$data/english.lng" \
         "$data/templates/default.tpl" "$data/templates/examples/a.html" "$data/changed.pal" "$work/elsewhere/x"; do
  sha256sum -- "$f"
done >"$data/installed-files.sha256"
echo "the user's own" >"$data/mine.pal"
echo "changed by the user" >"$data/changed.pal"
touch "$prefix/bin/other-program"

out=$(bash "$install" --uninstall "$prefix" 2>&1) || fail "the removal failed: $out"
for gone in "$prefix/bin/cvcrate4" "$prefix/share/applications/cvcrate4.desktop" "$data/english.lng" \
            "$data/templates" "$data/installed-files.sha256"; do
  [ ! -e "$gone" ] || fail "$gone is still there"
done
for kept in "$data/mine.pal" "$data/changed.pal" "$prefix/bin/other-program" "$prefix/share/applications" \
            "$work/elsewhere/x"; do
  [ -e "$kept" ] || fail "$kept was removed"
done
grep -qF "Kept $data/changed.pal: changed since it was installed." <<<"$out" || fail "the changed file is not named: $out"
grep -qF "Kept $work/elsewhere/x: not below $prefix." <<<"$out" || fail "the file elsewhere is not named: $out"

# All gone: the data folder goes too. Nothing listed: told, and a failure.
rm "$data/mine.pal" "$data/changed.pal"
echo "$(sha256sum -- "$prefix/bin/other-program")" >"$data/installed-files.sha256"
bash "$install" --uninstall "$prefix" >/dev/null 2>&1 || fail "the second removal failed"
[ ! -e "$data" ] || fail "the empty data folder is still there"
[ -d "$prefix/bin" ] || fail "the prefix's bin folder was removed"
if out=$(bash "$install" --uninstall "$prefix" 2>&1); then fail "a removal with nothing installed succeeded"; fi
grep -qF "Nothing to remove" <<<"$out" || fail "a removal with nothing installed says: $out"

[ "$failures" = 0 ] && echo "all passed"
exit "$failures"
