/*
 * Runs the client's top-level frame in one of two roles. The main role's OnCreate takes the
 * single-instance lock through the injected parts. On failure it sends the duplicate message and
 * queues its own close. Otherwise it serves that message to every live frame, builds the main page
 * window, tray icon and popup manager, and lays the page into the frame. Close requests go through
 * ApplyCloseAction and then DestroyWindow, which may wait a bounded time for the page before
 * FinishDestroy schedules deletion and, for the main role, ends the process. Alert frames come
 * from OpenAlertFrame and host one alert window.
 */
#include "shell/MainFrm.h"

#include "diag/DbgLog.h"
#include "logic/FrameClose.h"
#include "logic/FrameMessages.h"
#include "mainpage/NotiDlg.h"
#include "shell/MessagePrompt.h"
#include "platform/ProgramNames.h"
#include "shell/Screens.h"
#include "platform/ProcessMessenger.h"
#include "shell/TrayIcon.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <algorithm>
#include <unistd.h>
#include <vector>

namespace {
std::vector<CMainFrm*> s_frames;  // every frame of this process, for the duplicate message

// A page that does not answer must not keep the client from ending.
constexpr int kPageCallGraceMs = 3000;

// Starts an asynchronous call and runs then exactly once: when the call reports done or when ms
// elapses, whichever comes first. The timer and the callback share one flag, so whichever fires
// second does nothing. For example, a page that answers at 500 ms runs then at 500 ms, and the
// timer at 3000 ms finds the flag set. Because the timer is bound to context, it does not fire
// after context is destroyed.
void RunOnceWithin(QObject* context, int ms, std::function<void(std::function<void()>)> start,
                   std::function<void()> then)
{
    // Held in a shared_ptr because the timer and the callback handed to start both keep copies
    // after this function returns.
    auto fired = std::make_shared<bool>(false);
    auto once = [fired, then] {
        if (!*fired) {
            *fired = true;
            then();
        }
    };
    QTimer::singleShot(ms, context, once);
    start(once);
}
}  // namespace

// A place state of 0 marks the frame as not yet placed, so resize and move events do not record a
// size or position until PlaceFrame or the alert's page load sets it.
CMainFrm::CMainFrm(Role role, Parts parts, int nPlaceState)
    : CCustomFrame(nPlaceState), m_role(role), m_parts(std::move(parts))
{
    setWindowTitle(QStringLiteral("라벤토"));
    s_frames.push_back(this);
}

// Unregistering comes first so the duplicate-message handler can never reach a frame that is being
// destroyed.
CMainFrm::~CMainFrm()
{
    s_frames.erase(std::remove(s_frames.begin(), s_frames.end(), this), s_frames.end());
    // Hosted windows go before the parts they may call.
    delete m_pNotiDlg;
    m_pMainDlg.reset();
    m_pCidManagerDlg.reset();
}

QString CMainFrm::SenderId() const
{
    // The process id tells clients apart, and the frame address tells frames within one process
    // apart, e.g. "4242:55d0c0a0". OnDuplicateProcess uses it to ignore a message the frame sent
    // itself.
    return QStringLiteral("%1:%2").arg(::getpid()).arg(reinterpret_cast<quintptr>(this), 0, 16);
}

