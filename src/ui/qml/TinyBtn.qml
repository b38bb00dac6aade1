import QtQuick
import QtQuick.Controls

// The small text button of the server cards: title `t`, action `a`. Space,
// Enter and a screen reader's press action run `a` as a click does.
AbstractButton {
    id: button

    property string t
    property var a: null

    objectName: "tinyBtn_" + t
    text: t
    focusPolicy: Qt.StrongFocus
    leftPadding: 6
    rightPadding: 6
    topPadding: 3
    bottomPadding: 3
    onClicked: if (a) a()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    Accessible.role: Accessible.Button
    Accessible.name: t
    Accessible.onPressAction: clicked()

    contentItem: Text {
        text: button.t
        textFormat: Text.PlainText
        font: Theme.small
        color: Theme.primary
    }
    background: Rectangle {
        radius: 4
        color: Theme.tint(button.down ? 0.2 : 0.1)
    }

    FocusRing {}
}
