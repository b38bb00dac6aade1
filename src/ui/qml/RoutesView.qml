import QtQuick
import Tindravel
import QtQuick.Controls
import QtQuick.Layouts

// The Routes tab: the route in use with the refresh button, the route list,
// and the Share / 80% Loss switches.
ColumnLayout {
    objectName: "routesView"
    spacing: 0

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: header.implicitHeight + 16
        color: Theme.tint(0.05)

        RowLayout {
            id: header
            anchors.fill: parent
            anchors.margins: 8
            spacing: Theme.spacing

            Text {
                objectName: "currentCode"
                text: AppState.vm.currentCode
                textFormat: Text.PlainText
                font.family: Theme.body.family
                font.pixelSize: Theme.body.pixelSize
                font.bold: true
                color: Theme.primary
            }
            Text {
                objectName: "currentProvider"
                visible: AppState.vm.currentProvider !== ""
                text: "(" + AppState.vm.currentProvider + ")"
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.secondary
                elide: Text.ElideRight
                Layout.fillWidth: false
                Layout.maximumWidth: 200
            }
            Item { Layout.fillWidth: true }
            AbstractButton {
                objectName: "refreshButton"
                implicitWidth: 16
                implicitHeight: 16
                background: null
                contentItem: Image {
                    source: "image://icon/arrow.clockwise/" + Theme.primary
                    sourceSize: Qt.size(16 * Screen.devicePixelRatio, 16 * Screen.devicePixelRatio)
                    fillMode: Image.PreserveAspectFit
                }
                onClicked: AppState.vm.refreshAll()
            }
        }
    }

    ScrollView {
        Layout.fillWidth: true
        Layout.fillHeight: true

        ListView {
            id: routeList
            objectName: "routeList"
            clip: true
            spacing: 1
            model: AppState.routes

            delegate: AbstractButton {
                id: row
                required property int index
                required property string flag
                required property string name
                required property string provider
                required property bool isCurrent

                objectName: "routeRow"
                width: ListView.view.width
                // The whole padded row takes the click, the empty middle included.
                leftPadding: 12
                rightPadding: 12
                topPadding: 6
                bottomPadding: 6
                onClicked: AppState.routes.choose(index)

                background: Rectangle {
                    color: row.isCurrent ? Theme.tint(0.1) : "transparent"
                }
                contentItem: RowLayout {
                    spacing: Theme.spacing

                    Text {
                        text: row.flag
                        textFormat: Text.PlainText
                        font: Theme.body
                        color: Theme.primary
                    }
                    Text {
                        objectName: "routeName"
                        text: row.name
                        textFormat: Text.PlainText
                        font: Theme.body
                        color: row.isCurrent ? Theme.green : Theme.primary
                        elide: Text.ElideRight
                        // A very long name elides and leaves room for the provider.
                        Layout.maximumWidth: 170
                    }
                    Text {
                        objectName: "routeProvider"
                        visible: row.provider !== ""
                        text: row.provider
                        textFormat: Text.PlainText
                        font: Theme.caption
                        color: Theme.secondary
                    }
                    Item { Layout.fillWidth: true }
                    Image {
                        objectName: "currentMark"
                        visible: row.isCurrent
                        source: "image://icon/checkmark/" + Theme.green
                        sourceSize: Qt.size(14 * Screen.devicePixelRatio, 14 * Screen.devicePixelRatio)
                        Layout.preferredWidth: 14
                        Layout.preferredHeight: 14
                    }
                }
            }
        }
    }

    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        Layout.margins: 8
        spacing: 12

        ModelSwitch {
            objectName: "shareSwitch"
            text: qsTr("Share")
            font: Theme.subheadline
            modelValue: AppState.vm.isShared
            onUserToggled: (on) => AppState.vm.setShare(on)
        }
        Divider {
            vertical: true
            Layout.preferredHeight: 16
        }
        ModelSwitch {
            objectName: "lossSwitch"
            text: qsTr("80% Loss")
            font: Theme.subheadline
            modelValue: AppState.vm.isEbalka
            onUserToggled: (on) => AppState.vm.setEbalka(on)
        }
    }
}
