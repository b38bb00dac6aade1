import QtQuick
import Tindravel
import QtQuick.Controls
import QtQuick.Layouts

// The panel: header, tab picker, the 320-high tab area and the footer.
Item {
    id: panel
    objectName: "panel"

    implicitWidth: 320
    implicitHeight: column.implicitHeight

    // The see-through backdrop where a compositor allows it, else the window colour.
    Rectangle {
        anchors.fill: parent
        color: AppState.translucent
               ? Qt.rgba(Theme.palette.window.r, Theme.palette.window.g, Theme.palette.window.b, 0.85)
               : Theme.palette.window
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.margins: 12
            spacing: Theme.spacing

            Text {
                objectName: "productName"
                text: qsTr("Tindravel")
                font: Theme.headline
                color: Theme.primary
            }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "userLabel"
                text: AppState.vm.userLabel
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.secondary
                horizontalAlignment: Text.AlignRight
                elide: Text.ElideLeft
                Layout.maximumWidth: 200
            }
        }

        SegmentedPicker {
            objectName: "tabPicker"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.padding
            Layout.rightMargin: Theme.padding
            Layout.bottomMargin: 8
            labels: [qsTr("Routes"), qsTr("Stats"), qsTr("Features")]
            selected: AppState.vm.activeTab
            onPicked: (tag) => AppState.vm.activeTab = tag
        }

        Divider {}

        Loader {
            id: tabArea
            objectName: "tabArea"
            Layout.fillWidth: true
            Layout.preferredHeight: 320
            Layout.minimumHeight: 320
            Layout.maximumHeight: 320
            sourceComponent: AppState.vm.activeTab === 0 ? routesTab
                           : AppState.vm.activeTab === 1 ? statsTab : featuresTab
        }

        Divider {}

        RowLayout {
            Layout.margins: 10
            spacing: Theme.spacing

            Text {
                objectName: "uptimeLabel"
                text: qsTr("Up: %1").arg(AppState.vm.statsLabel)
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.secondary
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            AbstractButton {
                objectName: "quitButton"
                contentItem: Text {
                    text: qsTr("Quit")
                    font: Theme.caption
                    color: Theme.secondary
                }
                background: null
                onClicked: AppState.quit()
            }
        }
    }

    Component { id: routesTab; RoutesView {} }
    Component { id: statsTab; StatsView {} }
    Component { id: featuresTab; FeaturesView {} }
}
