# Shared by the scripts: packages, locale, and the build.

# Debian packages the build, the tests and the demo need.
TINDRAVEL_PACKAGES=(
    cmake ninja-build g++ pkg-config git
    qt6-base-dev libgl-dev libglx-dev libegl-dev
    libsimdjson-dev
    libcurl4-openssl-dev   # the HTTP client
    zlib1g-dev   # the HTTP client decodes compressed bodies; the fault tests make them
    qt6-httpserver-dev qt6-websockets-dev
    qt6-declarative-dev qml6-module-qtquick qml6-module-qtquick-controls
    qml6-module-qtquick-layouts qml6-module-qtquick-templates qml6-module-qtquick-window
    qml6-module-qtqml-workerscript qml6-module-qttest fonts-noto-color-emoji
    qt6-svg-dev libqt6svg6 qt6-qpa-plugins
    # the panel's window state on X11
    libxcb1-dev
    locales
    # the end-to-end tray test and the headless demo
    python3 xvfb xauth trayer xdotool x11-utils imagemagick
    x11-xserver-utils   # xrandr: two monitors on one Xvfb screen
    # the end-to-end test on real desktop panels
    xfce4-panel xfwm4 xfconf openbox lxqt-panel libglib2.0-bin
    # the end-to-end tests on GNOME (its XWayland is not a dependency of the shell) and
    # on Plasma (plasma-desktop carries the desktop shell package plasmashell loads;
    # python3-gi reads KWin's screenshots), with Qt's Wayland platform as those
    # desktops install it
    gnome-shell gnome-shell-extension-appindicator xwayland dbus-bin
    kwin-wayland kwin-x11 plasma-workspace plasma-desktop kded5 qtwayland5 python3-gi
    qt6-wayland
    # translations (lupdate, lrelease) and the screen-reader end-to-end test
    qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
    dbus at-spi2-core python3-pyatspi gir1.2-atspi-2.0
    # the fuzz targets (libFuzzer and the sanitizer runtimes come with clang)
    clang libclang-rt-14-dev
    # scripts/package: cpack's library scan (dpkg-shlibdeps)
    dpkg-dev
)

tindravel_sudo() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

tindravel_install_packages() {
    local missing=()
    for pkg in "${TINDRAVEL_PACKAGES[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed" || missing+=("$pkg")
    done
    if [ "${#missing[@]}" -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        tindravel_sudo apt-get update -q
        tindravel_sudo env DEBIAN_FRONTEND=noninteractive \
            apt-get install -y -q --no-install-recommends "${missing[@]}"
    fi
}

# Generates a locale (for the tests that run under it) when the system lacks it.
tindravel_ensure_locale() {
    local name="$1"
    if ! locale -a 2>/dev/null | grep -qi "^${name%%.*}\.utf-\?8$"; then
        tindravel_sudo sed -i "s/^# *${name} /${name} /" /etc/locale.gen
        grep -q "^${name} " /etc/locale.gen || echo "${name} UTF-8" | tindravel_sudo tee -a /etc/locale.gen >/dev/null
        tindravel_sudo locale-gen >/dev/null
    fi
}

tindravel_jobs() {
    local n
    n="$(nproc 2>/dev/null || echo 2)"
    [ "$n" -gt 4 ] && n=4
    echo "$n"
}

tindravel_build() {
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
    cmake --build build -j "$(tindravel_jobs)"
}
