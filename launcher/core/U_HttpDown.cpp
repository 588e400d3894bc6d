/*
 * Runs the launcher's version check and hands an accepted update to the download engine.
 * VersionCheckStart reads the installed version from the settings store, picks a private download
 * folder and starts one background thread. That thread builds the installer path, deletes any
 * leftover installer, asks the version server at most twice and parses the answer into the shared
 * DownloadState, which the engine also holds. An accepted update goes to the injected download
 * starter; every other outcome either posts a close request to the window or, when there is no
 * window, posts nothing. The window pointer is read with load() because the workers read it while
 * the window may set it.
 */
#include "core/U_HttpDown.h"

#include "core/InstallerFile.h"
#include "core/LauncherEvents.h"
#include "diag/DbgLog.h"
#include "net/CurlTConnect.h"
#include "platform/ModulePath.h"
#include "platform/SettingsStore.h"
#include "platform/Thread.h"
#include "text/TextConv.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const wchar_t* const kFileLabel = L"U_HttpDown";
const wchar_t* const kDlgFileLabel = L"OrvantaStartDlg";

}  // namespace

// The engine keeps m_state by reference, so the state must outlive it. The flag reads "no answer"
// until a check has parsed one.
U_HttpDown::U_HttpDown(VersionCheckConfig config, ISettingsStore* pSettings, CDbgLog* pLog)
    : m_nUpdateFlag(kUpdateFlagNoAnswer),
      m_config(std::move(config)),
      m_trust(MakeUpdateTrust(m_config.strUpdatePublicKeys)),
      m_pSettings(pSettings != nullptr ? pSettings : &DefaultSettingsStore()),
      m_pLog(pLog != nullptr ? pLog : &g_DbgLog),
      m_download(m_state, m_pLog)
{
}

U_HttpDown::~U_HttpDown()
{
    StopDownload();
    // The check's worker uses this object to its end; it can no longer start a download.
    WaitVersionCheck();
}

void U_HttpDown::SetWindow(QObject* pWindow)
{
    // Both copies get the same pointer: this one for the version thread's close requests, the
    // engine's for its progress and retry events.
    m_pWindow = pWindow;
    m_download.SetWindow(pWindow);
}

void U_HttpDown::WaitVersionCheck()
{
    // Also called before each new check: assigning to a std::thread that is still joinable would
    // end the program through std::terminate.
    if (m_versionThread.joinable()) {
        m_versionThread.join();
    }
}

void U_HttpDown::Sleep(unsigned int nMilliseconds) const
{
    // A sleep function that was set replaces the real wait, here and in each transfer object that
    // GetFileVersion makes.
    if (m_sleep) {
        m_sleep(nMilliseconds);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(nMilliseconds));
    }
}

int U_HttpDown::GetClientVersion(std::wstring& strVersion) const
{
    // -1 means no Install key, -2 means the key has no Version value, and anything else is
    // CheckStoredVersion's code. strVersion is written only on 0, so a caller's empty string stays
    // empty on any failure.
    if (!m_pSettings->KeyExists(L"Install")) {
        return -1;
    }
    const auto stored = m_pSettings->ReadString(L"Install", L"Version");
    if (!stored) {
        return -2;
    }
    const std::string strStored = WideToAnsi(*stored);
    const int nRet = CheckStoredVersion(strStored);
    if (nRet == 0) {
        strVersion = AnsiToWide(strStored);
    }
    return nRet;
}

