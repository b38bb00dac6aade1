import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A segmented control: one segment per label, tagged 0, 1, 2... The selection
// is only ever read from `selected`; a click reports its tag through picked(),
// so the owner's binding stays the single source of truth. A `selected` that
// matches no tag shows no segment selected.
Rectangle {
    id: picker

    property var labels: []
    property int selected: 0
    signal picked(int tag)

    implicitHeight: row.implicitHeight + 4
    radius: 6
    color: Theme.tint(0.08)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 2
        spacing: 0

        Repeater {
            model: picker.labels

            AbstractButton {
                id: segment
                required property int index
                required property string modelData
                readonly property bool isSelected: picker.selected === index

                objectName: "segment" + index
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                implicitHeight: label.implicitHeight + 6
                onClicked: picker.picked(index)

                background: Rectangle {
                    radius: 5
                    color: segment.isSelected ? Theme.palette.base : "transparent"
                    border.width: segment.isSelected ? 1 : 0
                    border.color: Theme.divider
                }
                contentItem: Text {
                    id: label
                    text: segment.modelData
                    font: Theme.body
                    color: Theme.primary
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
    }
}
