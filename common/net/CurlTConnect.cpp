/*
 * Carries out the launcher's two kinds of HTTP work with libcurl's easy interface: a form POST
 * whose answer is collected into a bounded string, and an installer download streamed into a
 * privately opened file. Both limit the handle to http and https with certificate checks. During a
 * download, WriteToFile judges the response once, through CheckResponse, when its first body bytes
 * arrive, then writes under the caller's lock and gate. Meanwhile xferinfo publishes progress into
 * the owner's atomics and can stop the transfer. Afterwards CurlDownload reads the DownloadFile
 * and ProgressRecord state back, cuts a refused response out of the file and maps the refusal to a
 * libcurl code.
 */
#include "net/CurlTConnect.h"

#include "diag/DbgLog.h"
#include "text/TextConv.h"

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
// Names this file in every log line the class writes.
const char* const kFileLabel = "common\\CurlTConnect";
// Neither file://, ftp:// nor any other scheme, also not behind a redirect.
const char* const kProtocols = "http,https";
// Fewer, larger writes: the body of a large installer arrives quickly over a good line.
const long kReceiveBuffer = 512 * 1024;

std::string ToUtf8(const std::wstring& text)
{
    return WideToUtf8(text);
}

// A POST's answer as it arrives, up to its limit.
struct AnswerBuffer
{
    std::string strText;
    size_t nMax = 0;  // 0: no limit
    bool bTooLong = false;
};

// Write callback for POSTs. The limit test compares the run with the room left instead of adding
// it to the size, so the sum cannot overflow: with nMax 100 and 90 bytes held, a run of 11 is
// refused and a run of 10 is taken. A refused run is not appended at all, so strText never grows
// past nMax.
size_t AppendToBuffer(char* pData, size_t nSize, size_t nCount, void* pUser)
{
    auto* pBuffer = static_cast<AnswerBuffer*>(pUser);
    const size_t nBytes = nSize * nCount;
    if (pBuffer->nMax != 0 && nBytes > pBuffer->nMax - pBuffer->strText.size()) {
        // Anything but the written count ends the transfer.
        pBuffer->bTooLong = true;
        return 0;
    }
    pBuffer->strText.append(pData, nBytes);
    return nBytes;
}