std::wstring U_HttpDown::ChooseTempFolder() const
{
    // A folder of the user's own: in a shared temporary folder anybody could otherwise put a
    // program where the installer is expected.
    const char* pszRuntime = std::getenv("XDG_RUNTIME_DIR");
    const char* pszTmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. An unset XDG_RUNTIME_DIR is passed as an empty
    // string, which ChoosePrivateDownloadFolder skips.
    const std::string strTemp = (pszTmp != nullptr && *pszTmp != '\0') ? pszTmp : "/tmp";
    std::wstring strFolder = ChoosePrivateDownloadFolder(pszRuntime != nullptr ? pszRuntime : "", strTemp);
    if (strFolder.empty()) {
        // When neither place gives a private folder, a "Temp Files" folder beside the program is
        // tried. The mkdir result goes unchecked because the chooser passes over a folder that is
        // not there, so the result may still be empty.
        const std::string strOwn = WideToAnsi(GetModuleFolder()) + "Temp Files";
        ::mkdir(strOwn.c_str(), 0700);
        strFolder = ChoosePrivateDownloadFolder("", strOwn);
    }
    m_pLog->GD_DebugPrintNoLocA("COrvantaStartDlg::VersionCheckStart() szTempDir=%s", WideToAnsi(strFolder).c_str());
    return strFolder;
}

void U_HttpDown::VersionCheckStart()
{
    m_pLog->GD_DebugPrintNoLocA("COrvantaStartDlg::VersionCheckStart() start");
    std::wstring strVersion;
    const int nRet = GetClientVersion(strVersion);
    // Only the close request depends on nRet: the check below still runs, then with an empty
    // client version.
    if (nRet != 0) {
        // The window's close rules start the client without waiting for the check.
        PostCloseRequest(m_pWindow.load());
    }
    m_pLog->GD_DebugPrintTagW(L"COrvantaStartDlg::VersionCheckStart() Debug 1. nRet=%d[line: %d, function: %ls, file: %ls]",
                              nRet, __LINE__, L"COrvantaStartDlg::StartCheckVersion", kDlgFileLabel);
    m_pLog->GD_DebugPrintTagW(L"COrvantaStartDlg::VersionCheckStart() [line: %d, function: %ls, file: %ls]",
                              __LINE__, L"COrvantaStartDlg::StartCheckVersion", kDlgFileLabel);
    m_state.strCliVer = strVersion;
    m_pLog->GD_DebugPrintTagW(L"COrvantaStartDlg::StartCheckVersion() strCliVer=%ls[line: %d, function: %ls, file: %ls]",
                              m_state.strCliVer.c_str(), __LINE__, L"COrvantaStartDlg::StartCheckVersion",
                              kDlgFileLabel);
    m_state.strDownFilePath = ChooseTempFolder();

    // A previous check thread is joined first so that the thread object can be reused.
    WaitVersionCheck();
    m_versionThread = ::StartThread([this] { GetVersionThread(this); });
    m_pLog->GD_DebugPrintNoLocA("COrvantaStartDlg::VersionCheckStart() end");
}

