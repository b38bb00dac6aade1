import QtQuick
import Tindravel
import QtQuick.Controls
import QtQuick.Layouts

// The Features tab: one card per account feature, in the relay's order. A
// switch asks the relay for the change and keeps showing the relay's last
// value until the re-read profile brings the new one. The list is one tab
// stop; Up and Down move between the rows' switches.
ScrollView {
    objectName: "featuresView"
    // The bar stays on screen whenever there is more than fits, not only while scrolling.
    ScrollBar.vertical.objectName: "featuresScrollBar"
    ScrollBar.vertical.palette.mid: Theme.scrollHandle
    ScrollBar.vertical.palette.dark: Theme.scrollHandlePressed
    ScrollBar.vertical.policy: featureList.contentHeight + featureList.topMargin > featureList.height
                               ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded

    ListView {
        id: featureList
        objectName: "featureList"
        clip: true
        spacing: Theme.spacing
        topMargin: 4
        model: AppState.features

        Accessible.role: Accessible.List
        Accessible.name: qsTr("Features")

        // The row whose switch Tab stops at: the last one focused. The list's own
        // current item is left alone, since the view moves the focus onto it.
        property int tabStop: 0
        readonly property int stopRow: Math.min(tabStop, count - 1)

        // Moves the keyboard focus to the switch of row `index`, scrolling it into view.
        function focusRow(index) {
            if (index < 0 || index >= count)
                return
            positionViewAtIndex(index, ListView.Contain)
            // The switch takes the focus first; its row then becomes the tab stop.
            itemAtIndex(index).focusSwitch()
        }
        Keys.onUpPressed: focusRow(stopRow - 1)
        Keys.onDownPressed: focusRow(stopRow + 1)

        delegate: Rectangle {
            id: card
            required property int index
            required property string name
            required property string desc
            required property bool value
            required property string shownName
            required property string shownDesc

            function focusSwitch() {
                toggle.forceActiveFocus(Qt.TabFocusReason)
            }

            objectName: "featureCard"
            x: 8
            width: ListView.view.width - 16
            implicitHeight: row.implicitHeight + 16
            radius: 6
            color: Theme.tint(0.05)

            RowLayout {
                id: row
                anchors.fill: parent
                anchors.margins: 8
                spacing: Theme.spacing

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2

                    Text {
                        objectName: "featureName"
                        text: card.shownName
                        textFormat: Text.PlainText
                        font: Theme.subheadline
                        color: Theme.primary
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                        Accessible.ignored: true
                    }
                    Text {
                        objectName: "featureDesc"
                        text: card.shownDesc
                        textFormat: Text.PlainText
                        font: Theme.caption2
                        color: Theme.secondary
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                        Accessible.ignored: true
                    }
                }
                ModelSwitch {
                    id: toggle
                    objectName: "featureSwitch"
                    modelValue: card.value
                    onUserToggled: (on) => AppState.vm.setFeature(card.name, on)
                    // Only one row is a tab stop; the arrows reach the others.
                    focusPolicy: card.index === card.ListView.view.stopRow ? Qt.StrongFocus : Qt.ClickFocus
                    onActiveFocusChanged: if (activeFocus) card.ListView.view.tabStop = card.index
                    // The name and description from the relay, verbatim.
                    Accessible.name: card.name
                    Accessible.description: card.desc
                }
            }
        }
    }
}
