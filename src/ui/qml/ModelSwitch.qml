import QtQuick
import QtQuick.Controls

// A switch that always shows `modelValue`. A click reports the wanted state
// through userToggled() and then hands the display back to `modelValue`, so a
// value that arrives later (a re-read profile) still moves the switch.
Switch {
    id: control

    property bool modelValue: false
    signal userToggled(bool on)

    checked: modelValue
    onToggled: {
        const wanted = checked
        checked = Qt.binding(() => control.modelValue)
        userToggled(wanted)
    }
}
