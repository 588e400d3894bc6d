// The pieces of signed updates that need no server: the manifest's bytes, base64 in its one
// canonical form, the build setting's key list, and Ed25519 as RFC 8032 defines it.
#include "core/UpdateTrust.h"
#include "crypto/UpdateSignature.h"
#include "crypto/UpdateSigner.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <sys/stat.h>

namespace {

std::string FromHex(const char* pszHex)
{
    return QByteArray::fromHex(pszHex).toStdString();
}

TEST(UpdateSignature, ManifestIsTheFourLinesWithoutATrailingBreak)
{
    EXPECT_EQ(MakeUpdateManifest("001002003", 52428800, std::string(64, 'a')),
              "Orvan_Vexa\n001002003\n52428800\n" + std::string(64, 'a'));
}

// RFC 8032, 7.1, test 1: pure Ed25519 of the empty message.
TEST(UpdateSignature, VerifiesTheRfc8032VectorAndNothingAltered)
{
    const std::string pub = FromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    const std::string sig = FromHex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
    std::vector<UpdatePublicKey> keys;
    std::string why;
    ASSERT_TRUE(ParseUpdatePublicKeys(EncodeBase64(pub), keys, why)) << why;
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_TRUE(VerifyUpdateSignature(keys[0], "", sig));
    EXPECT_FALSE(VerifyUpdateSignature(keys[0], "x", sig));
    std::string flipped = sig;
    flipped[10] = static_cast<char>(flipped[10] ^ 1);
    EXPECT_FALSE(VerifyUpdateSignature(keys[0], "", flipped));
    EXPECT_FALSE(VerifyUpdateSignature(keys[0], "", sig.substr(0, 63)));
    EXPECT_FALSE(VerifyUpdateSignature(keys[0], "", sig + '\0'));
}

struct Base64Case
{
    const char* text;
    bool valid;
    const char* bytes;
};

TEST(UpdateSignature, Base64TakesOnlyTheCanonicalForm)
{
    const Base64Case cases[] = {
        {"", true, ""},
        {"Zg==", true, "f"},
        {"Zm8=", true, "fo"},
        {"Zm9v", true, "foo"},
        {"+/+/", true, "\xfb\xff\xbf"},
        {"Zg", false, ""},          // no padding
        {"Zh==", false, ""},        // bits the padding drops are set
        {"Zm9=", false, ""},
        {"Zg=a", false, ""},        // data after padding
        {"Z===", false, ""},
        {"=Zg=", false, ""},
        {"Zm9v\n", false, ""},      // line break
        {" Zm9v", false, ""},
        {"Zm-v", false, ""},        // URL-safe alphabet
        {"Zm9vZg==Zm9v", false, ""},  // padding inside
    };
    for (const Base64Case& c : cases) {
        const auto decoded = DecodeBase64(c.text);
        EXPECT_EQ(decoded.has_value(), c.valid) << c.text;
        if (decoded && c.valid) {
            EXPECT_EQ(*decoded, c.bytes) << c.text;
            EXPECT_EQ(EncodeBase64(*decoded), c.text);
        }
    }
}

struct KeyListCase
{
    const char* name;
    std::string list;
    bool ok;
    size_t keys;
    std::string why;
};

TEST(UpdateSignature, KeyListIsAllOrNothing)
{
    const std::string a = EncodeBase64(std::string(32, '\x01'));
    const std::string b = EncodeBase64(std::string(32, '\x02'));
    const KeyListCase cases[] = {
        {"Empty", "", true, 0, ""},
        {"Blank", "  ", true, 0, ""},
        {"One", a, true, 1, ""},
        {"TwoForRotation", a + "," + b, true, 2, ""},
        {"BlanksAroundKeys", " " + a + " , " + b + " ", true, 2, ""},
        {"EmptyEntry", a + ",," + b, false, 0, "update key 2 is empty"},
        {"TrailingComma", a + ",", false, 0, "update key 2 is empty"},
        {"ShortKey", a + "," + EncodeBase64(std::string(31, 'x')), false, 0, "update key 2 has 31 bytes, not 32"},
        {"NotBase64", "not a key", false, 0, "update key 1 is not base64"},
        {"PemInsteadOfRaw", EncodeBase64(std::string(44, 'x')), false, 0, "update key 1 has 44 bytes, not 32"},
    };
    for (const KeyListCase& c : cases) {
        std::vector<UpdatePublicKey> keys;
        std::string why;
        EXPECT_EQ(ParseUpdatePublicKeys(c.list, keys, why), c.ok) << c.name;
        EXPECT_EQ(keys.size(), c.keys) << c.name;
        EXPECT_EQ(why, c.why) << c.name;
    }
}

TEST(UpdateTrust, ConfiguredButUnreadableKeysRefuseEveryUpdate)
{
    const UpdateTrust trust = MakeUpdateTrust("AAAA,");
    EXPECT_TRUE(trust.bSignatureRequired);
    EXPECT_TRUE(trust.keys.empty());
    VersionAnswer answer;
    answer.nCheckResult = 1;
    answer.strSrvVer = "001002004";
    EXPECT_EQ(WhyUpdateRefused(answer, L"001002003", trust),
              "the built-in update keys are unusable (update key 1 has 3 bytes, not 32)");
    EXPECT_EQ(WhyUpdateRefused(answer, L"001002003", MakeUpdateTrust("")), "");
}

TEST(UpdateSigner, KeyFileIsPrivateNeverOverwrittenAndSignsWhatTheLauncherVerifies)
{
    TempDir dir;
    const std::string path = dir.QPath().toStdString() + "/publisher.key";
    std::string why;
    const auto signer = CUpdateSigner::CreateKeyFile(path, why);
    ASSERT_TRUE(signer) << why;
    struct stat info{};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(CUpdateSigner::CreateKeyFile(path, why));

    const auto loaded = CUpdateSigner::LoadKeyFile(path, why);
    ASSERT_TRUE(loaded) << why;
    EXPECT_EQ(loaded->PublicKeyBase64(), signer->PublicKeyBase64());

    const SignedUpdate update = loaded->SignInstallerBytes("001002004", "installer bytes");
    EXPECT_EQ(update.llSize, 15);
    EXPECT_EQ(update.strSha256Hex, Sha256HexOf("installer bytes"));
    const UpdateTrust trust = MakeUpdateTrust(signer->PublicKeyBase64());
    ASSERT_EQ(trust.keys.size(), 1u);
    EXPECT_TRUE(VerifyUpdateSignature(trust.keys[0], MakeUpdateManifest("001002004", 15, update.strSha256Hex),
                                      *DecodeBase64(update.strSignature)));
    EXPECT_FALSE(VerifyUpdateSignature(trust.keys[0], MakeUpdateManifest("001002005", 15, update.strSha256Hex),
                                       *DecodeBase64(update.strSignature)));

    const std::string notKey = dir.QPath().toStdString() + "/not.key";
    std::FILE* f = std::fopen(notKey.c_str(), "w");
    std::fputs("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n", f);
    std::fclose(f);
    EXPECT_FALSE(CUpdateSigner::LoadKeyFile(notKey, why));
}

}  // namespace
