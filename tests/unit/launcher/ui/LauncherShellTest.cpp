/*
 * Checks that the real shell's yes/no question and its information notice show Korean button
 * texts. Each call runs through TextsOfShownBox with the button to answer with, and the returned
 * texts are compared. AskYesNo must return true only when Yes is the button pressed.
 */
#include "ui/LauncherShell.h"

#include "ShownMessageBox.h"

#include <gtest/gtest.h>

#include <QMessageBox>

namespace {

// The launcher's question (stop the update?) and its notices carry Korean buttons too.
TEST(LauncherShellBoxes, ShowKoreanButtonsAndAnswerAsPressed)
{
    LauncherShell shell;
    const ButtonTexts yesNo{{QMessageBox::Yes, QStringLiteral("예")}, {QMessageBox::No, QStringLiteral("아니요")}};
    bool answer = false;
    EXPECT_EQ(TextsOfShownBox([&] { answer = shell.AskYesNo(nullptr, L"라벤토", L"업데이트를 중지하시겠습니까?"); },
                              QMessageBox::Yes),
              yesNo);
    EXPECT_TRUE(answer);
    // The same question answered with No must show the same two buttons and set the captured
    // answer back to false, so a shell that ignored the pressed button fails here.
    EXPECT_EQ(TextsOfShownBox([&] { answer = shell.AskYesNo(nullptr, L"라벤토", L"업데이트를 중지하시겠습니까?"); },
                              QMessageBox::No),
              yesNo);
    EXPECT_FALSE(answer);
    EXPECT_EQ(TextsOfShownBox([&] { shell.ShowInformation(nullptr, L"라벤토", L"업데이트에 실패했습니다."); },
                              QMessageBox::Ok),
              (ButtonTexts{{QMessageBox::Ok, QStringLiteral("확인")}}));
}

}  // namespace
