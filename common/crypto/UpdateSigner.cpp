/*
 * Keeps an Ed25519 private key inside a CUpdateSigner and signs installer manifests with it
 * through OpenSSL; it also computes SHA-256 digests of bytes and of files. CreateKeyFile and
 * LoadKeyFile are the only ways to get a signer, since the constructor is private, and each wraps
 * its EVP_PKEY in a Key whose destructor frees it. SignInstallerBytes works out the size and
 * digest, then SignManifest builds the manifest text with MakeUpdateManifest and signs it. A
 * verifier therefore has to rebuild the manifest from exactly the same version, decimal size and
 * lower-case hex digest. Failures come back as nullptr with strWhy, or as empty strings.
 */
#include "crypto/UpdateSigner.h"

#include "crypto/UpdateSignature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Owns one EVP_PKEY. Because the destructor frees it, every early return after make_unique
// releases a generated or parsed key without any explicit cleanup.
struct CUpdateSigner::Key
{
    EVP_PKEY* pKey = nullptr;
    ~Key() { EVP_PKEY_free(pKey); }
};

namespace {
// LoadKeyFile checks this cap against the fstat size before it allocates, so an oversized file is
// refused before anything is read into memory.
const size_t kMaxKeyFileBytes = 64 * 1024;

// Reads errno itself, so it must be called straight after the failing call, before anything else
// can change errno.
std::string ErrnoText(const char* pszWhat, const std::string& strPath)
{
    return std::string(pszWhat) + " " + strPath + ": " + std::strerror(errno);
}

// Loops because write may accept fewer bytes than asked for. EINTR is retried, while a zero-byte
// write or any other error gives false.
bool WriteAll(int fd, const std::string& strBytes)
{
    size_t nDone = 0;
    while (nDone < strBytes.size()) {
        const ssize_t n = ::write(fd, strBytes.data() + nDone, strBytes.size() - nDone);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        nDone += static_cast<size_t>(n);
    }
    return true;
}

// Each byte becomes two digits, high nibble first: 0xA7 gives "a7". A 32-byte SHA-256 digest
// therefore gives 64 characters.
std::string LowerHex(const unsigned char* pBytes, unsigned int nLength)
{
    static const char* const kHex = "0123456789abcdef";
    std::string strHex;
    for (unsigned int i = 0; i < nLength; ++i) {
        strHex += kHex[pBytes[i] >> 4];
        strHex += kHex[pBytes[i] & 15];
    }
    return strHex;
}
}  // namespace

CUpdateSigner::CUpdateSigner(std::unique_ptr<Key> pKey) : m_pKey(std::move(pKey)) {}

CUpdateSigner::~CUpdateSigner() = default;

// The key is generated and serialised in memory before the file is created, so a failed keygen or
// PEM write leaves no file behind.
std::unique_ptr<CUpdateSigner> CUpdateSigner::CreateKeyFile(const std::string& strPath, std::string& strWhy)
{
    auto pKey = std::make_unique<Key>();
    EVP_PKEY_CTX* pCtx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    const bool bMade = pCtx != nullptr && EVP_PKEY_keygen_init(pCtx) == 1 && EVP_PKEY_keygen(pCtx, &pKey->pKey) == 1;
    EVP_PKEY_CTX_free(pCtx);
    if (!bMade) {
        strWhy = "cannot make an Ed25519 key";
        return nullptr;
    }
    BIO* pBio = BIO_new(BIO_s_mem());
    // No cipher or pass phrase is given, so the PEM is unencrypted. This matches LoadKeyFile,
    // which refuses keys that ask for a pass phrase.
    if (pBio == nullptr || PEM_write_bio_PrivateKey(pBio, pKey->pKey, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        BIO_free(pBio);
        strWhy = "cannot write the private key";
        return nullptr;
    }
    char* pData = nullptr;
    const long nLength = BIO_get_mem_data(pBio, &pData);
    // The data pointer belongs to the BIO, so the text is copied out before BIO_free.
    const std::string strPem(pData, static_cast<size_t>(nLength));
    BIO_free(pBio);

    const int fd = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        strWhy = ErrnoText("cannot create", strPath);
        return nullptr;
    }
    // The mode asked for may have been narrowed by the umask, never widened; make it exact.
    const bool bWritten = ::fchmod(fd, 0600) == 0 && WriteAll(fd, strPem);
    // The result of close counts too. On any failure the partly written file is unlinked, so that
    // O_EXCL does not block a later CreateKeyFile on the same path.
    if (::close(fd) != 0 || !bWritten) {
        strWhy = ErrnoText("cannot write", strPath);
        ::unlink(strPath.c_str());
        return nullptr;
    }
    return std::unique_ptr<CUpdateSigner>(new CUpdateSigner(std::move(pKey)));
}

