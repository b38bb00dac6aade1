import QtQuick
import Tindravel
import QtQuick.Layouts

// One server of the Stats tab: its figures, composed by the server list model,
// and the three admin buttons, which act on this card's own server id. Screen
// readers see one group, named by the server id, with the figures in reading
// order and then the buttons.
Rectangle {
    id: card

    required property string serverId
    required property string headerTitle
    required property string shownHeaderTitle
    required property string usersText
    required property string downTraffic
    required property string downSpeed
    required property string upTraffic
    required property string upSpeed
    required property string pingText
    required property int pingColor
    required property string uptimeText

    // A third of the width inside the card's padding, for the figures to elide at.
    readonly property real figureShare: Math.floor((width - 2 * content.anchors.margins) / 3)

    // Whether the card's buttons are tab stops (the list's stop card).
    property bool current: true
    // One of the buttons took the keyboard focus.
    signal focusEntered()

    // The button holding the keyboard focus: 0 Connect, 1 Kill, 2 DPI, -1 none.
    function focusedButton() {
        return connectBtn.activeFocus ? 0 : killBtn.activeFocus ? 1 : dpiBtn.activeFocus ? 2 : -1
    }

    // Moves the keyboard focus to button `which` (0 Connect, 1 Kill, 2 DPI).
    function focusButton(which) {
        const buttons = [connectBtn, killBtn, dpiBtn]
        buttons[Math.max(0, Math.min(2, which))].forceActiveFocus(Qt.TabFocusReason)
    }

    objectName: "serverCard"
    Accessible.role: Accessible.Grouping
    Accessible.name: serverId
    implicitHeight: content.implicitHeight + 20
    radius: 6
    color: Theme.tint(0.05)

    function act(action) {
        AppState.vm.runAdminAction(action, card.serverId)
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 10
        spacing: 6

        RowLayout {
            spacing: Theme.spacing

            Text {
                objectName: "headerTitle"
                Accessible.role: Accessible.StaticText
                // Heard without the bidi isolates and bounds of the drawn text.
                Accessible.name: card.headerTitle
                text: card.shownHeaderTitle
                textFormat: Text.PlainText
                font.family: Theme.body.family
                font.pixelSize: Theme.body.pixelSize
                font.bold: true
                color: Theme.primary
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Text {
                objectName: "usersText"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: card.usersText
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.green
            }
        }

        // Each figure elides at its share of the width, so that an out-of-range
        // one cannot push the others off the card: a third for the right column,
        // and a third, less the arrow's room, for each of a row's two texts.
        RowLayout {
            spacing: Theme.spacing

            ColumnLayout {
                Layout.fillWidth: false
                spacing: 2

                RowLayout {
                    spacing: 4
                    Text {
                        text: "↓"
                        font: Theme.small
                        color: Theme.green
                        Accessible.role: Accessible.StaticText
                        Accessible.name: qsTr("Download")
                    }
                    Text {
                        objectName: "downTraffic"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        text: card.downTraffic
                        textFormat: Text.PlainText
                        font: Theme.small
                        color: Theme.primary
                        elide: Text.ElideRight
                        Layout.maximumWidth: card.figureShare - 12
                    }
                    Text {
                        objectName: "downSpeed"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        text: "(" + card.downSpeed + ")"
                        textFormat: Text.PlainText
                        font: Theme.small
                        color: Theme.secondary
                        elide: Text.ElideRight
                        Layout.maximumWidth: card.figureShare - 12
                    }
                }
                RowLayout {
                    spacing: 4
                    Text {
                        text: "↑"
                        font: Theme.small
                        color: Theme.blue
                        Accessible.role: Accessible.StaticText
                        Accessible.name: qsTr("Upload")
                    }
                    Text {
                        objectName: "upTraffic"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        text: card.upTraffic
                        textFormat: Text.PlainText
                        font: Theme.small
                        color: Theme.primary
                        elide: Text.ElideRight
                        Layout.maximumWidth: card.figureShare - 12
                    }
                    Text {
                        objectName: "upSpeed"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        text: "(" + card.upSpeed + ")"
                        textFormat: Text.PlainText
                        font: Theme.small
                        color: Theme.secondary
                        elide: Text.ElideRight
                        Layout.maximumWidth: card.figureShare - 12
                    }
                }
            }

            Item { Layout.fillWidth: true }

            ColumnLayout {
                Layout.fillWidth: false
                spacing: 2

                Text {
                    objectName: "pingText"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Layout.alignment: Qt.AlignRight
                    text: card.pingText
                    textFormat: Text.PlainText
                    font.family: Theme.caption.family
                    font.pixelSize: Theme.caption.pixelSize
                    font.bold: true
                    color: Theme.pingColor(card.pingColor)
                    elide: Text.ElideRight
                    Layout.maximumWidth: card.figureShare
                }
                Text {
                    objectName: "uptimeText"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Layout.alignment: Qt.AlignRight
                    text: card.uptimeText
                    textFormat: Text.PlainText
                    font: Theme.small
                    color: Theme.secondary
                    elide: Text.ElideRight
                    Layout.maximumWidth: card.figureShare
                }
            }
        }

        RowLayout {
            Layout.topMargin: 2
            spacing: 8

            // The titles are shown verbatim; the server id tells the cards apart when heard.
            TinyBtn {
                id: connectBtn
                t: "Connect"
                a: () => card.act("connect_by_id")
                focusPolicy: card.current ? Qt.StrongFocus : Qt.ClickFocus
                onActiveFocusChanged: if (activeFocus) card.focusEntered()
                Accessible.name: t + " " + card.serverId
            }
            TinyBtn {
                id: killBtn
                t: "Kill"
                a: () => card.act("kill_by_id")
                focusPolicy: card.current ? Qt.StrongFocus : Qt.ClickFocus
                onActiveFocusChanged: if (activeFocus) card.focusEntered()
                Accessible.name: t + " " + card.serverId
            }
            TinyBtn {
                id: dpiBtn
                t: "DPI"
                a: () => card.act("dpi_test_by_id")
                focusPolicy: card.current ? Qt.StrongFocus : Qt.ClickFocus
                onActiveFocusChanged: if (activeFocus) card.focusEntered()
                Accessible.name: t + " " + card.serverId
            }
        }
    }
}
