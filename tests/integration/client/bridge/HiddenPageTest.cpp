#include "bridge/HtmlDialog.h"
#include "PageHostSupport.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

// A page that polls the way service pages do: a 100 ms timer counting its ticks.
const char* const kPollingPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><script>
window.ticks = 0;
setInterval(function () { window.ticks += 1; }, 100);
</script></head><body>polling</body></html>
)HTML";

// The main window lives hidden in the tray for hours; its page must keep its pace there.
TEST(HiddenPageTest, TimerKeepsItsPaceWhileTheWindowIsHidden)
{
    LocalSite site;
    site.AddPage("/page/poll.html", kPollingPage);
    site.Start();

    CHtmlDialog dialog;
    dialog.SetSilent(true);
    dialog.resize(400, 300);
    dialog.show();
    ASSERT_TRUE(LoadAndWait(dialog, site.Url("/page/poll.html")));
    ASSERT_TRUE(WaitUntil([&] { return RunScript(dialog, "window.ticks").toInt() >= 3; }, 10000));

    dialog.hide();
    // The page must really be hidden, or the count below proves nothing.
    ASSERT_TRUE(WaitUntil([&] { return RunScript(dialog, "document.visibilityState").toString() == "hidden"; },
                          10000));
    // Throttling begins a moment after the page is hidden.
    WaitUntil([] { return false; }, 500);

    QElapsedTimer clock;
    const int nStart = RunScript(dialog, "window.ticks").toInt();
    clock.start();
    WaitUntil([] { return false; }, 2000);
    const int nEnd = RunScript(dialog, "window.ticks").toInt();
    const double dSeconds = static_cast<double>(clock.elapsed()) / 1000.0;
    const double dPerSecond = (nEnd - nStart) / dSeconds;
    EXPECT_GE(dPerSecond, 6.0) << (nEnd - nStart) << " ticks in " << dSeconds << " s";
}

}  // namespace
