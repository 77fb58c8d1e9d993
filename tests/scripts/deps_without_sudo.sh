#!/usr/bin/env bash
# An ordinary user with packages missing, on a machine without sudo or with a
# sudo this user may not use: the set-up names the packages, says how to
# install them as root with a command that runs as printed (from a folder
# whose name holds blanks or quotes too), and fails without calling apt or
# letting sudo ask for a password it would refuse. A user sudo lets in still
# installs through it.
set -u
deps=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bin=$work/bin
mkdir "$bin"
cat >"$bin/id" <<'ID'
#!/bin/sh
case "$1" in
  -u) if [ -n "${FAKE_ROOT:-}" ]; then echo 0; else echo 1000; fi ;;
  -un) echo tester ;;
  -nG) echo "$FAKE_GROUPS" ;;
  *) echo "uid=1000(tester)" ;;
esac
ID
printf '#!/bin/sh\nprintf "%%s install ok installed\\n" cmake\n' >"$bin/dpkg-query"
printf '#!/bin/sh\ntouch "%s/apt-called"\n' "$work" >"$bin/apt-get"
# su as root would run it: the command it is given, by a shell, as root.
printf '#!/bin/sh\n[ "$1" = -c ] || exit 2\nFAKE_ROOT=1 exec /bin/bash -c "$2"\n' >"$bin/su"
# sudo as Debian's: without a password (-n) it refuses every user whose
# sudoers entry asks for one; asked for one, it lets the user in.
mkdir "$work/sudo"
cat >"$work/sudo/sudo" <<SUDO
#!/bin/sh
if [ "\$1" = -n ]; then echo "sudo: a password is required" >&2; exit 1; fi
touch "$work/sudo-asked"
exec "\$@"
SUDO
chmod +x "$bin"/* "$work/sudo/sudo"
for tool in bash mktemp rm cat grep sleep env dirname basename touch; do
  ln -s "$(command -v "$tool")" "$bin/$tool"
done
failed=0
fail() { echo "FAIL ($case): $1"; echo "--- output:"; echo "$out"; failed=1; }
run() { # folder, groups, with sudo (0/1)
  rm -f "$work/apt-called" "$work/sudo-asked"
  local dir="$work/$1/scripts"
  mkdir -p "$dir"
  cp "$deps" "$dir/deps"
  path=$bin
  [ "$3" = 1 ] && path=$bin:$work/sudo
  out=$(cd "$work" && FAKE_GROUPS=$2 PATH="$path" /bin/bash "$dir/deps" 2>&1)
  status=$?
}
refused() {
  [ "$status" -ne 0 ] || fail "the set-up succeeded without installing anything"
  [ ! -e "$work/apt-called" ] || fail "apt-get was called"
  [ ! -e "$work/sudo-asked" ] || fail "sudo was asked for a password"
  grep -q "missing: .*qt6-base-dev" <<<"$out" || fail "the missing packages are not named"
  grep -q "cmake" <<<"$(grep missing: <<<"$out")" && fail "an installed package is named as missing"
  local command
  command=$(grep -m1 '^    su -c ' <<<"$out")
  [ -n "$command" ] || { fail "the way to install them as root is not given"; return; }
  # The printed command, run as printed, reaches apt-get as root.
  (cd "$work" && FAKE_GROUPS=$2 PATH="$path" /bin/bash -c "$command" >/dev/null 2>&1)
  [ -e "$work/apt-called" ] || fail "the printed command did not run: $command"
}
for folder in "plain" "a folder with blanks" "it's quoted" 'odd "$HOME" `name`'; do
  case="no sudo, $folder"; run "$folder" "tester" 0; refused "$folder" "tester"
  case="sudo not for this user, $folder"; run "$folder" "tester users" 1; refused "$folder" "tester users"
done
case="sudo for this user"
run "plain" "tester sudo" 1
[ "$status" -eq 0 ] || fail "the set-up failed for a user sudo lets in"
[ -e "$work/apt-called" ] || fail "apt-get was not called through sudo"
[ "$failed" -eq 0 ] && echo "ok"
exit "$failed"
