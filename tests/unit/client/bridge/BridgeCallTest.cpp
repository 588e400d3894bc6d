/*
 * Checks ReadFarewellCall, which takes a page message, a token and the expected origin and returns
 * a verdict. A message must begin with the token and then hold a JSON array of a name, a second
 * field, a text and the origin, within kMaxFarewellCall characters. Only a Run verdict fills the
 * BridgeCall with name, text and origin. Each parameter case pairs one message with its verdict,
 * and a separate test covers an empty token.
 */
#include "logic/BridgeCall.h"

#include <gtest/gtest.h>

namespace {

// The token every bridge message must start with; a message starting with another token of the
// same form is not recognised.
const QString kToken = QStringLiteral("orvanta-farewell:3f1c2a9e-5b7d-4e21-9c0a-6d8e4b2f1a70");
// The only origin accepted; the fourth array element must equal it exactly, so port 8471 is
// foreign.
const QString kOrigin = QStringLiteral("http://127.0.0.1:8470");

struct FarewellCase
{
    const char* name;
    QString message;
    FarewellVerdict verdict;
    const char* callName;  // what a Run verdict carries
    std::wstring arg;
};

// Prints only the case name, so the test output names a failing case instead of dumping its
// fields.
void PrintTo(const FarewellCase& c, std::ostream* os)
{
    *os << c.name;
}

class FarewellTest : public ::testing::TestWithParam<FarewellCase>
{
};

TEST_P(FarewellTest, ReadsOnlyTheTokensWellFormedCallsFromTheTrustedOrigin)
{
    const FarewellCase& c = GetParam();
    BridgeCall call;
    EXPECT_EQ(ReadFarewellCall(c.message, kToken, kOrigin, &call), c.verdict);
    if (c.verdict == FarewellVerdict::Run) {
        EXPECT_EQ(call.strName.toStdString(), c.callName);
        // A null or non-string text arrives as an empty string.
        EXPECT_TRUE(call.strArg == c.arg);
        EXPECT_EQ(call.strOrigin, kOrigin);
    }
}

QString Call(const QString& json)
{
    return kToken + json;
}

// Text before the token gives NotBridge. An unreadable body, an object or a non-text name gives
// NotACall. A missing, different or non-text origin gives ForeignOrigin. In AtTheBound the frame
// around the text is 51 characters, 25 before and 26 after, so the JSON after the token is exactly
// kMaxFarewellCall long and still runs. One character more after the token gives TooLong.
INSTANTIATE_TEST_SUITE_P(
    Messages, FarewellTest,
    ::testing::Values(
        FarewellCase{"Notice", Call(R"(["FE_MAIN_Log","notice","떠남 \"q\"","http://127.0.0.1:8470"])"),
                     FarewellVerdict::Run, "FE_MAIN_Log", L"떠남 \"q\""},
        FarewellCase{"SignalWithoutText", Call(R"(["FE_CID_Close","signal",null,"http://127.0.0.1:8470"])"),
                     FarewellVerdict::Run, "FE_CID_Close", L""},
        FarewellCase{"TextNotAString", Call(R"(["FE_MAIN_Log","notice",{"a":1},"http://127.0.0.1:8470"])"),
                     FarewellVerdict::Run, "FE_MAIN_Log", L""},
        FarewellCase{"PagesOwnMessage", QStringLiteral("loaded 3 items"), FarewellVerdict::NotBridge, "", L""},
        FarewellCase{"TokenNotFirst", QStringLiteral(" ") + Call(R"(["FE_MAIN_Log","notice","x","http://127.0.0.1:8470"])"),
                     FarewellVerdict::NotBridge, "", L""},
        FarewellCase{"OtherToken",
                     QStringLiteral(R"(orvanta-farewell:00000000-0000-4000-8000-000000000000["FE_MAIN_Log","notice","x","http://127.0.0.1:8470"])"),
                     FarewellVerdict::NotBridge, "", L""},
        FarewellCase{"TokenCutShort", kToken.left(kToken.size() - 1), FarewellVerdict::NotBridge, "", L""},
        FarewellCase{"TokenAlone", kToken, FarewellVerdict::NotACall, "", L""},
        FarewellCase{"Broken", Call(R"(["FE_MAIN_Log",)"), FarewellVerdict::NotACall, "", L""},
        FarewellCase{"Object", Call(R"({"0":"FE_MAIN_Log","3":"http://127.0.0.1:8470"})"), FarewellVerdict::NotACall,
                     "", L""},
        FarewellCase{"NameNotText", Call(R"([["FE_MAIN_Log"],"notice","x","http://127.0.0.1:8470"])"),
                     FarewellVerdict::NotACall, "", L""},
        FarewellCase{"DeepNesting", Call(QString(100000, QLatin1Char('['))), FarewellVerdict::NotACall, "", L""},
        FarewellCase{"NoOrigin", Call(R"(["FE_MAIN_Log","notice","x"])"), FarewellVerdict::ForeignOrigin, "", L""},
        FarewellCase{"OtherOrigin", Call(R"(["FE_MAIN_Log","notice","x","http://127.0.0.1:8471"])"),
                     FarewellVerdict::ForeignOrigin, "", L""},
        FarewellCase{"OriginNotText", Call(R"(["FE_MAIN_Log","notice","x",["http://127.0.0.1:8470"]])"),
                     FarewellVerdict::ForeignOrigin, "", L""},
        FarewellCase{"AtTheBound",
                     Call(R"(["FE_MAIN_Log","notice",")" + QString(kMaxFarewellCall - 51, QLatin1Char('x')) +
                          R"(","http://127.0.0.1:8470"])"),
                     FarewellVerdict::Run, "FE_MAIN_Log", std::wstring(kMaxFarewellCall - 51, L'x')},
        FarewellCase{"BeyondTheBound", Call(QString(kMaxFarewellCall + 1, QLatin1Char(' '))), FarewellVerdict::TooLong,
                     "", L""}));

// An empty token matches no message, even one that is otherwise a full call; the call pointer is
// null since no Run is expected.
TEST(BridgeCallTest, EmptyTokenRecognisesNothing)
{
    EXPECT_EQ(ReadFarewellCall(QStringLiteral(R"(["FE_MAIN_Log","notice","x","http://127.0.0.1:8470"])"), QString(),
                               kOrigin, nullptr),
              FarewellVerdict::NotBridge);
}

}  // namespace
