/*
 * Maps login state and tray availability to what closing the main frame does.
 */
#include "logic/FrameClose.h"

FrameCloseAction DecideFrameClose(bool bLoggedIn, bool bTrayAvailable)
{
    if (!bLoggedIn) {
        return FrameCloseAction::Close;
    }
    return bTrayAvailable ? FrameCloseAction::HideToTray : FrameCloseAction::Minimise;
}
