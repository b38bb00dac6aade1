import QtQuick

// The keyboard focus mark: a ring in the desktop's highlight colour, drawn over
// its parent control while that control holds focus from the keyboard (Tab,
// the arrow keys or a shortcut), and not after a mouse click.
Rectangle {
    objectName: "focusRing"
    // Drawn inside the control, so that a clipping list does not cut it off.
    property int inset: 0

    anchors.fill: parent
    anchors.margins: inset
    z: 100
    visible: parent.visualFocus
    color: "transparent"
    radius: 4
    border.width: 2
    border.color: Theme.palette.highlight
    Accessible.ignored: true
}