// Also called by ShowAlert for the alert role, which skips the lock and only hosts m_pNotiDlg. In
// the shown code it always returns true.
bool CMainFrm::OnCreate()
{
    const bool bMainRole = IsMainRole();
    bool bDuplicate = false;

    // Only the main frame takes the lock: an alert frame of the same process would find it
    // taken by its own client and close itself.
    if (bMainRole) {
        // A missing lock function counts as the lock being held elsewhere, so the frame behaves as
        // a duplicate.
        if (!m_parts.takeInstanceLock || !m_parts.takeInstanceLock()) {
            if (m_parts.pMessenger != nullptr) {
                m_parts.pMessenger->Send(QString::fromLatin1(kDuplicateProcessMessage), SenderId());
            }
            // Queued so OnCreate can return first. The resulting closeEvent finds no main page and
            // goes straight to CloseFrame, which ends the process because this is the main role.
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
            bDuplicate = true;
        } else if (m_parts.pMessenger != nullptr) {
            // Only the lock holder serves the message, and the handler forwards it to every
            // registered frame, alert frames included.
            m_parts.pMessenger->Serve([](const QString& message, const QString& sender) {
                if (message != QString::fromLatin1(kDuplicateProcessMessage)) {
                    return;
                }
                // Walks a copy so that any change to the list during the loop cannot invalidate
                // the iteration.
                const std::vector<CMainFrm*> frames = s_frames;
                for (CMainFrm* pFrame : frames) {
                    pFrame->OnDuplicateProcess(sender);
                }
            });
        }
    }

    // A duplicate only hands over and ends: starting a browser and a tray icon for a frame
    // that closes at once would only keep the user waiting.
    if (bMainRole && !bDuplicate && m_pMainDlg == nullptr && m_parts.createMainPage) {
        // The null check keeps a repeated OnCreate from replacing an existing page.
        m_pMainDlg = m_parts.createMainPage(this);
    }
    if (m_pMainDlg != nullptr) {
        m_bShowFrame = 1;
        m_bSysButtons = 1;
        CreateTrayIcon();
        if (m_parts.createPopupManager) {
            m_pCidManagerDlg = m_parts.createPopupManager(this);
        }
        // Reparented before layout so the hosted geometry is relative to this frame.
        m_pMainDlg->Widget()->setParent(this);
        LayoutHostedWindow();
        m_pMainDlg->Widget()->show();
    } else if (m_pNotiDlg != nullptr) {
        // Alert frames get no system buttons; their close button is handled in OnFrameButtonDown.
        m_bSysButtons = 0;
        m_pNotiDlg->setParent(this);
        LayoutHostedWindow();
        m_pNotiDlg->show();
    }
    return true;
}

void CMainFrm::OnDuplicateProcess(const QString& sender)
{
    if (sender == SenderId()) {
        return;
    }
    // A frame hidden to the tray stays hidden; a minimised one comes back, as nothing else
    // may lead the user to it.
    if (isMinimized()) {
        // Only a minimised frame is restored. A hidden one is neither shown nor raised, because
        // raise and activate apply only to visible frames.
        showNormal();
    }
    if (isVisible()) {
        raise();
        activateWindow();
    }
}

void CMainFrm::LayoutHostedWindow()
{
    // The hosted area is the frame's size minus the border and title bar, so it must be recomputed
    // on every resize.
    const QRect rect = HostedWindowRect(size(), m_nBorderSize, m_nTitleHeight);
    for (QWidget* hosted : {m_pMainDlg ? m_pMainDlg->Widget() : nullptr, m_pNotiDlg}) {
        if (hosted != nullptr) {
            hosted->setGeometry(rect);
            hosted->update();
        }
    }
}

void CMainFrm::OnFrameResized()
{
    // Until the page has placed the frame its size is nobody's choice; keep the defaults.
    if (m_pMainDlg != nullptr && PlaceState() != 0) {
        // Saved as the page's last size only after placement, so the size the frame has before the
        // page places it is never stored.
        m_pMainDlg->SetLastSize(width(), height());
    }
    LayoutHostedWindow();
}

void CMainFrm::OnFrameMoved()
{
    if (m_pMainDlg != nullptr && PlaceState() != 0) {
        m_pMainDlg->SetLastPosition(x(), y());
    }
}

