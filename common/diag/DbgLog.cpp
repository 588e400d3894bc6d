/*
 * Sends the program's debug lines either to a dated UTF-16 file or to a debug sink (standard error
 * by default), depending on a mode read from the settings store. Print calls go through PrintWide
 * or PrintNarrow. These ask BeginPrint whether to print, and BeginPrint re-runs InitLog to re-read
 * the settings once m_nReloadSec seconds have passed on the shared tick. The text is then capped
 * at kMessageChars-1 characters and passed to Emit, which picks the file in mode 1 or DebugOut in
 * mode 2. m_csLog guards the folder, file name and path; mode and enable are atomics read without
 * the lock. ForceEnable sets m_bLocked so later InitLog calls keep the forced mode.
 */
#include "diag/DbgLog.h"

#include "platform/Clock.h"
#include "platform/ModulePath.h"
#include "platform/SettingsStore.h"
#include "text/TextConv.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

CDbgLog g_DbgLog;

namespace {
const wchar_t* const kLogOptionKey = L"LogOption";
// At most 40959 characters per line, leaving room for the terminator in a 40960-character buffer.
const size_t kMaxMessage = CDbgLog::kMessageChars - 1;

// Shared by every log object, like the tick it stands for.
std::atomic<uint32_t> s_lastReloadTick{0};

// One bounded buffer: glibc's vswprintf reports -1 when the output does not fit, after writing
// what fits, and that is the cut the log makes anyway. An unconvertible argument keeps what was
// written before it. Only a failed output needs a zeroed buffer to find where it stopped, so
// only then is the line formatted again into one: zeroing the whole size for every line cost
// more than writing the line.
std::wstring FormatWide(const wchar_t* pszFormat, va_list args)
{
    // Each pass takes its own va_copy because a va_list can be used only once, and the fallback
    // formats the same arguments a second time.
    const auto format = [&](wchar_t* pBuffer) {
        va_list copy;
        va_copy(copy, args);
        const int n = std::vswprintf(pBuffer, CDbgLog::kMessageChars, pszFormat, copy);
        va_end(copy);
        return n;
    };
    const std::unique_ptr<wchar_t[]> buffer(new wchar_t[CDbgLog::kMessageChars]);
    const int n = format(buffer.get());
    if (n >= 0) {
        return std::wstring(buffer.get(), static_cast<size_t>(n));
    }
    const std::unique_ptr<wchar_t[]> zeroed(new wchar_t[CDbgLog::kMessageChars]());
    format(zeroed.get());
    // The zero fill shows where output stopped: wcsnlen stops at the first zero left by vswprintf,
    // capped at 40959 characters.
    return std::wstring(zeroed.get(), ::wcsnlen(zeroed.get(), CDbgLog::kMessageChars - 1));
}

// 0 when every byte went out, else the error that stopped it.
int WriteAll(int fd, const std::string& bytes)
{
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A zero-byte write sets no errno, so EIO is returned instead, keeping 0 to mean only
            // full success.
            return n < 0 ? errno : EIO;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return 0;
}

// The lines carry session keys, phone numbers and names: the folder and its files are the
// user's alone. Our own folder left more open by an older version is closed; a link or another
// user's folder is left as it is (the file opens below then refuse what they lead to).
void MakePrivateFolder(const std::string& path)
{
    // If mkdir succeeds, the new folder is already owner-only. Otherwise lstat, which does not
    // follow links, makes sure only a real directory owned by this user has its group and other
    // bits removed.
    if (::mkdir(path.c_str(), 0700) == 0) {
        return;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 077) != 0) {
        ::chmod(path.c_str(), st.st_mode & 0700);
    }
}

// Appends to the user's own plain file, created 0600, never through a link; -1 otherwise.
int OpenPrivateAppend(const std::string& path)
{
    // O_NOFOLLOW refuses a final symlink, and O_NONBLOCK and O_NOCTTY keep a FIFO or terminal at
    // the path from blocking or becoming the controlling terminal. The fstat check then rejects
    // anything that is not a regular file owned by this user.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
                          0600);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    if ((st.st_mode & 077) != 0) {
        ::fchmod(fd, st.st_mode & 0700);
    }
    return fd;
}

