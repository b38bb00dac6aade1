import QtQuick
import Tindravel
import QtQuick.Controls
import QtQuick.Layouts

// The Routes tab: the route in use with the refresh button, the route list,
// and the Share / 80% Loss switches. F5 or Ctrl+R refreshes while it shows.
// The list is one tab stop; Up and Down move between its rows.
ColumnLayout {
    objectName: "routesView"
    spacing: 0

    Shortcut {
        sequences: ["F5", "Ctrl+R"]
        onActivated: AppState.vm.refreshAll()
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: header.implicitHeight + 16
        color: Theme.tint(0.05)

        RowLayout {
            id: header
            anchors.fill: parent
            anchors.margins: 8
            spacing: Theme.spacing

            // Code and provider share what the refresh button leaves; the code
            // takes at most 40% of it, so that a long one leaves the provider room.
            Text {
                id: codeText
                objectName: "currentCode"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: AppState.shownCurrentCode
                textFormat: Text.PlainText
                font.family: Theme.body.family
                font.pixelSize: Theme.body.pixelSize
                font.bold: true
                color: Theme.primary
                elide: Text.ElideRight
                Layout.maximumWidth: Math.round(0.4 * (header.width - refresh.width))
            }
            Text {
                objectName: "currentProvider"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                visible: text !== ""
                text: AppState.shownCurrentProvider
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.secondary
                elide: Text.ElideRight
                Layout.maximumWidth: Math.max(0, header.width - refresh.width - codeText.width
                                                 - 3 * header.spacing)
            }
            Item { Layout.fillWidth: true }
            AbstractButton {
                id: refresh
                objectName: "refreshButton"
                implicitWidth: 16
                implicitHeight: 16
                focusPolicy: Qt.StrongFocus
                background: null
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                Accessible.role: Accessible.Button
                Accessible.name: qsTr("Refresh")
                Accessible.onPressAction: clicked()
                contentItem: Image {
                    source: "image://icon/arrow.clockwise/" + Theme.primary
                    sourceSize: Qt.size(16 * Screen.devicePixelRatio, 16 * Screen.devicePixelRatio)
                    fillMode: Image.PreserveAspectFit
                }
                onClicked: AppState.vm.refreshAll()

                FocusRing { inset: -3 }
            }
        }
    }

    ScrollView {
        Layout.fillWidth: true
        Layout.fillHeight: true
        // The bar stays on screen whenever there is more than fits, not only while scrolling.
        ScrollBar.vertical.objectName: "routesScrollBar"
        ScrollBar.vertical.palette.mid: Theme.scrollHandle
        ScrollBar.vertical.palette.dark: Theme.scrollHandlePressed
        ScrollBar.vertical.policy: routeList.contentHeight > routeList.height ? ScrollBar.AlwaysOn
                                                                               : ScrollBar.AsNeeded

        ListView {
            id: routeList
            objectName: "routeList"
            clip: true
            spacing: 1
            model: AppState.routes

            Accessible.role: Accessible.List
            Accessible.name: qsTr("Routes")

            // The row that Tab stops at: the last one focused. The list's own
            // current item is left alone, since the view moves the focus onto it.
            property int tabStop: 0
            readonly property int stopRow: Math.min(tabStop, count - 1)

            // Moves the keyboard focus to row `index`, scrolling it into view.
            function focusRow(index) {
                if (index < 0 || index >= count)
                    return
                positionViewAtIndex(index, ListView.Contain)
                // The row takes the focus first; it then becomes the tab stop.
                itemAtIndex(index).forceActiveFocus(Qt.TabFocusReason)
            }
            Keys.onUpPressed: focusRow(stopRow - 1)
            Keys.onDownPressed: focusRow(stopRow + 1)

            delegate: AbstractButton {
                id: row
                required property int index
                required property string code
                required property string flag
                required property string name
                required property string provider
                required property bool isCurrent
                required property string shownFlag
                required property string shownName
                required property string shownProvider

                objectName: "routeRow"
                width: ListView.view.width
                // The whole padded row takes the click, the empty middle included.
                leftPadding: 12
                rightPadding: 12
                topPadding: 6
                bottomPadding: 6
                // Only one row is a tab stop; the arrows reach the others.
                focusPolicy: index === ListView.view.stopRow ? Qt.StrongFocus : Qt.ClickFocus
                onActiveFocusChanged: if (activeFocus) ListView.view.tabStop = index
                onClicked: AppState.routes.choose(index)
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()

                Accessible.role: Accessible.Button
                Accessible.name: [AppState.countryName(code), name, provider]
                                 .filter((part) => part !== "").join(", ")
                                 + (isCurrent ? ", " + qsTr("current") : "")
                Accessible.onPressAction: clicked()

                FocusRing { inset: 1; radius: 2 }

                background: Rectangle {
                    color: row.isCurrent ? Theme.tint(0.1) : "transparent"
                }
                contentItem: RowLayout {
                    id: rowContent
                    spacing: Theme.spacing
                    // What the flag and the mark leave of the row. The mark's room is
                    // always kept, so that it never leaves the row.
                    readonly property real free: Math.max(0, width - flagText.width
                                                             - mark.Layout.preferredWidth
                                                             - 4 * spacing)

                    Text {
                        id: flagText
                        objectName: "routeFlag"
                        text: row.shownFlag
                        textFormat: Text.PlainText
                        font: Theme.body
                        color: Theme.primary
                        elide: Text.ElideRight
                        // Room for two flags; a longer code's symbols elide.
                        Layout.maximumWidth: 40
                        Accessible.ignored: true
                    }
                    Text {
                        id: nameText
                        objectName: "routeName"
                        text: row.shownName
                        textFormat: Text.PlainText
                        font: Theme.body
                        color: row.isCurrent ? Theme.green : Theme.primary
                        elide: Text.ElideRight
                        // The name comes first: it may take all the free room.
                        Layout.maximumWidth: rowContent.free
                        Accessible.ignored: true
                    }
                    // The provider takes what the name leaves.
                    Text {
                        objectName: "routeProvider"
                        visible: row.provider !== ""
                        text: row.shownProvider
                        textFormat: Text.PlainText
                        font: Theme.caption
                        color: Theme.secondary
                        elide: Text.ElideRight
                        Layout.maximumWidth: Math.max(0, rowContent.free - nameText.width)
                        Accessible.ignored: true
                    }
                    Item { Layout.fillWidth: true }
                    Image {
                        id: mark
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
