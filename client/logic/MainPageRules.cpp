/*
 * Rules for the main page window that work only from their arguments and the constants in
 * MainPageRules.h: building the page address, checking a stored frame rectangle, deciding load
 * retries and renderer reloads, bounding the sizes a page reports and removing a port from an
 * address. Callers supply the screen geometry and the times.
 */
#include "logic/MainPageRules.h"

#include <algorithm>
#include <cstdint>
#include <cwchar>

std::wstring BuildMainUrl(const std::wstring& strServerUrl, int nServerPort, bool bInitStarted,
                          bool bAutoRun)
{
    wchar_t buf[2048];
    std::wstring url;
    // With a port the address reads "url:port/service?clientType=WI"; without one it reads
    // "url/?clientType=WI&displayMode=MB".
    if (nServerPort >= 1) {
        std::swprintf(buf, 2048, L"%ls:%d/%ls", strServerUrl.c_str(), nServerPort,
                      L"service?clientType=WI");
        url = buf;
    } else {
        url = strServerUrl + L"/?clientType=WI&displayMode=MB";
    }
    // A first start gets resetLS=1 and never autoRunOpt, so at most one of the two flags is added.
    if (!bInitStarted) {
        url += L"&resetLS=1";
    } else if (bAutoRun) {
        url += L"&autoRunOpt=1";
    }
    return url;
}

bool IsStoredRectAcceptable(const QRect& stored, const QRect& screenBounds)
{
    // Window-system bounds: right and bottom are exclusive.
    const int left = screenBounds.left();
    const int top = screenBounds.top();
    // The top-left corner must lie at least 20 pixels inside the exclusive right and bottom edges:
    // on a screen from 0 to 1920, x 1900 passes and x 1901 fails.
    const int right = screenBounds.left() + screenBounds.width();
    const int bottom = screenBounds.top() + screenBounds.height();
    return !(stored.x() < left || stored.x() > right - 20 || stored.y() < top ||
             stored.y() > bottom - 20 || stored.width() > right - left ||
             stored.height() > bottom - top);
}

bool IsStoredRectInRange(int x, int y, int nWidth, int nHeight)
{
    // 1 << 20 is 1048576. An edge of x + width then stays within 2^21, far inside int.
    constexpr int kLimit = 1 << 20;
    return nWidth >= 1 && nHeight >= 1 && nWidth <= kLimit && nHeight <= kLimit && x >= -kLimit &&
           x <= kLimit && y >= -kLimit && y <= kLimit;
}

LoadRetry DecideLoadRetry(int nRetryCount)
{
    // Retry counts 0 and 1 retry. At 2, the third timed-out pass gives up.
    return nRetryCount < kMaxLoadRetries ? LoadRetry::Retry : LoadRetry::GiveUp;
}

RendererRecovery DecideRendererRecovery(const std::vector<int64_t>& deathTimesMs, int64_t nowMs)
{
    const auto recent = std::count_if(deathTimesMs.begin(), deathTimesMs.end(), [nowMs](int64_t t) {
        // Only deaths at or before now and less than ten minutes old count, so future times are
        // ignored. Three such earlier deaths make this one give up.
        return t <= nowMs && nowMs - t < kRendererDeathWindowMs;
    });
    return recent < kMaxRendererReloads ? RendererRecovery::Reload : RendererRecovery::GiveUp;
}

int ClampBorderSize(int nSize)
{
    return std::clamp(nSize, 0, kMaxBorderSize);
}

QSize MinTrackSize(int nWidth, int nHeight, int nBorderSize, int nTitleHeight)
{
    // Width adds a border on both sides; height adds the title and one border. Each side is capped
    // both before and after the 64-bit sum; e.g. 800, 600 with border 5 and title 30 give 810 x
    // 635.
    const int64_t w = int64_t{std::clamp(nWidth, 0, kMaxMinTrackSide)} + 2 * int64_t{nBorderSize};
    const int64_t h = int64_t{std::clamp(nHeight, 0, kMaxMinTrackSide)} + nTitleHeight + nBorderSize;
    return QSize(static_cast<int>(std::clamp<int64_t>(w, 0, kMaxMinTrackSide)),
                 static_cast<int>(std::clamp<int64_t>(h, 0, kMaxMinTrackSide)));
}

QSize ClampAlertSize(int nWidth, int nHeight, QSize screen)
{
    // std::max keeps each upper bound at least 1, which clamp needs when the screen size is empty.
    return QSize(std::clamp(nWidth, 1, std::max(1, screen.width())),
                 std::clamp(nHeight, 1, std::max(1, screen.height())));
}

std::wstring AddressWithoutPort(const std::wstring& strUrl)
{
    const size_t scheme = strUrl.find(L"://");
    const size_t hostStart = scheme == std::wstring::npos ? 0 : scheme + 3;
    const size_t authorityEnd = strUrl.find_first_of(L"/?#", hostStart);
    const size_t end = authorityEnd == std::wstring::npos ? strUrl.size() : authorityEnd;
    // The last colon of the authority, unless it belongs to a bracketed IPv6 literal.
    const size_t colon = strUrl.rfind(L':', end == 0 ? 0 : end - 1);
    if (colon == std::wstring::npos || colon < hostStart) {
        return strUrl;
    }
    const size_t bracket = strUrl.find(L']', hostStart);
    if (bracket != std::wstring::npos && bracket < end && colon < bracket) {
        return strUrl;
    }
    for (size_t i = colon + 1; i < end; ++i) {
        if (strUrl[i] < L'0' || strUrl[i] > L'9') {
            return strUrl;
        }
    }
    return strUrl.substr(0, colon) + strUrl.substr(end);
}
