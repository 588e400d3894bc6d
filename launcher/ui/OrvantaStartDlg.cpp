/*
 * Runs the launcher's start-up window. It stays zero-size and hidden while U_HttpDown checks the
 * version, and shows as a centred progress window only if an update downloads. The engine reports
 * back with LauncherMessageEvent posts, which event() sends to the On_ handlers. Those handlers
 * start the client, show progress, run the installer or report a failure. While the stop question
 * is open, incoming posts and close requests wait in m_deferred and are posted again after a No.
 * Every way out (cancel button, Escape, window close) passes through Check_CancelExit, which acts
 * on the engine's update flag. DoModal calls OnInitDialog and then a private event loop that only
 * done() quits.
 */
#include "ui/OrvantaStartDlg.h"

#include "diag/DbgLog.h"
#include "platform/MachineInstanceLock.h"
#include "core/LauncherEvents.h"
#include "ui/LauncherResources.h"
#include "ui/LauncherShell.h"
#include "platform/ProgramNames.h"
#include "ResourceIds.h"
#include "core/UpdaterRules.h"
#include "core/VersionCheck.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

std::atomic<QObject*> g_hStartDlg{nullptr};

namespace {
// Function and file tags that go into the log lines.
const wchar_t* const kFileLabel = L"OrvantaStartDlg";
const wchar_t* const kCheckFunc = L"COrvantaStartDlg::Check_CancelExit";
const wchar_t* const kExitFunc = L"COrvantaStartDlg::On_VersionCheck_Exit";

// The cancel button's box, in the window's 324 by 206 design coordinates.
const QRect kCancelButtonRect(134, 173, 58, 21);
const int kStatusFontHeight = 16;
// Below this a text is no longer read; the labels shrink no further.
const int kMinFontPixels = 8;

// The default face whose line (cell) height is at most nHeight pixels, as a font height
// means on the desktop the window was designed for.
QFont FontOfHeight(int nHeight)
{
    QFont font;
    // Steps down from nHeight until the face's line height fits. For example, if pixel size 16
    // gives a height of 19, it tries 15, 14 and so on, stopping at the first that fits. If none
    // fits, the font ends at pixel size 7.
    for (int nPixels = nHeight; nPixels > 6; --nPixels) {
        font.setPixelSize(nPixels);
        if (QFontMetrics(font).height() <= nHeight) {
            break;
        }
    }
    return font;
}

// The status box holds two short lines; a longer text (the retry count) would wrap onto a
// third line and be cut off. The largest face up to the design's whose wrapped text fits the
// box, laid out as the label lays it out.
void SetFittedText(QLabel* pLabel, const QString& text)
{
    QFont font = FontOfHeight(kStatusFontHeight);
    // The box sits at the origin with the label's content size, so the measured wrapping uses the
    // same width as the label.
    const QRect box(QPoint(0, 0), pLabel->contentsRect().size());
    const int nFlags = static_cast<int>(pLabel->alignment()) | Qt::TextWordWrap;
    // Shrinks one pixel at a time and stops at 8 pixels even if the text still overflows.
    while (font.pixelSize() > kMinFontPixels) {
        const QRect needed = QFontMetrics(font).boundingRect(box, nFlags, text);
        if (needed.width() <= box.width() && needed.height() <= box.height()) {
            break;
        }
        font.setPixelSize(font.pixelSize() - 1);
    }
    pLabel->setFont(font);
    pLabel->setText(text);
}

int ProbeInstanceName(const std::wstring& strName)
{
    MachineInstanceLock lock;
    const LockResult result = lock.Acquire(strName);
    lock.Release();
    // The lock is taken and released at once, since only the result matters. Any result other than
    // AlreadyExists, a failure included, counts as no other holder (1).
    return result == LockResult::AlreadyExists ? 0 : 1;
}
}  // namespace

