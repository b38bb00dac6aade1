#pragma once

class QQmlEngine;

// Chooses the Qt Quick Controls style, unless the user picked one through the
// environment. Call before the first QML engine is created.
void setUpQuickStyle();

// Gives `engine` what the module's views need besides the module itself (its
// import path and the tinted icons). Call before loading any of the views.
void prepareEngine(QQmlEngine &engine);

// The module's window: the panel, as a hidden window the shell shows.
inline constexpr char kMainQmlUrl[] = "qrc:/qt/qml/Tindravel/Main.qml";
