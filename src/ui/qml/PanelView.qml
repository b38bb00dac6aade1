import QtQuick
import Tindravel
import QtQuick.Controls
import QtQuick.Layouts

// The panel: header, the relay's notice while it does not answer, tab picker,
// the 320-high tab area and the footer. Ctrl+1,
// Ctrl+2, Ctrl+3 and Ctrl+Tab (Ctrl+Shift+Tab backwards) switch tabs through
// activeTab, as a click on the picker does; Escape asks the shell to close the
// panel.
Item {
    id: panel
    objectName: "panel"

    implicitWidth: 320
    implicitHeight: column.implicitHeight

    // Puts the keyboard focus on the selected tab, visibly: the panel opens
    // ready for the keyboard.
    function takeFocus() {
        picker.focusSelected(Qt.TabFocusReason)
    }

    // Switches to `tag` from the keyboard. The tab that held the focus may be
    // gone, so the focus moves to the new tab's segment.
    function showTab(tag) {
        AppState.vm.activeTab = tag
        picker.focusSelected(Qt.ShortcutFocusReason)
    }

    // A double, as activeTab is 64-bit: an int would wrap 4294967297 round to 1.
    readonly property double tab: AppState.vm.activeTab

    // The panel takes the focus whenever its window comes on screen: at once, and
    // again when the window system activates it, which may restore an older focus.
    // (Through the attached Window, whose signals follow a show() or hide() made
    // from C++ as well.)
    property bool opening: false
    Window.onVisibilityChanged: {
        if (Window.visibility !== Window.Hidden && !opening) {
            opening = true
            Window.window.requestActivate()
            takeFocus()
        } else if (Window.visibility === Window.Hidden) {
            opening = false
        }
    }
    Window.onActiveChanged: {
        if (Window.active && opening) {
            opening = false
            takeFocus()
        }
    }

    Shortcut { sequence: "Ctrl+1"; onActivated: panel.showTab(0) }
    Shortcut { sequence: "Ctrl+2"; onActivated: panel.showTab(1) }
    Shortcut { sequence: "Ctrl+3"; onActivated: panel.showTab(2) }
    // Any value other than 0 and 1 shows Features, so it counts as tab 2 here.
    Shortcut { sequence: "Ctrl+Tab"; onActivated: panel.showTab(panel.tab === 0 ? 1 : panel.tab === 1 ? 2 : 0) }
    Shortcut { sequence: "Ctrl+Shift+Tab"; onActivated: panel.showTab(panel.tab === 0 ? 2 : panel.tab === 1 ? 0 : 1) }
    Shortcut { sequence: "Escape"; onActivated: AppState.closePanel() }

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
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: qsTr("Tindravel")
                font: Theme.headline
                color: Theme.primary
            }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "userLabel"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: AppState.shownUserLabel
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.secondary
                horizontalAlignment: Text.AlignRight
                elide: Text.ElideLeft
                Layout.maximumWidth: 200
            }
        }

        RelayNotice {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.padding
            Layout.rightMargin: Theme.padding
            Layout.topMargin: -4
            Layout.bottomMargin: 8
        }

        SegmentedPicker {
            id: picker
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
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: qsTr("Up: %1").arg(AppState.statsLabel)
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.secondary
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            AbstractButton {
                id: quit
                objectName: "quitButton"
                text: qsTr("Quit")
                focusPolicy: Qt.StrongFocus
                contentItem: Text {
                    text: quit.text
                    font: Theme.caption
                    color: Theme.secondary
                    Accessible.ignored: true
                }
                background: null
                onClicked: AppState.quit()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()

                Accessible.role: Accessible.Button
                Accessible.name: text
                Accessible.onPressAction: clicked()

                FocusRing { inset: -3 }
            }
        }
    }

    Component { id: routesTab; RoutesView {} }
    Component { id: statsTab; StatsView {} }
    Component { id: featuresTab; FeaturesView {} }
}
