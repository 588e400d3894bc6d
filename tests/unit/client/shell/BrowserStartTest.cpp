/*
 * Tests two flag builders. ChooseBrowserStart takes an environment lookup and the command-line
 * arguments, and returns the Chromium flag string plus the software-painting and no-GL-integration
 * choices. KeepHiddenPagesRunning rewrites a flag string so hidden pages keep running. Each
 * builder is checked against a table of named cases through a parameterised gtest suite, and the
 * cases pin down which user settings are left alone.
 */
#include "logic/BrowserStart.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// One scenario. `env` maps variable names to values, `args` is the command line, and the last
// three fields are the expected result.
struct StartCase
{
    const char* name;
    std::map<std::string, std::string> env;
    std::vector<std::string> args;
    std::string expectedFlags;
    bool software;
    bool noGl;
};

// Lets gtest name a failing parameter by its case name rather than dumping the struct's bytes.
void PrintTo(const StartCase& c, std::ostream* os)
{
    *os << c.name;
}

class BrowserStartTest : public ::testing::TestWithParam<StartCase>
{
};

TEST_P(BrowserStartTest, KeepsWhatTheUserChose)
{
    const StartCase& c = GetParam();
    // The lambda stands in for the environment: a name missing from `env` reads as an empty
    // string.
    const BrowserStart start = ChooseBrowserStart(
        [&c](const char* pszName) {
            const auto it = c.env.find(pszName);
            return it == c.env.end() ? std::string() : it->second;
        },
        c.args);
    EXPECT_EQ(start.strChromiumFlags, c.expectedFlags);
    EXPECT_EQ(start.bSoftwarePainting, c.software);
    EXPECT_EQ(start.bNoGlIntegration, c.noGl);
}

// Without a process model, --process-per-site is appended after the user's flags. A model in the
// flags (--single-process) or on the command line (--process-per-tab) suppresses it, and in the
// command-line case the flag string stays empty. Near-miss spellings such as
// "--process-per-site-x" or "x--single-process" count as no model. Setting either backend variable
// to any value turns both choices off, while QT_XCB_GL_INTEGRATION alone clears only noGl.
INSTANTIATE_TEST_SUITE_P(
    Choices, BrowserStartTest,
    ::testing::Values(
        StartCase{"Defaults", {}, {}, "--process-per-site", true, true},
        StartCase{"OtherFlagsKept", {{"QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu"}}, {},
                  "--no-sandbox --disable-gpu --process-per-site", true, true},
        StartCase{"ModelInFlags", {{"QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --single-process"}}, {},
                  "--no-sandbox --single-process", true, true},
        StartCase{"ModelOnCommandLine", {}, {"[URL=http://127.0.0.1]", "--process-per-tab"}, "", true, true},
        StartCase{"LookalikeIsNoModel", {{"QTWEBENGINE_CHROMIUM_FLAGS", "--process-per-site-x"}},
                  {"x--single-process"}, "--process-per-site-x --process-per-site", true, true},
        StartCase{"GpuBackendChosen", {{"QT_QUICK_BACKEND", "rhi"}}, {}, "--process-per-site", false, false},
        StartCase{"OlderBackendVariable", {{"QMLSCENE_DEVICE", "softwarecontext"}}, {}, "--process-per-site",
                  false, false},
        StartCase{"GlIntegrationChosen", {{"QT_XCB_GL_INTEGRATION", "xcb_egl"}}, {}, "--process-per-site", true,
                  false}));

}  // namespace

namespace {

struct AwakeCase
{
    const char* name;
    std::string flags;
    std::string expected;
};

void PrintTo(const AwakeCase& c, std::ostream* os)
{
    *os << c.name;
}

class HiddenPagesTest : public ::testing::TestWithParam<AwakeCase>
{
};

TEST_P(HiddenPagesTest, SwitchesAddedOnceAndFeatureListsMerged)
{
    EXPECT_EQ(KeepHiddenPagesRunning(GetParam().flags), GetParam().expected);
}

// The three switches, in the order the builder appends them after any kept flags.
const std::string kAwake = "--disable-background-timer-throttling --disable-renderer-backgrounding"
                           " --disable-backgrounding-occluded-windows";

// Kept flags keep their order with runs of spaces collapsed. Every --disable-features switch is
// merged into one at the end, with duplicates and empty entries dropped and
// IntensiveWakeUpThrottling added last unless already listed. A switch already present is not
// repeated: only the missing one is appended. When --enable-features names the feature, it is not
// disabled, and no --disable-features is written unless other features need it.
INSTANTIATE_TEST_SUITE_P(
    Flags, HiddenPagesTest,
    ::testing::Values(
        AwakeCase{"Empty", "", kAwake + " --disable-features=IntensiveWakeUpThrottling"},
        AwakeCase{"OthersKeptInOrder", "  --no-sandbox   --process-per-site ",
                  "--no-sandbox --process-per-site " + kAwake + " --disable-features=IntensiveWakeUpThrottling"},
        AwakeCase{"GivenFeaturesMerged", "--disable-features=Foo,Bar --no-sandbox",
                  "--no-sandbox " + kAwake + " --disable-features=Foo,Bar,IntensiveWakeUpThrottling"},
        AwakeCase{"SeveralFeatureSwitchesBecomeOne", "--disable-features=A --disable-features=B,A,,C",
                  kAwake + " --disable-features=A,B,C,IntensiveWakeUpThrottling"},
        AwakeCase{"FeatureAlreadyDisabled", "--disable-features=IntensiveWakeUpThrottling,X",
                  kAwake + " --disable-features=IntensiveWakeUpThrottling,X"},
        AwakeCase{"EmptyFeatureList", "--disable-features=",
                  kAwake + " --disable-features=IntensiveWakeUpThrottling"},
        AwakeCase{"SwitchesNotRepeated", "--disable-renderer-backgrounding --disable-background-timer-throttling",
                  "--disable-renderer-backgrounding --disable-background-timer-throttling"
                  " --disable-backgrounding-occluded-windows --disable-features=IntensiveWakeUpThrottling"},
        AwakeCase{"LookalikeIsNoSwitch", "--disable-renderer-backgrounding-x --disable-featuresX=Y",
                  "--disable-renderer-backgrounding-x --disable-featuresX=Y " + kAwake +
                      " --disable-features=IntensiveWakeUpThrottling"},
        AwakeCase{"EnabledOnPurposeStays", "--enable-features=IntensiveWakeUpThrottling",
                  "--enable-features=IntensiveWakeUpThrottling " + kAwake},
        AwakeCase{"EnabledOnPurposeOthersMerged",
                  "--disable-features=Foo --enable-features=X,IntensiveWakeUpThrottling",
                  "--enable-features=X,IntensiveWakeUpThrottling " + kAwake + " --disable-features=Foo"}));

}  // namespace