// Missing services get defaults: the shell falls back to an owned LauncherShell, the log to
// g_DbgLog, and the duplicate probe (below) to ProbeInstanceName.
COrvantaStartDlg::COrvantaStartDlg(LaunchContext context, ILauncherShell* pShell, ISettingsStore* pSettings,
                                   CDbgLog* pLog, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint),
      m_btnCancel(this),
      m_ctrlProgress(this),
      // Declared before m_context: built from the parameter, not the member.
      m_HttpDown(context.versionCheck, pSettings, pLog),
      m_pVersionLabel(new QLabel(QStringLiteral("버전 000.000.000"), this)),
      m_pStatusText(new QLabel(QStringLiteral("staticVersionCheckProcess"), this)),
      m_pByteCounts(new QLabel(QStringLiteral("0 K / 0 K"), this)),
      m_context(std::move(context)),
      m_pShell(pShell),
      m_pLog(pLog != nullptr ? pLog : &g_DbgLog)
{
    if (m_pShell == nullptr) {
        // m_pOwnShell keeps the default shell alive for the window's lifetime, so after this
        // m_pShell is never null.
        auto pOwn = std::make_unique<LauncherShell>();
        m_pShell = pOwn.get();
        m_pOwnShell = std::move(pOwn);
    }
    if (!m_context.checkDuplicate) {
        m_context.checkDuplicate = ProbeInstanceName;
    }
    m_btnCancel.setText(QStringLiteral("취소"));
    // A click goes through OnCancel, so the button follows the same close rules as Escape and
    // closing the window.
    connect(&m_btnCancel, &QAbstractButton::clicked, this, [this] { OnCancel(); });
}

COrvantaStartDlg::~COrvantaStartDlg()
{
    // Workers must find no window from here on; the engine then stops and joins them.
    m_HttpDown.SetWindow(nullptr);
    m_HttpDown.StopDownload();
}

int COrvantaStartDlg::DoModal()
{
    OnInitDialog();
    // If something during set-up already called done(), no loop must start: done() quits the loop
    // only while it runs, so exec would otherwise never return.
    if (m_bEnded) {
        return m_nResult;
    }
    // Set before exec so done() knows a loop is waiting to be quit.
    m_bRunning = true;
    m_loop.exec();
    return m_nResult;
}

bool COrvantaStartDlg::OnInitDialog()
{
    EnsureLauncherResources();

    // The client runs: bring it forward and close; the close rules start nothing then.
    if (m_context.checkDuplicate(kInstanceMutexName) == 0) {
        // The sender is this window's address written as a decimal number. The close request is
        // posted, so it is handled once the loop runs.
        m_pShell->SendDuplicateProcessMessage(std::to_wstring(static_cast<unsigned long long>(
            reinterpret_cast<uintptr_t>(this))));
        PostCloseRequest(this);
    }

    setWindowTitle(QString::fromStdWString(kUpdaterCaption));

    setGeometry(0, 0, kDesignWidth, kDesignHeight);
    // m_rcWindow keeps the design size for later showing, while the widget itself shrinks to
    // nothing.
    m_rcWindow = QRect(0, 0, kDesignWidth, kDesignHeight);
    // Zero size and hidden while the check runs: nothing shows unless a download starts.
    resize(0, 0);

    m_ctrlProgress.setRange(1, 100);
    m_btnCancel.setGeometry(kCancelButtonRect);
    m_pVersionLabel->setGeometry(230, 5, 80, 15);
    m_pStatusText->setGeometry(25, 80, 240, 30);
    m_pByteCounts->setGeometry(190, 130, 112, 15);
    m_ctrlProgress.setGeometry(20, 120, 280, 10);

    m_HttpDown.SetWindow(this);
    // The engine starts its download thread through this callback when an update is needed.
    m_HttpDown.SetDownloadStarter([this] { return m_HttpDown.StartThread(); });
    m_HttpDown.VersionCheckStart();

    m_pLog->GD_DebugPrintTagW(L"COrvantaStartDlg::OnInitDialog() end[line: %d, function: %ls, file: %ls", __LINE__,
                              L"COrvantaStartDlg::OnInitDialog", kFileLabel);
    // DoModal ignores this result.
    return false;
}

