import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A segmented control: one segment per label, tagged 0, 1, 2... The selection
// is only ever read from `selected`; a click, Space, Enter or a screen reader's
// press action reports its tag through picked(), so the owner's binding stays
// the single source of truth. A `selected` that matches no tag shows no
// segment selected. Each segment is a tab stop; screen readers see a page tab
// list.
Rectangle {
    id: picker

    property var labels: []
    // A double, so that any 64-bit tag the owner holds compares exactly: an int
    // would wrap 4294967297 round to 1 and select a segment that is not shown.
    property double selected: 0
    signal picked(int tag)

    // Moves the keyboard focus to the selected segment (the first when none is).
    function focusSelected(reason) {
        const segment = segments.itemAt(selected >= 0 && selected < segments.count ? selected : 0)
        if (segment)
            segment.forceActiveFocus(reason)
    }

    // A selection made elsewhere (a shortcut, the model) takes the focus along
    // when a segment holds it, so the focus stays on the selected tab.
    onSelectedChanged: {
        for (let i = 0; i < segments.count; ++i) {
            const segment = segments.itemAt(i)
            if (segment && segment.activeFocus && i !== selected) {
                focusSelected(segment.focusReason)
                break
            }
        }
    }

    implicitHeight: row.implicitHeight + 4
    radius: 6
    color: Theme.tint(0.08)

    Accessible.role: Accessible.PageTabList
    Accessible.name: qsTr("Tabs")

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 2
        spacing: 0

        Repeater {
            id: segments
            model: picker.labels

            // A tab button for its accessible role; the selection is `selected`, not its own check.
            TabButton {
                id: segment
                required property int index
                required property string modelData
                readonly property bool isSelected: picker.selected === index

                objectName: "segment" + index
                text: modelData
                checkable: false
                focusPolicy: Qt.StrongFocus
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                implicitHeight: label.implicitHeight + 6
                onClicked: picker.picked(index)
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()

                Accessible.role: Accessible.PageTab
                Accessible.name: modelData
                Accessible.selectable: true
                Accessible.selected: isSelected
                Accessible.onPressAction: clicked()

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
                    Accessible.ignored: true
                }

                FocusRing { radius: 5 }
            }
        }
    }
}
