/*
 * Decodes the JSON array a page's bridge script writes for a window.external call, and sorts
 * console messages into farewell calls or not. ReadFarewellCall checks the token prefix and the
 * size, strips the token, hands the rest to DecodeBridgeCall, then judges the name and the origin.
 */
#include "logic/BridgeCall.h"

#include "text/TextConv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <utility>

BridgeCall DecodeBridgeCall(const QString& strJson)
{
    // The parser bounds its own nesting; a document that is not an array reads as empty.
    const QJsonArray call = QJsonDocument::fromJson(strJson.toUtf8()).array();
    BridgeCall result;
    // Index 1, the form, is never read here; a short or non-array document leaves these fields
    // empty.
    result.strName = call.at(0).toString();
    const QJsonValue arg = call.at(2);
    if (arg.isString()) {
        result.strArg = ToWide(arg.toString());
    }
    result.strOrigin = call.at(3).toString();
    return result;
}

FarewellVerdict ReadFarewellCall(const QString& strMessage, const QString& strToken,
                                 const QString& strAllowedOrigin, BridgeCall* pCall)
{
    if (strToken.isEmpty() || !strMessage.startsWith(strToken)) {
        return FarewellVerdict::NotBridge;
    }
    // Only the text after the token counts: with a 10-character token, a 1048586-character message
    // passes and one more character is TooLong.
    if (strMessage.size() - strToken.size() > kMaxFarewellCall) {
        return FarewellVerdict::TooLong;
    }
    BridgeCall call = DecodeBridgeCall(strMessage.mid(strToken.size()));
    FarewellVerdict verdict = FarewellVerdict::Run;
    if (call.strName.isEmpty()) {
        verdict = FarewellVerdict::NotACall;
    } else if (call.strOrigin.isEmpty() || call.strOrigin != strAllowedOrigin) {
        verdict = FarewellVerdict::ForeignOrigin;
    }
    // Filled for every verdict past TooLong, so a refused call's name and origin can still be
    // logged.
    if (pCall != nullptr) {
        *pCall = std::move(call);
    }
    return verdict;
}
