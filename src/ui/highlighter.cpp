// Syntax highlighting of Logo text, and bracket matching at the caret.
#include "ui/highlighter.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>

#include "core/charset.h"
#include "core/primitives.h"
#include "core/printer.h"
#include "data/workspace.h"

namespace brivel::ui {

namespace {

// Cuts Logo text into words, one line at a time, and colours each by its first character or by a
// look-up in two sets of names. An editor gets the result through highlightBlock, a line edit
// through highlightLineEdit, which passes it on as input-method attributes; both rely on formats.
// loadNames fills the sets and has to run again before newly defined procedures are coloured.
// Bracket matching is separate: it follows the editor's caret and marks a pair as extra
// selections.
QTextCharFormat colour(const QColor& c, bool bold = false) {
    QTextCharFormat f;
    f.setForeground(c);
    if (bold) f.setFontWeight(QFont::Bold);
    return f;
}

// The semicolon ends a word too, so a comment written right after a word is still seen. Operators
// do not: a+b is one word here.
bool delimiter(QChar c) {
    return c.isSpace() || c == QLatin1Char('[') || c == QLatin1Char(']') || c == QLatin1Char('(') ||
           c == QLatin1Char(')') || c == QLatin1Char('{') || c == QLatin1Char('}') ||
           c == QLatin1Char(';');
}

bool isNumber(const QString& word) {
    bool ok = false;
    word.toDouble(&ok);
    return ok;
}

} // namespace

LogoHighlighter::LogoHighlighter(QPlainTextEdit* editor)
    : QSyntaxHighlighter(editor->document()), editor_(editor) {
    loadNames();
    connect(editor, &QPlainTextEdit::cursorPositionChanged, this, [this] { matchBrackets(); });
}

// editor_ stays null and no caret signal is connected, so matchBrackets, which needs an editor, is
// not reached for this kind.
LogoHighlighter::LogoHighlighter(QObject* owner) : QSyntaxHighlighter(owner) { loadNames(); }

void LogoHighlighter::loadNames() {
    // Emptying both sets first lets the names of erased procedures lose their colour on a reload.
    primitives_.clear();
    procedures_.clear();
#define BRIVEL_NAMES(table)                                                                        \
    for (size_t i = 0; i < brivel::table.count; ++i)                                               \
        primitives_.insert(QString::fromStdString(toUtf8(brivel::table.rows[i].name)));
    // Expands the loop above once for each primitive table, so the loop variable is local to each
    // expansion.
    BRIVEL_PRIMITIVE_TABLES(BRIVEL_NAMES)
#undef BRIVEL_NAMES
    Node* names = ref(collectNames(ProcedureNames, 0));
    for (Node* p = names; p; p = cdr(p))
        procedures_.insert(QString::fromStdString(toUtf8(printedForm(car(p)))));
    // The list is held by ref while it is walked and released only after its last name has been
    // copied.
    deref(names);
}

QList<QTextLayout::FormatRange> LogoHighlighter::formats(const QString& text) const {
    static const QTextCharFormat primitive = colour(QColor(0, 0, 160), true);
    static const QTextCharFormat procedure = colour(QColor(0, 110, 110), true);
    static const QTextCharFormat quoted = colour(QColor(150, 60, 0));
    static const QTextCharFormat variable = colour(QColor(120, 0, 140));
    static const QTextCharFormat number = colour(QColor(0, 120, 0));
    static const QTextCharFormat comment = colour(QColor(120, 120, 120));
    static const QTextCharFormat bracket = colour(QColor(160, 0, 0), true);
    QList<QTextLayout::FormatRange> ranges;
    auto add = [&ranges](int start, int length, const QTextCharFormat& format) {
        ranges.append({start, length, format});
    };
    int i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c == QLatin1Char(';')) {
            // A comment takes the rest of the line, brackets and quotes included, so scanning ends
            // here.
            add(i, int(text.size()) - i, comment);
            break;
        }
        if (QStringLiteral("[](){}").contains(c)) {
            add(i++, 1, bracket);
            continue;
        }
        if (c.isSpace()) {
            ++i;
            continue;
        }
        int end = i;
        while (end < text.size() && !delimiter(text[end]))
            ++end;
        const QString word = text.mid(i, end - i);
        // Words are looked up in lower case, so a name in the sets matches only if it is stored in
        // lower case.
        const QString lower = word.toLower();
        // The order of the tests decides: "12 is quoted, not a number, and a name that is both a
        // primitive and a procedure gets the primitive's colour. In avanti :n 50 the variable is
        // the range at 7 of length 2 and the number the one at 10 of length 2. Unknown words get
        // no range.
        if (word.startsWith(QLatin1Char('"'))) add(i, end - i, quoted);
        else if (word.startsWith(QLatin1Char(':'))) add(i, end - i, variable);
        else if (isNumber(word)) add(i, end - i, number);
        else if (primitives_.contains(lower) || lower == QLatin1String("fine"))
            add(i, end - i, primitive);
        else if (procedures_.contains(lower)) add(i, end - i, procedure);
        // The word has at least one character, since its first is no delimiter, so the scan moves
        // on each time.
        i = end;
    }
    return ranges;
}

