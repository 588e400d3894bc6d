/*
 * Builds the update manifest, converts standard base64, parses a comma-separated list of base64
 * public keys, and verifies Ed25519 signatures through OpenSSL's EVP interface. Keys from
 * ParseUpdatePublicKeys and a manifest from MakeUpdateManifest are meant to be passed to
 * VerifyUpdateSignature.
 */
#include "crypto/UpdateSignature.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace {
const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// The program identifier the manifest starts with, as in the version request.
const char* const kManifestProgId = "Orvan_Vexa";

// Inverse of kAlphabet. Any other character, including '=' and whitespace, returns -1.
int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

// Strips only spaces and tabs. A string made only of those becomes empty.
std::string Trim(const std::string& strText)
{
    const size_t nFirst = strText.find_first_not_of(" \t");
    if (nFirst == std::string::npos) {
        return {};
    }
    const size_t nLast = strText.find_last_not_of(" \t");
    return strText.substr(nFirst, nLast - nFirst + 1);
}
}  // namespace

std::string MakeUpdateManifest(const std::string& strSrvVer, long long llSize, const std::string& strSha256Hex)
{
    return std::string(kManifestProgId) + "\n" + strSrvVer + "\n" + std::to_string(llSize) + "\n" + strSha256Hex;
}

std::string EncodeBase64(const std::string& strBytes)
{
    std::string strOut;
    // Reserves four characters for each started group of three bytes.
    strOut.reserve((strBytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= strBytes.size(); i += 3) {
        const unsigned n = (static_cast<unsigned char>(strBytes[i]) << 16) |
                           (static_cast<unsigned char>(strBytes[i + 1]) << 8) | static_cast<unsigned char>(strBytes[i + 2]);
        strOut += kAlphabet[(n >> 18) & 63];
        strOut += kAlphabet[(n >> 12) & 63];
        strOut += kAlphabet[(n >> 6) & 63];
        strOut += kAlphabet[n & 63];
    }
    // A leftover byte or two is padded. For example, "Ma" gives n = 0x4D6100, which yields the
    // indices 19, 22 and 4, so the output is "TWE=".
    const size_t nRest = strBytes.size() - i;
    if (nRest > 0) {
        unsigned n = static_cast<unsigned char>(strBytes[i]) << 16;
        if (nRest == 2) {
            n |= static_cast<unsigned char>(strBytes[i + 1]) << 8;
        }
        strOut += kAlphabet[(n >> 18) & 63];
        strOut += kAlphabet[(n >> 12) & 63];
        strOut += nRest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        strOut += '=';
    }
    return strOut;
}

// Returns nullopt when the length is not a multiple of four, for any character outside the
// alphabet, and for padding anywhere except the last two positions of the final group. An empty
// string decodes to empty.
std::optional<std::string> DecodeBase64(const std::string& strText)
{
    if (strText.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string strOut;
    strOut.reserve(strText.size() / 4 * 3);
    for (size_t i = 0; i < strText.size(); i += 4) {
        const bool bLast = i + 4 == strText.size();
        int v[4];
        int nPad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = strText[i + k];
            if (c == '=' && bLast && k >= 2) {
                v[k] = 0;
                ++nPad;
                continue;
            }
            if (nPad > 0) {
                return std::nullopt;  // data after padding
            }
            v[k] = Base64Value(c);
            if (v[k] < 0) {
                return std::nullopt;
            }
        }
        const unsigned n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        // Bits the padding drops must be zero, so each byte string has one spelling only.
        if ((nPad == 1 && (n & 0xFF) != 0) || (nPad == 2 && (n & 0xFFFF) != 0)) {
            return std::nullopt;
        }
        strOut += static_cast<char>((n >> 16) & 0xFF);
        if (nPad < 2) {
            strOut += static_cast<char>((n >> 8) & 0xFF);
        }
        if (nPad < 1) {
            strOut += static_cast<char>(n & 0xFF);
        }
    }
    return strOut;
}

// An all-blank list succeeds with no keys. Otherwise every comma-separated entry must decode to
// exactly kUpdatePublicKeyBytes bytes. Any failure clears keys and names the 1-based entry. For
// example, "K1, ,K2" fails with "update key 2 is empty", and a trailing comma also fails.
bool ParseUpdatePublicKeys(const std::string& strList, std::vector<UpdatePublicKey>& keys, std::string& strWhy)
{
    keys.clear();
    if (Trim(strList).empty()) {
        return true;
    }
    size_t nStart = 0;
    int nIndex = 1;
    while (true) {
        const size_t nComma = strList.find(',', nStart);
        const std::string strEntry =
            Trim(strList.substr(nStart, nComma == std::string::npos ? std::string::npos : nComma - nStart));
        if (strEntry.empty()) {
            strWhy = "update key " + std::to_string(nIndex) + " is empty";
            keys.clear();
            return false;
        }
        const std::optional<std::string> bytes = DecodeBase64(strEntry);
        if (!bytes) {
            strWhy = "update key " + std::to_string(nIndex) + " is not base64";
            keys.clear();
            return false;
        }
        if (bytes->size() != kUpdatePublicKeyBytes) {
            strWhy = "update key " + std::to_string(nIndex) + " has " + std::to_string(bytes->size()) +
                     " bytes, not " + std::to_string(kUpdatePublicKeyBytes);
            keys.clear();
            return false;
        }
        UpdatePublicKey key{};
        // Cannot overrun the key, because its size was checked just above.
        std::copy(bytes->begin(), bytes->end(), key.begin());
        keys.push_back(key);
        if (nComma == std::string::npos) {
            return true;
        }
        nStart = nComma + 1;
        ++nIndex;
    }
}

bool VerifyUpdateSignature(const UpdatePublicKey& key, const std::string& strMessage, const std::string& strSignature)
{
    // A wrong-length signature fails before OpenSSL is called. A key that OpenSSL refuses to
    // import, or a failed context setup, also returns false.
    if (strSignature.size() != kUpdateSignatureBytes) {
        return false;
    }
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pKey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), &EVP_PKEY_free);
    if (!pKey) {
        return false;
    }
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> pCtx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!pCtx || EVP_DigestVerifyInit(pCtx.get(), nullptr, nullptr, nullptr, pKey.get()) != 1) {
        return false;
    }
    // Ed25519 signs the message itself: one-shot verification, no digest first.
    return EVP_DigestVerify(pCtx.get(), reinterpret_cast<const unsigned char*>(strSignature.data()),
                            strSignature.size(), reinterpret_cast<const unsigned char*>(strMessage.data()),
                            strMessage.size()) == 1;
}