// Most runs end in starting the client without the window ever being seen, and drawing the
// pictures and setting up the fonts took about half of the launcher's time before its check;
// so the look is made before the window or a message over it first shows.
void COrvantaStartDlg::EnsureLook()
{
    if (m_bLookReady) {
        return;
    }
    m_bLookReady = true;
    // The flag is set before rendering, so from here on paintEvent re-renders the pictures
    // whenever the pixel ratio changes.
    RenderPictures();

    m_pStatusText->setFont(FontOfHeight(kStatusFontHeight));
    m_pVersionLabel->setFont(FontOfHeight(14));
    m_pByteCounts->setFont(FontOfHeight(14));
    m_pVersionLabel->setAutoFillBackground(true);
    QPalette labelPalette = m_pVersionLabel->palette();
    labelPalette.setColor(QPalette::Window, Qt::white);
    m_pVersionLabel->setPalette(labelPalette);
    // The status and byte-count labels let the background picture show through; the version label
    // instead gets a white fill.
    m_pStatusText->setAttribute(Qt::WA_TranslucentBackground);
    m_pByteCounts->setAttribute(Qt::WA_TranslucentBackground);
    m_pStatusText->setWordWrap(true);
    m_pStatusText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pByteCounts->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_ctrlProgress.SetBkColor(Qt::white);
    m_ctrlProgress.SetBarColor(QColor(255, 189, 129));
    // Called once both colours are set.
    m_ctrlProgress.RecalcShades();

}

void COrvantaStartDlg::RenderPictures()
{
    const qreal dRatio = devicePixelRatioF();
    // m_dPictureRatio starts at 0, so the first call always renders. Later calls render again only
    // on a change, for example when the window moves from a ratio-1 screen to a ratio-2 one.
    if (dRatio == m_dPictureRatio) {
        return;
    }
    m_dPictureRatio = dRatio;
    // The icon always holds the 1x picture, and also a sharper one when the ratio is above 1, so
    // QIcon can pick the right one for each size.
    m_hIcon = QIcon(QPixmap::fromImage(LoadLauncherPicture(IDI_START_ICON)));
    if (dRatio > 1.0) {
        m_hIcon.addPixmap(QPixmap::fromImage(LoadLauncherPicture(IDI_START_ICON, dRatio)));
    }
    setWindowIcon(m_hIcon);
    m_bmpBack = LoadLauncherPicture(IDB_START_BACK, dRatio);
    // The bitmap sizes the button to its frame; the design's box holds.
    m_btnCancel.LoadBitmap(LoadLauncherPicture(IDB_START_CANCEL, dRatio));
    m_btnCancel.setGeometry(kCancelButtonRect);
}

