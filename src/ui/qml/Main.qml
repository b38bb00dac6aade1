import QtQuick
import QtQuick.Window
import Tindravel

// The panel's window. It starts hidden: the shell shows it from the tray icon,
// or at once as a titled window where there is no tray.
Window {
    id: window
    objectName: "panelWindow"

    visible: false
    width: panel.implicitWidth
    height: panel.implicitHeight
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    color: Theme.palette.window
    // The controls (switches, scroll bars) take the application's palette too,
    // whichever palette the style would pick on its own.
    palette.window: Theme.palette.window
    palette.windowText: Theme.palette.windowText
    palette.base: Theme.palette.base
    palette.alternateBase: Theme.palette.alternateBase
    palette.text: Theme.palette.text
    palette.button: Theme.palette.button
    palette.buttonText: Theme.palette.buttonText
    palette.highlight: Theme.palette.highlight
    palette.highlightedText: Theme.palette.highlightedText
    palette.light: Theme.palette.light
    palette.midlight: Theme.palette.midlight
    palette.mid: Theme.palette.mid
    palette.dark: Theme.palette.dark
    palette.shadow: Theme.palette.shadow
    palette.placeholderText: Theme.palette.placeholderText
    title: qsTr("Tindravel")

    // A reopened panel shows the latest figures from its first frame.
    Component.onCompleted: AppState.followPanel(window)

    PanelView {
        id: panel
        anchors.fill: parent
    }
}
