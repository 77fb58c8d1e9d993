#!/usr/bin/env bash
# An install over an earlier one, by scripts/install run in a copy of the
# source tree whose build installs only a few data files, the desktop entry
# by the source tree's own rules, and a stand-in program: a shipped data file
# the user changed in place is kept and named, the other shipped files are
# brought up to date, and the installed desktop entry starts the installed
# program by its full path, also below a prefix whose name needs quoting;
# the removal takes away the folders the install made.
set -u
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

tree="$work/tree"
mkdir -p "$tree/scripts" "$tree/data" "$tree/src/browser/ui/icons"
cp "$source_dir/scripts/install" "$tree/scripts/install"
printf '#!/bin/sh\nexit 0\n' >"$tree/scripts/deps"
chmod +x "$tree/scripts/deps"
cp "$source_dir/data/desktop.cmake" "$source_dir/data/cvcrate4.desktop" "$tree/data/"
cp "$source_dir/src/browser/ui/icons/cvcrate4.png" "$tree/src/browser/ui/icons/"
cat >"$tree/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.16)
project(installed NONE)
set(CMAKE_INSTALL_LIBDIR lib)
include(GNUInstallDirs)
set(CVC_UI ON)
add_subdirectory(data)
install(PROGRAMS cvcrate4 DESTINATION ${CMAKE_INSTALL_BINDIR})
EOF
cat >"$tree/data/CMakeLists.txt" <<'EOF'
include(${CMAKE_CURRENT_SOURCE_DIR}/desktop.cmake)
install(FILES about.mod english.lng DESTINATION ${CMAKE_INSTALL_DATADIR}/corvid-cratemax-4)
EOF
printf '#!/bin/sh\n' >"$tree/cvcrate4"
# Each version's files with a time of its own, as builds made apart have:
# cmake --install takes a file of the same time for up to date.
ship() {
  echo "shipped music $1" >"$tree/data/about.mod"
  echo "shipped texts $1" >"$tree/data/english.lng"
  touch -d "200$1-01-01" "$tree/data/about.mod" "$tree/data/english.lng"
}
ship 1

# Blanks, a dollar sign and a percent sign: each takes its own escape in the
# entry's Exec line.
prefix="$work/pre fix \$HOME 100%"
data="$prefix/share/corvid-cratemax-4"
run_install() {
  out=$(JOBS=1 bash "$tree/scripts/install" "$@" 2>&1) || fail "scripts/install $* failed: $out"
}

run_install "$prefix"
[ "$(cat "$data/about.mod" 2>/dev/null)" = "shipped music 1" ] || fail "the first install did not install about.mod: $out"
entry="$prefix/share/applications/cvcrate4.desktop"
# shellcheck disable=SC2016  # the dollar sign is the prefix's own
exec_line='Exec="'"$work"'/pre fix \\$HOME 100%%/bin/cvcrate4" %f'
grep -qxF -- "$exec_line" "$entry" || fail "the entry does not start the installed program: $(grep '^Exec=' "$entry")"
if ! checked=$(desktop-file-validate "$entry" 2>&1) || [ -n "$checked" ]; then
  fail "the installed entry does not pass desktop-file-validate: $checked"
fi

# The user edits a shipped file in place and adds one; a new version ships.
printf EDIT >>"$data/about.mod"
echo "the user's own" >"$data/mine.pal"
ship 2
run_install "$prefix"
[ "$(cat "$data/about.mod")" = "shipped music 1"$'\n'"EDIT" ] || fail "the edited about.mod was replaced: $(cat "$data/about.mod")"
grep -qF "Kept $data/about.mod: changed since it was installed" <<<"$out" || fail "the edited file is not named: $out"
[ "$(cat "$data/english.lng")" = "shipped texts 2" ] || fail "english.lng was not brought up to date"
[ "$(cat "$data/mine.pal")" = "the user's own" ] || fail "the user's own file was touched"
grep -qF "Kept $data/english.lng" <<<"$out" && fail "an unchanged file is named: $out"

# Still the user's on the next install, and kept and named by the removal.
run_install "$prefix"
[ "$(cat "$data/about.mod")" = "shipped music 1"$'\n'"EDIT" ] || fail "a third install replaced the edited about.mod"
grep -qF "Kept $data/about.mod: changed since it was installed" <<<"$out" || fail "a third install does not name the edited file: $out"
run_install --uninstall "$prefix"
grep -qF "Kept $data/about.mod: changed since it was installed." <<<"$out" || fail "the removal does not name the edited file: $out"
[ -e "$data/about.mod" ] || fail "the removal took the edited about.mod"
[ ! -e "$data/english.lng" ] || fail "the removal left english.lng"
[ ! -e "$entry" ] || fail "the removal left the desktop entry"

# A prefix the install made is gone with the removal, folders and all; in
# a prefix that held some of the install's folders before, those stay and
# the others go.
fresh="$work/fresh/pre fix"
run_install "$fresh"
[ -x "$fresh/bin/cvcrate4" ] || fail "the install into a new prefix did not install the program: $out"
run_install --uninstall "$fresh"
[ ! -e "$work/fresh" ] || fail "the removal left folders the install made: $(cd "$work" && find fresh)"
mkdir -p "$work/used/bin" "$work/used/share/man/man1"
run_install "$work/used"
run_install --uninstall "$work/used"
left=$(cd "$work/used" && find . | sort | tr '\n' ' ')
[ "$left" = ". ./bin ./share ./share/man ./share/man/man1 " ] || fail "the removal left other than the folders that were there: $left"

[ "$failures" = 0 ] && echo "all passed"
exit "$failures"
