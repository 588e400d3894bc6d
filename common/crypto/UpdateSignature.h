#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// What a publisher signs about an update and how the launcher checks it: the manifest's exact
// bytes, base64, and Ed25519 verification (OpenSSL's EVP; nothing hand-written). No I/O.

inline constexpr size_t kUpdatePublicKeyBytes = 32;
inline constexpr size_t kUpdateSignatureBytes = 64;
using UpdatePublicKey = std::array<unsigned char, kUpdatePublicKeyBytes>;

// "Orvan_Vexa\n<srvVer>\n<size in decimal>\n<sha256 hex>", UTF-8, no trailing line break.
std::string MakeUpdateManifest(const std::string& strSrvVer, long long llSize, const std::string& strSha256Hex);

// Standard alphabet with "=" padding, no line breaks.
std::string EncodeBase64(const std::string& strBytes);
// Only the canonical form EncodeBase64 writes: standard alphabet, padding to a multiple of
// four, no blanks, no line breaks, unused bits zero. nullopt for anything else.
std::optional<std::string> DecodeBase64(const std::string& strText);

// A comma-separated list of base64 raw 32-byte keys; blanks around a key are allowed, empty
// entries are not. An empty (or all-blank) list gives no keys. False, with strWhy, when any
// entry is not such a key: a list that names a bad key must not quietly trust fewer.
bool ParseUpdatePublicKeys(const std::string& strList, std::vector<UpdatePublicKey>& keys, std::string& strWhy);

// Pure Ed25519 (RFC 8032, no pre-hash) of strMessage under key; strSignature is the raw 64 bytes.
bool VerifyUpdateSignature(const UpdatePublicKey& key, const std::string& strMessage, const std::string& strSignature);