unsigned int U_HttpDown::GetVersionThread(U_HttpDown* pThis)
{
    CDbgLog* pLog = pThis->m_pLog;
    DownloadState& state = pThis->m_state;
    pLog->GD_DebugPrintNoLocA("U_HttpDown::GetVersionThread() start");
    state.strUpdateUrl.clear();
    if (!pThis->m_trust.bSignatureRequired) {
        pLog->GD_DebugPrintNoLocA("U_HttpDown::GetVersionThread() updates are not signature-checked: no update key is built in");
    }

    // This runs on the worker. VersionCheckStart set strDownFilePath before starting the thread,
    // so it holds the chosen folder here. A folder ending in "/" just gets kInstallerFileName
    // appended, and an empty one becomes "/" followed by the name.
    if (state.strDownFilePath.empty() || state.strDownFilePath.back() != L'/') {
        state.strDownFilePath += L'/';
    }
    state.strDownFilePath += kInstallerFileName;
    pLog->GD_DebugPrintNoLocA("U_HttpDown::GetVersionThread() Debug 3");

    // An installer left by an earlier run must not be taken for this run's download.
    PrepareDownloadFolder(state.strDownFilePath);
    ::unlink(WideToAnsi(state.strDownFilePath).c_str());

    const std::wstring strUrl = MakeVersionCheckUrl(pThis->m_config.strServerIpPort);
    const std::wstring strBody = MakeVersionCheckBody(state.strCliVer, pThis->m_config.nIsVerTest);
    const bool bIsUpdate = pThis->GetFileVersion(strUrl, strBody);
    pLog->GD_DebugPrintNoLocA("U_HttpDown::GetVersionThread() GetFileVersion() bIsUpdate=%d", bIsUpdate ? 1 : 0);

    QObject* pWindow = pThis->m_pWindow.load();
    // The "no update" branch covers a no-update answer, a refused one, a parse failure and two
    // empty answers. Without a window, nothing is posted.
    if (bIsUpdate) {
        pLog->GD_DebugPrintTagW(L"U_HttpDown::GetVersionThread() 패치파일 다운로드 요청 스레드 시작 요청, 패치파일 다운로드 URL=%ls[line: %d, function: %ls, file: %ls]",
                                state.strUpdateUrl.c_str(), __LINE__, L"GetVersionThread", kFileLabel);
        if (pThis->m_startDownload) {
            // The starter reports its own failure to the window.
            pThis->m_startDownload();
        } else {
            // Without a download worker the update cannot run: start the installed client.
            pLog->GD_DebugPrintTagW(L"U_HttpDown::GetVersionThread() no download worker[line: %d, function: %ls, file: %ls]",
                                    __LINE__, L"GetVersionThread", kFileLabel);
            pThis->m_nUpdateFlag = kUpdateFlagStopped;
            PostCloseRequest(pWindow);
        }
        pLog->GD_DebugPrintNoLocA("U_HttpDown::GetVersionThread() Debug 8");
    } else if (pWindow != nullptr) {
        pLog->GD_DebugPrintTagW(L"U_HttpDown::GetVersionThread() 패치파일 다운로드 필요없음.[line: %d, function: %ls, file: %ls]",
                                __LINE__, L"GetVersionThread", kFileLabel);
        PostCloseRequest(pWindow);
    }
    pLog->GD_DebugPrintNoLocA("U_HttpDown::StartHTTPDown() end");
    return 1;
}

bool U_HttpDown::GetFileVersion(const std::wstring& strUrl, const std::wstring& strBody)
{
    // Makes at most two requests, each with a fresh transfer object whose answer is capped at
    // kMaxVersionAnswerBytes.
    for (int nTry = 0; nTry < 2; ++nTry) {
        m_pLog->GD_DebugPrintTagW(L"U_HttpDown::GetFileVersion [SEND] %ls, %ls[line: %d, function: %ls, file: %ls]",
                                  strUrl.c_str(), strBody.c_str(), __LINE__, L"U_HttpDown::GetFileVersion",
                                  kFileLabel);
        CCurlTConnect curl(m_pLog);
        curl.SetSleep(m_sleep);
        curl.SetMaxAnswerBytes(kMaxVersionAnswerBytes);
        const std::string strAnswer = curl.CurlPostA(strBody, strUrl, 1, L"");
        m_pLog->GD_DebugPrintTagW(L"U_HttpDown::GetFileVersion [RECV] %ls[line: %d, function: %ls, file: %ls]",
                                  AnsiToWide(strAnswer).c_str(), __LINE__, L"U_HttpDown::GetFileVersion",
                                  kFileLabel);
        // m_nUpdateFlag keeps the last request's result, so after two empty answers it holds
        // whatever GetResponse made of the second one.
        m_nUpdateFlag = GetResponse(strAnswer);
        if (m_nUpdateFlag == kUpdateFlagUpdate) {
            m_pLog->GD_DebugPrintTagW(L"U_HttpDown::GetFileVersion flag %d [line: %d, function: %ls, file: %ls]",
                                      0, __LINE__, L"U_HttpDown::GetFileVersion", kFileLabel);
            return true;
        }
        // A non-empty answer that is not an update ends the loop at once. Only an empty answer is
        // asked again, and the wait happens only between the two tries.
        if (!strAnswer.empty()) {
            return false;
        }
        // An empty answer may be a server still starting: ask once more a little later.
        if (nTry == 0) {
            Sleep(kEmptyAnswerWaitMs);
        }
    }
    return false;
}