int COrvantaStartDlg::Check_CancelExit()
{
    m_pLog->GD_DebugPrintTagW(L"COrvantaStartDlg::Check_CancelExit() start. IsNecessaryUpdate=%d[line: %d, function: %ls, file: %ls]",
                              m_HttpDown.m_nUpdateFlag.load(), __LINE__, kCheckFunc, kFileLabel);
    // The update flag alone chooses one of three actions.
    switch (DecideCloseAction(m_HttpDown.m_nUpdateFlag)) {
    case CloseAction::AskToStopUpdate: {
        // Wherever the worker is, in a transfer or between two: nothing may finish, fail or
        // start the installer while the user decides.
        if (m_HttpDown.DownloadWorkerExists()) {
            // Only pause when a worker exists to pause.
            m_HttpDown.PauseDownload();
        }
        m_pLog->GD_DebugPrintNoLocA("COrvantaStartDlg::Check_CancelExit() 패치 파일 다운로드 일시중지.");
        // While this is true, event() and closeEvent queue what arrives instead of acting on it.
        m_bAsking = true;
        EnsureLook();
        const bool bYes = m_pShell->AskYesNo(this, kUpdaterCaption, MakeStopUpdateQuestion());
        m_bAsking = false;
        if (!bYes) {
            if (m_HttpDown.DownloadWorkerExists()) {
                m_HttpDown.ResumeDownload();
            }
            m_pLog->GD_DebugPrintTagW(L"COrvantaStartDlg::Check_CancelExit() 패치 파일 다운로드 계속.[line: %d, function: %ls, file: %ls]",
                                      __LINE__, kCheckFunc, kFileLabel);
            // The queued messages are posted again, so they reach the handlers in their original
            // order after the answer.
            ReplayDeferred();
            // 1 tells OnCancel and OnClose to keep the window open.
            return 1;
        }
        m_pLog->GD_DebugPrintTagW(L"COrvantaStartDlg::Check_CancelExit() 사용자 취소.[line: %d, function: %ls, file: %ls]",
                                  __LINE__, kCheckFunc, kFileLabel);
        // What the engine said meanwhile no longer matters: the old client runs, the
        // installer must not.
        m_deferred.clear();
        // This starts the client if none answers and marks the run finished. The flag is then
        // overwritten with stopped, so a later run-installer report returns at once without
        // running the installer.
        On_VersionCheck_Exit(kExitStartClient, 0);
        // The worker stays paused.
        m_HttpDown.m_nUpdateFlag = kUpdateFlagStopped;
        break;
    }
    case CloseAction::EndProcess:
        m_pLog->GD_DebugPrintTagW(L"COrvantaStartDlg::Check_CancelExit() 끝.[line: %d, function: %ls, file: %ls]",
                                  __LINE__, kCheckFunc, kFileLabel);
        // LauncherShell::EndProcess never returns. With another shell, control goes on and 0 lets
        // the window close.
        m_pShell->EndProcess(0);
        break;
    case CloseAction::StartClient:
        On_VersionCheck_Exit(kExitStartClient, 0);
        break;
    }
    m_pLog->GD_DebugPrintNoLocA("COrvantaStartDlg::Check_CancelExit() end.");
    // 0 lets the caller close the window.
    return 0;
}

void COrvantaStartDlg::OnCancel()
{
    m_pLog->GD_DebugPrintNoLocA("COrvantaStartDlg::OnCancel() WM_CANCEL.");
    if (Check_CancelExit() == 1) {
        m_pLog->GD_DebugPrintNoLocA("COrvantaStartDlg::OnCancel() Check_CancelExit return false.");
        return;
    }
    // Ends DoModal's loop with the Rejected result.
    done(QDialog::Rejected);
}

void COrvantaStartDlg::OnClose()
{
    m_pLog->GD_DebugPrintNoLocA("COrvantaStartDlg::OnClose() WM_CLOSE.");
    if (Check_CancelExit() == 1) {
        m_pLog->GD_DebugPrintNoLocA("COrvantaStartDlg::OnClose() Check_CancelExit return false.");
        return;
    }
    // The default close processing turns the request into the cancel command.
    OnCancel();
}

