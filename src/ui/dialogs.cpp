// The front end's modal dialogs: message boxes, the line-input dialog and the about boxes.
#include "ui/dialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "resources/texts.h"

namespace brivel::ui {

// Builds modal questions from Qt widgets on the stack, runs them with exec() and turns the outcome
// into an Answer or a bool. messageBox() and askLine() look at dialogHooks first and, when the
// matching hook is set, return its answer before any widget is made. The about and notice boxes go
// through messageBox() with a single OK button, so the same hook catches them.
DialogHooks dialogHooks;

namespace {

// A typed line holds at most this many characters, as the reader's buffer.
constexpr int MaxLineLength = 255;

} // namespace

Answer messageBox(QWidget* owner, const QString& caption, const QString& text, Buttons buttons) {
    if (dialogHooks.messageBox) return dialogHooks.messageBox(caption, text, buttons);
    QMessageBox box(owner);
    box.setWindowTitle(caption);
    box.setText(text);
    box.setIcon(buttons == Buttons::Ok ? QMessageBox::Information : QMessageBox::Question);
    struct Choice {
        const char* label;
        QMessageBox::ButtonRole role;
        Answer answer;
    };
    Choice choices[3];
    int count = 0;
    switch (buttons) {
    case Buttons::Ok: choices[count++] = {text::Ok, QMessageBox::AcceptRole, Answer::Ok}; break;
    case Buttons::OkCancel:
        choices[count++] = {text::Ok, QMessageBox::AcceptRole, Answer::Ok};
        choices[count++] = {text::Annulla, QMessageBox::RejectRole, Answer::Cancel};
        break;
    case Buttons::YesNo:
        choices[count++] = {text::Si, QMessageBox::YesRole, Answer::Yes};
        choices[count++] = {text::No, QMessageBox::NoRole, Answer::No};
        break;
    case Buttons::YesNoCancel:
        choices[count++] = {text::Si, QMessageBox::YesRole, Answer::Yes};
        choices[count++] = {text::No, QMessageBox::NoRole, Answer::No};
        choices[count++] = {text::Annulla, QMessageBox::RejectRole, Answer::Cancel};
        break;
    }
    // Runs parallel to choices, so an index links a button to its answer. With YesNoCancel count
    // is 3 and made[2] is "Annulla", which yields Answer::Cancel; with Ok alone made[0] is both
    // the default and the escape button.
    QAbstractButton* made[3] = {};
    for (int i = 0; i < count; ++i)
        made[i] = box.addButton(QString::fromUtf8(choices[i].label), choices[i].role);
    box.setDefaultButton(static_cast<QPushButton*>(made[0]));
    // Escape and the close box take the last choice, as Cancel does.
    box.setEscapeButton(made[count - 1]);
    box.exec();
    for (int i = 0; i < count; ++i)
        if (box.clickedButton() == made[i]) return choices[i].answer;
    // Reached when the box ended without one of these buttons being clicked; the caller gets the
    // same answer as for Escape.
    return choices[count - 1].answer;
}

bool askLine(QWidget* owner, const QString& caption, QString& text, const QString& promptText) {
    // The hook works directly on the caller's string and is not told the prompt text.
    if (dialogHooks.askLine) return dialogHooks.askLine(caption, text);
    QDialog dialog(owner);
    dialog.setWindowTitle(caption);
    // The layout and the widgets are children of the dialog, which deletes them when it leaves
    // scope, so no delete is needed.
    auto* layout = new QVBoxLayout(&dialog);
    auto* prompt = new QLabel(
        promptText.isEmpty() ? QString::fromUtf8(text::AskLinePrompt) : promptText, &dialog);
    auto* edit = new QLineEdit(&dialog);
    edit->setMaxLength(MaxLineLength);
    edit->setText(text.left(MaxLineLength));
    edit->selectAll();
    edit->setMinimumWidth(edit->fontMetrics().averageCharWidth() * 48);
    prompt->setBuddy(edit);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* ok = buttons->addButton(QString::fromUtf8(text::Ok), QDialogButtonBox::AcceptRole);
    buttons->addButton(QString::fromUtf8(text::Annulla), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(prompt);
    layout->addWidget(edit);
    layout->addWidget(buttons);
    edit->setFocus();
    // Cancel and the close box leave the caller's text as it was.
    if (dialog.exec() != QDialog::Accepted) return false;
    text = edit->text();
    return true;
}

// The text is a template: arg() puts the version in its lowest-numbered place marker. The answer
// is dropped, as there is just one button.
void showAboutBox(QWidget* owner) {
    messageBox(owner, QString::fromUtf8(text::AboutCaption),
               QString::fromUtf8(text::AboutText).arg(QStringLiteral(BRIVEL_VERSION)), Buttons::Ok);
}

void showNoticeBox(QWidget* owner) {
    messageBox(owner, QString::fromUtf8(text::NoticeCaption), QString::fromUtf8(text::NoticeText),
               Buttons::Ok);
}

} // namespace brivel::ui
