// The updater window on a screen of device pixel ratio 2 (this program runs with
// QT_SCALE_FACTOR=2): its pictures are drawn for the device pixels, as sharp as its text.
#include "LauncherTestLog.h"
#include "ResourceIds.h"
#include "ui/HoverButton.h"
#include "ui/LauncherResources.h"
#include "ui/LauncherShell.h"
#include "ui/OrvantaStartDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPixmap>

namespace {

class QuietShell : public ILauncherShell
{
public:
    bool ClientWindowExists() override { return false; }
    bool SendDuplicateProcessMessage(const std::wstring&) override { return true; }
    void StartClient(const std::wstring&, const std::vector<std::wstring>&) override {}
    bool RunInstaller(const std::wstring&, const InstallerHandOver&) override { return false; }
    void Sleep(unsigned int) override {}
    void EndProcess(int) override {}
    bool AskYesNo(QWidget*, const std::wstring&, const std::wstring&) override { return false; }
    void ShowInformation(QWidget*, const std::wstring&, const std::wstring&) override {}
};

// Pixels of `region` (device pixels) where `shown` differs from `expected`; transparent
// pixels of the picture show what is behind it and are not compared.
int DifferingPixels(const QImage& shown, const QImage& expected, const QRect& region)
{
    const QImage a = shown.convertToFormat(QImage::Format_ARGB32);
    const QImage b = expected.convertToFormat(QImage::Format_ARGB32);
    int nDiffering = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const QRgb want = b.pixel(x, y);
            if (qAlpha(want) == 255 && a.pixel(x, y) != want) {
                ++nDiffering;
            }
        }
    }
    return nDiffering;
}

TEST(UpdaterWindowHiDpi, PicturesAreDrawnForTheDevicePixels)
{
    ASSERT_EQ(qApp->devicePixelRatio(), 2.0) << "needs QT_SCALE_FACTOR=2";
    QuietShell shell;
    LauncherTestLog log;
    LaunchContext context{L"", {}, L"/opt/orvanta/", [](const std::wstring&) { return 1; }, {L"127.0.0.1:1", 0}};
    COrvantaStartDlg dlg(context, &shell, &log.store, &log.log);
    dlg.m_HttpDown.SetSleep([](unsigned int) {});
    dlg.OnInitDialog();
    dlg.m_HttpDown.WaitVersionCheck();
    QCoreApplication::removePostedEvents(&dlg);
    dlg.m_HttpDown.m_strSrvVer = L"001002003";
    dlg.OnDownStart();

    EXPECT_EQ(dlg.size(), QSize(324, 206));
    EXPECT_EQ(dlg.m_bmpBack.devicePixelRatio(), 2.0);
    EXPECT_EQ(dlg.m_bmpBack.size(), QSize(648, 412));
    EXPECT_EQ(dlg.m_btnCancel.size(), QSize(58, 21));

    // What the window shows, at its device pixels, is the picture drawn for them: above the
    // texts and left of the version label nothing else is drawn.
    const QImage shot = dlg.grab().toImage();
    ASSERT_EQ(shot.size(), QSize(648, 412));
    EXPECT_EQ(DifferingPixels(shot, LoadLauncherPicture(IDB_START_BACK, 2.0), QRect(0, 0, 440, 150)), 0);

    const QImage button = dlg.m_btnCancel.grab().toImage();
    ASSERT_EQ(button.size(), QSize(116, 42));
    const QImage strip = CHoverButton::KeyOutMagenta(LoadLauncherPicture(IDB_START_CANCEL, 2.0));
    EXPECT_EQ(DifferingPixels(button, strip.copy(0, 0, 116, 42), QRect(0, 0, 116, 42)), 0);
}

}  // namespace
