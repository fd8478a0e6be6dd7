#!/usr/bin/env bash
# Checks that every library, program and test binary in a build folder is i386.
# The one exception is on purpose: the 64-bit probe that shows a 64-bit child's
# restart request reaching the simulator (tests/sim/interposer.cmake).
set -euo pipefail
build=${1:?usage: check-i386.sh BUILD_DIR}
deliberately_64bit=(tests/sim/power_probe64)
bad=0; count=0
while IFS= read -r -d '' f; do
  for known in "${deliberately_64bit[@]}"; do
    [ "$f" = "$build/$known" ] && continue 2
  done
  desc=$(file -b "$f")
  case "$desc" in
    *"ar archive"*)
      fmt=$(objdump -f "$f" 2>/dev/null | awk '/file format/ {print $NF}' | sort -u)
      [ "$fmt" = "elf32-i386" ] || { echo "not i386: $f ($fmt)"; bad=1; } ;;
    ELF*)
      [[ "$desc" == *"Intel 80386"* ]] || { echo "not i386: $f ($desc)"; bad=1; } ;;
    *) continue ;;
  esac
  count=$((count + 1))
done < <(find "$build" -path '*/CMakeFiles' -prune -o -type f \( -name '*.a' -o -name '*.so' -o -perm -u+x \) -print0)
echo "i386 check: $count binaries"
exit $bad
