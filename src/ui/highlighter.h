// Syntax highlighting of Logo text in the editor and the input box: primitives, the workspace's
// procedures, quoted words, variables, numbers, comments, and the bracket that matches the one at
// the caret.
#pragma once

#include <QSet>
#include <QString>
#include <QSyntaxHighlighter>
#include <QTextLayout>

class QLineEdit;
class QPlainTextEdit;

namespace brivel::ui {

class LogoHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    // Highlights the editor's document; the workspace's procedures are those
    // defined when it is made.
    explicit LogoHighlighter(QPlainTextEdit* editor);
    // Without a document: the formats of single lines (the input box).
    explicit LogoHighlighter(QObject* owner);

    // The formats of one line of Logo text.
    QList<QTextLayout::FormatRange> formats(const QString& text) const;
    // Reads the names of the primitives and of the workspace's procedures.
    void loadNames();

protected:
    void highlightBlock(const QString& text) override;

private:
    void matchBrackets();

    QPlainTextEdit* editor_ = nullptr;
    QSet<QString> primitives_;
    QSet<QString> procedures_;
};

// Highlights the Logo text typed into a one-line edit box as it changes.
void highlightLineEdit(QLineEdit* line);

// The position of the bracket matching the one at `position` in the text
// (one of [ ] ( ) { }), or -1. Brackets inside comments count as well.
int matchingBracket(const QString& text, int position);

} // namespace brivel::ui
