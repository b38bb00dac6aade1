#!/usr/bin/env bash
# The hardening check itself: it passes a program built with every flag and
# names what is missing from one built without each.
# Usage: hardening_check.sh CXX PATH-TO-scripts/lib/hardening.sh
set -uo pipefail
cxx="$1"
source "$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cat >"$work/program.cpp" <<'CPP'
#include <cstdio>
#include <cstring>
int main(int argc, char **argv)
{
    char copy[64];
    std::strcpy(copy, argv[0]);
    std::printf("%s %d\n", copy, argc);
}
CPP

all=(-O2 -g -fstack-protector-strong -fstack-clash-protection -D_FORTIFY_SOURCE=2
     -Wl,-z,relro,-z,now)
cet=0
"$cxx" -fcf-protection -x c++ -c -o /dev/null /dev/null 2>/dev/null && { all+=(-fcf-protection); cet=1; }

# name | flag left out | what stands in for it, so that no compiler default
# restores it | what the check must name ("" for a pass)
cases=(
    "every flag|||"
    "no stack protector|-fstack-protector-strong|-fno-stack-protector|stack protector"
    "no stack-clash probes|-fstack-clash-protection|-fno-stack-clash-protection|-fstack-clash-protection"
    "no fortification|-D_FORTIFY_SOURCE=2|-U_FORTIFY_SOURCE|fortification"
    "no immediate binding|-Wl,-z,relro,-z,now|-Wl,-z,relro,-z,lazy|BIND_NOW"
)
[ "$cet" = 1 ] && cases+=(
    "control-flow protection turned off|-fcf-protection|-fcf-protection=none|-fcf-protection"
    "control-flow protection for branches only|-fcf-protection|-fcf-protection=branch|-fcf-protection"
)
failed=0
for row in "${cases[@]}"; do
    IFS='|' read -r name left instead expected <<<"$row"
    flags=()
    for flag in "${all[@]}"; do [ "$flag" = "$left" ] || flags+=("$flag"); done
    [ -n "$instead" ] && flags+=("$instead")
    binary="$work/program-${name// /-}"
    "$cxx" "${flags[@]}" "$work/program.cpp" -o "$binary" || { echo "FAIL $name: no build"; failed=1; continue; }
    output="$(tindravel_check_hardening "$binary")"
    status=$?
    if [ -z "$expected" ] && [ "$status" -eq 0 ]; then
        echo "PASS $name"
    elif [ -n "$expected" ] && [ "$status" -ne 0 ] && grep -qF -- "$expected" <<<"$output"; then
        echo "PASS $name: $output"
    else
        echo "FAIL $name (status $status): $output"
        failed=1
    fi
done
exit "$failed"