void CMainFrm::CreateTrayIcon()
{
    // Idempotent: a second call keeps the existing icon and its connections.
    if (m_pTrayIcon != nullptr) {
        return;
    }
    m_pTrayIcon = std::make_unique<CTrayIcon>();
    connect(m_pTrayIcon.get(), &CTrayIcon::ShowFrameRequested, this, &CMainFrm::OnTrayShow);
    connect(m_pTrayIcon.get(), &CTrayIcon::LogoutChosen, this, &CMainFrm::OnMenuLogout);
    connect(m_pTrayIcon.get(), &CTrayIcon::ExitChosen, this, &CMainFrm::OnMenuExit);
    // When a tray host appears, the icon is redrawn from the current login and connection state.
    connect(m_pTrayIcon.get(), &CTrayIcon::TrayHostAppeared, this, &CMainFrm::UpdateTrayIcon);
    // Re-evaluated each time the menu opens, so Logout is enabled only while the page reports a
    // login.
    connect(m_pTrayIcon.get(), &CTrayIcon::MenuAboutToShow, this, [this] {
        m_pTrayIcon->ExitAction()->setEnabled(true);
        m_pTrayIcon->LogoutAction()->setEnabled(m_pMainDlg != nullptr && m_pMainDlg->IsLogin());
    });
    m_pTrayIcon->Create();
}

void CMainFrm::UpdateTrayIcon()
{
    if (m_pTrayIcon != nullptr && m_pMainDlg != nullptr) {
        m_pTrayIcon->Update(m_pMainDlg->IsLogin(), m_pMainDlg->IsServerDisconnected());
        // Support sees in the log what the user saw in the tray.
        DBG_LOG_W(L"tray icon %d, tip %ls", m_pTrayIcon->IconId(),
                  m_pTrayIcon->Tip().toStdWString().c_str());
    }
}

void CMainFrm::RemoveTrayIcon()
{
    // Destroying the CTrayIcon is the only step that removes the icon.
    m_pTrayIcon.reset();
}

void CMainFrm::OnTrayShow()
{
    m_bShowFrame = 1;
    // showNormal is needed for a minimised frame, because show alone would leave it minimised.
    if (isMinimized()) {
        showNormal();
    } else {
        show();
    }
    raise();
    activateWindow();
}

void CMainFrm::RaiseFrame()
{
    // Unlike OnTrayShow, this does not restore a minimised frame.
    m_bShowFrame = 1;
    show();
    raise();
    activateWindow();
}

void CMainFrm::OnMenuLogout()
{
    // Without a prompt the logout never happens; a No answer also returns here.
    if (m_parts.pPrompt == nullptr ||
        !m_parts.pPrompt->AskYesNo(kProductName, L"로그아웃 하겠습니까?")) {
        return;
    }
    if (m_pMainDlg != nullptr) {
        // The completion callback is empty: nothing here waits for the logout.
        m_pMainDlg->WI_MAIN_Logout(m_pMainDlg->GetLoginSession(), [] {});
    }
}

void CMainFrm::OnMenuExit()
{
    const std::wstring question = L"'" + std::wstring(kProductName) + L"' 프로그램을 종료하겠습니까?";
    if (m_parts.pPrompt == nullptr || !m_parts.pPrompt->AskYesNo(kProductName, question)) {
        return;
    }
    // While logged in, the frame first logs out and closes once the page reports done, or after
    // kPageCallGraceMs if it never does.
    if (m_pMainDlg != nullptr && m_pMainDlg->IsLogin()) {
        const QString session = m_pMainDlg->GetLoginSession();
        RunOnceWithin(
            this, kPageCallGraceMs,
            [this, session](std::function<void()> done) { m_pMainDlg->WI_MAIN_Logout(session, done); },
            [this] { CloseFrame(); });
        return;
    }
    CloseFrame();
}

bool CMainFrm::OnFrameButtonDown(QPoint ptScreen)
{
    // Any zone except the close button keeps the base frame's behaviour.
    if (HitFrameZone(m_zones, ptScreen) != FrameZone::CloseButton) {
        return CCustomFrame::OnFrameButtonDown(ptScreen);
    }
    ClearHover();
    if (m_pMainDlg != nullptr) {
        ApplyCloseAction(false);
    } else if (m_pNotiDlg != nullptr && m_parts.pAlertOwner != nullptr) {
        // An alert frame does not delete itself: it posts a request to its owner, whose alert list
        // owns the frame.
        QCoreApplication::postEvent(m_parts.pAlertOwner, new AlertFrameEvent(this));
    }
    return false;
}

