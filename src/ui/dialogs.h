// The front end's modal dialogs: message boxes, the line-input dialog and the two about boxes.
//
// Every modal question of the window front end goes through these functions,
// so that a test can answer it through dialogHooks instead of a person.
#pragma once

#include <functional>

#include <QString>

#include "core/frontend.h"

class QWidget;

namespace brivel::ui {

struct DialogHooks {
    // When set, answers message boxes (about boxes included) in place of the user.
    std::function<Answer(const QString& caption, const QString& text, Buttons buttons)> messageBox;
    // When set, answers the line-input dialog: returns true for OK and may
    // change the text.
    std::function<bool(const QString& caption, QString& text)> askLine;
};
extern DialogHooks dialogHooks;

// A modal message box owned by `owner`; the question icon whenever there is
// a choice. Buttons read "OK", "Annulla", "Sì", "No".
Answer messageBox(QWidget* owner, const QString& caption, const QString& text, Buttons buttons);

// The line-input dialog: the caption, the prompt ("Immisione:" unless one is
// given), an edit box of at most 255 characters holding `text` at first,
// "OK" and "Annulla". True when the user pressed OK; `text` is then what was
// typed.
bool askLine(QWidget* owner, const QString& caption, QString& text,
             const QString& prompt = QString());

// The about box (the program's name and version) and the notice box.
void showAboutBox(QWidget* owner);
void showNoticeBox(QWidget* owner);

} // namespace brivel::ui