int COrvantaStartDlg::On_VersionCheck_Exit(int nRet, int nErrDetail)
{
    m_pLog->GD_DebugPrintNoLocA("COrvantaStartDlg::On_VersionCheck_Exit() start");
    m_pLog->GD_DebugPrintNoLocA("COrvantaStartDlg::On_VersionCheck_Exit() nRet=%d, nErrDetail=%d", nRet, nErrDetail);
    // If a client already answers, the installer is skipped, but the run is still marked finished
    // and closed.
    if (nRet == kExitRunInstaller) {
        if (m_HttpDown.m_nUpdateFlag == kUpdateFlagStopped) {
            return 0;  // the user stopped the update
        }
        if (!m_pShell->ClientWindowExists()) {
            if (!m_HttpDown.IsInstallerVerified()) {
                GiveUpInstaller(L"not verified");
                return 0;
            }
            const std::wstring strPath = m_HttpDown.GetDownFilePath();
            m_pLog->GD_DebugPrintTagW(L"COrvantaStartDlg::On_VersionCheck_Exit() 다운로드 받은 업데이트파일 실행. m_HttpDown.GetDownFilePath()=%ls[line: %d, function: %ls, file: %ls]",
                                      strPath.c_str(), __LINE__, kExitFunc, kFileLabel);
            // The folder, command line and server version go to the installer through its
            // environment.
            if (!m_pShell->RunInstaller(strPath, {m_context.strModulePath, m_context.strCmdLine, m_HttpDown.m_strSrvVer})) {
                GiveUpInstaller(L"could not be started");
                return 0;
            }
        }
        m_HttpDown.m_nUpdateFlag = kUpdateFlagFinished;
        // The close request passes through closeEvent and the close rules, which now see the
        // finished flag.
        PostCloseRequest(this);
        return 0;
    }
    // The client is started only if none answers yet.
    if (nRet == kExitStartClient) {
        if (!m_pShell->ClientWindowExists()) {
            m_pLog->GD_DebugPrintTagW(L"COrvantaStartDlg::On_VersionCheck_Exit() exec main[line: %d, function: %ls, file: %ls]",
                                      __LINE__, kExitFunc, kFileLabel);
            ExecMainCid();
        }
        m_pLog->GD_DebugPrintNoLocA("COrvantaStartDlg::On_VersionCheck_Exit() 업그레이드 필요 없음.");
    } else {
        m_pLog->GD_DebugPrintTagW(L"COrvantaStartDlg::On_VersionCheck_Exit() 버전검사 완료 못 함. nRet=%d[line: %d, function: %ls, file: %ls]",
                                  nRet, __LINE__, kExitFunc, kFileLabel);
    }
    m_pLog->GD_DebugPrintTagW(L"COrvantaStartDlg::On_VersionCheck_Exit() end[line: %d, function: %ls, file: %ls]",
                              __LINE__, kExitFunc, kFileLabel);
    // Every result except the installer case ends here with the finished flag.
    m_HttpDown.m_nUpdateFlag = kUpdateFlagFinished;
    return 0;
}

void COrvantaStartDlg::ExecMainCid()
{
    const wchar_t* const kFunc = L"COrvantaStartDlg::ExecMainCid";
    // strParams only goes into the log; the client gets the arguments MakeClientArguments builds.
    const std::wstring strParams = MakeClientParameters(m_context.strCmdLine);
    const std::wstring strProgram = m_context.strModulePath + kClientFileName;
    m_pLog->GD_DebugPrintTagW(L"COrvantaStartDlg::ExecMainCid() Orvanta.exe=%ls cmd=%ls[line: %d, function: %ls, file: %ls]",
                              strProgram.c_str(), strParams.c_str(), __LINE__, kFunc, kFileLabel);
    m_pShell->StartClient(strProgram, MakeClientArguments(m_context.args));
    // Polls at most kClientWaitCount times, kClientWaitMs apart, and stops as soon as the client's
    // messenger answers.
    for (int nWait = 0; nWait < kClientWaitCount && !m_pShell->ClientWindowExists(); ++nWait) {
        m_pLog->GD_DebugPrintTagW(L"COrvantaStartDlg::ExecMainCid() %d번째 [line: %d, function: %ls, file: %ls]", nWait,
                                  __LINE__, kFunc, kFileLabel);
        m_pShell->Sleep(kClientWaitMs);
    }
}

void COrvantaStartDlg::GiveUpInstaller(const wchar_t* pszWhy)
{
    m_pLog->GD_DebugPrintTagW(L"COrvantaStartDlg::On_VersionCheck_Exit() installer %ls: %ls[line: %d, function: %ls, file: %ls]",
                              pszWhy, m_HttpDown.GetDownFilePath().c_str(), __LINE__, kExitFunc, kFileLabel);
    // The error handler shows the message, starts the client if none runs and closes the window
    // with Accepted.
    On_DownloadError(kDownloadErrorCode);
    // Ends the way every finished run ends; the window no longer waits for anything.
    m_HttpDown.m_nUpdateFlag = kUpdateFlagFinished;
}

void COrvantaStartDlg::ReplayDeferred()
{
    std::vector<DeferredMessage> pending;
    // Swapping empties m_deferred before the loop. The replayed messages are posted, not handled
    // here, so they come back later through event().
    pending.swap(m_deferred);
    for (const DeferredMessage& message : pending) {
        if (message.type == QEvent::Close) {
            // A queued close becomes a new close request; other messages are posted again with the
            // same parameters.
            PostCloseRequest(this);
        } else {
            PostLauncherMessage(this, message.type, message.wParam, message.lParam);
        }
    }
}

