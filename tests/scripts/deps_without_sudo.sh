#!/usr/bin/env bash
# An ordinary user on a machine without sudo, with packages missing: the
# set-up names them, says how to install them as root, and fails without
# calling apt.
set -u
deps=$1
bin=$(mktemp -d)
trap 'rm -rf "$bin"' EXIT
printf '#!/bin/sh\n[ "$1" = -u ] && echo 1000 || echo tester\n' >"$bin/id"
printf '#!/bin/sh\nprintf "%%s install ok installed\\n" cmake\n' >"$bin/dpkg-query"
printf '#!/bin/sh\ntouch "%s/apt-called"\n' "$bin" >"$bin/apt-get"
chmod +x "$bin/id" "$bin/dpkg-query" "$bin/apt-get"
for tool in mktemp rm cat grep sleep env dirname basename touch; do
  ln -s "$(command -v "$tool")" "$bin/$tool"
done
out=$(PATH="$bin" /bin/bash "$deps" 2>&1)
status=$?
fail() { echo "FAIL: $1"; echo "--- output:"; echo "$out"; exit 1; }
[ "$status" -ne 0 ] || fail "the set-up succeeded without installing anything"
[ ! -e "$bin/apt-called" ] || fail "apt-get was called"
grep -q "missing: .*qt6-base-dev" <<<"$out" || fail "the missing packages are not named"
grep -q "cmake" <<<"$(grep missing: <<<"$out")" && fail "an installed package is named as missing"
grep -q "su -c 'bash .*/scripts/deps'" <<<"$out" || fail "the way to install them as root is not given"
grep -q "sudo: command not found" <<<"$out" && fail "sudo was called"
echo "ok"