int U_HttpDown::GetResponse(const std::string& strAnswer)
{
    // On a parse failure the state is left as it was; GetVersionThread has already cleared the
    // update URL.
    const std::optional<VersionAnswer> answer = ParseVersionAnswer(strAnswer);
    if (!answer) {
        m_pLog->GD_DebugPrintNoLocA("U_HttpDown::GetResponse() ERROR. 버전체크서버 응답 JSON 파싱에러 발생.");
        return kUpdateFlagNotJson;
    }
    m_pLog->GD_DebugPrintTagW(L"U_HttpDown::GetResponse() nCheckResult=%d (0 No update, 1 Update, -21 Limit date, -31 Limit total, -32 Limit daily, -41 Limit traffic, -11 Unregist version, ...), strSrvVer=%ls, strUpdate_Url=%ls, strProgMeta=%ls",
                              answer->nCheckResult, AnsiToWide(answer->strSrvVer).c_str(),
                              AnsiToWide(answer->strUpdateUrl).c_str(), AnsiToWide(answer->strProgMeta).c_str());
    m_strSrvVer = AnsiToWide(answer->strSrvVer);
    // The URL, size and digest are copied before the decision so that a refused answer can be
    // wiped below. A size of -1 or an empty digest means absent, as VerifyInstaller reads them.
    m_state.strUpdateUrl = AnsiToWide(answer->strUpdateUrl);
    m_state.llExpectedSize = answer->llUpdateSize;
    m_state.strExpectedSha256 = answer->strUpdateSha256;
    if (answer->llUpdateSize >= 0 || !answer->strUpdateSha256.empty()) {
        m_pLog->GD_DebugPrintNoLocA("U_HttpDown::GetResponse() updateSize=%lld, updateSha256=%s", answer->llUpdateSize,
                                    answer->strUpdateSha256.c_str());
    }

    // Only an update flag is checked against the client version and the trust keys; any other flag
    // is returned as DecideUpdateFlag gave it.
    int nFlag = DecideUpdateFlag(answer);
    if (nFlag == kUpdateFlagUpdate) {
        const std::string strWhy = WhyUpdateRefused(*answer, m_state.strCliVer, m_trust);
        if (!strWhy.empty()) {
            // Nothing of this answer may be downloaded or run.
            m_state.strUpdateUrl.clear();
            m_state.llExpectedSize = -1;
            m_state.strExpectedSha256.clear();
            m_pLog->GD_DebugPrintNoLocA("U_HttpDown::GetResponse() update refused: %s", strWhy.c_str());
            return kUpdateFlagRefused;
        }
    }
    if (nFlag == kUpdateFlagUpdate) {
        m_pLog->GD_DebugPrintTagW(L"U_HttpDown::GetResponse() 다운로드 필요함. 관리버전 : 클라이언트 %ls, 서버 %ls[line: %d, function: %ls, file: %ls]",
                                  m_state.strCliVer.c_str(), m_strSrvVer.c_str(), __LINE__, L"U_HttpDown::GetResponse",
                                  kFileLabel);
    } else {
        m_pLog->GD_DebugPrintTagW(L"U_HttpDown::GetResponse() 다운로드 필요 없음. 관리버전 : 클라이언트 %ls, 서버 %ls[line: %d, function: %ls, file: %ls]",
                                  m_state.strCliVer.c_str(), m_strSrvVer.c_str(), __LINE__, L"U_HttpDown::GetResponse",
                                  kFileLabel);
    }
    return nFlag;
}