void LogoHighlighter::highlightBlock(const QString& text) {
    // No state passes from one block to the next, so each line is coloured on its own.
    for (const QTextLayout::FormatRange& r : formats(text))
        setFormat(r.start, r.length, r.format);
}

void LogoHighlighter::matchBrackets() {
    QList<QTextEdit::ExtraSelection> marks;
    const QString text = editor_->toPlainText();
    const int caret = editor_->textCursor().position();
    // The bracket after the caret is tried before the one in front of it, and only the first that
    // has a partner is marked.
    for (int at : {caret, caret - 1}) {
        const int other = matchingBracket(text, at);
        if (other < 0) continue;
        for (int p : {at, other}) {
            QTextEdit::ExtraSelection mark;
            mark.format.setBackground(QColor(255, 230, 120));
            mark.cursor = QTextCursor(editor_->document());
            mark.cursor.setPosition(p);
            mark.cursor.setPosition(p + 1, QTextCursor::KeepAnchor);
            marks << mark;
        }
        break;
    }
    // Set even when the list is empty, which removes the marks of the previous caret position.
    editor_->setExtraSelections(marks);
}

void highlightLineEdit(QLineEdit* line) {
    auto* highlighter = new LogoHighlighter(static_cast<QObject*>(line));
    auto apply = [line, highlighter] {
        // A line edit shows the formats of a pending input-method text;
        // its attributes are relative to the cursor.
        QList<QInputMethodEvent::Attribute> attributes;
        // A range at 7 with the cursor at 9 is sent as -2. That is why a mere cursor move has to
        // send the formats again.
        for (const QTextLayout::FormatRange& r : highlighter->formats(line->text()))
            attributes.append(QInputMethodEvent::Attribute(QInputMethodEvent::TextFormat,
                                                           r.start - line->cursorPosition(),
                                                           r.length, r.format));
        QInputMethodEvent event(QString(), attributes);
        QCoreApplication::sendEvent(line, &event);
    };
    QObject::connect(line, &QLineEdit::textChanged, highlighter, apply);
    QObject::connect(line, &QLineEdit::cursorPositionChanged, highlighter, apply);
    // Procedures defined since are highlighted once a line has run.
    QObject::connect(line, &QLineEdit::returnPressed, highlighter,
                     [highlighter] { highlighter->loadNames(); });
}

int matchingBracket(const QString& text, int position) {
    if (position < 0 || position >= text.size()) return -1;
    static const QString open = QStringLiteral("[({"), close = QStringLiteral("])}");
    const QChar c = text[position];
    int kind = int(open.indexOf(c));
    const bool forward = kind >= 0;
    if (!forward) kind = int(close.indexOf(c));
    if (kind < 0) return -1;
    const QChar same = c, partner = forward ? close[kind] : open[kind];
    int depth = 0;
    // Only brackets of the same kind count. From position 0 of [a [b] c] the depth goes to 1, to 2
    // at 3, back to 1 at 5 and to 0 at 8, which is returned. A closing bracket is followed
    // backwards in the same way.
    for (int i = position; i >= 0 && i < text.size(); i += forward ? 1 : -1) {
        if (text[i] == same) ++depth;
        if (text[i] == partner && --depth == 0) return i;
    }
    return -1;
}

} // namespace brivel::ui
