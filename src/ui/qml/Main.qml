import QtQuick
import QtQuick.Window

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
    title: qsTr("Tindravel")

    PanelView {
        id: panel
        anchors.fill: parent
    }
}
