# The hardening check: every ELF program given, or found directly in a folder
# given, must carry what the top CMakeLists.txt builds in. It prints each
# program's shortfalls and fails when there is any:
#   full RELRO        a GNU_RELRO segment and immediate binding (BIND_NOW)
#   stack protector   an import of __stack_chk_fail
#   fortification     no unchecked printf-family import: _FORTIFY_SOURCE=2 turns
#                     every such call into its __*_chk form
#   compiler flags    where debug info records them (GCC's producer strings),
#                     every unit has -fstack-protector-strong and
#                     -fstack-clash-protection, and on x86 -fcf-protection (full)
# Usage: tindravel_check_hardening PATH...

tindravel_check_hardening() {
    local files=() path file
    for path in "$@"; do
        if [ -d "$path" ]; then
            while IFS= read -r file; do files+=("$file"); done \
                < <(find "$path" -maxdepth 1 -type f -perm -u+x | sort)
        else
            files+=("$path")
        fi
    done

    local checked=0 failed=0 lacks imports producers
    for file in "${files[@]}"; do
        [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
        checked=$((checked + 1))
        lacks=()
        readelf -lW "$file" | grep -q 'GNU_RELRO' || lacks+=("RELRO")
        readelf -dW "$file" | grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW|\(BIND_NOW\)' ||
            lacks+=("BIND_NOW")
        imports="$(readelf --dyn-syms -W "$file" | awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }')"
        grep -qx '__stack_chk_fail' <<<"$imports" || lacks+=("stack protector")
        if grep -Eqx '(v?f?|v?d)printf' <<<"$imports"; then
            lacks+=("fortification ($(grep -Ex '(v?f?|v?d)printf' <<<"$imports" | tr '\n' ' ')unchecked)")
        fi
        producers="$(readelf -p .debug_str "$file" 2>/dev/null | grep -o 'GNU C[^]]*' | sort -u || true)"
        if [ -n "$producers" ]; then
            # Each as a whole option: "-fcf-protection=none" or "=branch" is not
            # the flag, and GCC records the plain flag as "=full".
            local flag wanted=(-fstack-protector-strong -fstack-clash-protection)
            readelf -hW "$file" | grep -Eq 'Machine:.*(X86-64|80386)' && wanted+=(-fcf-protection)
            for flag in "${wanted[@]}"; do
                local option="$flag"
                [ "$flag" = -fcf-protection ] && option='-fcf-protection(=full)?'
                grep -Ev -e "(^| )$option( |\$)" <<<"$producers" | grep -q . && lacks+=("$flag")
            done
        fi
        if [ "${#lacks[@]}" -gt 0 ]; then
            echo "hardening: $file lacks: ${lacks[*]}"
            failed=$((failed + 1))
        fi
    done

    if [ "$checked" -eq 0 ]; then
        echo "hardening: no programs found in: $*"
        return 1
    fi
    if [ "$failed" -gt 0 ]; then
        echo "hardening: $failed of $checked programs lack flags"
        return 1
    fi
    echo "hardening: all $checked programs carry the flags"
}