std::wstring TimeText(const std::tm& when, const wchar_t* pszFormat)
{
    wchar_t buf[128];
    // wcsftime returns 0 when the result does not fit in 128 characters, so the text comes back
    // empty rather than cut.
    const size_t n = std::wcsftime(buf, 128, pszFormat, &when);
    return std::wstring(buf, n);
}

int CurrentThreadId()
{
    // The kernel's id for the calling thread, as an int for the %05d field of the line head.
    return static_cast<int>(::syscall(SYS_gettid));
}
}  // namespace

// Example: "virtual void CFoo::Bar(int) const" is cut at "(" to "virtual void CFoo::Bar", and the
// last blank leaves "CFoo::Bar". A name without "(" or without a blank is kept whole.
std::wstring DbgFunctionLabel(const char* pszPrettyFunction)
{
    const std::string pretty = pszPrettyFunction != nullptr ? pszPrettyFunction : "";
    const size_t paren = pretty.find('(');
    const std::string head = pretty.substr(0, paren);
    // The name starts after the last blank outside template brackets (the return type).
    int depth = 0;
    size_t start = 0;
    // The scan runs backwards and counts brackets. For "std::map<int, int> CFoo::Get", the blank
    // inside "<int, int>" is at depth 1 and skipped, so the result is "CFoo::Get".
    for (size_t i = head.size(); i-- > 0;) {
        const char c = head[i];
        if (c == '>') {
            ++depth;
        } else if (c == '<') {
            --depth;
        } else if (c == ' ' && depth == 0) {
            start = i + 1;
            break;
        }
    }
    return AnsiToWide(head.substr(start));
}

// Example: "src/ui/MainDlg.cpp" gives "MainDlg"; both slash kinds count as separators.
std::wstring DbgFileLabel(const char* pszSourceFile)
{
    std::string file = pszSourceFile != nullptr ? pszSourceFile : "";
    const size_t slash = file.find_last_of("/\\");
    if (slash != std::string::npos) {
        file = file.substr(slash + 1);
    }
    const size_t dot = file.rfind('.');
    // A dot at position 0 is not treated as an extension, so ".profile" stays whole.
    if (dot != std::string::npos && dot > 0) {
        file = file.substr(0, dot);
    }
    return AnsiToWide(file);
}

CDbgLog::CDbgLog() : CDbgLog(nullptr, nullptr) {}

// Until SetLogDir or SetLogFileName is called, lines go to "/tmp/Dbg2.txt".
CDbgLog::CDbgLog(ISettingsStore* pSettings, IClock* pClock)
    : m_strLogDir(L"/tmp/"), m_pSettings(pSettings), m_pClock(pClock)
{
    if (m_pSettings == nullptr) {
        m_pSettings = &DefaultSettingsStore();
    }
    if (m_pClock == nullptr) {
        m_pClock = &SystemClock::Instance();
    }
    m_strLogPath = m_strLogDir + m_strFileName;

    // If the key is missing or the value is not 1 or 2, the mode stays 0. IsConfigured is then
    // false and BeginPrint refuses, so only an explicit InitLog or ForceEnable can turn logging
    // on.
    if (m_pSettings->KeyExists(kLogOptionKey)) {
        const uint32_t value = m_pSettings->ReadDword(kLogOptionKey, L"Dbg2.txt").value_or(0);
        if (value == 1 || value == 2) {
            m_bEnable = 1;
            m_nMode = static_cast<int>(value);
        } else {
            m_bEnable = 0;
        }
    }
    DebugOut(L"pass");

    std::wstring name = GetExecutableName();
    const size_t exe = name.find(L".exe");
    // Everything from the first ".exe" onwards is dropped. Both module name forms are capped at
    // 259 characters.
    if (exe != std::wstring::npos) {
        name = name.substr(0, exe);
    }
    m_szModuleName = name.substr(0, 259);
    m_szModuleNameA = WideToAnsi(m_szModuleName).substr(0, 259);
}

CDbgLog::~CDbgLog() = default;

void CDbgLog::ResetReloadTick()
{
    // With 0, the next BeginPrint takes its own tick as the start of a new interval.
    s_lastReloadTick = 0;
}

