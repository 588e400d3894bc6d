/*
 * Reads popup pages' JSON requests for a new form, size and auto-close timing, and builds the JSON
 * arguments the window passes to the page functions for size changes, calls, messages, authority
 * and recording results.
 */
#include "logic/CidPageText.h"

#include "logic/CidDecision.h"
#include "logic/CidPlacement.h"
#include "logic/JsonText.h"

#include <algorithm>
#include <limits>

namespace {

// A callInfo that is not an object, such as the null from CidCallInfoOf, gives the default without
// reading keys.
int CallInfoInt(const Json::Value& callInfo, const char* pszKey, int nDefault)
{
    return callInfo.isObject() ? JsonGetInt(callInfo, pszKey, nDefault) : nDefault;
}

std::optional<int> OptionalInt(const Json::Value& root, const char* pszKey)
{
    // An absent key gives nullopt, so the caller can tell "not given" from a given 0.
    if (!root.isMember(pszKey)) {
        return std::nullopt;
    }
    return JsonGetInt(root, pszKey, 0);
}

} // namespace

CidTypeChange CidTypeChangeFromPage(const Json::Value& root, int nCurrentType, bool bSchedulePopup)
{
    CidTypeChange change;
    change.nRequested = JsonGetInt(root, "cidType", nCurrentType);
    // A missing or negative cidType keeps the current form: current 3 and cidType -1 give 3.
    if (change.nRequested < 0) {
        change.nRequested = nCurrentType;
    }
    change.nHeight = OptionalInt(root, "height");
    change.nWidth = OptionalInt(root, "width");
    change.nNewType = change.nRequested;
    if (bSchedulePopup) {
        // nRequested keeps what the page asked; only nNewType takes the schedule mapping.
        change.nNewType = CidScheduleTypeFor(change.nRequested);
    }
    return change;
}

CidAutoClose CidAutoCloseFromPage(const Json::Value& root, bool bTimerRuns, int nCurrentDelayMs)
{
    CidAutoClose result;
    // Without isAutoClose, the popup keeps whether its timer runs now.
    result.bAutoClose = JsonGetBool(root, "isAutoClose", bTimerRuns);
    // Starting values keep the current delay: 2500 ms gives 2 seconds and 2500 ms.
    result.nSeconds = nCurrentDelayMs / 1000;
    result.nDelayMs = nCurrentDelayMs;
    // Read as a number of any width, so no value throws or wraps; bool and null are no time.
    const Json::Value time = root.get("autoCloseTime", Json::Value());
    if (time.isNumeric() && !time.isBool()) {
        const double dSeconds = time.asDouble();
        // Clamping in double before the cast keeps an out-of-range value from overflowing: 1e12
        // becomes INT_MAX seconds, which CidCloseDelayMs then caps at a day.
        result.nSeconds = static_cast<int>(
            std::clamp(dSeconds, static_cast<double>(std::numeric_limits<int>::min()),
                       static_cast<double>(std::numeric_limits<int>::max())));
        // A negative time is garbage, not "close now": the delay stays.
        if (dSeconds >= 0) {
            result.nDelayMs = CidCloseDelayMs(result.nSeconds);
        }
    }
    // A delay of 0 is none: a timer started with it would close the popup at once.
    result.bTimerRuns = result.bAutoClose && result.nDelayMs > 0;
    return result;
}

Json::Value CidCallInfoOf(const Json::Value& postData)
{
    // A non-object post or one without callInfo gives a null value.
    return postData.isObject() ? postData.get("callInfo", Json::Value()) : Json::Value();
}

CidPageCall CidSizeChangeCall(int nType)
{
    Json::Value size(Json::objectValue);
    if (IsCidScheduleType(nType)) {
        // Form 43 asks for the big size; every other schedule form asks for the small one.
        size["bigSize"] = nType == 43 ? 1 : 0;
        return {L"WI_Schedule_Size_Change", size};
    }
    size["cidKind"] = "SIZE";
    size["cidType"] = nType;
    return {L"WI_CID_CallResult_Change", size};
}

Json::Value CidCallArg(const Json::Value& callInfo, int nCallCnt, const std::wstring& strTime)
{
    Json::Value call(Json::objectValue);
    call["cidKind"] = "CALL";
    call["callInfo"] = callInfo;
    call["callCnt"] = nCallCnt;
    // callResult and recFlag are copied to the top level, with 0 and -1 when callInfo lacks them.
    call["callResult"] = CallInfoInt(callInfo, "callResult", 0);
    call["recFlag"] = CallInfoInt(callInfo, "recFlag", -1);
    call["callTime"] = JsonTextValue(strTime);
    return call;
}

Json::Value CidMessageArg(const std::wstring& strMsg, const std::wstring& strTime)
{
    Json::Value msg(Json::objectValue);
    msg["cidKind"] = "MSG";
    msg["msg"] = JsonTextValue(strMsg);
    msg["msgTime"] = JsonTextValue(strTime);
    return msg;
}

Json::Value CidAuthArg(int nCtc, int nMsgSend)
{
    Json::Value auth(Json::objectValue);
    auth["ctc"] = nCtc;
    auth["msgSend"] = nMsgSend;
    return auth;
}

Json::Value CidRecordArg(int nRecResult)
{
    Json::Value rec(Json::objectValue);
    rec["recResult"] = nRecResult;
    return rec;
}
