#!/usr/bin/env bash
# Fails unless the shared library carries the instrumentation of every sanitizer named: a plug-in
# built without it would run unchecked inside the sanitized test programs that load it.
set -euo pipefail
lib=$1
shift
hooks=$(nm -D --undefined-only "$lib" | awk '{print $NF}')
for sanitizer in "$@"; do
  case "$sanitizer" in
    address) pattern='^__asan_report_(load|store)' ;;
    undefined) pattern='^__ubsan_handle_' ;;
    thread) pattern='^__tsan_(read|write)' ;;
    *) echo "check_sanitized_elf: unknown sanitizer '$sanitizer'" >&2; exit 2 ;;
  esac
  if ! grep -Eq "$pattern" <<<"$hooks"; then
    echo "$lib is not instrumented for $sanitizer (no call to $pattern)" >&2
    exit 1
  fi
  echo "$sanitizer: $(grep -Ec "$pattern" <<<"$hooks") kinds of check"
done
