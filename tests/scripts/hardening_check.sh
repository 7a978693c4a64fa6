#!/bin/sh
# Checks a built program's ELF headers, dynamic section, imported symbols
# and code for the hardening a distribution expects, and prints what it
# found. Usage: hardening_check.sh PROGRAM CHECK...
#   pie      a position-independent executable (type DYN, FLAGS_1 PIE)
#   relro    a GNU_RELRO segment, with BIND_NOW: full RELRO
#   fortify  calls into the C library's checking variants (__*_chk)
#   canary   the stack protector's failure call, __stack_chk_fail
#   cet      control-flow protection: main begins with endbr64
# Exit status 0 when every CHECK holds, 1 when one does not. READELF,
# OBJDUMP and NM name a cross toolchain's binutils.
program=$1
shift
name=${program##*/}
headers=$("${READELF:-readelf}" -hW "$program") || exit 1
segments=$("${READELF:-readelf}" -lW "$program")
dynamic=$("${READELF:-readelf}" -dW "$program")
imports=$("${OBJDUMP:-objdump}" -T "$program" | awk '$NF ~ /^__/ { print $NF }')
failed=0
# The instruction at the hexadecimal address $1.
first_instruction() {
  [ -n "$1" ] || return 0
  "${OBJDUMP:-objdump}" -d --no-show-raw-insn --start-address="0x$1" --stop-address="$(printf '0x%x' $((0x$1 + 16)))" \
    "$program" | awk '/^ *[0-9a-f]+:/ { sub(/^ *[0-9a-f]+:[ \t]*/, ""); print; exit }'
}
found() { echo "$name: $1"; }
missing() { echo "$name: MISSING $1"; failed=1; }

for check in "$@"; do
  case $check in
    pie)
      if printf '%s\n' "$headers" | grep -q 'Type:[[:space:]]*DYN' &&
         printf '%s\n' "$dynamic" | grep -q 'FLAGS_1.*PIE'; then
        found "position-independent executable"
      else
        missing "position-independent executable"
      fi ;;
    relro)
      if printf '%s\n' "$segments" | grep -q GNU_RELRO &&
         printf '%s\n' "$dynamic" | grep -q '(FLAGS).*BIND_NOW' &&
         printf '%s\n' "$dynamic" | grep -q 'FLAGS_1.*NOW'; then
        found "full RELRO (GNU_RELRO, BIND_NOW)"
      else
        missing "full RELRO (GNU_RELRO, BIND_NOW)"
      fi ;;
    fortify)
      checked=$(printf '%s\n' "$imports" | grep '_chk$' | grep -v '^__stack_chk_fail$' | sort -u | tr '\n' ' ')
      if [ -n "$checked" ]; then found "fortified calls: ${checked% }"; else missing "fortified calls"; fi ;;
    canary)
      if printf '%s\n' "$imports" | grep -qx __stack_chk_fail; then
        found "stack protector (__stack_chk_fail)"
      else
        missing "stack protector (__stack_chk_fail)"
      fi ;;
    cet)
      # The first instruction of main; stripped programs have no symbol
      # for it, so this needs the unstripped build tree's program.
      # UndefinedBehaviorSanitizer puts a jump over a few bytes of type
      # data first: then the instruction that jump leads to.
      main=$("${NM:-nm}" "$program" | awk '$3 == "main" { print $1; exit }')
      first=$(first_instruction "$main")
      case $first in
        jmp*) first=$(first_instruction "$(echo "$first" | awk '{ print $2 }')") ;;
      esac
      case $first in
        *endbr64*) found "control-flow protection (endbr64 at main)" ;;
        *) missing "control-flow protection (endbr64 at main)" ;;
      esac ;;
    *) echo "hardening_check.sh: unknown check $check" >&2; exit 1 ;;
  esac
done
exit $failed
