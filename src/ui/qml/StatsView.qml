import QtQuick
import Tindravel
import QtQuick.Controls
import QtQuick.Layouts

// The Stats tab: one card per server, most-used first. Reloads the statistics
// each time it comes on screen: when it is created in a shown panel, and when
// the panel holding it is shown again. The list is one tab stop (the buttons
// of its current card); Up and Down move to the same button of the card above
// or below.
ScrollView {
    id: view
    objectName: "statsView"
    // The bar stays on screen whenever there is more than fits, not only while scrolling.
    ScrollBar.vertical.objectName: "statsScrollBar"
    ScrollBar.vertical.palette.mid: Theme.scrollHandle
    ScrollBar.vertical.palette.dark: Theme.scrollHandlePressed
    ScrollBar.vertical.policy: serverList.contentHeight + serverList.topMargin > serverList.height
                               ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded

    Component.onCompleted: if (Window.window && Window.window.visible) AppState.vm.loadStats()

    ListView {
        id: serverList
        objectName: "serverList"
        clip: true
        spacing: 4
        topMargin: 4
        // No cards kept ready off screen: each would be laid out again on every poll.
        cacheBuffer: 0
        model: AppState.servers

        Accessible.role: Accessible.List
        Accessible.name: qsTr("Stats")

        // The card whose buttons Tab stops at: the last one focused. The list's own
        // current item is left alone, since the view moves the focus onto it.
        property int tabStop: 0
        readonly property int stopRow: Math.min(tabStop, count - 1)

        // Moves the keyboard focus to card `index`, onto the same button as is
        // focused in the stop card, scrolling it into view.
        function focusCard(index) {
            if (index < 0 || index >= count)
                return
            const stop = itemAtIndex(stopRow)
            const which = stop ? Math.max(0, stop.focusedButton()) : 0
            positionViewAtIndex(index, ListView.Contain)
            // The button takes the focus first; its card then becomes the tab stop.
            itemAtIndex(index).focusButton(which)
        }
        Keys.onUpPressed: focusCard(stopRow - 1)
        Keys.onDownPressed: focusCard(stopRow + 1)

        // The list places its cards once the rows have moved, rather than while the
        // frame is prepared (which asks for a second frame after every poll).
        Connections {
            target: serverList.model
            function onRowsMoved() { Qt.callLater(serverList.forceLayout) }
            function onRowsInserted() { Qt.callLater(serverList.forceLayout) }
            function onRowsRemoved() { Qt.callLater(serverList.forceLayout) }
            function onLayoutChanged() { Qt.callLater(serverList.forceLayout) }
        }

        // Not a child of the ScrollView itself, which takes a single child as its content.
        Connections {
            target: view.Window.window
            function onVisibleChanged() {
                if (view.Window.window.visible)
                    AppState.vm.loadStats()
            }
        }

        header: Item {
            width: ListView.view.width
            height: empty.visible ? empty.implicitHeight + 2 * Theme.padding : 0

            Text {
                id: empty
                objectName: "noServers"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                anchors.centerIn: parent
                visible: serverList.count === 0
                text: qsTr("No active servers")
                color: Theme.secondary
                font: Theme.body
            }
        }

        delegate: ServerCard {
            required property int index

            width: ListView.view.width - 16
            x: 8
            current: index === ListView.view.stopRow
            onFocusEntered: ListView.view.tabStop = index
        }
    }
}