void CMainFrm::closeEvent(QCloseEvent* event)
{
    // Always ignored. The frame goes away only through DestroyWindow, which hides it and calls
    // deleteLater.
    event->ignore();
    if (m_pMainDlg != nullptr) {
        ApplyCloseAction(true);
        return;
    }
    CloseFrame();
}

void CMainFrm::ApplyCloseAction(bool bSystemClose)
{
    // The injected test gets first say; otherwise Qt's system tray check decides.
    const bool bTray = m_parts.isTrayAvailable ? m_parts.isTrayAvailable()
                                               : QSystemTrayIcon::isSystemTrayAvailable();
    switch (DecideFrameClose(m_pMainDlg->IsLogin(), bTray)) {
    case FrameCloseAction::HideToTray:
        m_bShowFrame = 0;
        if (bSystemClose) {
            // Only a system close forgets the maximised state.
            m_bMaximized = 0;
        }
        hide();
        break;
    case FrameCloseAction::Minimise:
        showMinimized();
        break;
    case FrameCloseAction::Close:
        CloseFrame();
        break;
    }
}

void CMainFrm::CloseFrame()
{
    DestroyWindow();
}

void CMainFrm::DestroyWindow()
{
    // Guards against a second close arriving while the frame waits for the page to save its rect.
    if (m_bDestroying) {
        return;
    }
    m_bDestroying = true;
    if (m_pMainDlg == nullptr) {
        FinishDestroy();
        return;
    }
    if (m_pCidManagerDlg != nullptr) {
        // Popups go before any waiting, so they do not outlive the frame's visible end.
        m_pCidManagerDlg->RemoveAllCidWindow();
    }
    // A rect is saved only once the page has placed the frame and the frame is not maximised;
    // otherwise destruction finishes at once.
    const bool bSave = PlaceState() != 0 && !IsFrameMaximized();
    if (!bSave) {
        FinishDestroy();
        return;
    }
    RunOnceWithin(
        this, kPageCallGraceMs,
        [this](std::function<void()> done) { m_pMainDlg->SaveFrameRect(done); },
        [this] { FinishDestroy(); });
}

void CMainFrm::FinishDestroy()
{
    RemoveTrayIcon();
    const bool bEndsProcess = IsMainRole();
    hide();
    // Deferred deletion keeps this object valid for the remaining lines and for any caller still
    // on the stack.
    deleteLater();
    if (bEndsProcess) {
        // Quitting the event loop is the default when no endProcess is injected.
        m_parts.endProcess ? m_parts.endProcess() : QCoreApplication::quit();
    }
}

QWidget* CMainFrm::OpenAlertFrame(const QString& strUrl, int nWidth, int nHeight,
                                  const QColor& clrBorder, int nTitleHeight, QObject* pAlertOwner)
{
    Parts parts;
    parts.pAlertOwner = pAlertOwner;
    parts.createAlert = [pAlertOwner](CMainFrm* pFrame, const QString& url, int width,
                                      int height) -> QWidget* {
        auto* pNoti = new CNotiDlg(pFrame, pAlertOwner, url.toStdWString());
        pNoti->SetOuterSize(width, height);
        QObject::connect(pNoti, &CNotiDlg::PageLoaded, pFrame, [pFrame] {
            // Only the first page load places and shows the frame; later loads leave it as it is.
            if (pFrame->PlaceState() == 0) {
                pFrame->SetPlaceState(1);
                pFrame->show();
            }
        });
        pNoti->OnInitDialog();
        return pNoti;
    };
    // Owned by the main page window's alert list, not by closing.
    auto* pFrame = new CMainFrm(Role::Alert, std::move(parts), 0);
    // Disabled so that closing never deletes the frame; its owner deletes it instead.
    pFrame->setAttribute(Qt::WA_DeleteOnClose, false);
    pFrame->ShowAlert(strUrl, nWidth, nHeight, clrBorder, nTitleHeight);
    return pFrame;
}

