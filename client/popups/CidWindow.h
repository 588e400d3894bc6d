#pragma once
#include "logic/CidPlacement.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QObject;
class QWidget;

// A popup's number, given by the manager when it makes the popup and never given again; 0 for
// none. Notices name popups by it, since an address is reused once a popup is freed.
using CidSerial = uint64_t;

// Timer ids of a popup window.
inline constexpr int kCidSlideTimerId = 1;
inline constexpr int kCidCloseTimerId = 2;
inline constexpr int kCidReadyTimerId = 4;

// Z-order position of a placement; None means "no placement saved yet".
enum class CidZOrder
{
    None,
    Top,
    TopMost,
};

// Window-position flags of a placement (values as the desktop's own).
inline constexpr unsigned kCidPosNoMove = 0x0002;
inline constexpr unsigned kCidPosNoActivate = 0x0010;
inline constexpr unsigned kCidPosShowWindow = 0x0040;

// What a page function answered: its status code.
using CidPageDone = std::function<void(int)>;

// The window of a caller-ID popup: only what a window does. It keeps no popup state; the popup
// manager holds the popup's model and tells the window what to do. The popup window class
// derives from it; tests use a fake.
//
// The window reports what its page and its timers do by posting typed notices (CidEvents.h) to
// the manager it was attached to, naming itself by its serial. It never deletes itself.
class ICidWindow
{
public:
    ICidWindow() = default;
    virtual ~ICidWindow() = default;
    ICidWindow(const ICidWindow&) = delete;
    ICidWindow& operator=(const ICidWindow&) = delete;

    // Where its notices go and how they name it; llLogNo only labels its log lines.
    void AttachCidWindow(QObject* pManager, CidSerial nSerial, int64_t llLogNo)
    {
        m_hWndManager = pManager;
        m_nSerial = nSerial;
        m_llLogTag = llLogNo;
    }
    QObject* Manager() const { return m_hWndManager; }
    CidSerial Serial() const { return m_nSerial; }

    // Creates the (hidden) borderless, top-most popup window on the desktop.
    virtual bool CreateCidWindow() = 0;
    // Destroys the window and its timers; the object stays until the manager deletes it.
    virtual void DestroyCidWindow() = 0;

    // Loads the popup page by POST and starts the readiness timer (kCidReadyTimerId): a page
    // that has not reported ready when it fires is reported as not ready.
    virtual void NavigateCid(const std::wstring& strUrl, const std::wstring& strPostData) = 0;
    // The display form and the stack's corner: a single-popup form (10) slides in from the
    // corner, and the form decides the band that drags the window.
    virtual void SetCidForm(int nPopupType, int nPosCode) = 0;
    // Saves and applies a placement (logs "SetCidWindowPos => (x, y, cx, cy)"); the window
    // stays invisible until ShowCidWindow.
    virtual void SetCidWindowPos(CidZOrder insertAfter, int x, int y, int cx, int cy,
                                 unsigned nFlags) = 0;
    // The page is ready: the window shows at its saved placement, without taking the focus.
    virtual void ShowCidWindow() = 0;
    // Calls a function of the popup page with a JSON text.
    virtual void CallCidPage(const wchar_t* pszFunction, const std::wstring& strArg,
                             CidPageDone done = {}) = 0;

    virtual bool IsCidWindowVisible() const = 0;
    // Starts window timer nIdEvent (restarting it when it runs); returns nIdEvent, 0 on failure.
    virtual int SetCidTimer(int nIdEvent, int nElapseMs) = 0;
    virtual void KillCidTimer(int nIdEvent) = 0;

    virtual void SetCidForeground() = 0;
    // Centres the window on the screen.
    virtual void CenterCidWindow() = 0;
    // Repaints the whole window, background included.
    virtual void InvalidateCidWindow() = 0;

protected:
    QObject* m_hWndManager = nullptr;
    CidSerial m_nSerial = 0;
    int64_t m_llLogTag = 0;
};

// Makes popup windows for the manager, so the real window plugs in and tests use fakes.
class ICidWindowFactory
{
public:
    virtual ~ICidWindowFactory() = default;
    // pOwner: the main frame (null for the outgoing-call popup); nRenderer: which of the
    // RendererCount() renderers its page runs in. The window is not created yet and not attached.
    virtual std::unique_ptr<ICidWindow> NewCidWindow(QWidget* pOwner, int nRenderer) = 0;
    // How many renderers the popup pages are spread over.
    virtual int RendererCount() const { return 1; }
};
