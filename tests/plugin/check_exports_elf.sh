#!/usr/bin/env bash
# Fails unless the shared library exports exactly the two entry points.
set -euo pipefail
lib=$1
exports=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort | tr '\n' ' ')
expected="EffectMainExtra PluginDataEntryFunction "
if [[ "$exports" != "$expected" ]]; then
  echo "unexpected exports of $lib: $exports (expected: $expected)" >&2
  exit 1
fi
echo "exports: $exports"