// Set after each handle's other options. NOSIGNAL stops libcurl from using signals for its
// timeouts. VERIFYHOST 2 requires the certificate's name to match the host.
void RestrictProtocols(CURL* pCurl)
{
    curl_easy_setopt(pCurl, CURLOPT_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(pCurl, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(pCurl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(pCurl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(pCurl, CURLOPT_NOSIGNAL, 1L);
}

// What the progress callback needs: when the timing line was last written, and the handle.
struct ProgressRecord
{
    // Transfer time in microseconds at the last timing log line; xferinfo logs again once
    // 3,000,000 more, three seconds, have passed.
    curl_off_t llLastTime = 0;
    CURL* pCurl = nullptr;
    CDbgLog* pLog = nullptr;
    CCurlTConnect* pOwner = nullptr;
    // Points at the owner's gate, or is null when none is set.
    const std::function<bool()>* pGate = nullptr;
    std::mutex* pWriteLock = nullptr;
    // Set by either callback when the gate refuses; CurlDownload reports it as m_bStoppedByGate.
    bool bStopped = false;
    // Counted only once the response is known to be the part asked for.
    const bool* pCounted = nullptr;
};

// Opens the installer file without following a link and without blocking on a planted pipe.
// At offset 0 it is created exclusively; an existing file is taken only when it is a plain
// file of ours, private, not linked elsewhere, holding exactly nOffset bytes.
int OpenPrivateFile(const std::string& strPath, long long nOffset, std::string& strWhy)
{
    // O_NONBLOCK guards only the open itself and is cleared again below before any write, so
    // writes block normally.
    const int nFlags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    int fd = -1;
    if (nOffset == 0) {
        fd = ::open(strPath.c_str(), nFlags | O_CREAT | O_EXCL, 0600);
    }
    // Reached when resuming, or when a fresh download finds the name already taken; any other
    // failure of the exclusive create falls through with its errno.
    if (fd < 0 && (nOffset != 0 || errno == EEXIST)) {
        fd = ::open(strPath.c_str(), nFlags);
        if (fd >= 0) {
            struct stat info{};
            // Each test refuses a different reuse: a non-regular file, another user's file, one
            // with extra hard links, one open to group or others, or one whose size differs from
            // the offset, such as 1000 bytes on disk for a resume at 1024.
            if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
                info.st_nlink != 1 || (info.st_mode & 077) != 0 || info.st_size != nOffset) {
                ::close(fd);
                strWhy = "the file at the download path is not ours to continue";
                return -1;
            }
        }
    }
    if (fd < 0) {
        strWhy = std::string("cannot open the download file: ") + std::strerror(errno);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Places the writes at the resume offset; for a fresh file this is 0.
    if (::lseek(fd, static_cast<off_t>(nOffset), SEEK_SET) < 0) {
        ::close(fd);
        strWhy = "cannot seek in the download file";
        return -1;
    }
    return fd;
}

// "bytes FIRST-LAST/TOTAL"; TOTAL may be "*". False when the text is not of that form.
bool ParseContentRange(const char* pszValue, long long& llFirst, long long& llLast, long long& llTotal)
{
    char szTotal[32] = {0};
    long long a = -1;
    long long b = -1;
    // The leading space lets whitespace come before "bytes". For "bytes 100-199/1000" this gives
    // first 100, last 199 and the total text "1000"; a missing total, a negative start or a last
    // byte before the first fails.
    if (std::sscanf(pszValue, " bytes %lld-%lld/%31s", &a, &b, szTotal) != 3 || a < 0 || b < a) {
        return false;
    }
    llFirst = a;
    llLast = b;
    if (std::strcmp(szTotal, "*") == 0) {
        llTotal = -1;
        return true;
    }
    char* pEnd = nullptr;
    llTotal = std::strtoll(szTotal, &pEnd, 10);
    // The total must be all digits and lie past the last byte: "bytes 0-99/100" passes, while
    // "bytes 0-99/99" or "bytes 0-99/100x" fails.
    return pEnd != szTotal && *pEnd == '\0' && llTotal > b;
}

// One download request's file and what its response is allowed to put there.
struct DownloadFile
{
    int fd = -1;
    CURL* pCurl = nullptr;
    CCurlTConnect* pOwner = nullptr;
    long long llOffset = 0;     // asked for
    long long llBase = 0;       // where this response's bytes start in the file
    long long llWritten = 0;    // bytes of this response in the file
    long long llExpected = -1;  // the version answer's size
    long long llTotal = -1;     // the whole size, once known
    bool bChecked = false;
    bool bCounted = false;  // checked and taken
    bool bRestarted = false;
    CCurlTConnect::Refusal refusal = CCurlTConnect::Refusal::None;
    std::string strWhy;
    ProgressRecord* pRecord = nullptr;
    const CCurlTConnect::BodyObserver* pObserver = nullptr;
};

// Decides, once the response's headers are in, whether its body is the part asked for.
void CheckResponse(DownloadFile& file)
{
    // Marked first so the write callback checks each response only once; a refusal is kept in
    // file.refusal, not returned.
    file.bChecked = true;
    long nStatus = 0;
    curl_easy_getinfo(file.pCurl, CURLINFO_RESPONSE_CODE, &nStatus);
    curl_off_t llLength = -1;
    curl_easy_getinfo(file.pCurl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &llLength);
    long long llAnnounced = -1;
    if (nStatus == 200) {
        llAnnounced = llLength;
    } else if (nStatus == 206) {
        curl_header* pHeader = nullptr;
        long long llFirst = 0;
        long long llLast = 0;
        // For offset 1024, "bytes 1024-2047/4096" with a Content-Length of 1024 is taken and
        // announces a total of 4096. A range starting elsewhere, or a length that disagrees with
        // the range, is refused.
        if (curl_easy_header(file.pCurl, "Content-Range", 0, CURLH_HEADER, -1, &pHeader) != CURLHE_OK ||
            !ParseContentRange(pHeader->value, llFirst, llLast, llAnnounced) || llFirst != file.llOffset ||
            (llLength >= 0 && llLength != llLast - llFirst + 1)) {
            file.refusal = CCurlTConnect::Refusal::Range;
            file.strWhy = "206 without a Content-Range starting at " + std::to_string(file.llOffset);
            return;
        }
    } else {
        file.refusal = CCurlTConnect::Refusal::Status;
        file.strWhy = "HTTP status " + std::to_string(nStatus);
        return;
    }
    // Compared only when both sizes are known, so a 206 with "*" as its total, or a 200 without a
    // length, passes.
    if (file.llExpected >= 0 && llAnnounced >= 0 && llAnnounced != file.llExpected) {
        file.refusal = CCurlTConnect::Refusal::Size;
        file.strWhy = "the server's size " + std::to_string(llAnnounced) + " is not the installer's " +
                      std::to_string(file.llExpected);
        return;
    }
    if (nStatus == 200 && file.llOffset != 0) {
        // The server ignored the Range line and sends the whole file: start it again.
        if (::ftruncate(file.fd, 0) != 0 || ::lseek(file.fd, 0, SEEK_SET) != 0) {
            file.refusal = CCurlTConnect::Refusal::File;
            file.strWhy = "cannot start the download file again";
            return;
        }
        // Reported as m_bRestartedFromZero; with llBase 0 the size checks and the later cut-back
        // count from the file's start.
        file.bRestarted = true;
        file.llBase = 0;
    }
    // The expected size wins over the server's. When both are unknown llTotal stays -1, and then
    // no length check runs.
    file.llTotal = file.llExpected >= 0 ? file.llExpected : llAnnounced;
    // Published so readers of the progress atomics add this request's bytes to the right base.
    file.pOwner->m_nRequestBase = static_cast<uint32_t>(file.llBase);
    file.bCounted = true;
}

// Every body run passes the response check, the gate and the size limit before it touches the
// file; returning 0 makes libcurl abort the transfer with a write error.
size_t WriteToFile(char* pData, size_t nSize, size_t nCount, void* pUser)
{
    auto* pFile = static_cast<DownloadFile*>(pUser);
    if (!pFile->bChecked) {
        CheckResponse(*pFile);
    }
    if (pFile->refusal != CCurlTConnect::Refusal::None) {
        pFile->bCounted = false;
        return 0;  // aborts: nothing of it goes into the file
    }
    // When a lock is given, it is held from the gate test through the write and the observer call,
    // so whoever holds it knows no run is midway.
    std::unique_lock<std::mutex> hold;
    if (pFile->pRecord->pWriteLock != nullptr) {
        hold = std::unique_lock<std::mutex>(*pFile->pRecord->pWriteLock);
    }
    // Held: not one more byte once the user is being asked.
    if (pFile->pRecord->pGate != nullptr && !(*pFile->pRecord->pGate)()) {
        pFile->pRecord->bStopped = true;
        return 0;
    }
    const size_t nBytes = nSize * nCount;
    // With total 4096, base 1024 and 3000 written, a run of 100 would reach 4124 and is refused
    // before any byte of it is written.
    if (pFile->llTotal >= 0 && pFile->llBase + pFile->llWritten + static_cast<long long>(nBytes) > pFile->llTotal) {
        pFile->refusal = CCurlTConnect::Refusal::TooLong;
        pFile->bCounted = false;
        pFile->strWhy = "more bytes than the installer's size " + std::to_string(pFile->llTotal);
        return 0;
    }
    size_t nDone = 0;
    // write may take fewer bytes than asked; the loop goes on from where it stopped and repeats a
    // call only after EINTR.
    while (nDone < nBytes) {
        const ssize_t n = ::write(pFile->fd, pData + nDone, nBytes - nDone);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            pFile->refusal = CCurlTConnect::Refusal::File;
            pFile->strWhy = std::string("cannot write the download file: ") + std::strerror(errno);
            return 0;
        }
        nDone += static_cast<size_t>(n);
    }
    // The observer is called before llWritten grows, so the offset it gets is where this run
    // begins in the file.
    if (pFile->pObserver != nullptr) {
        (*pFile->pObserver)(pFile->llBase + pFile->llWritten, pData, nBytes);
    }
    pFile->llWritten += static_cast<long long>(nBytes);
    return nCount;
}
}  // namespace

// Without a log given, the program's global log is used, so m_pLog is never null.
CCurlTConnect::CCurlTConnect(CDbgLog* pLog) : m_pLog(pLog != nullptr ? pLog : &g_DbgLog) {}

void CCurlTConnect::Sleep(unsigned int nMilliseconds) const
{
    if (m_sleep) {
        m_sleep(nMilliseconds);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(nMilliseconds));
    }
}

// Each call sets up and tears down libcurl's global state around its own handle; body, URL and
// token are turned into UTF-8 first.
std::string CCurlTConnect::CurlPostA(const std::wstring& strBody, const std::wstring& strUrl,
                                     int nRetry, const std::wstring& strToken)
{
    std::string strResult;
    AnswerBuffer answer;
    // The limit is copied at the start, so a SetMaxAnswerBytes call during this request does not
    // change it.
    answer.nMax = m_nMaxAnswerBytes;
    m_bAnswerTooLong = false;
    const std::string strUrlA = ToUtf8(strUrl);

    curl_global_init(CURL_GLOBAL_ALL);
    CURL* pCurl = curl_easy_init();
    if (pCurl != nullptr) {
        // Lives until the handle is cleaned up, as CURLOPT_POSTFIELDS keeps only the pointer.
        const std::string strBodyA = ToUtf8(strBody);
        curl_slist* pHeaders = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
        if (!strToken.empty()) {
            const std::wstring strAuth = L"Authorization: Bearer " + strToken;
            pHeaders = curl_slist_append(pHeaders, ToUtf8(strAuth).c_str());
        }
        curl_easy_setopt(pCurl, CURLOPT_HTTPHEADER, pHeaders);
        curl_easy_setopt(pCurl, CURLOPT_URL, strUrlA.c_str());
        curl_easy_setopt(pCurl, CURLOPT_POST, 1L);
        curl_easy_setopt(pCurl, CURLOPT_POSTFIELDS, strBodyA.c_str());
        curl_easy_setopt(pCurl, CURLOPT_WRITEDATA, &answer);
        if (m_nMaxAnswerBytes != 0) {
            // An announced length over the limit is refused before any byte is read.
            curl_easy_setopt(pCurl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_nMaxAnswerBytes));
        }
        curl_easy_setopt(pCurl, CURLOPT_TIMEOUT, kPostTimeoutSec);
        curl_easy_setopt(pCurl, CURLOPT_WRITEFUNCTION, AppendToBuffer);
        RestrictProtocols(pCurl);

        // With nRetry 2 there are at most three attempts; a negative count makes none and returns
        // an empty string.
        for (int n = 0; n <= nRetry; ++n) {
            // Each attempt starts empty, so a retried request never returns two bodies.
            answer.strText.clear();
            answer.bTooLong = false;
            const CURLcode res = curl_easy_perform(pCurl);
            // A non-empty body from this attempt replaces the result; an empty one leaves an
            // earlier attempt's text in place.
            if (!answer.strText.empty()) {
                strResult = answer.strText;
            }
            if (res != CURLE_OK && (answer.bTooLong || res == CURLE_FILESIZE_EXCEEDED)) {
                // Asking again would bring the same flood.
                strResult = curl_easy_strerror(res);
                m_nCurlResult = static_cast<int>(res);
                m_bAnswerTooLong = true;
                m_pLog->GD_DebugPrintNoLocA("[CurlPost]URL: %s, answer longer than %zu bytes, not read[line: %d, function: %s, file: %s]",
                                            strUrlA.c_str(), m_nMaxAnswerBytes, __LINE__, "CCurlTConnect::CurlPostA",
                                            kFileLabel);
                break;
            }
            if (res != CURLE_OK) {
                // A timeout has already spent kPostTimeoutSec, so it is tried again without the
                // extra wait.
                if (res != CURLE_OPERATION_TIMEDOUT) {
                    Sleep(kPostRetryWaitMs);
                }
                strResult = curl_easy_strerror(res);
                m_nCurlResult = static_cast<int>(res);
                m_pLog->GD_DebugPrintNoLocA("[CurlPost]URL: %s, res: %d, retry: %d[line: %d, function: %s, file: %s]",
                                            strUrlA.c_str(), static_cast<int>(res), n, __LINE__,
                                            "CCurlTConnect::CurlPostA", kFileLabel);
            } else {
                long nStatus = 0;
                curl_easy_getinfo(pCurl, CURLINFO_RESPONSE_CODE, &nStatus);
                m_nHttpCode = static_cast<int>(nStatus);
                m_nCurlResult = 0;
                // A 404 ends the loop like a 200; any other status waits kPostRetryWaitMs and asks
                // again, keeping the last body received.
                if (nStatus == 200 || nStatus == 404) {
                    break;
                }
                Sleep(kPostRetryWaitMs);
            }
        }
        curl_slist_free_all(pHeaders);
        curl_easy_cleanup(pCurl);
    }
    curl_global_cleanup();
    return strResult;
}

