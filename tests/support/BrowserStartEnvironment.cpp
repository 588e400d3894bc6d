#include "TestStart.h"
#include "logic/BrowserStart.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <string>
#include <vector>

namespace {
// Browser tests run the browser with the switches the client gives it (the process model, hidden
// pages kept running), on top of what the test environment chose.
[[maybe_unused]] const bool s_registered = [] {
    AddBeforeApplication([](int argc, char** argv) {
        const BrowserStart start = ChooseBrowserStart(
            [](const char* pszName) { return qEnvironmentVariable(pszName).toStdString(); },
            std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
                QByteArray::fromStdString(KeepHiddenPagesRunning(start.strChromiumFlags)));
    });
    return true;
}();
}  // namespace