std::unique_ptr<CUpdateSigner> CUpdateSigner::LoadKeyFile(const std::string& strPath, std::string& strWhy)
{
    // O_NONBLOCK keeps a FIFO at the path from blocking the open; the S_ISREG check below then
    // refuses it.
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        strWhy = ErrnoText("cannot open", strPath);
        return nullptr;
    }
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > static_cast<off_t>(kMaxKeyFileBytes)) {
        ::close(fd);
        strWhy = strPath + " is not a key file";
        return nullptr;
    }
    // The buffer is sized from fstat. The loop stops at end of file or on an error, and resize
    // drops the unread tail, so a file that shrank yields a shortened PEM that fails to parse
    // below.
    std::string strPem(static_cast<size_t>(info.st_size), '\0');
    size_t nRead = 0;
    while (nRead < strPem.size()) {
        const ssize_t n = ::read(fd, strPem.data() + nRead, strPem.size() - nRead);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        nRead += static_cast<size_t>(n);
    }
    ::close(fd);
    strPem.resize(nRead);

    auto pKey = std::make_unique<Key>();
    BIO* pBio = BIO_new_mem_buf(strPem.data(), static_cast<int>(strPem.size()));
    // No pass phrase callback: a key file asking for one is refused, not prompted for.
    pKey->pKey = pBio != nullptr ? PEM_read_bio_PrivateKey(pBio, nullptr, [](char*, int, int, void*) { return 0; },
                                                          nullptr)
                                 : nullptr;
    BIO_free(pBio);
    // Refuses any other key type in a valid PEM (an RSA key, say), so SignManifest only ever signs
    // with Ed25519.
    if (pKey->pKey == nullptr || EVP_PKEY_get_id(pKey->pKey) != EVP_PKEY_ED25519) {
        strWhy = strPath + " holds no Ed25519 private key";
        return nullptr;
    }
    return std::unique_ptr<CUpdateSigner>(new CUpdateSigner(std::move(pKey)));
}

// Gives an empty string if the raw key cannot be read. A 32-byte key becomes 44 base64 characters
// ending in a single "=".
std::string CUpdateSigner::PublicKeyBase64() const
{
    unsigned char raw[kUpdatePublicKeyBytes];
    size_t nLength = sizeof(raw);
    if (EVP_PKEY_get_raw_public_key(m_pKey->pKey, raw, &nLength) != 1 || nLength != sizeof(raw)) {
        return {};
    }
    return EncodeBase64(std::string(reinterpret_cast<const char*>(raw), nLength));
}

std::string CUpdateSigner::SignManifest(const std::string& strSrvVer, long long llSize,
                                        const std::string& strSha256Hex) const
{
    const std::string strManifest = MakeUpdateManifest(strSrvVer, llSize, strSha256Hex);
    EVP_MD_CTX* pCtx = EVP_MD_CTX_new();
    unsigned char signature[kUpdateSignatureBytes];
    size_t nLength = sizeof(signature);
    // A null digest with an Ed25519 key selects pure Ed25519, which needs the one-shot
    // EVP_DigestSign over the whole manifest rather than update calls.
    const bool bSigned = pCtx != nullptr && EVP_DigestSignInit(pCtx, nullptr, nullptr, nullptr, m_pKey->pKey) == 1 &&
                         EVP_DigestSign(pCtx, signature, &nLength,
                                        reinterpret_cast<const unsigned char*>(strManifest.data()),
                                        strManifest.size()) == 1;
    EVP_MD_CTX_free(pCtx);
    if (!bSigned || nLength != sizeof(signature)) {
        return {};
    }
    // 64 signature bytes become 88 base64 characters.
    return EncodeBase64(std::string(reinterpret_cast<const char*>(signature), nLength));
}

// The size and digest are always filled in. strSignature is empty when signing fails, so callers
// must check it before publishing.
SignedUpdate CUpdateSigner::SignInstallerBytes(const std::string& strSrvVer, const std::string& strBytes) const
{
    SignedUpdate update;
    update.llSize = static_cast<long long>(strBytes.size());
    update.strSha256Hex = Sha256HexOf(strBytes);
    update.strSignature = SignManifest(strSrvVer, update.llSize, update.strSha256Hex);
    return update;
}

std::string Sha256HexOf(const std::string& strBytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int nLength = 0;
    // EVP_Digest writes nLength, which is 32 for SHA-256; the buffer has room for any digest.
    if (EVP_Digest(strBytes.data(), strBytes.size(), digest, &nLength, EVP_sha256(), nullptr) != 1) {
        return {};
    }
    return LowerHex(digest, nLength);
}

// The size limit is enforced on the bytes actually read, not on fstat. A file that grows while
// being read is still caught. For example, with a limit of 100000 the second 64 KiB chunk brings
// the total to 131072 and the call fails. llSize and strSha256Hex are written only on success.
bool HashFile(const std::string& strPath, long long llMaxSize, long long& llSize, std::string& strSha256Hex,
              std::string& strWhy)
{
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        strWhy = ErrnoText("cannot open", strPath);
        return false;
    }
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        strWhy = strPath + " is not a plain file";
        return false;
    }
    EVP_MD_CTX* pCtx = EVP_MD_CTX_new();
    // If the context cannot be made or initialised, the loop never runs and the failure falls
    // through to the generic message.
    bool bOk = pCtx != nullptr && EVP_DigestInit_ex(pCtx, EVP_sha256(), nullptr) == 1;
    long long llTotal = 0;
    std::string strBuffer(64 * 1024, '\0');
    while (bOk) {
        const ssize_t n = ::read(fd, strBuffer.data(), strBuffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            strWhy = ErrnoText("cannot read", strPath);
            bOk = false;
            break;
        }
        if (n == 0) {
            break;
        }
        llTotal += n;
        if (llTotal > llMaxSize) {
            strWhy = strPath + " is larger than " + std::to_string(llMaxSize) + " bytes";
            bOk = false;
            break;
        }
        bOk = EVP_DigestUpdate(pCtx, strBuffer.data(), static_cast<size_t>(n)) == 1;
    }
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int nLength = 0;
    // The && skips EVP_DigestFinal_ex after any earlier failure, including when the context is
    // null.
    bOk = bOk && EVP_DigestFinal_ex(pCtx, digest, &nLength) == 1;
    EVP_MD_CTX_free(pCtx);
    if (!bOk) {
        // A read or size message set inside the loop is kept; only failures of the digest itself
        // get the generic text.
        if (strWhy.empty()) {
            strWhy = "cannot digest " + strPath;
        }
        return false;
    }
    strSha256Hex = LowerHex(digest, nLength);
    llSize = llTotal;
    return true;
}
