#pragma once
#include <QMessageBox>
#include <QString>

#include <memory>

class QWidget;

// Every message box of both programs: Korean text over Korean buttons. The buttons are named
// here rather than through Qt's translation files, which a system may lack.
std::unique_ptr<QMessageBox> MakeKoreanMessageBox(QMessageBox::Icon icon, const QString& strCaption,
                                                  const QString& strText, QMessageBox::StandardButtons buttons,
                                                  QWidget* pOwner = nullptr);

// Names the standard buttons the box has (확인, 예, 아니요, 취소, 닫기); others keep theirs.
void NameButtonsInKorean(QMessageBox& box);
