import QtQuick
import Tindravel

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
    readonly property real figureShare: Math.floor((width - 2 * content.x) / 3)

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
    implicitHeight: content.height + 20
    radius: 6
    color: Theme.tint(0.05)

    function act(action) {
        AppState.vm.runAdminAction(action, card.serverId)
    }

    // Rows and columns placed by a positioner and bindings rather than layouts: a
    // card is placed again on every poll, and these cost far less. Sizes round up
    // and centred items sit on whole pixels, as a layout would put them.
    Column {
        id: content
        x: 10
        y: 10
        width: card.width - 20
        spacing: 6

        Item {
            width: parent.width
            height: Math.max(title.height, users.height)

            Text {
                id: title
                objectName: "headerTitle"
                Accessible.role: Accessible.StaticText
                // Heard without the bidi isolates and bounds of the drawn text.
                Accessible.name: card.headerTitle
                anchors.left: parent.left
                y: Math.round((parent.height - height) / 2)
                width: Math.max(0, parent.width - users.width - Theme.spacing)
                height: Math.ceil(implicitHeight)
                text: card.shownHeaderTitle
                textFormat: Text.PlainText
                font.family: Theme.body.family
                font.pixelSize: Theme.body.pixelSize
                font.bold: true
                color: Theme.primary
                elide: Text.ElideRight
            }
            Text {
                id: users
                objectName: "usersText"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                x: parent.width - width
                y: Math.round((parent.height - height) / 2)
                width: Math.ceil(implicitWidth)
                height: Math.ceil(implicitHeight)
                text: card.usersText
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.green
            }
        }

        // Each figure elides at its share of the width, so that an out-of-range
        // one cannot push the others off the card: a third for the right column,
        // and a third, less the arrow's room, for each of a row's two texts.
        // The figures are placed by bindings, not positioners: a positioner places
        // its items again while the frame is prepared, which asks for a second frame
        // after every poll. The bindings give the places a Row (spacing 4) and a
        // Column (spacing 2) would.
        Item {
            width: parent.width
            height: Math.max(rates.height, pingAndUptime.height)

            Item {
                id: rates
                anchors.left: parent.left
                y: Math.round((parent.height - height) / 2)
                width: Math.max(downRow.width, upRow.width)
                height: downRow.height + 2 + upRow.height

                Item {
                    id: downRow
                    width: downSpeedText.x + downSpeedText.width
                    height: Math.max(downArrow.height, downTrafficText.height, downSpeedText.height)

                    Text {
                        id: downArrow
                        y: Math.round((parent.height - height) / 2)
                        width: Math.ceil(implicitWidth)
                        height: Math.ceil(implicitHeight)
                        text: "↓"
                        font: Theme.small
                        color: Theme.green
                        Accessible.role: Accessible.StaticText
                        Accessible.name: qsTr("Download")
                    }
                    Text {
                        id: downTrafficText
                        objectName: "downTraffic"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        x: downArrow.width + 4
                        y: Math.round((parent.height - height) / 2)
                        width: Math.min(Math.ceil(implicitWidth), card.figureShare - 12)
                        height: Math.ceil(implicitHeight)
                        text: card.downTraffic
                        textFormat: Text.PlainText
                        font: Theme.small
                        color: Theme.primary
                        elide: Text.ElideRight
                    }
                    Text {
                        id: downSpeedText
                        objectName: "downSpeed"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        x: downTrafficText.x + downTrafficText.width + 4
                        y: Math.round((parent.height - height) / 2)
                        width: Math.min(Math.ceil(implicitWidth), card.figureShare - 12)
                        height: Math.ceil(implicitHeight)
                        text: "(" + card.downSpeed + ")"
                        textFormat: Text.PlainText
                        font: Theme.small
                        color: Theme.secondary
                        elide: Text.ElideRight
                    }
                }
                Item {
                    id: upRow
                    y: downRow.height + 2
                    width: upSpeedText.x + upSpeedText.width
                    height: Math.max(upArrow.height, upTrafficText.height, upSpeedText.height)

                    Text {
                        id: upArrow
                        y: Math.round((parent.height - height) / 2)
                        width: Math.ceil(implicitWidth)
                        height: Math.ceil(implicitHeight)
                        text: "↑"
                        font: Theme.small
                        color: Theme.blue
                        Accessible.role: Accessible.StaticText
                        Accessible.name: qsTr("Upload")
                    }
                    Text {
                        id: upTrafficText
                        objectName: "upTraffic"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        x: upArrow.width + 4
                        y: Math.round((parent.height - height) / 2)
                        width: Math.min(Math.ceil(implicitWidth), card.figureShare - 12)
                        height: Math.ceil(implicitHeight)
                        text: card.upTraffic
                        textFormat: Text.PlainText
                        font: Theme.small
                        color: Theme.primary
                        elide: Text.ElideRight
                    }
                    Text {
                        id: upSpeedText
                        objectName: "upSpeed"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        x: upTrafficText.x + upTrafficText.width + 4
                        y: Math.round((parent.height - height) / 2)
                        width: Math.min(Math.ceil(implicitWidth), card.figureShare - 12)
                        height: Math.ceil(implicitHeight)
                        text: "(" + card.upSpeed + ")"
                        textFormat: Text.PlainText
                        font: Theme.small
                        color: Theme.secondary
                        elide: Text.ElideRight
                    }
                }
            }

            Item {
                id: pingAndUptime
                x: parent.width - width
                y: Math.round((parent.height - height) / 2)
                width: Math.max(ping.width, uptime.width)
                height: ping.height + 2 + uptime.height

                Text {
                    id: ping
                    objectName: "pingText"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    x: parent.width - width
                    width: Math.min(Math.ceil(implicitWidth), card.figureShare)
                    height: Math.ceil(implicitHeight)
                    text: card.pingText
                    textFormat: Text.PlainText
                    font.family: Theme.caption.family
                    font.pixelSize: Theme.caption.pixelSize
                    font.bold: true
                    color: Theme.pingColor(card.pingColor)
                    elide: Text.ElideRight
                }
                Text {
                    id: uptime
                    objectName: "uptimeText"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    x: parent.width - width
                    y: ping.height + 2
                    width: Math.min(Math.ceil(implicitWidth), card.figureShare)
                    height: Math.ceil(implicitHeight)
                    text: card.uptimeText
                    textFormat: Text.PlainText
                    font: Theme.small
                    color: Theme.secondary
                    elide: Text.ElideRight
                }
            }
        }

        Row {
            topPadding: 2
            spacing: 8

            // The titles are shown verbatim; the server id tells the cards apart when heard.
            TinyBtn {
                id: connectBtn
                width: Math.ceil(implicitWidth)
                height: Math.ceil(implicitHeight)
                t: "Connect"
                a: () => card.act("connect_by_id")
                focusPolicy: card.current ? Qt.StrongFocus : Qt.ClickFocus
                onActiveFocusChanged: if (activeFocus) card.focusEntered()
                Accessible.name: t + " " + card.serverId
            }
            TinyBtn {
                id: killBtn
                width: Math.ceil(implicitWidth)
                height: Math.ceil(implicitHeight)
                t: "Kill"
                a: () => card.act("kill_by_id")
                focusPolicy: card.current ? Qt.StrongFocus : Qt.ClickFocus
                onActiveFocusChanged: if (activeFocus) card.focusEntered()
                Accessible.name: t + " " + card.serverId
            }
            TinyBtn {
                id: dpiBtn
                width: Math.ceil(implicitWidth)
                height: Math.ceil(implicitHeight)
                t: "DPI"
                a: () => card.act("dpi_test_by_id")
                focusPolicy: card.current ? Qt.StrongFocus : Qt.ClickFocus
                onActiveFocusChanged: if (activeFocus) card.focusEntered()
                Accessible.name: t + " " + card.serverId
            }
        }
    }
}
