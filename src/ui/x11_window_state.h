#pragma once

class QWindow;

// Keeps the tray's panel out of the taskbar and the pager on X11, as a menu is
// kept out of them: _NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER.
// Qt's xcb plugin has no flag for these, and window managers drop the state
// when a window is unmapped, so call this before every show. A shown window
// gets the state through the window manager. Does nothing on other platforms.
// Main thread only.
void keepOutOfTaskbar(QWindow *window);
