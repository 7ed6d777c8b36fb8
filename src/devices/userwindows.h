// Windows, dialogs and controls made by Logo programs: the registry by name and every control's
// state.
//
// The registry is the one place where a Logo-made object lives: its name
// (compared exactly, case-sensitively), its kind, its parent, and the state
// that the primitives read and change (texts, items and selection, ticks,
// ranges and positions). A front end with windows shows each object as it is
// created, changed and removed (FrontEnd::userObject...), and reports what
// the user does to it through the user... functions below, which change the
// registry and queue the object's instructions as events. A front end
// without windows shows nothing, and every primitive still behaves as with
// windows, since nothing it reads lives in a widget.
//
// Order: the first object created stays first; each new one is linked in
// right after the first, so a walk meets the first object, then the newest,
// and so back to the second. The listing of finestradebug follows that order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brivel {

// ORDER: the kinds, as finestradebug prints them (kindName).
enum class UserKind : int {
    None = 0,
    Window = 1,
    Static = 2,
    ListBox = 3,
    ComboBox = 4,
    Button = 5,
    ScrollBar = 6,
    GroupBox = 7,
    RadioButton = 8,
    CheckBox = 9,
    Dialog = 10,
};

// One Logo-made object. Texts are 8-bit (the interpreter's character set).
struct UserObject {
    std::string name;
    UserKind kind = UserKind::None;
    // A control inside a window or dialog: that window's name. Empty for
    // windows and dialogs, and for controls on the drawing screen.
    std::string parent;
    // A window or dialog owned by another Logo-made window: the owner's
    // name (hasOwner); else the main window owns it.
    std::string owner;
    bool hasOwner = false;
    // A control placed directly on the drawing screen (else it is inside
    // its parent).
    bool onScreen = false;
    // The group box a radio button or check box belongs to.
    std::string group;
    // Caption of a window, dialog, button, radio button or check box; the
    // text of a static; the edit line of a combo box.
    std::string text;
    // Set-up instructions of a window or dialog; what a button's click or a
    // scroll bar's change runs.
    std::string instructions;
    // Placement as given: dialog units inside a window or on the desktop
    // (windows and dialogs); on the drawing screen x and y are the turtle
    // coordinates of the top-left corner and the sizes are pixels.
    int32_t x = 0, y = 0, width = 0, height = 0;
    // List box and combo box items, in the list's order, and the selected
    // item (-1 for none).
    std::vector<std::string> items;
    int32_t selection = -1;
    // Radio buttons and check boxes.
    bool checked = false;
    // Scroll bars.
    int32_t low = 0, high = 100, position = 0;
    // A dialog whose modal run is in progress.
    bool modal = false;
    // Tells this object from any made later, wherever it lives.
    uint64_t serial = 0;
};

// What changed in an object, for the front end that shows it.
enum class UserChange {
    Shown,       // a window's set-up has run: it is shown
    Text,        // text
    ItemAdded,   // items[index] was inserted
    ItemRemoved, // the item at index was removed
    Selection,   // selection (and, for a combo box, its edit line)
    Checked,     // checked
    Scroll,      // low, high and position
};

struct UserWindowState {
    std::vector<std::unique_ptr<UserObject>> objects;
    uint64_t lastSerial = 0;
    // The cursor ascursoreattesa replaced: true when it was the wait cursor
    // itself; unset when none is remembered.
    bool cursorRemembered = false;
    bool rememberedWait = false;
    bool waitShown = false;
};

// The registry of the interpreter.
UserWindowState& userWindowState();

// Names are kept to this many characters; so are texts shown as captions.
constexpr size_t UserNameLength = 255;

// The name finestradebug prints for a kind ("?" for none).
const char* kindName(UserKind kind);
// The object with that name, of any kind, or null.
UserObject* findUserObject(std::string_view name);

// Removes a window or dialog with its controls and the windows it owns, or
// one control; the front end is told about each object, controls first.
void removeUserObject(std::string_view name);
// Removes every Logo-made object (the Reimposta button, finestracancella of
// a name that is not a window).
void removeAllUserObjects();
// Forgets every object without telling any front end: the windows are gone
// already (the program is closing).
void forgetAllUserObjects();

// What the user did, reported by a front end with windows. Each changes the
// registry as the matching primitive would and queues the object's
// instructions where it has them; unknown names are ignored.
void userClickedButton(std::string_view name);
void userMovedScrollBar(std::string_view name, int32_t position);
void userSelectedItem(std::string_view name, int32_t index);
void userEditedCombo(std::string_view name, std::string_view text);
void userTicked(std::string_view name, bool checked);

} // namespace brivel