void COrvantaStartDlg::ShowCentred()
{
    const QScreen* pScreen = QGuiApplication::primaryScreen();
    // Without a primary screen, the window is centred within its own design size instead.
    const QSize screen = pScreen != nullptr ? pScreen->size() : QSize(kDesignWidth, kDesignHeight);
    const CentredPos pos = CentreOnScreen(screen.width(), screen.height(), m_rcWindow.width(), m_rcWindow.height());
    // EnsureLook runs before show, so the first paint already has its pictures and fonts.
    EnsureLook();
    // Changing window flags hides a widget in Qt, so show() must follow.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // m_rcWindow supplies the design size, because the widget itself was resized to zero.
    setGeometry(pos.x, pos.y, m_rcWindow.width(), m_rcWindow.height());
    show();
    raise();
}

int COrvantaStartDlg::OnDownStart()
{
    // This position is only worked out for the log line; ShowCentred works out its own.
    const QScreen* pScreen = QGuiApplication::primaryScreen();
    const QSize screen = pScreen != nullptr ? pScreen->size() : QSize(kDesignWidth, kDesignHeight);
    const CentredPos pos = CentreOnScreen(screen.width(), screen.height(), m_rcWindow.width(), m_rcWindow.height());
    m_pLog->GD_DebugPrintNoLocA("다운로드 시작 : 화면 Show. x=%d, y=%d, w=%d, h=%d", pos.x, pos.y, m_rcWindow.width(),
                                m_rcWindow.height());
    ShowCentred();
    m_strVerText = m_HttpDown.m_strSrvVer;
    const QString label = QString::fromStdWString(MakeVersionLabel(m_strVerText));
    // The label's box is small: a wide face must not cut the version off.
    QFont font = m_pVersionLabel->font();
    // ShowCentred has run EnsureLook, so the font has a pixel size to step down from, one pixel at
    // a time, stopping at 8.
    while (font.pixelSize() > kMinFontPixels && QFontMetrics(font).horizontalAdvance(label) > m_pVersionLabel->width()) {
        font.setPixelSize(font.pixelSize() - 1);
    }
    m_pVersionLabel->setFont(font);
    m_pVersionLabel->setText(label);
    SetFittedText(m_pStatusText, QString::fromStdWString(kDownloadingText));
    update();
    return 0;
}

int COrvantaStartDlg::OnDownProgress(qintptr nTotal, qintptr nDone)
{
    // The done count is narrowed to a signed 32-bit value and the total to an unsigned one before
    // both helpers use them.
    const auto nDoneSigned = static_cast<int32_t>(nDone);
    const auto nTotalUnsigned = static_cast<uint32_t>(nTotal);
    m_ctrlProgress.SetPos(ProgressPosition(nDoneSigned, nTotalUnsigned));
    update(m_pByteCounts->geometry());
    m_pByteCounts->setText(QString::fromStdWString(MakeByteCountText(nDoneSigned, nTotalUnsigned)));
    return 0;
}

int COrvantaStartDlg::OnDownRetry()
{
    update(m_pStatusText->geometry());
    // The retry count comes from the engine's download object.
    SetFittedText(m_pStatusText, QString::fromStdWString(MakeRetryText(m_HttpDown.Download().m_nRestartCount)));
    return 0;
}

