import QtQuick
import QtQuick.Layouts

// A hairline between sections; vertical when placed in a row.
Rectangle {
    property bool vertical: false

    color: Theme.divider
    implicitWidth: 1
    implicitHeight: 1
    Layout.fillWidth: !vertical
}
