// The help window and opening the help at a topic.
#include "ui/help.h"

#include <algorithm>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

#include "core/frontend.h"
#include "core/interpreter.h"
#include "core/paths.h"
#include "core/session.h"

namespace brivel::ui {

namespace {

// Drives the one help window that its callers share: the contents, the keyword index and the
// full-text search sit in tabs on the left, the page browser on the right. The constructor builds
// the tabs and reads the keyword file once; list clicks and keyword searches end in openPage,
// while a text search just fills its list. showHelpTopic and showHelpFile fetch the window through
// theHelp, which is set on first use and cleared when the window is destroyed, and bring it to the
// front before they search.
TMyHelpWindow* theHelp = nullptr;

QString utf8(const char* text) { return QString::fromUtf8(text); }

// Finds the owner by its title, so this literal has to stay equal to the main window's title.
// Without a match the result is null and the help window is made without a parent.
QWidget* mainOwner() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == utf8("Schermo LOGO")) return w;
    return nullptr;
}

// The text of an HTML page without its markup, for the full-text search.
QString pageText(const QString& path) {
    QFile file(path);
    // An unreadable page yields an empty text, which holds no search word, so it just stays out of
    // the results.
    if (!file.open(QIODevice::ReadOnly)) return {};
    QTextDocument document;
    // Going through a document keeps tag names and attributes out of the search and turns entities
    // into the characters they stand for.
    document.setHtml(QString::fromUtf8(file.readAll()));
    return document.toPlainText();
}

} // namespace

QString wordAtCaret(const QString& text, int position) {
    auto delimiter = [](QChar c) { return c.isSpace() || QStringLiteral("[](){}").contains(c); };
    // A position equal to the text's length is allowed: the backward loop reads start - 1 and the
    // forward loop stops at once. In stampa "casa position 9 walks back to 7 and on to 12, and the
    // quote is then dropped, which leaves casa.
    int start = std::clamp(position, 0, int(text.size()));
    int end = start;
    while (start > 0 && !delimiter(text[start - 1]))
        --start;
    while (end < text.size() && !delimiter(text[end]))
        ++end;
    QString word = text.mid(start, end - start);
    while (word.startsWith(QLatin1Char('"')) || word.startsWith(QLatin1Char(':')))
        word.remove(0, 1);
    return word;
}

QString helpDirectory() { return QString::fromStdString(programFile("help")); }

TMyHelpWindow::TMyHelpWindow(QWidget* owner) : QMainWindow(owner, Qt::Window) {
    setWindowTitle(utf8("Aiuto di Brivel"));
    browser_ = new QTextBrowser;
    browser_->setSearchPaths({helpDirectory()});
    browser_->setOpenLinks(true);

    tabs_ = new QTabWidget;
    auto* contents = new QListWidget;
    contents->setObjectName(QStringLiteral("contenuto"));
    // searchKeyword and searchText select their tabs by the numbers 1 and 2, so the order
    // contents, index, search has to be kept.
    tabs_->addTab(contents, utf8("Contenuto"));

    auto* indexPage = new QWidget;
    auto* indexLayout = new QVBoxLayout(indexPage);
    indexLine_ = new QLineEdit;
    indexList_ = new QListWidget;
    indexLayout->addWidget(indexLine_);
    indexLayout->addWidget(indexList_);
    tabs_->addTab(indexPage, utf8("Indice"));

    auto* searchPage = new QWidget;
    auto* searchLayout = new QVBoxLayout(searchPage);
    auto* searchRow = new QHBoxLayout;
    searchLine_ = new QLineEdit;
    auto* searchButton = new QPushButton(utf8("&Cerca"));
    searchRow->addWidget(searchLine_);
    searchRow->addWidget(searchButton);
    searchList_ = new QListWidget;
    searchLayout->addLayout(searchRow);
    searchLayout->addWidget(searchList_);
    tabs_->addTab(searchPage, utf8("Cerca"));

    auto* splitter = new QSplitter;
    splitter->addWidget(tabs_);
    splitter->addWidget(browser_);
    // The browser is at index 1 and takes the width gained when the window grows.
    splitter->setStretchFactor(1, 3);
    setCentralWidget(splitter);
    resize(900, 600);

    // Has to run before the contents list and the index list are filled, since both are made from
    // keywords_.
    loadIndex();
    // The contents: the topics of the index that are not primitives.
    for (const Keyword& k : keywords_) {
        if (k.page.startsWith(QStringLiteral("primitive/"))) continue;
        auto* item = new QListWidgetItem(k.word, contents);
        item->setData(Qt::UserRole, k.page);
    }
    // One handler serves the three lists, because each item carries its page under Qt::UserRole.
    // Activation and click are both connected, so the keyboard opens a page as well as a single
    // click.
    auto open = [this](QListWidgetItem* item) {
        if (item) openPage(item->data(Qt::UserRole).toString());
    };
    connect(contents, &QListWidget::itemActivated, this, open);
    connect(contents, &QListWidget::itemClicked, this, open);
    connect(indexList_, &QListWidget::itemActivated, this, open);
    connect(indexList_, &QListWidget::itemClicked, this, open);
    connect(searchList_, &QListWidget::itemActivated, this, open);
    connect(searchList_, &QListWidget::itemClicked, this, open);
    // textEdited reports typing but not setText, so searchKeyword can set the line and fill the
    // list itself without a second fill from here.
    connect(indexLine_, &QLineEdit::textEdited, this,
            [this](const QString& t) { fillIndexList(t); });
    connect(indexLine_, &QLineEdit::returnPressed, this,
            [this] { searchKeyword(indexLine_->text()); });
    auto search = [this] { searchText(searchLine_->text()); };
    connect(searchButton, &QPushButton::clicked, this, search);
    connect(searchLine_, &QLineEdit::returnPressed, this, search);
    fillIndexList({});
}

