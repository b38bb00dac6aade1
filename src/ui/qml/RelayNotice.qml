import QtQuick
import Tindravel
import QtQuick.Layouts

// The line under the header while the relay does not answer: a small warning
// mark and the notice, in the secondary colour. It takes its own height, so
// what follows moves down while it shows; hidden, it takes none. The figures on
// screen stay as they were; the line only says how old they are.
RowLayout {
    id: line
    objectName: "relayNotice"

    readonly property string notice: AppState.relay.notice

    visible: notice !== ""
    spacing: 6

    Image {
        objectName: "relayNoticeMark"
        source: "image://icon/exclamationmark.triangle/" + Theme.secondary
        sourceSize: Qt.size(12 * Screen.devicePixelRatio, 12 * Screen.devicePixelRatio)
        Layout.preferredWidth: 12
        Layout.preferredHeight: 12
        Layout.alignment: Qt.AlignTop
        // Centred on the first line of the text.
        Layout.topMargin: Math.max(0, (noticeText.lineHeightPx - 12) / 2)
        Accessible.ignored: true
    }
    Text {
        id: noticeText
        objectName: "relayNoticeText"
        readonly property real lineHeightPx: fontMetrics.height

        Accessible.role: Accessible.StaticText
        Accessible.name: text
        text: line.notice
        textFormat: Text.PlainText
        font: Theme.caption
        color: Theme.secondary
        wrapMode: Text.Wrap
        Layout.fillWidth: true

        FontMetrics { id: fontMetrics; font: noticeText.font }
    }
}
