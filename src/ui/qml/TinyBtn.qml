import QtQuick
import QtQuick.Controls

// The small text button of the server cards: title `t`, action `a`.
AbstractButton {
    id: button

    property string t
    property var a: null

    objectName: "tinyBtn_" + t
    leftPadding: 6
    rightPadding: 6
    topPadding: 3
    bottomPadding: 3
    onClicked: if (a) a()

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
}
