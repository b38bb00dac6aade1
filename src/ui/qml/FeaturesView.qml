import QtQuick
import Tindravel
import QtQuick.Controls
import QtQuick.Layouts

// The Features tab: one card per account feature, in the relay's order. A
// switch asks the relay for the change and keeps showing the relay's last
// value until the re-read profile brings the new one.
ScrollView {
    objectName: "featuresView"

    ListView {
        objectName: "featureList"
        clip: true
        spacing: Theme.spacing
        topMargin: 4
        model: AppState.features

        delegate: Rectangle {
            id: card
            required property string name
            required property string desc
            required property bool value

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
                        text: card.name
                        textFormat: Text.PlainText
                        font: Theme.subheadline
                        color: Theme.primary
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    Text {
                        objectName: "featureDesc"
                        text: card.desc
                        textFormat: Text.PlainText
                        font: Theme.caption2
                        color: Theme.secondary
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
                ModelSwitch {
                    objectName: "featureSwitch"
                    modelValue: card.value
                    onUserToggled: (on) => AppState.vm.setFeature(card.name, on)
                }
            }
        }
    }
}
