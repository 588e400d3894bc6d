#pragma once
#include <QString>

class QWebEngineProfile;

// The web profiles of the page windows. The shared one lives on disk under the user's data
// folder, so the pages' local storage and cookies survive a restart of the client; the main page
// and alerts use it.
//
// Popups load in profiles of their own, kept in memory only and given every cookie of the shared
// one as it is set. A profile's pages never share a renderer with another profile's, so a popup
// page that blocks its renderer (a synchronous request to a slow server) holds up neither the
// main page nor the popups of the other popup profile.
class CPageProfile
{
public:
    static constexpr int kPopupRenderers = 2;

    // Created on first use (a QApplication must exist) and owned by the application object.
    static QWebEngineProfile* Shared();
    // Popup profile nIndex (0 .. kPopupRenderers - 1, clamped), created on first use.
    static QWebEngineProfile* ForPopups(int nIndex);
    // $XDG_DATA_HOME/ORVANTA_VEXA/WebEngine (default ~/.local/share/...).
    static QString StoragePath();
    static QString CachePath();
};
