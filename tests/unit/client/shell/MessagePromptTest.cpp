#include "shell/MessagePrompt.h"
#include "widgets/KoreanMessageBox.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <map>

namespace {

using ButtonTexts = std::map<QMessageBox::StandardButton, QString>;

ButtonTexts TextsOf(const QMessageBox& box)
{
    ButtonTexts texts;
    for (QAbstractButton* button : box.buttons()) {
        texts[box.standardButton(button)] = button->text();
    }
    return texts;
}

// Reads the buttons of the box that `show` opens, then presses `press` on it.
ButtonTexts TextsOfShownBox(const std::function<void()>& show, QMessageBox::StandardButton press)
{
    ButtonTexts texts;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        poll.stop();
        texts = TextsOf(*box);
        if (QAbstractButton* button = box->button(press)) {
            button->click();
        } else {
            box->reject();
        }
    });
    poll.start(20);
    show();
    return texts;
}

// Korean text over Korean buttons, for each kind of box either program shows.
TEST(KoreanMessageBoxTest, EveryButtonKindIsNamedInKorean)
{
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
        EXPECT_EQ(TextsOf(*box), c.expected) << c.buttons.toInt();
    }
}

// The client's own boxes (log-out, exit, no launch token) as the user sees them, and the
// answer each button gives.
TEST(QtMessagePromptTest, BoxesShowKoreanButtonsAndAnswerAsPressed)
{
    QtMessagePrompt prompt;
    bool answer = false;
    EXPECT_EQ(TextsOfShownBox([&] { answer = prompt.AskYesNo(L"라벤토", L"종료 하시겠습니까?"); }, QMessageBox::Yes),
              (ButtonTexts{{QMessageBox::Yes, QStringLiteral("예")}, {QMessageBox::No, QStringLiteral("아니요")}}));
    EXPECT_TRUE(answer);
    EXPECT_EQ(TextsOfShownBox([&] { answer = prompt.AskYesNo(L"라벤토", L"로그아웃 하시겠습니까?"); }, QMessageBox::No),
              (ButtonTexts{{QMessageBox::Yes, QStringLiteral("예")}, {QMessageBox::No, QStringLiteral("아니요")}}));
    EXPECT_FALSE(answer);
    EXPECT_EQ(TextsOfShownBox([&] { prompt.ShowTopmostInformation(L"라벤토", L"정상적인 실행이 아닙니다."); },
                              QMessageBox::Ok),
              (ButtonTexts{{QMessageBox::Ok, QStringLiteral("확인")}}));
}

}  // namespace
