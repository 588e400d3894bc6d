/*
 * Reads the version-check server's JSON answer and builds the request's address and body, all as
 * pure text functions. ParseBounded is the only place JSON is parsed: it bounds nesting and
 * catches reader exceptions. ParseVersionAnswer lets members be absent but rejects any present
 * member of the wrong type or form. DecideUpdateFlag turns the parsed result into a flag. The
 * remaining helpers derive the installer's folder and test a stored version's length.
 */
#include "core/VersionCheck.h"

#include "text/TextConv.h"

#include <json/json.h>

#include <algorithm>
#include <cctype>
#include <cwchar>
#include <memory>

namespace {
// The one parse point of the launcher's JSON: bounded depth, and whatever the reader throws
// stays here.
bool ParseBounded(const std::string& strText, Json::Value& root)
{
    Json::CharReaderBuilder builder;
    // Bounding the nesting makes a deeply nested answer fail to parse instead of exhausting the
    // stack.
    builder["stackLimit"] = kAnswerDepthLimit;
    builder["collectComments"] = false;
    try {
        const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        std::string strErrors;
        // A syntax error returns false; the reader's error text is discarded.
        return reader->parse(strText.data(), strText.data() + strText.size(), &root, &strErrors);
    } catch (const std::exception&) {
        return false;
    }
}

bool IsSha256Hex(const std::string& strText)
{
    // Either letter case is accepted here; the caller lower-cases the digest afterwards.
    return strText.size() == 64 && std::all_of(strText.begin(), strText.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

std::string WriteJsonString(const std::wstring& strValue)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, Json::Value(WideToUtf8(strValue)));
}
}  // namespace

std::optional<VersionAnswer> ParseVersionAnswer(const std::string& strAnswer)
{
    Json::Value root;
    // A root that is valid JSON but not an object, such as [1] or 5, is also unreadable.
    if (!ParseBounded(strAnswer, root) || !root.isObject()) {
        return std::nullopt;
    }
    VersionAnswer answer;
    // A member that is present must have its type; null counts as present. isInt admits 1.0
    // but neither 1.5 nor values beyond 32 bits, on which asInt would throw.
    if (root.isMember("checkResult")) {
        const Json::Value& result = root["checkResult"];
        if (!result.isInt()) {
            return std::nullopt;
        }
        answer.nCheckResult = result.asInt();
    }
    // An absent member returns true and leaves the default empty text in place.
    const auto readText = [&root](const char* pszName, std::string& strOut) {
        if (!root.isMember(pszName)) {
            return true;
        }
        const Json::Value& value = root[pszName];
        if (!value.isString()) {
            return false;
        }
        strOut = value.asString();
        return true;
    };
    if (!readText("srvVer", answer.strSrvVer) || !readText("updateReq_url", answer.strUpdateUrl) ||
        !readText("progMeta", answer.strProgMeta) || !readText("updateSignature", answer.strUpdateSignature)) {
        return std::nullopt;
    }
    if (root.isMember("updateSize")) {
        const Json::Value& size = root["updateSize"];
        // isIntegral rejects 1.5, isInt64 rejects values beyond 64 bits, and the range check
        // rejects negatives and anything above kMaxUpdateSize, so 2147483648 fails.
        if (!size.isIntegral() || !size.isInt64() || size.asInt64() < 0 || size.asInt64() > kMaxUpdateSize) {
            return std::nullopt;
        }
        answer.llUpdateSize = size.asInt64();
    }
    if (root.isMember("updateSha256")) {
        if (!readText("updateSha256", answer.strUpdateSha256) || !IsSha256Hex(answer.strUpdateSha256)) {
            return std::nullopt;
        }
        // Lower-casing gives the stored digest one fixed form for later comparison.
        std::transform(answer.strUpdateSha256.begin(), answer.strUpdateSha256.end(), answer.strUpdateSha256.begin(),
                       [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    }
    return answer;
}

int DecideUpdateFlag(const std::optional<VersionAnswer>& answer)
{
    if (!answer) {
        return kUpdateFlagNotJson;
    }
    // Only a checkResult of exactly 1 requires an update; 0, 2 or a missing member (-1) mean no
    // update.
    return answer->nCheckResult == 1 ? kUpdateFlagUpdate : kUpdateFlagNoUpdate;
}

std::wstring MakeVersionCheckUrl(const std::wstring& strServerIpPort)
{
    std::wstring strBase = strServerIpPort;
    if (strBase.rfind(L"https://", 0) != 0 && strBase.rfind(L"http://", 0) != 0) {
        strBase = L"http://" + strBase;
    }
    while (!strBase.empty() && strBase.back() == L'/') {
        strBase.pop_back();
    }
    return strBase + L"/iCliVer/version/checkVersion.jsp";
}

std::wstring MakeVersionCheckBody(const std::wstring& strCliVer, int nIsVerTest)
{
    // isVerTest is written as a bare number, while both texts are quoted and escaped by the JSON
    // writer.
    const std::string strBody = "{\"progId\": " + WriteJsonString(kProgId) + ", \"cliVer\": " +
                                WriteJsonString(strCliVer) + ", \"isVerTest\": " + std::to_string(nIsVerTest) + "}";
    return Utf8ToWide(strBody);
}

std::wstring DownloadFolderOf(const std::wstring& strPath)
{
    if (strPath.size() <= 1) {
        return {};
    }
    // For example, "/tmp/a/b.exe" gives "/tmp/a" and "C:\x\y.exe" gives "C:\x"; "/x" cuts at 0 and
    // gives an empty folder.
    size_t cut = strPath.rfind(L'/');
    if (cut == std::wstring::npos) {
        cut = strPath.rfind(L'\\');
    }
    if (cut == std::wstring::npos) {
        return {};
    }
    return strPath.substr(0, cut);
}

int CheckStoredVersion(const std::string& strStored)
{
    const size_t kBufferBytes = 255;
    // The length limit is tested first, so 300 bytes gives -2 and 8 bytes gives -3.
    if (strStored.size() > kBufferBytes) {
        return -2;
    }
    return strStored.size() == 9 ? 0 : -3;
}
