#!/usr/bin/env bash
# Fails unless the DLL exports exactly the two entry points and imports only Windows system DLLs
# (a compiler runtime such as libwinpthread-1.dll or libstdc++-6.dll is not on a user's machine).
set -euo pipefail
objdump=$1
dll=$2
dump=$("$objdump" -p "$dll")

# Export names: the lines after "[Ordinal/Name Pointer] Table" up to the next blank line.
exports=$(awk '/\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
               on && NF == 0 {on = 0}
               on {print $NF}' <<<"$dump" | sort | tr '\n' ' ')
expected="EffectMainExtra PluginDataEntryFunction "
if [[ "$exports" != "$expected" ]]; then
  echo "unexpected exports of $dll: '$exports' (expected: $expected)" >&2
  exit 1
fi

imports=$(awk '/^[[:space:]]*DLL Name:/ {print $3}' <<<"$dump" | sort -uf | tr '\n' ' ')
system_dll='^(kernel32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+|ntdll|user32|advapi32|bcrypt)\.dll$'
found_kernel32=0
for dll_name in $imports; do
  lower=${dll_name,,}
  [[ "$lower" == kernel32.dll ]] && found_kernel32=1
  if ! [[ "$lower" =~ $system_dll ]]; then
    echo "$dll imports $dll_name, which is not a Windows system DLL (imports: $imports)" >&2
    exit 1
  fi
done
# Every Windows DLL imports KERNEL32: without it the import table was not read.
if [[ $found_kernel32 -ne 1 ]]; then
  echo "no KERNEL32.dll among the imports of $dll: '$imports'" >&2
  exit 1
fi
echo "exports: $exports"
echo "imports: $imports"
