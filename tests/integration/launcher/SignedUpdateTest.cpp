// Signed updates through the real engine: a scripted version-check server answers, the engine
// with its publisher keys injected decides whether the update may start.
#include "LauncherTestLog.h"
#include "ScriptedHttpServer.h"
#include "UpdateService.h"
#include "core/U_HttpDown.h"
#include "core/UpdaterRules.h"
#include "core/VersionCheck.h"
#include "crypto/UpdateSignature.h"
#include "crypto/UpdateSigner.h"
#include "platform/WorkerPost.h"
#include "text/TextConv.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <QCoreApplication>
#include <QEvent>

#include <memory>

namespace {

// Drives the update engine U_HttpDown against a local scripted HTTP server that returns a prepared
// version-check JSON answer, and checks whether the engine starts the download or refuses the
// update. TestKeys creates three signing key files once per process: keys 1 and 2 form the
// built-in key list passed through VersionCheckConfig, and key 3 signs as an outside publisher.
// AnswerFor turns a SignedCase into an answer, signing its version, size and digest unless the
// case overrides one. Each table case runs one check and delivers posted events to a
// CloseRecorder, which accepts worker posts on every event and counts Close events. It then
// compares the update flag, the expected size and digest, the start count and the log lines.
// Further tests cover a no-update answer, a service that signs its own installer, and the limit on
// the answer's size.
class CloseRecorder : public QObject
{
public:
    bool event(QEvent* e) override
    {
        AcceptWorkerPosts();
        closes += e->type() == QEvent::Close ? 1 : 0;
        return true;
    }
    int closes = 0;
};

// Three publisher keys made for this test run: the first two are built in, the third is not.
class TestKeys
{
public:
    // The function-local static builds the key files once and shares them across every test in the
    // process.
    static TestKeys& Get()
    {
        static TestKeys keys;
        return keys;
    }
    // n is 1-based, so Signer(1) is m_signers[0]; at() throws for n outside 1 to 3.
    const CUpdateSigner& Signer(int n) const { return *m_signers.at(static_cast<size_t>(n - 1)); }
    // Path does not use m_signers, so the constructor can call it before the matching signer
    // exists.
    std::string Path(int n) const { return m_dir.QPath().toStdString() + "/key" + std::to_string(n); }
    // Comma-joined base64 public keys of signers 1 and 2; this string is what the tests pass as
    // the engine's built-in key list.
    std::string BuiltIn() const { return Signer(1).PublicKeyBase64() + "," + Signer(2).PublicKeyBase64(); }

private:
    TestKeys()
    {
        for (int n = 1; n <= 3; ++n) {
            std::string why;
            m_signers.push_back(
                CUpdateSigner::CreateKeyFile(Path(n), why));
            // A failed key creation records a non-fatal failure and keeps its null entry, so later
            // keys still sit at index n-1.
            if (!m_signers.back()) {
                ADD_FAILURE() << why;
            }
        }
    }
    TempDir m_dir;
    std::vector<std::unique_ptr<CUpdateSigner>> m_signers;
};

ScriptedReply AnswerReply(const std::string& body)
{
    ScriptedReply reply;
    reply.body = body;
    return reply;
}

// The version stored as installed; the refusal reasons in the table show nine-digit versions
// compared against it.
const std::string kInstalled = "001002003";
const std::string kSha = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
const long long kSize = 52428800;

enum class Keys
{
    Both,  // keys 1 and 2 built in
    None,  // the default build
};

// Defaults describe an answer for 001002004 that carries size and digest and is signed over
// exactly what it says. An empty signedVer or signedSha, or a negative signedSize, means the
// signature covers the answer's own value.
struct SignedCase
{
    const char* name;
    Keys keys;
    int signer;  // 0 unsigned, 1 and 2 built in, 3 another publisher's
    std::string srvVer = "001002004";
    // What the signature covers when it differs from what the answer says.
    std::string signedVer{};
    long long signedSize = -1;
    std::string signedSha{};
    // Replaces the signature; "EMPTY" sends an empty text.
    std::string signatureText{};
    bool sendSize = true;
    bool sendSha = true;
    bool accepted = false;
    const char* why = "";  // the refusal line's reason
};

// Prints only the name, so gtest reports a failing parameter by its case name.
std::ostream& operator<<(std::ostream& os, const SignedCase& c)
{
    return os << c.name;
}

// signatureText takes precedence over signer. "EMPTY" sends an empty updateSignature field, while
// signer 0 with no text leaves the field out. For example, SignatureOverAnotherSize signs kSize +
// 1 while updateSize says kSize, so the signature no longer matches the answer.
std::string AnswerFor(const SignedCase& c)
{
    Json::Value answer;
    answer["checkResult"] = 1;
    answer["srvVer"] = c.srvVer;
    answer["updateReq_url"] = "http://127.0.0.1:1/iCliVer/download/Orva_Update.exe";
    answer["progMeta"] = "";
    if (c.sendSize) {
        answer["updateSize"] = static_cast<Json::Int64>(kSize);
    }
    if (c.sendSha) {
        answer["updateSha256"] = kSha;
    }
    if (!c.signatureText.empty()) {
        answer["updateSignature"] = c.signatureText == "EMPTY" ? std::string() : c.signatureText;
    } else if (c.signer != 0) {
        answer["updateSignature"] = TestKeys::Get().Signer(c.signer).SignManifest(
            c.signedVer.empty() ? c.srvVer : c.signedVer, c.signedSize >= 0 ? c.signedSize : kSize,
            c.signedSha.empty() ? kSha : c.signedSha);
    }
    // FastWriter produces compact JSON on a single line, ending with a newline.
    return Json::FastWriter().write(answer);
}

class SignedUpdateTable : public ::testing::TestWithParam<SignedCase>
{
protected:
    // A QCoreApplication must exist for sendPostedEvents to deliver the engine's posts to the
    // window.
    void SetUp() override { EnsureCoreApplication(); }
    TempDir m_tmp;
    // Members are constructed in declaration order, so m_tmp exists before m_tmpEnv reads its
    // path.
    ScopedTmpDir m_tmpEnv{m_tmp.QPath().toStdString()};
    ScopedEnv m_runtimeEnv{"XDG_RUNTIME_DIR", std::nullopt};
    LauncherTestLog m_log;
    MemorySettingsStore m_store;
};

TEST_P(SignedUpdateTable, StartsTheDownloadOnlyForAnUpdateTheBuiltInKeysVouchFor)
{
    const SignedCase& c = GetParam();
    // The server holds a single reply, and the test expects exactly one request, so the engine
    // must not repeat the check.
    ScriptedHttpServer server({AnswerReply(AnswerFor(c))});
    // The installed version lives under Install/Version in the store; the downgrade cases are
    // judged against it.
    m_store.WriteString(L"Install", L"Version", Utf8ToWide(kInstalled));
    // The key list is empty for Keys::None, which is the case that must log that updates are not
    // signature-checked.
    VersionCheckConfig config{L"127.0.0.1:" + std::to_wstring(server.Port()), 0,
                              c.keys == Keys::Both ? TestKeys::Get().BuiltIn() : std::string()};
    CloseRecorder window;
    U_HttpDown engine(config, &m_store, &m_log.log);
    engine.SetWindow(&window);
    int starts = 0;
    // Stands in for the real download: it counts calls and reports success.
    engine.SetDownloadStarter([&starts] {
        ++starts;
        return true;
    });

    // The check is started and then waited for; sendPostedEvents afterwards delivers whatever the
    // engine posted, so window.closes reflects it.
    engine.VersionCheckStart();
    engine.WaitVersionCheck();
    QCoreApplication::sendPostedEvents(&window);

    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(m_log.Count(L"U_HttpDown::GetVersionThread() updates are not signature-checked: no update key is built in"),
              c.keys == Keys::None ? 1u : 0u);
    if (c.accepted) {
        EXPECT_EQ(starts, 1);
        EXPECT_EQ(window.closes, 0);
        EXPECT_EQ(engine.m_nUpdateFlag.load(), kUpdateFlagUpdate);
        // The download must then match what was signed.
        EXPECT_EQ(engine.State().llExpectedSize.load(), kSize);
        EXPECT_EQ(engine.State().strExpectedSha256, kSha);
        EXPECT_EQ(m_log.CountStartingWith(L"U_HttpDown::GetResponse() update refused: "), 0u);
    } else {
        // A failed check: no download, no question, the window's close rules start the client.
        EXPECT_EQ(starts, 0);
        EXPECT_EQ(window.closes, 1);
        EXPECT_EQ(engine.m_nUpdateFlag.load(), kUpdateFlagRefused);
        // A refused flag maps to StartClient, so a bad update still launches the installed client.
        EXPECT_EQ(DecideCloseAction(engine.m_nUpdateFlag), CloseAction::StartClient);
        EXPECT_EQ(engine.State().strUpdateUrl, L"");
        // The refusal reason must be logged exactly once, with the case's own why text.
        EXPECT_EQ(m_log.Count(L"U_HttpDown::GetResponse() update refused: " + Utf8ToWide(c.why)), 1u);
        EXPECT_EQ(m_log.CountStartingWith(L"U_HttpDown::GetResponse() 다운로드 필요함."), 0u);
    }
}

const char* const kNotBuiltIn = "updateSignature does not verify under any built-in key";

// Worked examples: SameVersionAgainIsARepair accepts an equal version, so only a lower one counts
// as a downgrade. SignatureWithoutPadding's 86 'A' characters are rejected as not base64, and
// SignatureOfWrongLength encodes 63 bytes. NoKeysAnySignatureIgnored accepts 001002002, below the
// installed 001002003, even though key 3 signed it, so the refusals in this table happen only when
// keys are built in.
INSTANTIATE_TEST_SUITE_P(
    Launcher, SignedUpdateTable,
    ::testing::Values(
        SignedCase{.name = "SignedByTheFirstKey", .keys = Keys::Both, .signer = 1, .accepted = true},
        SignedCase{.name = "SignedByTheSecondKey", .keys = Keys::Both, .signer = 2, .accepted = true},
        SignedCase{.name = "SameVersionAgainIsARepair", .keys = Keys::Both, .signer = 1, .srvVer = kInstalled, .accepted = true},
        SignedCase{.name = "NewerMajorVersion", .keys = Keys::Both, .signer = 2, .srvVer = "002000000", .accepted = true},
        SignedCase{.name = "Unsigned", .keys = Keys::Both, .signer = 0, .why = "no updateSignature"},
        SignedCase{.name = "EmptySignature", .keys = Keys::Both, .signer = 0, .signatureText = "EMPTY", .why = "no updateSignature"},
        SignedCase{.name = "SignedByAKeyNotBuiltIn", .keys = Keys::Both, .signer = 3, .why = kNotBuiltIn},
        SignedCase{.name = "SignatureOverAnotherDigest", .keys = Keys::Both, .signer = 1, .signedSha = std::string(64, 'a'),
                   .why = kNotBuiltIn},
        SignedCase{.name = "SignatureOverAnotherSize", .keys = Keys::Both, .signer = 1, .signedSize = kSize + 1, .why = kNotBuiltIn},
        SignedCase{.name = "SignatureOverAnotherVersion", .keys = Keys::Both, .signer = 1, .signedVer = "001002005",
                   .why = kNotBuiltIn},
        SignedCase{.name = "Downgrade", .keys = Keys::Both, .signer = 1, .srvVer = "001002002",
                   .why = "srvVer 001002002 is lower than the installed version 001002003"},
        SignedCase{.name = "DowngradeAcrossGroups", .keys = Keys::Both, .signer = 2, .srvVer = "000999999",
                   .why = "srvVer 000999999 is lower than the installed version 001002003"},
        SignedCase{.name = "VersionNotNineDigits", .keys = Keys::Both, .signer = 1, .srvVer = "1.2.4", .why = "srvVer is not nine digits"},
        SignedCase{.name = "GarbageSignature", .keys = Keys::Both, .signer = 0, .signatureText = "not*base64!", .why = "updateSignature is not base64"},
        SignedCase{.name = "SignatureWithoutPadding", .keys = Keys::Both, .signer = 0,
                   .signatureText = std::string(86, 'A'), .why = "updateSignature is not base64"},
        SignedCase{.name = "SignatureOfWrongLength", .keys = Keys::Both, .signer = 0, .signatureText = EncodeBase64(std::string(63, 'x')),
                   .why = "updateSignature has 63 bytes, not 64"},
        SignedCase{.name = "MissingSize", .keys = Keys::Both, .signer = 1, .sendSize = false, .why = "no updateSize"},
        SignedCase{.name = "MissingDigest", .keys = Keys::Both, .signer = 1, .sendSha = false, .why = "no updateSha256"},
        // The default build: as before, with a line saying so.
        SignedCase{.name = "NoKeysUnsignedAsBefore", .keys = Keys::None, .signer = 0, .accepted = true},
        SignedCase{.name = "NoKeysAnySignatureIgnored", .keys = Keys::None, .signer = 3, .srvVer = "001002002", .accepted = true}),
    [](const ::testing::TestParamInfo<SignedCase>& info) { return std::string(info.param.name); });

TEST(SignedUpdate, NoUpdateNeedsNoSignature)
{
    EnsureCoreApplication();
    // With checkResult 0 and no signature fields at all, GetFileVersion returns false, the flag is
    // NoUpdate and no refusal is logged, so the signature rules apply only when an update is
    // offered.
    ScriptedHttpServer server({AnswerReply(R"({"checkResult": 0, "srvVer": "001002003"})")});
    LauncherTestLog log;
    MemorySettingsStore store;
    U_HttpDown engine({L"127.0.0.1:" + std::to_wstring(server.Port()), 0, TestKeys::Get().BuiltIn()}, &store, &log.log);
    EXPECT_FALSE(engine.GetFileVersion(server.Url("/iCliVer/version/checkVersion.jsp"), L"{}"));
    EXPECT_EQ(engine.m_nUpdateFlag.load(), kUpdateFlagNoUpdate);
    EXPECT_EQ(log.CountStartingWith(L"U_HttpDown::GetResponse() update refused: "), 0u);
}

// The stand-in signs its own installer when given a key: a launcher that trusts that key takes
// the update, one that trusts another key refuses it as forged.
TEST(SignedUpdate, StandInSignsItsOwnInstallerWithTheKeyItWasGiven)
{
    EnsureCoreApplication();
    // The in-process service answers update checks with result 1 and version 001002004, and signs
    // its installer with key 1's file.
    InProcessService service(UpdateRoutesOnly({"--update-installer", SERVICE_INSTALLER, "--update-check-result", "1",
                                               "--update-srv-ver", "001002004", "--update-signing-key",
                                               TestKeys::Get().Path(1)}));
    const std::wstring server = L"127.0.0.1:" + std::to_wstring(service.Port());
    const std::wstring body = MakeVersionCheckBody(L"001002003", 0);
    LauncherTestLog log;
    MemorySettingsStore store;
    store.WriteString(L"Install", L"Version", L"001002003");

    // Each call builds a fresh engine that shares the store and the log, so log counts add up
    // across calls.
    const auto check = [&](const std::string& keys) {
        U_HttpDown engine({server, 0, keys}, &store, &log.log);
        engine.State().strCliVer = L"001002003";
        engine.GetFileVersion(MakeVersionCheckUrl(server), body);
        return engine.m_nUpdateFlag.load();
    };
    // Key 1 alone and the list of keys 1 and 2 both accept the key-1 signature, while key 3 alone
    // refuses it.
    EXPECT_EQ(check(TestKeys::Get().Signer(1).PublicKeyBase64()), kUpdateFlagUpdate);
    EXPECT_EQ(check(TestKeys::Get().BuiltIn()), kUpdateFlagUpdate);
    EXPECT_EQ(check(TestKeys::Get().Signer(3).PublicKeyBase64()), kUpdateFlagRefused);

    // Changed while running: another key's signature is a forgery to this launcher.
    httplib::Client client = service.Client();
    // Posting a new signingKey switches the running service to key 3's file, so the built-in list
    // of keys 1 and 2 then refuses.
    const auto res = client.Post("/demo/update", R"({"signingKey": ")" + TestKeys::Get().Path(3) + R"("})",
                                 "application/json");
    ASSERT_TRUE(res && res->status == 200);
    EXPECT_EQ(check(TestKeys::Get().BuiltIn()), kUpdateFlagRefused);
    // Two refusals in total: one from the key-3-only check and one after the switch.
    EXPECT_EQ(log.Count(L"U_HttpDown::GetResponse() update refused: updateSignature does not verify under any built-in key"),
              2u);
}

// A version answer beyond the limit is a failed check: the installed client starts.
TEST(VersionAnswerLimit, LongerAnswerIsAFailedCheckAndOneUpToTheLimitCounts)
{
    EnsureCoreApplication();
    const std::string head = R"({"checkResult": 1, "srvVer": "001002004", "progMeta": ")";
    const std::string tail = R"("})";
    // Three sizes: exactly the limit, one byte over, and 10 MiB.
    for (const size_t total : {kMaxVersionAnswerBytes, kMaxVersionAnswerBytes + 1, size_t{10} * 1024 * 1024}) {
        // Padding progMeta with 'm' makes the answer exactly total bytes: the head is 55
        // characters and the tail is 2, so the padding is total - 57.
        const std::string answer = head + std::string(total - head.size() - tail.size(), 'm') + tail;
        ScriptedHttpServer server({AnswerReply(answer)});
        LauncherTestLog log(false);
        MemorySettingsStore store;
        // No key list is given, so the answer within the limit is taken as an update without a
        // signature.
        U_HttpDown engine({L"127.0.0.1:" + std::to_wstring(server.Port()), 0}, &store, &log.log);
        std::vector<unsigned int> waits;
        // Waits are recorded instead of slept; an empty list together with a single request shows
        // that an oversized answer is not retried.
        engine.SetSleep([&waits](unsigned int ms) { waits.push_back(ms); });
        const bool bUpdate = engine.GetFileVersion(server.Url("/iCliVer/version/checkVersion.jsp"), L"{}");
        EXPECT_EQ(bUpdate, total <= kMaxVersionAnswerBytes) << total;
        // An answer over the limit ends as NotJson, which counts as a failed check.
        EXPECT_EQ(engine.m_nUpdateFlag.load(), total <= kMaxVersionAnswerBytes ? kUpdateFlagUpdate : kUpdateFlagNotJson)
            << total;
        EXPECT_EQ(server.Requests().size(), 1u) << total;
        EXPECT_TRUE(waits.empty()) << total;
    }
}

}  // namespace