int COrvantaStartDlg::On_DownloadError(int nError)
{
    (void)nError;
    // The flag is read before the message box, so the log shows it both before and after.
    const int nFlag = m_HttpDown.m_nUpdateFlag;
    m_pLog->GD_DebugPrintTagW(L"COrvantaStartDlg::On_DownloadError() %d [line: %d, function: %ls, file: %ls]", nFlag,
                              __LINE__, L"COrvantaStartDlg::On_DownloadError", kFileLabel);
    ShowCentred();
    m_pShell->ShowInformation(this, kUpdaterCaption, kDownloadErrorText);
    const bool bClient = m_pShell->ClientWindowExists();
    m_pLog->GD_DebugPrintNoLocA("U_HttpDown::On_DownloadError() IsNecessaryUpdate=%d, nUpdateFlag=%d, m_bAlready_ExeMain=%d",
                                m_HttpDown.m_nUpdateFlag.load(), nFlag, bClient ? 1 : 0);
    if (!bClient) {
        m_pLog->GD_DebugPrintTagW(L"COrvantaStartDlg::On_DownloadError() exec main[line: %d, function: %ls, file: %ls]",
                                  __LINE__, L"COrvantaStartDlg::On_DownloadError", kFileLabel);
        ExecMainCid();
    }
    // Accepted ends DoModal's loop.
    done(QDialog::Accepted);
    return 0;
}

bool COrvantaStartDlg::event(QEvent* event)
{
    AcceptWorkerPosts();
    // Launcher messages are recognised by their class; every other event goes to QDialog.
    const auto* pMessage = dynamic_cast<LauncherMessageEvent*>(event);
    if (pMessage != nullptr) {
        const QEvent::Type type = event->type();
        if (m_bAsking) {
            // Queued with both parameters and consumed, so nothing acts on it until
            // ReplayDeferred.
            m_deferred.push_back({type, pMessage->WParam(), pMessage->LParam()});
            return true;
        }
        if (type == WM_VERSIONCHECK_EXIT) {
            On_VersionCheck_Exit(static_cast<int>(pMessage->WParam()), static_cast<int>(pMessage->LParam()));
        } else if (type == WM_DOWN_PROGRESS) {
            OnDownProgress(pMessage->WParam(), pMessage->LParam());
        } else if (type == WM_DOWN_RETRY) {
            OnDownRetry();
        } else if (type == WM_DOWN_START) {
            OnDownStart();
        } else if (type == WM_DOWN_ERROR) {
            On_DownloadError(static_cast<int>(pMessage->WParam()));
        }
        // Launcher messages of an unknown type are consumed too.
        return true;
    }
    return QDialog::event(event);
}

void COrvantaStartDlg::closeEvent(QCloseEvent* event)
{
    // The close rules decide; Qt must not hide the window on its own.
    event->ignore();
    if (m_bAsking) {
        // ReplayDeferred turns this entry back into a close request.
        m_deferred.push_back({QEvent::Close, 0, 0});
        return;
    }
    OnClose();
}

void COrvantaStartDlg::paintEvent(QPaintEvent* event)
{
    // Before EnsureLook nothing has been rendered, so the hidden zero-size window draws nothing
    // during the version check.
    if (m_bLookReady) {
        // The window may have moved to a screen of another pixel ratio.
        RenderPictures();
    }
    if (!m_bmpBack.isNull()) {
        QPainter painter(this);
        // The background is drawn into the design rectangle, and its pixel ratio keeps it sharp.
        painter.drawImage(QRect(0, 0, m_rcWindow.width(), m_rcWindow.height()), m_bmpBack);
    }
    QDialog::paintEvent(event);
}

void COrvantaStartDlg::mousePressEvent(QMouseEvent* event)
{
    // The whole window is its caption.
    if (event->button() == Qt::LeftButton && windowHandle() != nullptr) {
        // The window system takes over the drag, and the press goes no further.
        windowHandle()->startSystemMove();
        return;
    }
    QDialog::mousePressEvent(event);
}

void COrvantaStartDlg::accept()
{
    // Enter does nothing.
}

void COrvantaStartDlg::reject()
{
    // Escape and other rejections go to OnCancel, so they follow the close rules.
    OnCancel();
}

void COrvantaStartDlg::done(int nResult)
{
    // The result and the ended flag are stored first, so DoModal returns the result even when no
    // loop ever ran.
    m_nResult = nResult;
    m_bEnded = true;
    QDialog::done(nResult);
    hide();
    // Only the loop started by DoModal is quit.
    if (m_bRunning) {
        m_bRunning = false;
        m_loop.quit();
    }
}