TMyHelpWindow* TMyHelpWindow::instance(QWidget* owner) {
    if (!theHelp) {
        theHelp = new TMyHelpWindow(owner);
        // The window can be deleted along with its owner; without this reset theHelp would dangle
        // and the next call would return a dead window. The owner argument counts only on the call
        // that makes the window.
        connect(theHelp, &QObject::destroyed, [] { theHelp = nullptr; });
    }
    return theHelp;
}

TMyHelpWindow* TMyHelpWindow::existing() { return theHelp; }

void TMyHelpWindow::loadIndex() {
    QFile file(helpDirectory() + QStringLiteral("/parole.txt"));
    // Without the keyword file the lists stay empty, but pages and the text search still work.
    if (!file.open(QIODevice::ReadOnly)) return;
    for (const QByteArray& line : file.readAll().split('\n')) {
        QString text = QString::fromUtf8(line).trimmed();
        int bar = text.lastIndexOf(QLatin1Char('|'));
        // A bar at -1 means no separator and at 0 an empty keyword; both are dropped, like blank
        // lines and those starting with #. The last bar separates, so a|b|x.html gives the keyword
        // a|b.
        if (text.isEmpty() || text.startsWith(QLatin1Char('#')) || bar <= 0) continue;
        keywords_.push_back({text.left(bar), text.mid(bar + 1)});
    }
}

void TMyHelpWindow::fillIndexList(const QString& prefix) {
    indexList_->clear();
    // Sorts a copy: keywords_ keeps the order of the file, on which the choice of the first prefix
    // match in searchKeyword depends.
    QVector<Keyword> sorted = keywords_;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Keyword& a, const Keyword& b) {
        return a.word.compare(b.word, Qt::CaseInsensitive) < 0;
    });
    for (const Keyword& k : sorted) {
        if (!k.word.startsWith(prefix, Qt::CaseInsensitive)) continue;
        auto* item = new QListWidgetItem(k.word, indexList_);
        item->setData(Qt::UserRole, k.page);
    }
}

void TMyHelpWindow::openPage(const QString& page) {
    QString path = QFileInfo(page).isAbsolute() ? page : helpDirectory() + QLatin1Char('/') + page;
    browser_->setSource(QUrl::fromLocalFile(path));
}

QString TMyHelpWindow::currentPage() const {
    QString path = browser_->source().toLocalFile();
    QString dir = helpDirectory() + QLatin1Char('/');
    // Undoes what openPage adds, so a page of the help directory comes back in its relative form;
    // before any page is opened the result is empty.
    return path.startsWith(dir) ? path.mid(dir.size()) : path;
}

bool TMyHelpWindow::searchKeyword(const QString& keyword) {
    const QString key = keyword.trimmed();
    tabs_->setCurrentIndex(1);
    indexLine_->setText(key);
    fillIndexList(key);
    const Keyword* prefixMatch = nullptr;
    for (const Keyword& k : keywords_) {
        if (k.word.compare(key, Qt::CaseInsensitive) == 0) {
            openPage(k.page);
            return true;
        }
        // Only the first prefix match is remembered and the loop goes on, because an exact match
        // further down still wins. An empty key is a prefix of every keyword and so opens the
        // first one in the file.
        if (!prefixMatch && k.word.startsWith(key, Qt::CaseInsensitive)) prefixMatch = &k;
    }
    if (!prefixMatch) return false;
    openPage(prefixMatch->page);
    return true;
}

QStringList TMyHelpWindow::searchText(const QString& text) {
    tabs_->setCurrentIndex(2);
    searchLine_->setText(text);
    searchList_->clear();
    const QStringList words =
        text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    QStringList found;
    if (words.isEmpty()) return found;
    const QString dir = helpDirectory() + QLatin1Char('/');
    QDirIterator it(helpDirectory(), {QStringLiteral("*.html")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString body = pageText(path);
        // Words match as parts of words, in any order and place: casa is also found in casale.
        bool all = std::all_of(words.begin(), words.end(), [&](const QString& w) {
            return body.contains(w, Qt::CaseInsensitive);
        });
        if (all) found << path.mid(dir.size());
    }
    found.sort();
    for (const QString& page : found) {
        auto* item = new QListWidgetItem(QFileInfo(page).completeBaseName(), searchList_);
        item->setData(Qt::UserRole, page);
    }
    return found;
}

namespace {

TMyHelpWindow* shownHelp() {
    TMyHelpWindow* help = TMyHelpWindow::instance(mainOwner());
    help->show();
    help->raise();
    help->activateWindow();
    return help;
}

} // namespace

void showHelpTopic(const QString& keyword) {
    keepFocus();
    TMyHelpWindow* help = shownHelp();
    if (keyword.trimmed().isEmpty()) {
        help->openPage(QStringLiteral("index.html"));
        return;
    }
    // When nothing matches, a page already on view stays; the contents page is opened only in a
    // browser that shows none yet.
    if (!help->searchKeyword(keyword) && help->currentPage().isEmpty())
        help->openPage(QStringLiteral("index.html"));
}

void showHelpFile(const QString& file, const QString& keyword) {
    TMyHelpWindow* help = shownHelp();
    // The file is opened before the search, so it stays on view when the keyword finds nothing.
    help->openPage(file);
    if (!keyword.trimmed().isEmpty()) help->searchKeyword(keyword);
}

} // namespace brivel::ui
