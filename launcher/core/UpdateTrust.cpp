/*
 * Builds the launcher's update trust from a key list and decides whether an answer that requires
 * an update may be acted on. MakeUpdateTrust decides whether signatures are required by the list's
 * text alone, so a list that fails to parse still demands signatures while holding no keys.
 * WhyUpdateRefused checks the keys, then the answer's version, size, digest and signature, then
 * rules out a downgrade, and returns the first failure it meets.
 */
#include "core/UpdateTrust.h"

#include "text/TextConv.h"

#include <algorithm>

UpdateTrust MakeUpdateTrust(const std::string& strKeyList)
{
    UpdateTrust trust;
    // Any character other than a blank or tab counts as a configured list: " \t" gives false, " x"
    // gives true.
    trust.bSignatureRequired = strKeyList.find_first_not_of(" \t") != std::string::npos;
    if (!ParseUpdatePublicKeys(strKeyList, trust.keys, trust.strKeyError)) {
        // Dropping every key after a failed parse means nothing from a partly read list can
        // verify.
        trust.keys.clear();
    }
    return trust;
}

bool IsNineDigitVersion(const std::string& strVersion)
{
    return strVersion.size() == 9 &&
           std::all_of(strVersion.begin(), strVersion.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string WhyUpdateRefused(const VersionAnswer& answer, const std::wstring& strCliVer, const UpdateTrust& trust)
{
    // Without required signatures, every answer passes, whatever it carries.
    if (!trust.bSignatureRequired) {
        return {};
    }
    if (!trust.strKeyError.empty() || trust.keys.empty()) {
        return "the built-in update keys are unusable (" + trust.strKeyError + ")";
    }
    if (!IsNineDigitVersion(answer.strSrvVer)) {
        return "srvVer is not nine digits";
    }
    if (answer.llUpdateSize < 0) {
        return "no updateSize";
    }
    if (answer.strUpdateSha256.empty()) {
        return "no updateSha256";
    }
    if (answer.strUpdateSignature.empty()) {
        return "no updateSignature";
    }
    const std::optional<std::string> signature = DecodeBase64(answer.strUpdateSignature);
    if (!signature) {
        return "updateSignature is not base64";
    }
    if (signature->size() != kUpdateSignatureBytes) {
        return "updateSignature has " + std::to_string(signature->size()) + " bytes, not " +
               std::to_string(kUpdateSignatureBytes);
    }
    // The manifest is rebuilt from the answer's own values, so the signature verifies only when
    // version, size and digest are exactly the signed ones.
    const std::string strManifest = MakeUpdateManifest(answer.strSrvVer, answer.llUpdateSize, answer.strUpdateSha256);
    const bool bSigned = std::any_of(trust.keys.begin(), trust.keys.end(), [&](const UpdatePublicKey& key) {
        return VerifyUpdateSignature(key, strManifest, *signature);
    });
    if (!bSigned) {
        return "updateSignature does not verify under any built-in key";
    }
    // The downgrade check runs only after the signature holds, and an unreadable installed version
    // refuses rather than passes.
    const std::string strInstalled = WideToUtf8(strCliVer);
    if (!IsNineDigitVersion(strInstalled)) {
        return "the installed version is not nine digits, so a downgrade cannot be ruled out";
    }
    // Nine digits each: the texts compare as the numbers do. Equal is a repair.
    if (answer.strSrvVer < strInstalled) {
        return "srvVer " + answer.strSrvVer + " is lower than the installed version " + strInstalled;
    }
    return {};
}