void CMainFrm::ShowAlert(const QString& url, int nWidth, int nHeight, const QColor& clrBorder,
                         int nTitleHeight)
{
    if (m_pNotiDlg == nullptr && m_parts.createAlert) {
        m_pNotiDlg = m_parts.createAlert(this, url, nWidth, nHeight);
    }
    SetFrameLook(clrBorder, nTitleHeight, 5);
    OnCreate();
    setGeometry(0, 0, nWidth, nHeight);
    if (QScreen* pScreen = screen()) {
        // Centres on the frame's screen. For example, a 400x300 alert on a 1920x1080 screen whose
        // centre is (960, 540) moves to (760, 390).
        move(pScreen->geometry().center() - QPoint(nWidth / 2, nHeight / 2));
    }
    show();  // suppressed until the alert's page has loaded and placed the frame
}

void CMainFrm::ApplyFrameLook(const QColor& clrBorder, int nTitleHeight, int nBorderSize)
{
    SetFrameLook(clrBorder, nTitleHeight, nBorderSize);
}

void CMainFrm::ApplyMinTrackSize(QSize size)
{
    SetMinTrackSize(size);
}

QRect CMainFrm::NearestScreenArea(const QRect& rect) const
{
    return NearestScreen(rect)->geometry();
}

QRect CMainFrm::NearestWorkArea(const QRect& rect) const
{
    return NearestScreen(rect)->availableGeometry();
}

void CMainFrm::PlaceFrame(const QRect& rect, bool bCenter)
{
    m_bShowFrame = 1;
    SetPlaceState(1);
    PositionFrame(rect);
    if (bCenter) {
        QScreen* pScreen = NearestScreen(geometry());
        // Centres using the requested rect's size on the screen nearest the new geometry.
        move(pScreen->geometry().center() - QPoint(rect.width() / 2, rect.height() / 2));
    }
}

void CMainFrm::changeEvent(QEvent* event)
{
    // The custom border's look depends on activation, so it is repainted whenever activation
    // changes on a shown frame.
    if (event->type() == QEvent::ActivationChange && m_bShowFrame) {
        update();  // keep the painted border right
    }
    CCustomFrame::changeEvent(event);
}

bool CMainFrm::event(QEvent* event)
{
    using Relay = IMainPageWindow::Relay;
    struct Route
    {
        int type;
        Relay relay;
        bool bRaise;
    };
    static const Route routes[] = {
        {WM_USER_PROFILE_SHOW, Relay::ProfileShow, true},
        {WM_USER_DEVICE_SHOW, Relay::DeviceShow, true},
        {WM_USER_CALL_SEND_START, Relay::CallSendStart, false},
        {WM_USER_USER_MSG, Relay::UserMsg, false},
        {WM_USER_SCHEDULE_SHOW, Relay::ScheduleShow, true},
        {WM_USER_SCHEDULE_ADD, Relay::ScheduleAdd, true},
    };
    for (const Route& route : routes) {
        if (event->type() != route.type) {
            continue;
        }
        // The type check guards against an event that carries a routed type number but is a
        // different class.
        auto* text = dynamic_cast<TextMessageEvent*>(event);
        if (text != nullptr && m_pMainDlg != nullptr && !text->Text().isEmpty()) {
            m_pMainDlg->RelayToPage(route.relay, text->Text());
            if (route.bRaise) {
                RaiseFrame();
            }
        }
        // A routed type is always consumed, even when it has no text or no page, so the base frame
        // never sees it.
        return true;
    }
    return CCustomFrame::event(event);
}
