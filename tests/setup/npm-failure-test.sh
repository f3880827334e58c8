#!/usr/bin/env bash
# scripts/setup with an npm registry that refuses connections and an empty
# dependency cache: it must fail with npm's own error, the path of npm's log
# and what to check, not a bare exit status.
set -uo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
output=$(MIVELA_DEPS_CACHE="$work/deps" npm_config_registry=http://127.0.0.1:9/ npm_config_fetch_retries=0 \
  npm_config_cache="$work/npm" "$root/scripts/setup" 2>&1)
status=$?
fail() {
  echo "FAIL: $1"
  echo "--- output of scripts/setup (exit $status):"
  echo "$output"
  exit 1
}
[ "$status" -ne 0 ] || fail "setup succeeded without the registry"
grep -q "npm could not fetch" <<<"$output" || fail "no message naming the failed fetch"
grep -q "ECONNREFUSED" <<<"$output" || fail "npm's own error is missing"
grep -q "$work/npm/_logs/" <<<"$output" || fail "the path of npm's log is missing"
grep -q "registry (http://127.0.0.1:9/)" <<<"$output" || fail "the registry to check is missing"
echo "ok"
