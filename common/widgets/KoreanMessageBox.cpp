/*
 * Builds message boxes whose standard buttons carry Korean labels set directly on each button, not
 * taken from a translation.
 */
#include "widgets/KoreanMessageBox.h"

#include <QAbstractButton>

#include <utility>

std::unique_ptr<QMessageBox> MakeKoreanMessageBox(QMessageBox::Icon icon, const QString& strCaption,
                                                  const QString& strText, QMessageBox::StandardButtons buttons,
                                                  QWidget* pOwner)
{
    auto box = std::make_unique<QMessageBox>(icon, strCaption, strText, buttons, pOwner);
    NameButtonsInKorean(*box);
    return box;
}

void NameButtonsInKorean(QMessageBox& box)
{
    const std::pair<QMessageBox::StandardButton, QString> names[] = {
        {QMessageBox::Ok, QStringLiteral("확인")},
        {QMessageBox::Yes, QStringLiteral("예")},
        {QMessageBox::No, QStringLiteral("아니요")},
        {QMessageBox::Cancel, QStringLiteral("취소")},
        {QMessageBox::Close, QStringLiteral("닫기")},
    };
    for (const auto& [which, name] : names) {
        // Buttons the box was not given return null and are skipped.
        if (QAbstractButton* button = box.button(which)) {
            button->setText(name);
        }
    }
}
