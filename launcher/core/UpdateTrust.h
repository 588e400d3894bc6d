#pragma once
#include "core/VersionCheck.h"
#include "crypto/UpdateSignature.h"

#include <string>
#include <vector>

// Whose updates the launcher runs. With publisher keys built in, an answer that requires an
// update counts only when its manifest (version, installer size and digest) is signed by one
// of them and it is no downgrade; the download must then match the signed size and digest.
// Without keys, updates are taken as the answer names them.
struct UpdateTrust
{
    std::vector<UpdatePublicKey> keys;
    // Keys were configured: every update must be signed, even when none of them is readable.
    bool bSignatureRequired = false;
    // Why the configured list could not be read; nothing verifies then.
    std::string strKeyError;
};

// From the build setting's form: comma-separated base64 raw Ed25519 public keys; empty: none.
UpdateTrust MakeUpdateTrust(const std::string& strKeyList);

// Empty when an answer requiring an update may be acted on; otherwise why not, one line for
// the log. strCliVer: the installed version.
std::string WhyUpdateRefused(const VersionAnswer& answer, const std::wstring& strCliVer, const UpdateTrust& trust);

// Exactly nine ASCII digits, the version's form.
bool IsNineDigitVersion(const std::string& strVersion);
