/*
 * Shows stay-on-top message boxes built by MakeKoreanMessageBox and blocks in exec until the user
 * answers.
 */
#include "shell/MessagePrompt.h"

#include "widgets/KoreanMessageBox.h"

void QtMessagePrompt::ShowTopmostInformation(const std::wstring& strCaption,
                                             const std::wstring& strText)
{
    const auto box = MakeKoreanMessageBox(QMessageBox::Information, QString::fromStdWString(strCaption),
                                          QString::fromStdWString(strText), QMessageBox::Ok);
    box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box->exec();
}

bool QtMessagePrompt::AskYesNo(const std::wstring& strCaption, const std::wstring& strText)
{
    const auto box = MakeKoreanMessageBox(QMessageBox::Information, QString::fromStdWString(strCaption),
                                          QString::fromStdWString(strText), QMessageBox::Yes | QMessageBox::No);
    box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Only the Yes button counts as consent; closing the box any other way returns false.
    return box->exec() == QMessageBox::Yes;
}
