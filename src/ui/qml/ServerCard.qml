import QtQuick
import Tindravel
import QtQuick.Layouts

// One server of the Stats tab: its figures, composed by the server list model,
// and the three admin buttons, which act on this card's own server id.
Rectangle {
    id: card

    required property string serverId
    required property string headerTitle
    required property string usersText
    required property string downTraffic
    required property string downSpeed
    required property string upTraffic
    required property string upSpeed
    required property string pingText
    required property int pingColor
    required property string uptimeText

    objectName: "serverCard"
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
                text: card.headerTitle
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
                text: card.usersText
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.green
            }
        }

        RowLayout {
            spacing: Theme.spacing

            ColumnLayout {
                spacing: 2

                RowLayout {
                    spacing: 4
                    Text { text: "↓"; font: Theme.small; color: Theme.green }
                    Text {
                        objectName: "downTraffic"
                        text: card.downTraffic
                        textFormat: Text.PlainText
                        font: Theme.small
                        color: Theme.primary
                    }
                    Text {
                        objectName: "downSpeed"
                        text: "(" + card.downSpeed + ")"
                        textFormat: Text.PlainText
                        font: Theme.small
                        color: Theme.secondary
                    }
                }
                RowLayout {
                    spacing: 4
                    Text { text: "↑"; font: Theme.small; color: Theme.blue }
                    Text {
                        objectName: "upTraffic"
                        text: card.upTraffic
                        textFormat: Text.PlainText
                        font: Theme.small
                        color: Theme.primary
                    }
                    Text {
                        objectName: "upSpeed"
                        text: "(" + card.upSpeed + ")"
                        textFormat: Text.PlainText
                        font: Theme.small
                        color: Theme.secondary
                    }
                }
            }

            Item { Layout.fillWidth: true }

            ColumnLayout {
                spacing: 2

                Text {
                    objectName: "pingText"
                    Layout.alignment: Qt.AlignRight
                    text: card.pingText
                    textFormat: Text.PlainText
                    font.family: Theme.caption.family
                    font.pixelSize: Theme.caption.pixelSize
                    font.bold: true
                    color: Theme.pingColor(card.pingColor)
                }
                Text {
                    objectName: "uptimeText"
                    Layout.alignment: Qt.AlignRight
                    text: card.uptimeText
                    textFormat: Text.PlainText
                    font: Theme.small
                    color: Theme.secondary
                }
            }
        }

        RowLayout {
            Layout.topMargin: 2
            spacing: 8

            TinyBtn { t: "Connect"; a: () => card.act("connect_by_id") }
            TinyBtn { t: "Kill"; a: () => card.act("kill_by_id") }
            TinyBtn { t: "DPI"; a: () => card.act("dpi_test_by_id") }
        }
    }
}
