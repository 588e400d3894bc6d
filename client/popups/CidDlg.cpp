/*
 * Hosts one popup page in a frameless, always-on-top window that is never activated by being shown
 * or placed, and turns the page's calls and its own timers into notices for the popup manager. The
 * manager drives it through the ICidWindow methods: NavigateCid loads the page and starts the
 * ready timer, SetCidForm picks the form, ShowCidWindow allows showing, and SetCidWindowPos places
 * it, directly or by sliding for form 10. m_nShowState gates visibility: 0 until the manager shows
 * it, 1 until the next placement, -1 after that. The page calls the FE_ methods registered in
 * CreateCidWindow. Most of them post a CidWindowEvent to the manager through Notify, and others
 * post a TextMessageEvent to the main frame through Forward.
 */
#include "popups/CidDlg.h"

#include "popups/CidEvents.h"
#include "diag/DbgLog.h"
#include "logic/CidPageText.h"
#include "logic/FrameMessages.h"
#include "logic/JsonText.h"
#include "platform/ProgramNames.h"
#include "text/TextConv.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QTimerEvent>
#include <QUrl>
#include <QWindow>
#include <json/value.h>

namespace {

// Time the loaded page has to call a Document_Ready method before the ready timer fires and the
// manager gets kCidTimerEvent with kCidReadyTimerId.
constexpr int kReadyDelayMs = 5000;
// Interval of the slide timer; each tick moves the window one step of m_slide.
constexpr int kSlideStepMs = 10;
// The template's size, 315 x 189 dialog units, in pixels; the manager sizes every popup anyway.
constexpr int kTemplateWidth = 472;
constexpr int kTemplateHeight = 307;

}  // namespace

// Helpers log under the page method or handler they act for, the name support searches for.
#define CIDDLG_LOG_AS_W(label, fmt, ...) DBG_LOG_AS_W(label, L"CidDlg", fmt __VA_OPT__(, ) __VA_ARGS__)

// The owner is not given to the base; it is kept only as a guarded pointer, so a main frame that
// is gone reads as null in Forward.
CCidDlg::CCidDlg(QWidget* pOwner, ClientConfig config, QWebEngineProfile* pProfile)
    : CHtmlDialog(nullptr,
                  Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                      Qt::WindowDoesNotAcceptFocus,
                  pProfile),
      m_pOwner(pOwner),
      m_config(std::move(config))
{
    // Showing or placing a popup must never take the focus from what the user is typing in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QString::fromWCharArray(kProductName));
    // Template size until the manager's first placement sets the real one.
    resize(kTemplateWidth, kTemplateHeight);
}

CCidDlg::~CCidDlg() = default;

// --- Window -------------------------------------------------------------------------------

bool CCidDlg::CreateCidWindow()
{
    // Shapes the mask for the template size before any placement resizes the window.
    UpdateShape();
    using M = ExternalMethod;
    // The names the page may call. Signal entries take no argument, Notice entries take the page's
    // string, and the Query entry returns a string to the page.
    SetExternalTable(CExternalTable{
        M::Signal(L"FE_CID_Open", this, &CCidDlg::FE_CID_Open),
        M::Signal(L"FE_CID_Close", this, &CCidDlg::FE_CID_Close),
        M::Signal(L"FE_Schedule_Close", this, &CCidDlg::FE_Schedule_Close),
        M::Notice(L"FE_CID_Profile_Show", this, &CCidDlg::FE_CID_Profile_Show),
        M::Notice(L"FE_CID_Device_Show", this, &CCidDlg::FE_CID_Device_Show),
        M::Notice(L"FE_CID_Call_Send_Start", this, &CCidDlg::FE_CID_Call_Send_Start),
        M::Notice(L"FE_CID_UserMsg", this, &CCidDlg::FE_CID_UserMsg),
        M::Notice(L"FE_Schedule_Schedule_Show", this, &CCidDlg::FE_Schedule_Schedule_Show),
        M::Notice(L"FE_CID_Schedule_Show", this, &CCidDlg::FE_CID_Schedule_Show),
        M::Notice(L"FE_CID_Schedule_Add", this, &CCidDlg::FE_CID_Schedule_Add),
        M::Notice(L"FE_MAIN_Log", this, &CCidDlg::FE_MAIN_Log),
        M::Signal(L"FE_CID_Document_Ready", this, &CCidDlg::FE_CID_Document_Ready),
        M::Signal(L"FE_Schedule_Document_Ready", this, &CCidDlg::FE_Schedule_Document_Ready),
        M::Notice(L"FE_CID_Change_Type", this, &CCidDlg::FE_CID_Change_Type),
        M::Notice(L"FE_CID_Set_Auto_Close_Timeout", this, &CCidDlg::FE_CID_Set_Auto_Close_Timeout),
        M::Query(L"FE_CID_Get_ClientVersion", this, &CCidDlg::FE_CID_Get_ClientVersion),
    });
    SetSilent(true);
    // The window starts hidden; it only appears through ApplyWindowPos after ShowCidWindow.
    hide();
    return true;
}

