// The command window "Finestra comandi": the input box, the history box, the seven buttons and
// console output.
//
// The window only collects text and sets flags: Esegui hands the typed line
// to the top level (runCommandLine), and the other buttons set the flags that
// the evaluator reads at its next poll, so they act while a line runs.
//
// The history is an edit box of limited capacity. Lines are appended to its
// text at once and shown when the event loop (or the evaluator's pump) next
// turns, so that a run printing thousands of lines updates the box once per
// pump instead of once per line.
#pragma once

#include <string>
#include <string_view>

#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>

class QPushButton;

namespace brivel {

class TMyWindow;
class TMyCommandWindow;

// Set once the command window exists; history output is dropped before.
extern bool CommanderReady;
// Called after Esegui has run a line: the application shows what the run
// changed and schedules its idle action.
inline void (*lineRunHook)() = nullptr;

// The input box.
class TMyEditboxWindow : public QLineEdit {
    Q_OBJECT
public:
    explicit TMyEditboxWindow(TMyCommandWindow* owner);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    TMyCommandWindow* owner_;
};

// The history box: read-only, its caret moved by the arrows and the mouse.
class TMyListboxWindow : public QPlainTextEdit {
    Q_OBJECT
public:
    // Characters the box holds (a line end counts as one), and how the oldest
    // text goes when it is full.
    static constexpr int Capacity = 262144;
    static constexpr int TrimStep = 4096;
    static constexpr int TrimAttempts = 16;

    explicit TMyListboxWindow(TMyCommandWindow* owner);

    // Adds a line and its line end, trimming the oldest text when the box is full.
    void appendLine(const QString& line);
    // Empties the box.
    void clearAll();
    // The whole text of the box, shown or not yet shown.
    const QString& historyText() const { return text_; }
    // Shows what was appended or trimmed since the last flush.
    void flush();
    // The line that holds the caret, at most 255 characters.
    QString caretLine();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void append(const QString& s);
    void removeFront(qsizetype count);
    void queueFlush();

    TMyCommandWindow* owner_;
    QString text_;               // the history as it stands
    qsizetype shown_ = 0;        // characters in the document at the last flush
    qsizetype frontRemoved_ = 0; // of those, removed from the front since
    qsizetype appended_ = 0;     // characters at the end of text_ not shown yet
    bool flushQueued_ = false;
};

class TMyCommandWindow : public QDialog {
    Q_OBJECT
public:
    // Button identifiers, as the command numbers of the buttons.
    enum ButtonId {
        IdEsegui = 1030,
        IdAlt = 1032,
        IdTraccia = 1027,
        IdPausa = 1034,
        IdStato = 1028,
        IdPasso = 1033,
        IdReimposta = 1029,
    };

    // Creates and shows the window, placed below the main window's
    // start-up rectangle unless Brivel.ini says otherwise.
    TMyCommandWindow(TMyWindow* owner, const QRect& mainRect);
    ~TMyCommandWindow() override;

    TMyEditboxWindow* input() const { return input_; }
    TMyListboxWindow* history() const { return history_; }
    QPushButton* button(int id) const;

    // The buttons' actions.
    void esegui();
    void alt();
    void pausa();
    void passo();
    void traccia();
    void stato();
    void reimposta();

    // Copies the input box's text (at most 255 characters, 8-bit) and empties it.
    std::string takeInputLine();
    // Replaces the input box's text with a line of the history.
    void copyToInput(const QString& line);

    // Console output: characters (a line feed ends the pending line), whole
    // texts (always ending the pending line), and whole history lines.
    void writeConsoleChars(std::string_view text);
    void writeConsoleText(std::string_view text);
    void appendHistoryLine(std::string_view line);
    void clearHistory();
    bool pendingOutput() const { return !pending_.empty(); }

    void focusInput();
    // The Stato caption while the status window is open or closed.
    void setStatusCaption(bool open);
    // The Passo and Traccia captions follow GlobalStep and GlobalTrace (the
    // evaluator may clear GlobalStep from the step question).
    void syncCaptions();
    // Shows pending history output.
    void flush();
    // Writes the window's rectangle to Brivel.ini unless minimised.
    void saveRect();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

public Q_SLOTS:
    // Escape, Enter outside the input box's default button, and the close box
    // are swallowed: the window lives as long as the main window.
    void accept() override {}
    void reject() override {}

private:
    void layoutControls();
    QPushButton* makeButton(int id, const char* caption);

    TMyWindow* owner_;
    TMyEditboxWindow* input_ = nullptr;
    TMyListboxWindow* history_ = nullptr;
    QPushButton* buttons_[7] = {};
    std::string pending_; // console output not yet ended by a line feed
    int buttonWidth_ = 72;
    int buttonHeight_ = 26;
};

} // namespace brivel
