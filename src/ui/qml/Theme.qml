pragma Singleton
import QtQuick
import Tindravel

// Fonts, colours and spacings shared by the views, taken from the system font
// and palette so that the panel follows the desktop (dark themes included).
// The green, yellow, red and blue of the texts are adjusted to the palette
// where needed, so that each stays readable (4.5:1) on it.
QtObject {
    id: theme

    readonly property SystemPalette palette: SystemPalette { colorGroup: SystemPalette.Active }
    readonly property bool dark: palette.window.hslLightness < 0.5

    // Text styles, scaled from the desktop's body font like a 13-point body.
    readonly property real bodyPx: Qt.application.font.pixelSize > 0
                                   ? Qt.application.font.pixelSize
                                   : Qt.application.font.pointSize * 4 / 3
    readonly property font headline: Qt.font({ family: Qt.application.font.family,
                                               pixelSize: Math.round(bodyPx), bold: true })
    readonly property font body: Qt.font({ family: Qt.application.font.family,
                                           pixelSize: Math.round(bodyPx) })
    readonly property font subheadline: Qt.font({ family: Qt.application.font.family,
                                                  pixelSize: Math.round(bodyPx * 11 / 13) })
    readonly property font caption: Qt.font({ family: Qt.application.font.family,
                                              pixelSize: Math.round(bodyPx * 10 / 13) })
    readonly property font caption2: caption
    // Fixed-size texts of the server cards.
    readonly property font small: Qt.font({ family: Qt.application.font.family, pixelSize: 10 })

    readonly property color primary: palette.windowText
    // The background furthest from the text colours that texts are drawn on: the
    // current route's row, the primary colour at 0.1 over the window. Every
    // coloured text keeps 4.5:1 against it, and so against the lighter tints too.
    readonly property color textBackground: Qt.tint(palette.window, tint(0.1))
    readonly property color secondary: Contrast.readable(Qt.tint(palette.window, tint(0.55)),
                                                         textBackground)
    readonly property color green: Contrast.readable(dark ? "#30d158" : "#28a745", textBackground)
    readonly property color yellow: Contrast.readable(dark ? "#ffd60a" : "#c99a00", textBackground)
    readonly property color red: Contrast.readable(dark ? "#ff453a" : "#e0362c", textBackground)
    readonly property color blue: Contrast.readable(dark ? "#0a84ff" : "#007aff", textBackground)
    readonly property color divider: tint(0.15)
    // The lists' scroll handles. The style draws them in the palette's mid
    // colour, which on dark palettes all but matches the window (1.08:1 on
    // #31363b), and at 0.75 opacity: a grey 5:1 from the darkest list
    // background keeps them at 3:1 or more as drawn, on the cards as well.
    readonly property color scrollHandle: Contrast.readable(secondary, textBackground, 5)
    readonly property color scrollHandlePressed: primary

    // The primary colour at a low opacity, as card and row backgrounds.
    function tint(opacity) {
        return Qt.rgba(primary.r, primary.g, primary.b, opacity)
    }

    // 0 green, 1 yellow, 2 red, as the server list reports a ping.
    function pingColor(level) {
        return level === 2 ? red : level === 1 ? yellow : green
    }

    readonly property int padding: 16
    readonly property int spacing: 8
}