// Kills all three timers first, so none of them fires into a window marked as gone. m_bDestroyed
// then makes setVisible(true), ApplyWindowPos and IsCidWindowVisible refuse. The object itself is
// not deleted here.
void CCidDlg::DestroyCidWindow()
{
    KillCidTimer(kCidCloseTimerId);
    KillCidTimer(kCidReadyTimerId);
    KillCidTimer(kCidSlideTimerId);
    m_bDestroyed = true;
    CHtmlDialog::setVisible(false);
}

void CCidDlg::setVisible(bool bVisible)
{
    // Nothing shows the popup before the manager does, nor after its window is gone.
    if (bVisible && (m_nShowState == 0 || m_bDestroyed)) {
        // Hiding always passes; only showing is refused.
        return;
    }
    CHtmlDialog::setVisible(bVisible);
}

void CCidDlg::UpdateShape()
{
    QPainterPath path;
    // Rounded corners of radius 2.5 px over the whole client area; the mask is the polygon
    // approximation of that path.
    path.addRoundedRect(QRectF(0, 0, width(), height()), 2.5, 2.5);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
    update();
}

void CCidDlg::resizeEvent(QResizeEvent* pEvent)
{
    CHtmlDialog::resizeEvent(pEvent);
    // Every size change re-cuts the mask, since it was built from the old width and height.
    UpdateShape();
}

void CCidDlg::SetNoActivate(bool bOn)
{
    m_bNoActivate = bOn;
    // On the platform window directly: changing the widget's flags would re-create the window
    // and hide it.
    if (windowHandle() == nullptr) {
        // Forces the native window to exist so windowHandle() is non-null; otherwise the flag
        // could not be set before the first show.
        winId();
    }
    if (QWindow* pWindow = windowHandle()) {
        pWindow->setFlag(Qt::WindowDoesNotAcceptFocus, bOn);
    }
}

bool CCidDlg::IsCidWindowVisible() const
{
    return !m_bDestroyed && isVisible();
}

int CCidDlg::SetCidTimer(int nIdEvent, int nElapseMs)
{
    // Returns what CCidTimers::Start returns; SetCidWindowPos keeps it as m_nSlideTimer.
    return m_timers.Start(nIdEvent, nElapseMs);
}

void CCidDlg::KillCidTimer(int nIdEvent)
{
    m_timers.Stop(nIdEvent);
}

void CCidDlg::SetCidForeground()
{
    if (isVisible()) {
        // Raises without activating, so the keyboard focus stays where the user has it.
        raise();
    }
}

void CCidDlg::CenterCidWindow()
{
    const QScreen* pScreen = QGuiApplication::primaryScreen();
    if (pScreen == nullptr) {
        return;
    }
    const QRect rcScreen = pScreen->availableGeometry();
    // Example: available area 0,0 1920x1040 and a 472x307 window give center (959,519) minus
    // (236,153), so the window moves to (723,366). Without a primary screen the window stays where
    // it is.
    move(rcScreen.center() - QPoint(width() / 2, height() / 2));
}

void CCidDlg::InvalidateCidWindow()
{
    update();
}

QWidget* CCidDlg::MainFrame() const
{
    return m_pOwner.data();
}

void CCidDlg::Notify(QEvent::Type type, int nValue, std::wstring strText)
{
    // Only the serial travels; the notice is dropped when the window has no manager.
    PostCidWindowEvent(this, type, nValue, std::move(strText));
}

// --- Input --------------------------------------------------------------------------------

bool CCidDlg::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pEvent->type() == QEvent::MouseButtonPress) {
        auto* pMouse = static_cast<QMouseEvent*>(pEvent);
        if (pMouse->button() == Qt::LeftButton) {
            const QPoint pt = mapFromGlobal(pMouse->globalPosition().toPoint());
            // The drag band depends on the form type, so the same click height can drag one form
            // and not another.
            if (IsCidDragBand(pt.y(), m_nFormType) && windowHandle() != nullptr) {
                // The click still reaches the page.
                windowHandle()->startSystemMove();
            }
        }
    } else if (pEvent->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent*>(pEvent)->key() == Qt::Key_Escape) {
        OnCancel();
        // Consumed, so the page never sees Esc.
        return true;
    }
    return CHtmlDialog::eventFilter(pWatched, pEvent);
}