void CDbgLog::SetDebugOutput(std::function<void(const std::wstring&)> sink)
{
    m_debugSink = std::move(sink);
}

void CDbgLog::DebugOut(const std::wstring& strText) const
{
    if (m_debugSink) {
        m_debugSink(strText);
        return;
    }
    std::string bytes = WideToUtf8(strText);
    // A newline is added only when missing, so each note is one line on standard error. Write
    // errors are ignored.
    if (bytes.empty() || bytes.back() != '\n') {
        bytes.push_back('\n');
    }
    WriteAll(STDERR_FILENO, bytes);
}

void CDbgLog::SetLogDir(const std::wstring& strDir)
{
    std::lock_guard<std::mutex> lock(m_csLog);
    m_strLogDir = strDir;
    std::string folder = WideToAnsi(strDir);
    // Trailing slashes are removed only for mkdir, and a lone "/" is kept. The stored folder gets
    // one "/" if it has no trailing separator, so "/home/u/logs" is stored as "/home/u/logs/".
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    MakePrivateFolder(folder);
    if (m_strLogDir.empty() || (m_strLogDir.back() != L'/' && m_strLogDir.back() != L'\\')) {
        m_strLogDir += L'/';
    }
    m_strLogPath = m_strLogDir + m_strFileName;
}

void CDbgLog::SetLogFileName(const std::wstring& strName)
{
    std::lock_guard<std::mutex> lock(m_csLog);
    m_strLogName = strName;
    // Runs under the lock it needs, since UpdateDatedFileName does not lock.
    UpdateDatedFileName();
}

// Caller holds m_csLog.
void CDbgLog::UpdateDatedFileName()
{
    std::wstring name = m_strLogName.substr(0, 259);
    // Only the first ".txt" is used and anything after it is dropped. For example, "a.txt.bak"
    // becomes "a_" followed by the local date and ".txt". A name without ".txt" is kept undated.
    const size_t txt = name.find(L".txt");
    if (txt != std::wstring::npos) {
        std::wstring dated = L"_" + TimeText(m_pClock->LocalNow(), L"%Y-%m-%d") + L".txt";
        name = name.substr(0, txt) + dated.substr(0, 130);
    }
    m_strFileName = name;
    m_strLogPath = m_strLogDir + m_strFileName;
}

void CDbgLog::ForceEnable()
{
    // While m_bLocked is set, InitLog returns at once, so the forced file mode survives every
    // later reload.
    m_bLocked = 1;
    m_bEnable = 1;
    m_nMode = 1;
}

void CDbgLog::SetRegPath()
{
    DebugOut(L"SetRegPath() start");
    try {
        // Makes sure the section exists. If no value under m_strLogName can be read, it writes 0
        // (logging off) under that name.
        if (m_pSettings->CreateKey(kLogOptionKey)) {
            if (!m_pSettings->ReadString(kLogOptionKey, m_strLogName)) {
                m_pSettings->WriteDword(kLogOptionKey, m_strLogName, 0);
            }
        }
    } catch (...) {
        // Only the launcher form swallows settings-store exceptions. Otherwise they propagate, and
        // when reached from a print call they end in that call's catch.
        if (!m_bLauncherForm) {
            throw;
        }
        DebugOut(L"SetRegPath() exception");
    }
    DebugOut(L"SetRegPath() End");
}

void CDbgLog::InitLog()
{
    if (m_bLocked) {
        return;
    }
    std::wstring strDir;
    std::wstring strFile;
    {
        std::lock_guard<std::mutex> lock(m_csLog);
        strDir = m_strLogDir;
        strFile = m_strFileName;
    }
    DebugOut(L"InitLog()");
    DebugOut(L"RegValue = ");
    DebugOut(L"[Mossbit]" + strDir + strFile);

    SetRegPath();
    if (!m_pSettings->KeyExists(kLogOptionKey)) {
        return;
    }
    const uint32_t value = m_pSettings->ReadDword(kLogOptionKey, m_strLogName).value_or(0);
    if (value == 1 || value == 2) {
        m_bEnable = 1;
        m_nMode = static_cast<int>(value);
    } else {
        m_bEnable = 0;
        m_nMode = 2;
    }
    DebugOut(L"========================[Start Log]===================\n");
    // This print does not trigger a nested reload, because BeginPrint stored the current tick just
    // before calling InitLog.
    if (m_bLauncherForm) {
        GD_DebugPrintTagW(L"%ls=%d, regval=%d", strFile.c_str(), m_bEnable.load(), m_nMode.load());
    } else {
        GD_DebugPrintTagW(__LINE__, L"CDbgLog::InitLog", L"DbgLog", L"%ls=%d, regval=%d",
                          strFile.c_str(), m_bEnable.load(), m_nMode.load());
    }
}

