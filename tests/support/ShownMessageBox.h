#pragma once
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <map>

// The texts of a message box's buttons, by the standard button each is.
using ButtonTexts = std::map<QMessageBox::StandardButton, QString>;

inline ButtonTexts TextsOf(const QMessageBox& box)
{
    ButtonTexts texts;
    for (QAbstractButton* button : box.buttons()) {
        texts[box.standardButton(button)] = button->text();
    }
    return texts;
}

// Reads the buttons of the modal box that `show` opens, then presses `press` on it (or
// rejects the box when it has no such button).
inline ButtonTexts TextsOfShownBox(const std::function<void()>& show, QMessageBox::StandardButton press)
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
