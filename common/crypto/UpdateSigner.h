#pragma once
#include <memory>
#include <string>

// The publisher's side of signed updates: an Ed25519 key pair in a private file, and the
// signature of an installer for a version. Used by the publisher tool and the stand-in
// service; the launcher only verifies (crypto/UpdateSignature.h).

// What goes into the version answer for one installer.
struct SignedUpdate
{
    long long llSize = -1;
    std::string strSha256Hex;    // 64 lower-case hex digits
    std::string strSignature;    // base64 of the 64-byte signature of the manifest
};

class CUpdateSigner
{
public:
    ~CUpdateSigner();
    CUpdateSigner(const CUpdateSigner&) = delete;
    CUpdateSigner& operator=(const CUpdateSigner&) = delete;

    // Makes a new key pair and writes its private key (PKCS#8 PEM) to a new file, 0600, created
    // exclusively without following a link: an existing file is never overwritten.
    static std::unique_ptr<CUpdateSigner> CreateKeyFile(const std::string& strPath, std::string& strWhy);
    // Reads a private key file written by CreateKeyFile (at most 64 KiB, an Ed25519 key only).
    static std::unique_ptr<CUpdateSigner> LoadKeyFile(const std::string& strPath, std::string& strWhy);

    // Base64 of the raw 32-byte public key: the form the launcher's build setting takes.
    std::string PublicKeyBase64() const;
    // Base64 of the signature of the manifest of srvVer, size and digest; empty on failure.
    std::string SignManifest(const std::string& strSrvVer, long long llSize, const std::string& strSha256Hex) const;
    // Size, digest and signature of the bytes as the installer of strSrvVer.
    SignedUpdate SignInstallerBytes(const std::string& strSrvVer, const std::string& strBytes) const;

private:
    struct Key;
    explicit CUpdateSigner(std::unique_ptr<Key> pKey);
    std::unique_ptr<Key> m_pKey;
};

// SHA-256 as 64 lower-case hex digits; empty on failure.
std::string Sha256HexOf(const std::string& strBytes);
// Size and SHA-256 of a plain file, read in pieces; false with strWhy when it cannot be read
// or is larger than llMaxSize.
bool HashFile(const std::string& strPath, long long llMaxSize, long long& llSize, std::string& strSha256Hex,
              std::string& strWhy);