bool CDbgLog::BeginPrint()
{
    if (m_nMode != 1 && m_nMode != 2) {
        return false;
    }
    // The unsigned subtraction survives tick wrap-around: last 0xFFFFF000 and now 0x00001000 give
    // 8192 ms. With 30 seconds, last 1000 and now 31000 reload, while now 30999 (29 seconds) does
    // not.
    const uint32_t now = m_pClock->TickMs();
    uint32_t last = s_lastReloadTick.load();
    if (last == 0) {
        s_lastReloadTick = now;
        last = now;
    }
    if ((now - last) / 1000u >= m_nReloadSec) {
        s_lastReloadTick = now;
        InitLog();
    }
    return m_bEnable != 0;
}

std::wstring CDbgLog::TagPrefix() const
{
    // const_cast lets this const method take the mutex.
    std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(m_csLog));
    return L"[" + m_szModuleName + L"-" + m_strFileName + L"]";
}

void CDbgLog::Emit(const Site& site, const std::wstring& strText)
{
    // Any other mode drops the text.
    if (m_nMode == 1) {
        WriteFileLine(site, strText);
    } else if (m_nMode == 2) {
        DebugOut(strText);
    }
}

void CDbgLog::WriteFileLine(const Site& site, const std::wstring& strMessage)
{
    // The time is read before taking the lock, so clock work happens outside it.
    const std::wstring strTime = TimeText(m_pClock->LocalNow(), L"%Y-%m-%d %H:%M:%S");

    std::lock_guard<std::mutex> lock(m_csLog);
    // Outside the launcher form the file name is re-dated on every line, so lines after midnight
    // go to the next day's file.
    if (!m_bLauncherForm) {
        UpdateDatedFileName();
    }
    wchar_t head[512];
    // swprintf cuts the head at 512 characters.
    std::swprintf(head, 512, L"[%ls][%ls][PID:%04d][TID:%05d]\t", strTime.c_str(),
                  m_szModuleName.c_str(), static_cast<int>(::getpid()), CurrentThreadId());
    std::wstring line = head;
    line += strMessage;
    // The location suffix looks like "[@120/CFoo::Bar/MainDlg]", with any folder removed from the
    // file part.
    if (site.bHasLocation && !m_bLauncherForm) {
        std::wstring file = site.pszFile != nullptr ? site.pszFile : L"";
        const size_t slash = file.find_last_of(L"\\/");
        if (slash != std::wstring::npos) {
            file = file.substr(slash + 1);
        }
        line += L"[@" + std::to_wstring(site.nLine) + L"/" +
                (site.pszFunc != nullptr ? site.pszFunc : L"") + L"/" + file + L"]";
    }
    line += L"\r\n";

    const std::string path = WideToAnsi(m_strLogPath);
    // The file is opened and closed for every line, so a new dated name or a removed file is
    // picked up on the next line.
    const int fd = OpenPrivateAppend(path);
    if (fd < 0) {
        DebugOut(L"[CDbgLog]  Open Fail");
        DebugOut(m_strLogPath);
        return;
    }
    // Every line carries its own mark; one write keeps a line whole beside other processes.
    const int error = WriteAll(fd, std::string("\xFF\xFE", 2) + WideToUtf16Le(line));
    ::close(fd);
    // A full disk would otherwise lose the log without a word, or say so for every line: once
    // per episode, until a line goes out again.
    if (error == 0) {
        m_bWriteFailed = false;
    } else if (!m_bWriteFailed) {
        m_bWriteFailed = true;
        DebugOut(L"[CDbgLog]  Write Fail (" + AnsiToWide(std::strerror(error)) + L"), lines are lost: " +
                 m_strLogPath);
    }
}

