import QtQuick
import QtQuick.Controls

// A switch that always shows `modelValue`. A click, Space or Enter reports the
// wanted state through userToggled() and then hands the display back to
// `modelValue`, so a value that arrives later (a re-read profile) still moves
// the switch. Screen readers see a check box with its checked state.
Switch {
    id: control

    property bool modelValue: false
    signal userToggled(bool on)

    checked: modelValue
    focusPolicy: Qt.StrongFocus
    onToggled: {
        const wanted = checked
        checked = Qt.binding(() => control.modelValue)
        userToggled(wanted)
    }

    function flip() {
        toggle()
        toggled()
    }
    Keys.onReturnPressed: flip()
    Keys.onEnterPressed: flip()

    Accessible.role: Accessible.CheckBox
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.onPressAction: flip()
    Accessible.onToggleAction: flip()

    FocusRing {}
}
