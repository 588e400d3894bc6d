#pragma once

// What closing the main frame does (its close button or the window system's close).
enum class FrameCloseAction
{
    HideToTray,  // logged in, with a tray icon to come back through
    Minimise,    // logged in, but no tray host: a hidden frame could never be reached again
    Close,       // logged out: the client ends
};
FrameCloseAction DecideFrameClose(bool bLoggedIn, bool bTrayAvailable);
