// Syntax highlighting of Logo text in the editor: primitives, the workspace's procedures, quoted
// words, variables, numbers, comments, and the bracket that matches the one at the caret.
#pragma once

#include <QSet>
#include <QString>
#include <QSyntaxHighlighter>

class QPlainTextEdit;

namespace brivel::ui {

class LogoHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
  public:
    // Highlights the editor's document; the workspace's procedures are those
    // defined when it is made.
    explicit LogoHighlighter(QPlainTextEdit* editor);

  protected:
    void highlightBlock(const QString& text) override;

  private:
    void matchBrackets();

    QPlainTextEdit* editor_;
    QSet<QString> primitives_;
    QSet<QString> procedures_;
};

// The position of the bracket matching the one at `position` in the text
// (one of [ ] ( ) { }), or -1. Brackets inside comments count as well.
int matchingBracket(const QString& text, int position);

} // namespace brivel::ui
