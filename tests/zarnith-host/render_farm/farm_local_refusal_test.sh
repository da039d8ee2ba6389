#!/usr/bin/env bash
# scripts/farm-local start on a machine that cannot run the cluster: it says why in one line,
# exits 1 and leaves nothing behind (no folder in its temporary directory, no daemon running).
# The cases: a host name that does not resolve (a UTS namespace of its own), no cgroup file
# system (a mount namespace without it), and a node daemon that ends at once (a slurmd in front
# of the real one on the PATH), which is refused after munged and the controller have started.
# Needs root for the namespaces; a case whose namespace cannot be made is skipped and says so.
#
#   tests/zarnith-host/render_farm/farm_local_refusal_test.sh
set -uo pipefail
farm_local=$(cd "$(dirname "$0")/../../../scripts" && pwd)/farm-local

work=$(mktemp -d "${TMPDIR:-/tmp}/zarnith-farm-refusal.XXXXXX")
trap 'rm -rf "$work"' EXIT
passes=0
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; passes=$((passes + 1)); }

# Runs farm-local start through the command words given ("$@" ends with the script's path),
# with a temporary directory of its own, and checks the refusal: exit 1, a first line that
# begins "farm-local: cannot start:" and holds $1, nothing left in that directory and no process
# that names it.
expect_refusal() {
  local case_name=$1 expected=$2
  shift 2
  local tmp="$work/$case_name"
  mkdir -p "$tmp"
  TMPDIR="$tmp" "$@" start >"$tmp.out" 2>"$tmp.err"
  local status=$?
  local first
  first=$(head -n 1 "$tmp.err")
  if [[ $status -eq 1 && $first == "farm-local: cannot start:"*"$expected"* && ! -s $tmp.out ]]; then
    pass "$case_name: $first"
  else
    fail "$case_name: exit $status, stdout '$(cat "$tmp.out")', stderr '$(cat "$tmp.err")'"
  fi
  [[ -z $(ls -A "$tmp") ]] && pass "$case_name: no folder left" || fail "$case_name: left $(ls -A "$tmp")"
  local left
  left=$(pgrep -af -- "$tmp" || true)
  [[ -z $left ]] && pass "$case_name: no daemon left" || fail "$case_name: still running: $left"
}

echo "== a host name that does not resolve"
if unshare --uts true 2>/dev/null; then
  expect_refusal unresolvable "does not resolve" \
    unshare --uts bash -c 'hostname zarnith-unresolvable-host && exec "$0" "$@"' "$farm_local"
else
  echo "skipped: no UTS namespace can be made here"
fi

echo "== no cgroup file system"
if unshare --mount --propagation private true 2>/dev/null; then
  expect_refusal no-cgroups "no cgroup file system" \
    unshare --mount --propagation private bash -c \
    'grep -E " cgroup2? " /proc/mounts | cut -d " " -f 2 | sort -r | xargs -r umount -l; exec "$0" "$@"' \
    "$farm_local"
else
  echo "skipped: no mount namespace can be made here"
fi

echo "== a node daemon that ends at once"
mkdir -p "$work/bin"
cat >"$work/bin/slurmd" <<'EOF'
#!/bin/sh
echo "error: this node daemon refuses to run" >&2
exit 1
EOF
chmod +x "$work/bin/slurmd"
expect_refusal slurmd-ends "refuses to run" env PATH="$work/bin:$PATH" "$farm_local"

echo "farm-local refusals: $passes passed, $failures failed"
[[ $failures -eq 0 ]]
