/*
 * Checks that message boxes built for the client show Korean button labels, and that the prompt
 * returns the answer of the button pressed. The first test builds boxes directly with
 * MakeKoreanMessageBox for four button sets and compares their button texts. The second drives
 * QtMessagePrompt through TextsOfShownBox, which runs the given call and presses the given button,
 * then compares the texts of the box that appeared.
 */
#include "shell/MessagePrompt.h"
#include "widgets/KoreanMessageBox.h"

#include "ShownMessageBox.h"

#include <gtest/gtest.h>

#include <QMessageBox>

namespace {

// Korean text over Korean buttons, for each kind of box either program shows.
TEST(KoreanMessageBoxTest, EveryButtonKindIsNamedInKorean)
{
    // One button set and the label expected on each of its buttons.
    struct Case
    {
        QMessageBox::StandardButtons buttons;
        ButtonTexts expected;
    };
    const Case cases[] = {
        {QMessageBox::Ok, {{QMessageBox::Ok, QStringLiteral("확인")}}},
        {QMessageBox::Yes | QMessageBox::No,
         {{QMessageBox::Yes, QStringLiteral("예")}, {QMessageBox::No, QStringLiteral("아니요")}}},
        {QMessageBox::Ok | QMessageBox::Cancel,
         {{QMessageBox::Ok, QStringLiteral("확인")}, {QMessageBox::Cancel, QStringLiteral("취소")}}},
        {QMessageBox::Close, {{QMessageBox::Close, QStringLiteral("닫기")}}},
    };
    for (const Case& c : cases) {
        const auto box = MakeKoreanMessageBox(QMessageBox::Information, QStringLiteral("라벤토"),
                                              QStringLiteral("로그아웃 하시겠습니까?"), c.buttons);
        // Streaming the flags as an integer names the failing case, since every case runs inside
        // this one test.
        EXPECT_EQ(TextsOf(*box), c.expected) << c.buttons.toInt();
    }
}

// The client's own boxes (log-out, exit, no launch token) as the user sees them, and the
// answer each button gives.
TEST(QtMessagePromptTest, BoxesShowKoreanButtonsAndAnswerAsPressed)
{
    QtMessagePrompt prompt;
    bool answer = false;
    // Pressing Yes must make AskYesNo return true; the next call presses No on the same variable
    // to show it drops back to false.
    EXPECT_EQ(TextsOfShownBox([&] { answer = prompt.AskYesNo(L"라벤토", L"종료 하시겠습니까?"); }, QMessageBox::Yes),
              (ButtonTexts{{QMessageBox::Yes, QStringLiteral("예")}, {QMessageBox::No, QStringLiteral("아니요")}}));
    EXPECT_TRUE(answer);
    EXPECT_EQ(TextsOfShownBox([&] { answer = prompt.AskYesNo(L"라벤토", L"로그아웃 하시겠습니까?"); }, QMessageBox::No),
              (ButtonTexts{{QMessageBox::Yes, QStringLiteral("예")}, {QMessageBox::No, QStringLiteral("아니요")}}));
    EXPECT_FALSE(answer);
    // The information box offers a single button only.
    EXPECT_EQ(TextsOfShownBox([&] { prompt.ShowTopmostInformation(L"라벤토", L"정상적인 실행이 아닙니다."); },
                              QMessageBox::Ok),
              (ButtonTexts{{QMessageBox::Ok, QStringLiteral("확인")}}));
}

}  // namespace
