#!/usr/bin/env bash
# The build that scripts/bench makes (release, static libraries, tests and
# benchmarks on) as it configures it: no program takes one of our libraries
# whole twice, which would define everything in it twice and fail the link.
# Configured only; the link lines are read from the build files.
set -u
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! out=$(cmake -S "$source_dir" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCVC_TESTS=ON -DCVC_UI=OFF 2>&1); then
  echo "FAIL: the build of scripts/bench is not configured: $out"
  exit 1
fi
twice=$(awk '
  /^build / { target = $2; sub(/:$/, "", target) }
  /^  LINK_LIBRARIES = / {
    whole = 0
    delete seen
    for (i = 3; i <= NF; i++) {
      if ($i ~ /--whole-archive/) whole = 1
      else if ($i ~ /--pop-state|--no-whole-archive/) whole = 0
      else if (whole && $i ~ /\.a$/ && seen[$i]++ == 1) print target ": " $i
    }
  }' "$work/build.ninja")
if [ -n "$twice" ]; then
  echo "FAIL: libraries linked whole twice:"
  echo "$twice"
  exit 1
fi
grep -q '^build [^ ]*_bench[ :]' "$work/build.ninja" || { echo "FAIL: no benchmark in the build"; exit 1; }
echo "all passed"
