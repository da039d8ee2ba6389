#!/usr/bin/env bash
# `cmake --install` of a built tree into a scratch prefix: the program, the plug-in in
# lib/zarnith/plug-ins/, the docs and the man page are there, and the installed program finds its
# plug-in with no --plugin (nor ZARNITH_PLUGIN) and renders the demo from there.
#
#   tests/zarnith-host/install_test.sh CMAKE BUILD_DIR
set -euo pipefail
cmake=$1 build=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/zarnith-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; exit 1; }

status=0
for file in bin/zarnith-host lib/zarnith/plug-ins/libzarnith.so share/doc/zarnith-host/README.md \
  share/doc/zarnith-host/docs/zarnith-host.md share/man/man1/zarnith-host.1; do
  [[ -f "$prefix/$file" ]] || { echo "FAIL: not installed: $file" >&2; status=1; }
done
# Every command has its section in the man page.
for command in info render verify pick sample names demo view; do
  grep -q "^\.SS $command\$" "$prefix/share/man/man1/zarnith-host.1" ||
    { echo "FAIL: the man page has no section for $command" >&2; status=1; }
done

program="$prefix/bin/zarnith-host"
plugin_line=$(env -u ZARNITH_PLUGIN "$program" info | grep '^Plug-in: ')
[[ "$plugin_line" == "Plug-in: $prefix/lib/zarnith/plug-ins/libzarnith.so" ]] ||
  { echo "FAIL: the installed program loads: $plugin_line" >&2; status=1; }
env -u ZARNITH_PLUGIN "$program" demo -o "$work/demo" >"$work/demo.log" 2>&1 ||
  { echo "FAIL: demo from the installed program:" >&2; cat "$work/demo.log" >&2; status=1; }
ls "$work/demo"/*.png >/dev/null 2>&1 || { echo "FAIL: demo wrote no PNG" >&2; status=1; }
[[ $status -eq 0 ]] && echo "ok: installed into a scratch prefix, and the program runs from there"
exit $status