bool CCurlTConnect::CurlDownload(const std::wstring& strUrl, const std::wstring& strFilePath,
                                 int nResumeOffset)
{
    // A path this short is refused before any state is reset, so the result fields keep the
    // previous call's values.
    if (strFilePath.size() < 3) {
        return false;
    }
    const std::string strUrlA = ToUtf8(strUrl);
    m_bRestartedFromZero = false;
    m_bStoppedByGate = false;
    m_refusal = Refusal::None;
    m_nHttpCode = 0;
    // Starts from the expected size; a response that never passes CheckResponse leaves this value
    // in place.
    m_llTotalSize = m_llExpectedSize;
    m_nDownNow = 0;
    m_nDownTotal = 0;
    // A negative offset counts as a fresh download from zero.
    const long long llOffset = nResumeOffset < 0 ? 0 : nResumeOffset;
    m_nRequestBase = static_cast<uint32_t>(llOffset);

    // Records the code and message, logs them and returns false, so each failure path ends in
    // return fail(...). An empty reason takes libcurl's own text for the code.
    const auto fail = [this, &strUrlA](CURLcode res, const std::string& strWhy) {
        m_nCurlResult = static_cast<int>(res);
        m_strError = strWhy.empty() ? std::string(curl_easy_strerror(res)) : strWhy;
        m_pLog->GD_DebugPrintNoLocA("[CurlDownload]URL: %s, res: %s[line: %d, function: %s, file: %s]",
                                    strUrlA.c_str(), m_strError.c_str(), __LINE__,
                                    "CCurlTConnect::CurlDownloadProgress", kFileLabel);
        return false;
    };

    std::string strWhy;
    const int fd = OpenPrivateFile(WideToAnsi(strFilePath), llOffset, strWhy);
    if (fd < 0) {
        m_refusal = Refusal::File;
        return fail(CURLE_WRITE_ERROR, strWhy);
    }
    CURL* pCurl = curl_easy_init();
    if (pCurl == nullptr) {
        ::close(fd);
        return fail(CURLE_FAILED_INIT, {});
    }

    curl_slist* pHeaders = nullptr;
    // Only a resume sends a Range line; the header list has to outlive the transfer and is freed
    // after it.
    if (llOffset != 0) {
        char szRange[64];
        std::snprintf(szRange, sizeof szRange, "Range:bytes=%d-\r\n", nResumeOffset);
        pHeaders = curl_slist_append(nullptr, szRange);
        curl_easy_setopt(pCurl, CURLOPT_HTTPHEADER, pHeaders);
    }
    DownloadFile file;
    file.fd = fd;
    file.pCurl = pCurl;
    file.pOwner = this;
    file.llOffset = llOffset;
    file.llBase = llOffset;
    file.llExpected = m_llExpectedSize;
    // These point at the object's own members, which are used in place for the length of this
    // call.
    file.pObserver = m_bodyObserver ? &m_bodyObserver : nullptr;
    ProgressRecord record;
    record.pCurl = pCurl;
    record.pLog = m_pLog;
    record.pOwner = this;
    record.pGate = m_progressGate ? &m_progressGate : nullptr;
    record.pWriteLock = m_pWriteLock;
    // Keeps xferinfo from touching the progress atomics until CheckResponse has taken the
    // response.
    record.pCounted = &file.bCounted;
    file.pRecord = &record;

    curl_easy_setopt(pCurl, CURLOPT_URL, strUrlA.c_str());
    curl_easy_setopt(pCurl, CURLOPT_TIMEOUT, kDownloadTimeoutSec);
    curl_easy_setopt(pCurl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(pCurl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(pCurl, CURLOPT_WRITEFUNCTION, WriteToFile);
    curl_easy_setopt(pCurl, CURLOPT_WRITEDATA, &file);
    curl_easy_setopt(pCurl, CURLOPT_XFERINFOFUNCTION, &CCurlTConnect::xferinfo);
    curl_easy_setopt(pCurl, CURLOPT_XFERINFODATA, &record);
    // libcurl leaves progress callbacks off by default; this turns xferinfo on.
    curl_easy_setopt(pCurl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(pCurl, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    RestrictProtocols(pCurl);

    CURLcode res = curl_easy_perform(pCurl);
    long nStatus = 0;
    curl_easy_getinfo(pCurl, CURLINFO_RESPONSE_CODE, &nStatus);
    m_nHttpCode = static_cast<int>(nStatus);
    // A response without a body (an empty 404, a 416) is judged all the same.
    if (!file.bChecked && nStatus != 0 && res == CURLE_OK) {
        CheckResponse(file);
    }
    m_bRestartedFromZero = file.bRestarted;
    m_bStoppedByGate = record.bStopped;
    // Only a response that passed CheckResponse sets llTotal; otherwise the expected size set at
    // the start stays.
    if (file.llTotal >= 0) {
        m_llTotalSize = file.llTotal;
    }
    // Cutting back to llBase restores the file's length from before the request: a resume at 1024
    // returns to 1024 bytes, and after a restart from zero, where llBase is 0, the file ends
    // empty.
    if (file.refusal != Refusal::None) {
        // Whatever this response wrote goes: an error page never stays in the installer.
        if (::ftruncate(fd, static_cast<off_t>(file.llBase)) != 0) {
            file.strWhy += "; cannot cut the file back";
        }
    }
    ::close(fd);
    curl_slist_free_all(pHeaders);
    curl_easy_cleanup(pCurl);

    // The file is closed by now. Status and Range get their own libcurl codes; Size, TooLong and
    // File all become a write error.
    m_refusal = file.refusal;
    switch (file.refusal) {
    case Refusal::None:
        break;
    case Refusal::Status:
        return fail(CURLE_HTTP_RETURNED_ERROR, file.strWhy);
    case Refusal::Range:
        return fail(CURLE_RANGE_ERROR, file.strWhy);
    default:
        return fail(CURLE_WRITE_ERROR, file.strWhy);
    }
    // Reached for transfer failures that are not refusals, a stop by the gate among them.
    if (res != CURLE_OK) {
        return fail(res, {});
    }
    // A connection without a length that closes early looks complete to the library.
    if (file.llTotal >= 0 && file.llBase + file.llWritten != file.llTotal) {
        // With total 4096, base 1024 and 2000 written, the body ended at 3024 of 4096 bytes and
        // the call fails.
        return fail(CURLE_PARTIAL_FILE, "the body ended at " + std::to_string(file.llBase + file.llWritten) +
                                            " of " + std::to_string(file.llTotal) + " bytes");
    }
    m_pLog->GD_DebugPrintNoLocA("[CurlDownload]URL: %s, res: %d[line: %d, function: %s, file: %s]", strUrlA.c_str(),
                                0, __LINE__, "CCurlTConnect::CurlDownloadProgress", kFileLabel);
    // Success clears the error state left by an earlier call.
    m_nCurlResult = 0;
    m_strError.clear();
    return true;
}

// libcurl calls this during the transfer with this request's byte counts, not the file's; a
// non-zero return aborts the transfer.
int CCurlTConnect::xferinfo(void* pRecord, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                            curl_off_t ulnow)
{
    (void)ultotal;
    (void)ulnow;
    auto* pProgress = static_cast<ProgressRecord*>(pRecord);
    curl_off_t llTotalTime = 0;
    curl_easy_getinfo(pProgress->pCurl, CURLINFO_TOTAL_TIME_T, &llTotalTime);
    if (llTotalTime - pProgress->llLastTime >= 3000000) {
        pProgress->llLastTime = llTotalTime;
        pProgress->pLog->GD_DebugPrintNoLocA("[CurlDownload]TOTAL TIME: %f[line: %d, function: %s, file: %s]",
                                             static_cast<double>(llTotalTime), __LINE__,
                                             "CCurlTConnect::xferinfo", kFileLabel);
    }
    // The counts are cut to 32 bits to fit the atomics.
    if (pProgress->pCounted == nullptr || *pProgress->pCounted) {
        pProgress->pOwner->m_nDownNow = static_cast<uint32_t>(dlnow);
        pProgress->pOwner->m_nDownTotal = static_cast<uint32_t>(dltotal);
    }
    // Also tested before any body arrives, so a closed gate stops a transfer still waiting on its
    // headers.
    if (pProgress->pGate != nullptr && !(*pProgress->pGate)()) {
        pProgress->bStopped = true;
        return 1;  // aborts the transfer
    }
    return 0;
}
