#include "popups/CidDlg.h"
#include "popups/CidDlgFactory.h"
#include "WaitUntil.h"

#include <QUrl>
#include <QWebEnginePage>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

#include <csignal>
#include <sys/types.h>

namespace {

CCidDlg* AsDlg(const std::unique_ptr<ICidWindow>& p)
{
    return dynamic_cast<CCidDlg*>(p.get());
}

class CidDlgFactoryTest : public ::testing::Test
{
protected:
    // Waits out the idle pause.
    const CCidDlg* WaitForSpare()
    {
        WaitUntil([this] { return factory.Spare() != nullptr; }, 30000);
        return factory.Spare();
    }

    QWidget frame;
    CCidDlgFactory factory{&frame, ClientConfig{L"http://127.0.0.1", 1, {}}};
};

TEST_F(CidDlgFactoryTest, NextRequestTakesTheHiddenSpareAndANewOneFollowsOnlyAfterAPause)
{
    const CCidDlg* pSpare = WaitForSpare();
    ASSERT_NE(pSpare, nullptr);
    EXPECT_FALSE(pSpare->isVisible());
    EXPECT_FALSE(pSpare->IsCidWindowVisible());
    // Its window exists already, and an empty document of the service's origin.
    EXPECT_NE(pSpare->internalWinId(), 0u);
    EXPECT_EQ(pSpare->Page()->url().adjusted(QUrl::RemovePath).toString().toStdString(), "http://127.0.0.1:1");
    EXPECT_EQ(pSpare->MainFrame(), &frame);

    std::unique_ptr<ICidWindow> first = factory.NewCidWindow(nullptr, 0);
    EXPECT_EQ(AsDlg(first), pSpare);
    EXPECT_EQ(first->Manager(), nullptr); // the manager attaches it when a load starts
    EXPECT_EQ(factory.Spare(), nullptr);

    // A second call right after gets a popup of its own; the burst makes no spare.
    std::unique_ptr<ICidWindow> second = factory.NewCidWindow(&frame, 0);
    ASSERT_NE(AsDlg(second), nullptr);
    EXPECT_NE(AsDlg(second), AsDlg(first));
    EXPECT_EQ(AsDlg(second)->MainFrame(), &frame);
    EXPECT_EQ(factory.Spare(), nullptr);

    const CCidDlg* pNext = WaitForSpare();
    ASSERT_NE(pNext, nullptr);
    EXPECT_NE(pNext, AsDlg(first));
    EXPECT_NE(pNext, AsDlg(second));
}

TEST_F(CidDlgFactoryTest, RequestForAnotherOwnerLeavesTheSpareForTheNext)
{
    const CCidDlg* pSpare = WaitForSpare();
    ASSERT_NE(pSpare, nullptr);
    QWidget otherFrame;
    std::unique_ptr<ICidWindow> foreign = factory.NewCidWindow(&otherFrame, 0);
    ASSERT_NE(AsDlg(foreign), nullptr);
    EXPECT_NE(AsDlg(foreign), pSpare);
    EXPECT_EQ(AsDlg(foreign)->MainFrame(), &otherFrame);
    EXPECT_EQ(factory.Spare(), pSpare);

    std::unique_ptr<ICidWindow> own = factory.NewCidWindow(nullptr, 0);
    EXPECT_EQ(AsDlg(own), pSpare);
}

// A spare keeps its renderer up between calls; when that renderer dies, a new spare starts it
// again instead of leaving the next call to wait for one.
TEST_F(CidDlgFactoryTest, SpareWhoseRendererDiesIsReplacedByOneWithARunningRenderer)
{
    const CCidDlg* pSpare = WaitForSpare();
    ASSERT_NE(pSpare, nullptr);
    qint64 pid = 0;
    ASSERT_TRUE(WaitUntil([&] { return (pid = pSpare->Page()->renderProcessPid()) > 0; }, 10000));
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);

    qint64 newPid = 0;
    EXPECT_TRUE(WaitUntil([&] {
        const CCidDlg* pNext = factory.Spare();
        newPid = pNext != nullptr ? pNext->Page()->renderProcessPid() : 0;
        return newPid > 0 && newPid != pid;
    }, 30000)) << "no spare with a running renderer after the old one was killed";
}

// Where the service's address is no web address, a spare holds no document: one of no site
// would start a renderer of its own.
TEST(CidDlgFactoryAddress, SpareForAnAddressThatIsNoWebAddressHoldsNoDocument)
{
    struct Case
    {
        const wchar_t* pszUrl;
        int nPort;
        const char* pszOrigin;
    };
    const Case cases[] = {
        {L"http://127.0.0.1", 8470, "http://127.0.0.1:8470"},
        {L"https://service.example", -1, "https://service.example"},
        {L"file:///etc", -1, ""},
        {L"javascript:alert(1)", -1, ""},
        {L"", -1, ""},
        {L"127.0.0.1", 8470, ""},
    };
    QWidget frame;
    for (const Case& c : cases) {
        CCidDlgFactory factory(&frame, ClientConfig{c.pszUrl, c.nPort, {}});
        EXPECT_EQ(factory.ServiceOrigin().toString().toStdString(), c.pszOrigin) << QString::fromWCharArray(c.pszUrl).toStdString();
        if (*c.pszOrigin == '\0') {
            ASSERT_TRUE(WaitUntil([&] { return factory.Spare() != nullptr; }, 30000));
            EXPECT_TRUE(factory.Spare()->Page()->url().isEmpty());
        }
    }
}

}  // namespace
