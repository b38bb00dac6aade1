# A throwaway X session for the demo and the end-to-end test: Xvfb, an XEmbed
# tray host, the relay simulator and the app. Every process is stopped by pid.

TINDRAVEL_X_PACKAGES=(xvfb xauth trayer xdotool x11-utils imagemagick)
XS_PIDS=()

xs_cleanup() {
    local pid
    for pid in "${XS_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${XS_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
    XS_PIDS=()
}

# Waits up to $1 seconds for the command in the remaining arguments to succeed.
xs_wait_for() {
    local deadline=$((SECONDS + $1)); shift
    until "$@" >/dev/null 2>&1; do
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.1
    done
}

# Starts Xvfb on a free display number and exports DISPLAY.
xs_start_display() {
    local n
    for n in $(seq 90 120); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
    done
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    XS_PIDS+=($!)
    export DISPLAY=":$n"
    unset WAYLAND_DISPLAY
    xs_wait_for 10 xdpyinfo || { echo "Xvfb did not start" >&2; return 1; }
}

# Starts the tray host along the top edge of the screen.
xs_start_tray() {
    trayer --edge top --align right --widthtype request --height 32 --SetDockType true \
        --SetPartialStrut true --transparent false --tint 0x333333 >/dev/null 2>&1 &
    XS_PIDS+=($!)
    xs_wait_for 10 xdotool search --classname trayer || { echo "trayer did not start" >&2; return 1; }
}

# Starts the relay simulator on an ephemeral loopback port; sets XS_SIM_LOG and XS_SIM_PORT.
xs_start_simulator() {
    XS_SIM_LOG="$(mktemp -t tindravel-sim.XXXXXX)"
    build/bin/tindravel-relay-sim 0 >"$XS_SIM_LOG" 2>&1 &
    XS_PIDS+=($!)
    xs_wait_for 10 grep -q '^listening ' "$XS_SIM_LOG" || { echo "simulator did not start" >&2; return 1; }
    XS_SIM_PORT="$(sed -n 's/^listening 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$XS_SIM_LOG" | head -1)"
    export TINDRAVEL_BASE_URL="http://127.0.0.1:${XS_SIM_PORT}"
}

# Starts the app against the simulator; sets XS_APP_PID.
xs_start_app() {
    build/bin/tindravel >"${XS_APP_LOG:-/dev/null}" 2>&1 &
    XS_APP_PID=$!
    XS_PIDS+=("$XS_APP_PID")
}

# Prints the window id of the app's tray icon (its small window inside the tray).
xs_tray_icon_window() {
    local id
    for id in $(xdotool search --pid "$XS_APP_PID" 2>/dev/null); do
        local w h
        eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null | grep -E '^(WIDTH|HEIGHT)=')"
        w="$WIDTH"; h="$HEIGHT"
        if [ "$w" -le 64 ] && [ "$h" -le 64 ] && xwininfo -id "$id" 2>/dev/null | grep -q 'IsViewable'; then
            echo "$id"; return 0
        fi
    done
    return 1
}

# Prints the window id of the visible panel (the app's 320-wide window).
xs_panel_window() {
    local id
    for id in $(xdotool search --onlyvisible --pid "$XS_APP_PID" 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null | grep -E '^(WIDTH|HEIGHT)=')"
        if [ "$WIDTH" -eq 320 ]; then echo "$id"; return 0; fi
    done
    return 1
}

xs_click_window_centre() {
    eval "$(xdotool getwindowgeometry --shell "$1" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
}
