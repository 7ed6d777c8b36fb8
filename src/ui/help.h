// The help window: Brivel's own Italian help in HTML, with its contents, its index of keywords and
// a full-text search, shown in a QTextBrowser.
//
// The help lives in the program directory's help/ folder: index.html (the
// contents), one page per primitive under primitive/, the tutorial and the
// other topics, and parole.txt, the keyword index: one "keyword|page" line
// per keyword (every name and abbreviation of a primitive, and the topics).
// A keyword search is a partial-key search, as in the classic help viewers:
// an exact keyword opens its page, a prefix the first page it begins.
#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QVector>

class QLineEdit;
class QListWidget;
class QTabWidget;
class QTextBrowser;

namespace brivel::ui {

// Opens the help at a partial-key search for the keyword, or at its contents
// when the keyword is empty. The focus stays with the help (KeepFocus).
void showHelpTopic(const QString& keyword);
// Opens a help file (a page of help/ or a path) at its start, then searches
// a keyword when one is given. KeepFocus is left as it is.
void showHelpFile(const QString& file, const QString& keyword);

// The word around a caret position of a text, for F1 without a selection:
// the characters up to the nearest blank or bracket on each side; a leading
// quote or colon is left out.
QString wordAtCaret(const QString& text, int position);

// The help directory: help/ in the program directory.
QString helpDirectory();

class TMyHelpWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit TMyHelpWindow(QWidget* owner);

    // The single help window, made on first use.
    static TMyHelpWindow* instance(QWidget* owner);
    static TMyHelpWindow* existing();

    // Shows a page of the help directory (or an absolute path).
    void openPage(const QString& page);
    // The keyword search; false when no keyword begins with the text.
    bool searchKeyword(const QString& keyword);
    // The full-text search: the pages holding every word of the text.
    QStringList searchText(const QString& text);

    QTextBrowser* browser() const { return browser_; }
    QString currentPage() const;

private:
    struct Keyword {
        QString word;
        QString page;
    };
    void loadIndex();
    void fillIndexList(const QString& prefix);

    QTabWidget* tabs_;
    QTextBrowser* browser_;
    QLineEdit* indexLine_;
    QListWidget* indexList_;
    QLineEdit* searchLine_;
    QListWidget* searchList_;
    QVector<Keyword> keywords_;
};

} // namespace brivel::ui