void U_HttpDown::PrepareDownloadFolder(const std::wstring& strPath)
{
    const std::wstring strFolder = DownloadFolderOf(strPath);
    if (strFolder.empty()) {
        return;
    }
    // The folder is made only when it is missing. A failure is ignored and CreateDirectoryPath's
    // result goes unused.
    if (::access(WideToAnsi(strFolder).c_str(), F_OK) != 0) {
        // A missing folder only makes the later download fail; nothing to report here.
        CreateDirectoryPath(strFolder);
    }
}

bool U_HttpDown::CreateDirectoryPath(const std::wstring& strFolder)
{
    // Works on at most the first 259 characters, with nCut marking the prefix being made: on
    // ENOENT it backs up to the previous "/", and on success it moves to the next one. Example:
    // for "/a/b/c" with only "/a" existing, "/a/b/c" fails with ENOENT, nCut goes to 4, "/a/b" is
    // made, nCut moves to 6 and "/a/b/c" is made, three attempts in all.
    std::wstring strText = strFolder.substr(0, 259);
    const size_t nEnd = strText.size();
    size_t nCut = nEnd;
    // Each missing level below the top one costs a failed and a successful mkdir, so n missing
    // levels take 2n-1 attempts; ten attempts make at most five.
    for (int nAttempt = 0; nAttempt < 10; ++nAttempt) {
        const std::string strPart = WideToAnsi(strText.substr(0, nCut));
        if (::mkdir(strPart.c_str(), 0700) == 0 || errno == EEXIST) {
            // EEXIST counts as success, so a path that already exists returns true on the first
            // attempt.
            if (nCut == nEnd) {
                return true;
            }
            // Put the separator back and go one level deeper.
            const size_t nNext = strText.find(L'/', nCut + 1);
            nCut = nNext == std::wstring::npos ? nEnd : nNext;
        } else if (errno == ENOENT) {
            const size_t nPrev = nCut == 0 ? std::wstring::npos : strText.rfind(L'/', nCut - 1);
            // A missing top-level folder (its "/" at index 0), or a prefix with no "/" before it,
            // cannot be backed up any further.
            if (nPrev == std::wstring::npos || nPrev == 0) {
                return false;
            }
            nCut = nPrev;
        } else {
            return false;
        }
    }
    return false;
}

// The hand-over to the download engine.

std::wstring U_HttpDown::MakeDownloadUrl() const
{
    // The query is appended as it stands, after the answer's URL. For example, nIsVerTest 1 ends
    // the URL with "&isVerTest=1", after the server version taken from the answer.
    return m_state.strUpdateUrl + L"?progId=" + kProgId + L"&srvVer=" + m_strSrvVer +
           L"&isVerTest=" + std::to_wstring(m_config.nIsVerTest);
}

bool U_HttpDown::StartThread()
{
    m_pLog->GD_DebugPrintNoLocA("U_HttpDown::StartThread() start");
    int nError = 0;
    // Only Started reaches the closing log line. A download that is already running also counts as
    // success.
    switch (m_download.Start(MakeDownloadUrl(), nError)) {
    case CDownloadEngine::StartResult::Started:
        break;
    case CDownloadEngine::StartResult::AlreadyRunning:
        return true;
    // A stopping engine returns false and posts nothing to the window.
    case CDownloadEngine::StartResult::Stopping:
        return false;
    case CDownloadEngine::StartResult::NoThread:
        // The flag is set and the window asked to close only when a window exists; the return is
        // false either way.
        if (QObject* pWindow = m_pWindow.load()) {
            m_pLog->GD_DebugPrintTagW(L"U_HttpDown::_beginthreadex fail %d.[line: %d, function: %ls, file: %ls]",
                                      nError, __LINE__, L"U_HttpDown::StartThread", kFileLabel);
            m_nUpdateFlag = kUpdateFlagStopped;
            PostCloseRequest(pWindow);
        }
        return false;
    }
    m_pLog->GD_DebugPrintNoLocA("U_HttpDown::StartThread() end");
    return true;
}