void CCidDlg::keyPressEvent(QKeyEvent* pEvent)
{
    // Enter closes nothing; Esc is Cancel.
    if (pEvent->key() == Qt::Key_Escape) {
        OnCancel();
        return;
    }
    // Every other key is accepted and handled no further here.
    pEvent->accept();
}

void CCidDlg::closeEvent(QCloseEvent* pEvent)
{
    // The manager owns the popup; a close command only asks it.
    pEvent->ignore();
    OnCancel();
}

void CCidDlg::OnCancel()
{
    // Only asks; the window stays open and visible until the manager acts on kCidCloseEvent.
    Notify(kCidCloseEvent);
}

// --- Operations of the manager --------------------------------------------------------------

void CCidDlg::NavigateCid(const std::wstring& strUrl, const std::wstring& strPostData)
{
    // The post body is sent as UTF-8.
    NavigatePost(strUrl, WideToUtf8(strPostData));
    // A page that never reports ready closes rather than stay listed unseen; the time counts
    // from this load, not from the call.
    SetCidTimer(kCidReadyTimerId, kReadyDelayMs);
}

void CCidDlg::SetCidForm(int nPopupType, int nPosCode)
{
    // Stored only. The type selects the drag band and whether placements slide (10); the corner
    // steers CidSlideStep.
    m_nFormType = nPopupType;
    m_nFormCorner = nPosCode;
}

void CCidDlg::ShowCidWindow()
{
    // State 1 makes the next ApplyWindowPos add the show flag. The ready timer is no longer needed
    // once the manager shows the window.
    m_nShowState = 1;
    KillCidTimer(kCidReadyTimerId);
    // A zero width leaves the saved placement as it is; NoMove keeps its position, so only a show
    // at the saved size happens.
    SetCidWindowPos(CidZOrder::Top, 0, 0, 0, 0, kCidPosShowWindow | kCidPosNoMove);
}

void CCidDlg::CallCidPage(const wchar_t* pszFunction, const std::wstring& strArg, CidPageDone done)
{
    CallPageFunction(pszFunction, strArg, std::move(done));
}

// Example: SetCidWindowPos(Top, 100, 200, 472, 307, Show) before ShowCidWindow saves the rect but
// strips Show. For form 10 it starts the slide timer; otherwise the window is placed at once and
// stays hidden.
void CCidDlg::SetCidWindowPos(CidZOrder insertAfter, int x, int y, int cx, int cy, unsigned nFlags)
{
    // Focus is refused while placing; a direct placement gives it back once done.
    if (!HasNoActivate()) {
        SetNoActivate(true);
    }
    if (m_pWndInsertAfter == CidZOrder::None && insertAfter == CidZOrder::None) {
        // No z-order was ever saved and none is given, so there is nothing to place.
        return;
    }
    if (cx > 0) {
        m_pWndInsertAfter = insertAfter;
        m_rcPos = {x, y, cx, cy};
    }
    if (m_nShowState == 0) {
        nFlags &= ~kCidPosShowWindow;
    }
    m_nPosFlags = nFlags;
    if (m_nFormType == 10) {
        m_nSlideTimer = SetCidTimer(kCidSlideTimerId, kSlideStepMs);
    } else {
        // Placed at the saved rect, not at the arguments, so a zero-size call re-applies the last
        // saved placement.
        ApplyWindowPos(m_rcPos.x, m_rcPos.y, m_rcPos.cx, m_rcPos.cy, m_nPosFlags | kCidPosNoActivate);
        if (HasNoActivate()) {
            SetNoActivate(false);
        }
    }
    DBG_LOG_W(L"SetCidWindowPos => (%d, %d, %d, %d)", m_rcPos.x, m_rcPos.y, m_rcPos.cx, m_rcPos.cy);
}

void CCidDlg::ApplyWindowPos(int x, int y, int cx, int cy, unsigned nFlags)
{
    if (m_bDestroyed) {
        return;
    }
    // Every placement passes here, so the ready page's first placement is the one that shows.
    if (m_nShowState == 1) {
        nFlags |= kCidPosShowWindow;
        m_nShowState = -1;
    } else if (m_nShowState == 0) {
        nFlags &= ~kCidPosShowWindow;
    }
    // A zero width or height only moves, unless NoMove is set, in which case nothing changes in
    // geometry.
    if (cx > 0 && cy > 0) {
        if (nFlags & kCidPosNoMove) {
            resize(cx, cy);
        } else {
            setGeometry(x, y, cx, cy);
        }
    } else if (!(nFlags & kCidPosNoMove)) {
        move(x, y);
    }
    if (nFlags & kCidPosShowWindow) {
        show();
        raise();
    }
}