void CDbgLog::PrintWide(const Site& site, const std::wstring& strPrefix, const wchar_t* pszFormat,
                        va_list args)
{
    try {
        if (!BeginPrint()) {
            return;
        }
        std::wstring text = strPrefix + FormatWide(pszFormat, args);
        // The cap covers the prefix and the message together: a 20-character prefix with 40950
        // formatted characters keeps 40959.
        if (text.size() > kMaxMessage) {
            text.resize(kMaxMessage);
        }
        Emit(site, text);
    } catch (...) {
        // Any exception from settings, formatting or allocation becomes a note instead of leaving
        // the print call.
        DebugOut(L"Exception of GD_DebugPrintW");
    }
}

void CDbgLog::PrintNarrow(const Site& site, const char* pszFormat, va_list args)
{
    try {
        if (!BeginPrint()) {
            return;
        }
        const std::string prefix = "[" + m_szModuleNameA + "]";
        // used is never more than 40959, so the offset below always stays inside the buffer.
        const size_t used = std::min(prefix.size(), kMaxMessage);
        // vsnprintf tells the whole length, so a long line gets one more pass into a buffer of
        // its size instead of every line zeroing the largest one.
        std::vector<char> buffer(std::min<size_t>(used + 1024, kMessageChars));
        std::copy(prefix.begin(), prefix.begin() + static_cast<long>(used), buffer.begin());
        va_list copy;
        va_copy(copy, args);
        int n = std::vsnprintf(buffer.data() + used, buffer.size() - used, pszFormat, copy);
        va_end(copy);
        // Example: a 5-character prefix and a 2000-character message. The first buffer holds 1029,
        // vsnprintf returns 2000, and 2005 ≥ 1029, so the buffer grows to 2006 and the text is
        // formatted again. args is still unused here, because the first pass took a copy.
        if (n > 0 && used + static_cast<size_t>(n) >= buffer.size()) {
            buffer.resize(std::min(used + static_cast<size_t>(n) + 1, kMessageChars));
            n = std::vsnprintf(buffer.data() + used, buffer.size() - used, pszFormat, args);
        }
        size_t length = used;
        // When n ≤ 0 (empty output or an encoding error), only the prefix is emitted.
        if (n > 0) {
            // The minimum with buffer.size()-1 drops the terminator and any text that a 40960 cap
            // cut off. In the example above the length is 2005.
            length = std::min({used + static_cast<size_t>(n), kMaxMessage, buffer.size() - 1});
        }
        Emit(site, AnsiToWide(std::string(buffer.data(), length)));
    } catch (...) {
        DebugOut(L"Exception of GD_DebugPrintA");
    }
}

void CDbgLog::GD_DebugPrintW(int nLine, const wchar_t* pszFunc, const wchar_t* pszFile,
                             const wchar_t* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    // The function and file pointers only need to live for this call; the DBG_LOG_W temporaries
    // last until the end of the full expression.
    PrintWide(Site{true, nLine, pszFunc, pszFile}, std::wstring(), pszFormat, args);
    va_end(args);
}

void CDbgLog::GD_DebugPrintTagW(int nLine, const wchar_t* pszFunc, const wchar_t* pszFile,
                                const wchar_t* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    // IsConfigured is checked first, so in mode 0 TagPrefix's lock and string building are
    // skipped.
    if (IsConfigured()) {
        PrintWide(Site{true, nLine, pszFunc, pszFile}, TagPrefix(), pszFormat, args);
    }
    va_end(args);
}

void CDbgLog::GD_DebugPrintTagW(const wchar_t* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    if (IsConfigured()) {
        PrintWide(Site{false, 0, nullptr, nullptr}, TagPrefix(), pszFormat, args);
    }
    va_end(args);
}

void CDbgLog::GD_DebugPrintA(int nLine, const wchar_t* pszFunc, const wchar_t* pszFile,
                             const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    PrintNarrow(Site{true, nLine, pszFunc, pszFile}, pszFormat, args);
    va_end(args);
}

void CDbgLog::GD_DebugPrintNoLocA(const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    // Without a location, WriteFileLine adds no "[@...]" suffix.
    PrintNarrow(Site{false, 0, nullptr, nullptr}, pszFormat, args);
    va_end(args);
}
