import QtQuick
import Tindravel
import QtQuick.Controls
import QtQuick.Layouts

// The Stats tab: one card per server, most-used first. Reloads the statistics
// each time it comes on screen: when it is created in a shown panel, and when
// the panel holding it is shown again.
ScrollView {
    id: view
    objectName: "statsView"

    Component.onCompleted: if (Window.window && Window.window.visible) AppState.vm.loadStats()

    ListView {
        id: serverList
        objectName: "serverList"
        clip: true
        spacing: 4
        topMargin: 4
        model: AppState.servers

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
                anchors.centerIn: parent
                visible: serverList.count === 0
                text: qsTr("No active servers")
                color: Theme.secondary
                font: Theme.body
            }
        }

        delegate: ServerCard {
            width: ListView.view.width - 16
            x: 8
        }
    }
}