// Runs only while the saved flags ask for a show; each tick places the window at CidSlideY of the
// current step.
void CCidDlg::OnSlideTimer()
{
    if (!(m_nPosFlags & kCidPosShowWindow)) {
        return;
    }
    const CidPlaceRect& rc = m_rcPos;
    // rc refers to m_rcPos itself, so the final placement uses the latest saved rect.
    auto finish = [this, &rc] {
        ApplyWindowPos(rc.x, rc.y, rc.cx, rc.cy, kCidPosShowWindow);
        KillCidTimer(kCidSlideTimerId);
        // -1 is what SlideState reports once a slide has ended.
        m_nSlideTimer = -1;
    };
    if (CidSlideStep(m_slide, m_nFormCorner, rc.y, rc.cy)) {
        finish();
        return;
    }
    ApplyWindowPos(rc.x, CidSlideY(m_slide), rc.cx, rc.cy, kCidPosShowWindow);
}

void CCidDlg::OnDocumentComplete(const std::wstring& strUrl, bool bOk)
{
    // The base handles the load first; the notice carries 1 or 0 for success and the address.
    CHtmlDialog::OnDocumentComplete(strUrl, bOk);
    Notify(kCidLoadedEvent, bOk ? 1 : 0, strUrl);
}

void CCidDlg::OnRendererTerminated()
{
    // A grey popup cannot be closed by its user: its close button was in the page.
    Notify(kCidRendererGoneEvent);
}

// --- Timers -------------------------------------------------------------------------------

void CCidDlg::timerEvent(QTimerEvent* pEvent)
{
    // Qt's timer ids are mapped back to this window's ids; ids it does not know go to the base.
    switch (m_timers.IdOf(pEvent->timerId())) {
    case kCidReadyTimerId:
    case kCidCloseTimerId: OnTimerFired(m_timers.IdOf(pEvent->timerId())); break;
    case kCidSlideTimerId: OnSlideTimer(); break;
    default: CHtmlDialog::timerEvent(pEvent); break;
    }
}

void CCidDlg::OnTimerFired(int nIdEvent)
{
    // The manager decides what an elapsed time means for the popup; the timer runs once.
    KillCidTimer(nIdEvent);
    if (nIdEvent == kCidReadyTimerId) {
        CIDDLG_LOG_AS_W(L"CCidDlg::OnTimer", L"reach close time : not ready");
    } else {
        CIDDLG_LOG_AS_W(L"CCidDlg::OnTimer", L"reach close time");
    }
    // The value is the timer's own id, so the manager can tell a not-ready timeout from an
    // auto-close.
    Notify(kCidTimerEvent, nIdEvent);
}

// --- Page methods -------------------------------------------------------------------------

void CCidDlg::FE_CID_Open()
{
    DBG_LOG_W(L"%lld", static_cast<long long>(m_llLogTag));
    Notify(kCidOpenEvent);
}

// Minimizing takes a visible window off screen at once. The hide is queued, so it runs on a later
// turn of the event loop, after the page's call has returned. It calls the base directly and skips
// this class's check.
void CCidDlg::CloseRequest(const wchar_t* pszMethod)
{
    CIDDLG_LOG_AS_W(pszMethod, L"%lld", static_cast<long long>(m_llLogTag));
    if (isVisible()) {
        showMinimized();
    }
    QMetaObject::invokeMethod(this, [this] { CHtmlDialog::setVisible(false); }, Qt::QueuedConnection);
    Notify(kCidCloseEvent);
}

void CCidDlg::FE_CID_Close()
{
    CloseRequest(L"CCidDlg::FE_CID_Close");
}

void CCidDlg::FE_Schedule_Close()
{
    CloseRequest(L"CCidDlg::FE_Schedule_Close");
}

