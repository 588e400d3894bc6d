#pragma once
#include <QString>

#include <string>

// A page's call of a window.external method as the bridge script writes it: the JSON array
// [name, form, text, origin]. The text is null for the forms without an argument; the origin
// is the document's, as the script saw it (only calls made while leaving carry it).
struct BridgeCall
{
    QString strName;      // empty: no call (or the script's report of a foreign document)
    std::wstring strArg;  // empty when absent or not text
    QString strOrigin;
};

// Reads the JSON of a call. Any text is accepted: what is not an array of that shape gives
// empty fields.
BridgeCall DecodeBridgeCall(const QString& strJson);

// Calls made while a document is left travel as console messages: `strToken`, then the call.
enum class FarewellVerdict
{
    NotBridge,      // any other console message: the page's own
    TooLong,        // longer than any call of these pages (logged, dropped)
    NotACall,       // the token, then text that is no call
    ForeignOrigin,  // a call from a document the window no longer trusts
    Run,
};
inline constexpr qsizetype kMaxFarewellCall = 1024 * 1024;

// What a console message means to a window whose farewell token is `strToken` and whose
// trusted origin is `strAllowedOrigin`; *pCall gets what the message held after the token.
FarewellVerdict ReadFarewellCall(const QString& strMessage, const QString& strToken,
                                 const QString& strAllowedOrigin, BridgeCall* pCall);