void CCidDlg::Forward(const wchar_t* pszMethod, int nMessage, const std::wstring& strArg,
                      bool bForeground)
{
    // When the main frame is gone the request is only logged.
    CIDDLG_LOG_AS_W(pszMethod, L"%ls", strArg.c_str());
    QWidget* pFrame = MainFrame();
    if (pFrame == nullptr) {
        return;
    }
    // The main frame is restored from minimized for every request, and raised and activated only
    // when bForeground is true, which only FE_CID_UserMsg passes.
    pFrame->showNormal();
    if (bForeground) {
        pFrame->raise();
        pFrame->activateWindow();
    }
    // Posted, not sent: the frame handles it on a later turn, after the page's call has returned.
    QCoreApplication::postEvent(pFrame, new TextMessageEvent(nMessage, ToQString(strArg)));
}

void CCidDlg::FE_CID_Profile_Show(const std::wstring& strArg)
{
    Forward(L"CCidDlg::FE_CID_Profile_Show", WM_USER_PROFILE_SHOW, strArg, false);
}

void CCidDlg::FE_CID_Device_Show(const std::wstring& strArg)
{
    Forward(L"CCidDlg::FE_CID_Device_Show", WM_USER_DEVICE_SHOW, strArg, false);
}

void CCidDlg::FE_CID_Call_Send_Start(const std::wstring& strArg)
{
    Forward(L"CCidDlg::FE_CID_Call_Send_Start", WM_USER_CALL_SEND_START, strArg, false);
}

void CCidDlg::FE_CID_UserMsg(const std::wstring& strArg)
{
    Forward(L"CCidDlg::FE_CID_UserMsg", WM_USER_USER_MSG, strArg, true);
}

void CCidDlg::FE_Schedule_Schedule_Show(const std::wstring& strArg)
{
    Forward(L"CCidDlg::FE_Schedule_Schedule_Show", WM_USER_SCHEDULE_SHOW, strArg, false);
}

// Posts the same message as FE_Schedule_Schedule_Show.
void CCidDlg::FE_CID_Schedule_Show(const std::wstring& strArg)
{
    Forward(L"CCidDlg::FE_CID_Schedule_Show", WM_USER_SCHEDULE_SHOW, strArg, false);
}

void CCidDlg::FE_CID_Schedule_Add(const std::wstring& strArg)
{
    Forward(L"CCidDlg::FE_CID_Schedule_Add", WM_USER_SCHEDULE_ADD, strArg, false);
}

void CCidDlg::FE_MAIN_Log(const std::wstring& strArg)
{
    Json::Value root;
    // Text that is not JSON is logged raw with the tag and goes no further.
    if (!ParseJsonText(strArg, root)) {
        DBG_LOG_W(L"json parsing failed.[%ls][%lld]", strArg.c_str(), static_cast<long long>(m_llLogTag));
        return;
    }
    g_DbgLog.GD_DebugPrintNoLocA("[%s][%s][%s][%s][%lld]", JsonGetTextA(root, "time").c_str(),
                                 JsonGetTextA(root, "level").c_str(),
                                 JsonGetTextA(root, "kind").c_str(),
                                 JsonGetTextA(root, "msg").c_str(), static_cast<long long>(m_llLogTag));
}

void CCidDlg::PageReady(const wchar_t* pszMethod, bool bSchedule)
{
    CIDDLG_LOG_AS_W(pszMethod, L"show %lld", static_cast<long long>(m_llLogTag));
    // Stops the ready timer so a page that reported ready is never reported as not ready.
    KillCidTimer(kCidReadyTimerId);
    Notify(kCidReadyEvent, bSchedule ? 1 : 0);
}

void CCidDlg::FE_CID_Document_Ready()
{
    PageReady(L"CCidDlg::FE_CID_Document_Ready", false);
}

void CCidDlg::FE_Schedule_Document_Ready()
{
    PageReady(L"CCidDlg::FE_Schedule_Document_Ready", true);
}

void CCidDlg::FE_CID_Change_Type(const std::wstring& strArg)
{
    DBG_LOG_W(L"FE_CID_Change_Type %ls[%lld]", strArg.c_str(), static_cast<long long>(m_llLogTag));
    // The page's text is passed on untouched; the manager interprets it.
    Notify(kCidTypeChangeEvent, 0, strArg);
}

void CCidDlg::FE_CID_Set_Auto_Close_Timeout(const std::wstring& strArg)
{
    DBG_LOG_W(L"FE_CID_Set_Auto_Close_Timeout %ls[%lld]", strArg.c_str(),
              static_cast<long long>(m_llLogTag));
    Notify(kCidAutoCloseEvent, 0, strArg);
}

std::wstring CCidDlg::FE_CID_Get_ClientVersion()
{
    DBG_LOG_W(L"%lld", static_cast<long long>(m_llLogTag));
    return m_config.InstalledVersion();
}
