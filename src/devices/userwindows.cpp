// Windows, dialogs and controls made by Logo programs: the registry, its primitives, the
// ready-made dialogs and the wait cursor.
#include "devices/userwindows.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

#include "core/charset.h"
#include "core/errors.h"
#include "core/evaluator.h"
#include "core/frontend.h"
#include "core/inputs.h"
#include "core/interpreter.h"
#include "core/primitives.h"
#include "core/printer.h"
#include "core/reader.h"
#include "core/toplevel.h"
#include "core/words.h"
#include "devices/events.h"
#include "devices/state.h"
#include "graphics/state.h"
#include "graphics/surface.h"

namespace brivel {

namespace {

constexpr const char* ExistsCaption = "Esiste già";
constexpr const char* MissingCaption = "Non esiste";

const char* const KindNames[] = {"?",           "Window",      "Static",    "ListBox",
                                 "ComboBox",    "Button",      "ScrollBar", "GroupBox",
                                 "RadioButton", "CheckButton", "Dialog"};

// Windows and dialogs hold controls by name and own other windows.
bool isContainer(UserKind kind) { return kind == UserKind::Window || kind == UserKind::Dialog; }

// The text of an input as stampa shows it (a list without its brackets),
// cut to `limit` characters. False when printing threw.
bool textInput(Args in, int i, std::string& text, size_t limit) {
    return eventText(in[i], text, limit);
}

bool nameInput(Args in, int i, std::string& name) { return textInput(in, i, name, UserNameLength); }

// A window primitive's failure: the message box with the name, then the halt.
Node* refuse(const char* caption, const std::string& name) {
    vm.frontEnd->messageBox(localText(caption), name, Buttons::Ok);
    raiseError(Halted);
    return Unbound;
}

// A control that a window or dialog holds by name.
bool isChild(const UserObject* control, const UserObject* window) {
    return control != window && !isContainer(control->kind) && !control->onScreen &&
           control->parent == window->name;
}

// The object with that name and kind, or null.
UserObject* findKind(std::string_view name, UserKind kind) {
    UserObject* object = findUserObject(name);
    return object && object->kind == kind ? object : nullptr;
}

// The window or dialog a control or window names as its parent.
UserObject* findContainer(std::string_view name) {
    UserObject* object = findUserObject(name);
    return object && isContainer(object->kind) ? object : nullptr;
}

// Controls directly on the drawing screen decide whether drawing goes
// through the repaint.
void recountScreenControls() {
    int32_t count = 0;
    for (auto& object : userWindowState().objects)
        if (object->onScreen) ++count;
    vm.graphics->ControlsOnDrawing = count;
    recomputeRepaintOnly();
}

// Links a new object in after the first one.
UserObject* addObject(std::unique_ptr<UserObject> object) {
    auto& objects = userWindowState().objects;
    object->serial = ++userWindowState().lastSerial;
    UserObject* added = object.get();
    objects.insert(objects.begin() + (objects.empty() ? 0 : 1), std::move(object));
    return added;
}

void changed(UserObject* object, UserChange change, int index = -1) {
    if (vm.frontEnd) vm.frontEnd->userObjectChanged(*object, change, index);
}

// The items of list boxes and combo boxes are kept sorted, ignoring case.
unsigned char foldChar(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    return c;
}

bool lessIgnoringCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return foldChar((unsigned char)x) < foldChar((unsigned char)y);
    });
}

// Selects an item (-1 for none); a combo box's edit line shows it.
void select(UserObject* object, int32_t index) {
    if (index < 0 || index >= (int32_t)object->items.size()) index = -1;
    object->selection = index;
    if (object->kind == UserKind::ComboBox)
        object->text = index >= 0 ? object->items[size_t(index)] : std::string();
    changed(object, UserChange::Selection);
}

// Queues an object's instructions and runs the queue at once; a scroll
// bar's run with events off.
void queueInstructions(const UserObject* object) {
    EventRecord record;
    record.text = object->instructions;
    record.kind = object->kind == UserKind::ScrollBar ? EventKind::Quiet : EventKind::Plain;
    enqueueEvent(std::move(record));
    runQueuedEvents();
}

// Sets a scroll bar's range and position; the position is kept in range.
void setScroll(UserObject* bar, int32_t low, int32_t high, int32_t position) {
    if (high < low) std::swap(low, high);
    bar->low = low;
    bar->high = high;
    bar->position = std::clamp(position, low, high);
    changed(bar, UserChange::Scroll);
}

// What an object takes with it when removed, in the order of removal:
// each object after its controls and the windows it owns (each with
// theirs). Objects already in `seen` are left out.
void collectRemoval(UserObject* top, std::vector<UserObject*>& out,
                    std::unordered_set<const UserObject*>& seen) {
    if (!seen.insert(top).second) return;
    struct Step {
        UserObject* object;
        bool expanded;
    };
    std::vector<Step> stack{{top, false}};
    while (!stack.empty()) {
        Step& step = stack.back();
        UserObject* object = step.object;
        if (step.expanded || !isContainer(object->kind)) {
            stack.pop_back();
            out.push_back(object);
            continue;
        }
        step.expanded = true;
        for (auto& other : userWindowState().objects) {
            const bool inside =
                isChild(other.get(), object) ||
                (isContainer(other->kind) && other->hasOwner && other->owner == object->name);
            if (inside && seen.insert(other.get()).second) stack.push_back({other.get(), false});
        }
    }
}

void eraseObjects(const std::vector<UserObject*>& doomed) {
    bool screen = false;
    for (UserObject* object : doomed) {
        if (object->modal && vm.frontEnd) vm.frontEnd->endUserDialog(*object);
        object->modal = false;
        if (vm.frontEnd) vm.frontEnd->userObjectRemoved(*object);
        screen = screen || object->onScreen;
    }
    const std::unordered_set<const UserObject*> gone(doomed.begin(), doomed.end());
    auto& objects = userWindowState().objects;
    objects.erase(std::remove_if(objects.begin(), objects.end(),
                                 [&](const auto& o) { return gone.count(o.get()) > 0; }),
                  objects.end());
    if (screen) recountScreenControls();
}

// Runs a set-up text at top level from inside a primitive, keeping what the
// running line relies on.
void runNested(const std::string& text) {
    ValueExpectation savedExpectation = vm.machine.valueExpectation;
    Node* savedLine = ref(vm.top.topLevelLine);
    runLine(text);
    assign(vm.top.topLevelLine, savedLine);
    deref(savedLine);
    vm.machine.valueExpectation = savedExpectation;
}

// False, after raising the error, when another top-level run would nest
// too deep.
bool roomForNestedRun() {
    if (vm.session.RunDepth < MaxNestedRuns) return true;
    raiseError(StackOverflow);
    return false;
}

// Lets pending notifications be handled after an object was made, when
// events are on.
void pumpAfterCreation() {
    if (vm.session.EventsEnabled && vm.frontEnd) vm.frontEnd->pumpMessages();
}

// --- Creation -------------------------------------------------------------

// How a creating primitive takes its inputs: parent, [group], name, [text],
// x, y, width, height, [instructions].
struct CreationForm {
    UserKind kind;
    bool group;
    bool text;
    bool instructions;
};

constexpr CreationForm formOf(UserKind kind) {
    switch (kind) {
    case UserKind::Window:
    case UserKind::Dialog: return {kind, false, true, true};
    case UserKind::Static: return {kind, false, true, false};
    case UserKind::Button: return {kind, false, true, true};
    case UserKind::ScrollBar: return {kind, false, false, true};
    case UserKind::RadioButton:
    case UserKind::CheckBox: return {kind, true, true, false};
    default: return {kind, false, false, false};
    }
}

// Everything but the parent check: the texts, the numbers, the name not
// taken yet, the group found. Null when refused (an error is then thrown).
std::unique_ptr<UserObject> readCreation(Args in, CreationForm form, std::string& parent) {
    auto object = std::make_unique<UserObject>();
    object->kind = form.kind;
    int i = 0;
    std::string group;
    if (!nameInput(in, i++, parent)) return nullptr;
    if (form.group && !nameInput(in, i++, group)) return nullptr;
    if (!nameInput(in, i++, object->name)) return nullptr;
    if (form.text && !textInput(in, i++, object->text, UserNameLength)) return nullptr;
    int32_t* place[4] = {&object->x, &object->y, &object->width, &object->height};
    for (int32_t* p : place) {
        Node* n = integerInput(in, i++);
        if (throwing()) return nullptr;
        *p = n->intValue;
    }
    if (form.instructions && !textInput(in, i++, object->instructions, EventTextLimit))
        return nullptr;
    if (findUserObject(object->name)) {
        refuse(ExistsCaption, object->name);
        return nullptr;
    }
    if (form.group) {
        if (!findKind(group, UserKind::GroupBox)) {
            refuse(MissingCaption, group);
            return nullptr;
        }
        object->group = group;
    }
    if (form.kind == UserKind::ScrollBar) object->low = 0, object->high = 100;
    return object;
}

// A window or dialog: made, set up with its instructions, then shown (a
// dialog runs modally until it is closed).
Node* createContainer(std::unique_ptr<UserObject> object, const std::string& parent) {
    if (!roomForNestedRun()) return Unbound;
    if (UserObject* owner = findContainer(parent)) {
        object->owner = owner->name;
        object->hasOwner = true;
    }
    const bool dialog = object->kind == UserKind::Dialog;
    UserObject* made = addObject(std::move(object));
    const std::string name = made->name;
    const uint64_t serial = made->serial;
    vm.frontEnd->userObjectCreated(*made);
    const std::string setup = made->instructions;
    runNested(setup);
    // The set-up may have removed the window, or even made another of the
    // same name: what follows is for this one only.
    auto alive = [&] {
        for (auto& o : userWindowState().objects)
            if (o->serial == serial) return true;
        return false;
    };
    if (!alive()) return Unbound;
    changed(made, UserChange::Shown);
    if (!dialog) {
        pumpAfterCreation();
        return Unbound;
    }
    made->modal = true;
    vm.frontEnd->runUserDialog(*made);
    // Ended without dialogocancella (nobody can click, or a halt): as if
    // cancelled.
    if (alive()) {
        made->modal = false;
        removeUserObject(name);
    }
    // A halt that ended the run stops the line here, not at some later poll.
    if (vm.session.HaltPending) poll(false);
    return Unbound;
}

template <UserKind K> Node* prim_create(Args in) {
    constexpr CreationForm form = formOf(K);
    std::string parent;
    std::unique_ptr<UserObject> object = readCreation(in, form, parent);
    if (!object) return Unbound;
    if (isContainer(K)) return createContainer(std::move(object), parent);
    if (UserObject* container = findContainer(parent)) object->parent = container->name;
    else object->onScreen = true;
    UserObject* made = addObject(std::move(object));
    if (made->onScreen) recountScreenControls();
    vm.frontEnd->userObjectCreated(*made);
    pumpAfterCreation();
    return Unbound;
}

// --- Changing and reading -------------------------------------------------

// The object named by input 0 with the given kind; null after the refusal.
UserObject* objectInput(Args in, UserKind kind) {
    std::string name;
    if (!nameInput(in, 0, name)) return nullptr;
    UserObject* object = findKind(name, kind);
    if (!object) refuse(MissingCaption, name);
    return object;
}

template <UserKind K> Node* prim_setText(Args in) {
    UserObject* object = objectInput(in, K);
    std::string text;
    if (!object || !textInput(in, 1, text, UserNameLength)) return Unbound;
    object->text = text;
    changed(object, UserChange::Text);
    return Unbound;
}

template <UserKind K> Node* prim_addItem(Args in) {
    UserObject* object = objectInput(in, K);
    std::string text;
    if (!object || !textInput(in, 1, text, EventTextLimit)) return Unbound;
    auto& items = object->items;
    auto at = std::upper_bound(items.begin(), items.end(), text, lessIgnoringCase);
    int index = int(at - items.begin());
    items.insert(at, text);
    changed(object, UserChange::ItemAdded, index);
    select(object, 0);
    return Unbound;
}

template <UserKind K> Node* prim_removeItem(Args in) {
    UserObject* object = objectInput(in, K);
    if (!object) return Unbound;
    Node* n = TRY(integerInput(in, 1));
    int32_t index = n->intValue;
    if (index >= 0 && index < (int32_t)object->items.size()) {
        object->items.erase(object->items.begin() + index);
        changed(object, UserChange::ItemRemoved, index);
    }
    select(object, 0);
    return Unbound;
}

// Text of a control parsed into a list, at most 255 characters of it.
Node* parsedText(std::string text) {
    if (text.size() > UserNameLength) text.resize(UserNameLength);
    return parseText(text, false);
}

Node* prim_listasceltascegli(Args in) {
    UserObject* object = objectInput(in, UserKind::ListBox);
    if (!object || object->selection < 0) return Unbound;
    return parsedText(object->items[size_t(object->selection)]);
}

Node* prim_combotesto(Args in) {
    UserObject* object = objectInput(in, UserKind::ComboBox);
    if (!object) return Unbound;
    return parsedText(object->text);
}

Node* prim_barrascorrimentoassegna(Args in) {
    UserObject* bar = objectInput(in, UserKind::ScrollBar);
    if (!bar || !roomForNestedRun()) return Unbound;
    int32_t v[3];
    for (int i = 0; i < 3; ++i) {
        Node* n = TRY(integerInput(in, i + 1));
        v[i] = n->intValue;
    }
    setScroll(bar, v[0], v[1], v[2]);
    queueInstructions(bar);
    return Unbound;
}

Node* prim_barrascorrimentovalore(Args in) {
    UserObject* bar = objectInput(in, UserKind::ScrollBar);
    if (!bar) return Unbound;
    return makeInteger(bar->position);
}

Node* prim_pulsanteradiovalore(Args in) {
    std::string name;
    if (!nameInput(in, 0, name)) return Unbound;
    UserObject* object = findUserObject(name);
    if (!object) return Unbound;
    if (object->kind != UserKind::RadioButton) return refuse(MissingCaption, name);
    return truth(object->checked);
}

Node* prim_casellavalore(Args in) {
    UserObject* object = objectInput(in, UserKind::CheckBox);
    if (!object) return Unbound;
    return truth(object->checked);
}

template <UserKind K> Node* prim_setChecked(Args in) {
    UserObject* object = objectInput(in, K);
    if (!object) return Unbound;
    int tick = booleanInput(in, 1);
    if (throwing()) return Unbound;
    object->checked = tick != 0;
    changed(object, UserChange::Checked);
    return Unbound;
}

template <UserKind K> Node* prim_removeControl(Args in) {
    UserObject* object = objectInput(in, K);
    if (!object) return Unbound;
    removeUserObject(object->name);
    return Unbound;
}

Node* prim_finestracancella(Args in) {
    std::string name;
    if (!nameInput(in, 0, name)) return Unbound;
    if (findKind(name, UserKind::Window)) removeUserObject(name);
    else removeAllUserObjects();
    return Unbound;
}

Node* prim_dialogocancella(Args in) {
    UserObject* dialog = objectInput(in, UserKind::Dialog);
    if (!dialog) return Unbound;
    removeUserObject(dialog->name);
    return Unbound;
}

// --- Listing --------------------------------------------------------------

// One object and, below it, the objects that name it as their parent, each
// level one blank deeper.
void writeTree(const UserObject* top) {
    struct Item {
        const UserObject* object;
        int depth;
    };
    std::vector<Item> stack{{top, 0}};
    std::vector<const UserObject*> seen;
    while (!stack.empty()) {
        Item item = stack.back();
        stack.pop_back();
        if (std::find(seen.begin(), seen.end(), item.object) != seen.end()) continue;
        seen.push_back(item.object);
        std::string line;
        if (item.depth > 0) line.assign(size_t(item.depth) + 1, ' ');
        line += kindName(item.object->kind);
        line += ' ';
        line += item.object->name;
        line += '\n';
        printText(vm.printer.consoleOutput, line);
        // Children in registry order: pushed in reverse so they pop in order.
        const auto& objects = userWindowState().objects;
        for (size_t i = objects.size(); i-- > 0;) {
            const UserObject* child = objects[i].get();
            if (isChild(child, item.object)) stack.push_back({child, item.depth + 1});
        }
    }
}

Node* prim_finestradebug(Args in) {
    if (in.size() > 0) {
        std::string name;
        if (!nameInput(in, 0, name)) return Unbound;
        const UserObject* object = findUserObject(name);
        if (!object) return refuse(MissingCaption, name);
        writeTree(object);
        return Unbound;
    }
    // Every tree whose top the main window holds: the windows and dialogs
    // (owned windows too: they are linked by owner, not by name) and the
    // controls on the drawing screen.
    std::vector<const UserObject*> tops;
    for (auto& object : userWindowState().objects)
        if (isContainer(object->kind) || object->onScreen) tops.push_back(object.get());
    for (const UserObject* top : tops)
        writeTree(top);
    return Unbound;
}

// --- Ready-made dialogs ---------------------------------------------------

// The title and text of a ready-made dialog; false when printing threw.
bool titleAndText(Args in, std::string& title, std::string& text) {
    return textInput(in, 0, title, UserNameLength) && textInput(in, 1, text, EventTextLimit);
}

Node* prim_messaggio(Args in) {
    std::string title, text;
    if (!titleAndText(in, title, text)) return Unbound;
    if (vm.frontEnd->messageBox(title, text, Buttons::OkCancel) == Answer::Cancel)
        raiseError(Halted);
    return Unbound;
}

Node* prim_finestrasino(Args in) {
    std::string title, text;
    if (!titleAndText(in, title, text)) return Unbound;
    Answer answer = vm.frontEnd->messageBox(title, text, Buttons::YesNoCancel);
    if (answer == Answer::Cancel) {
        raiseError(Halted);
        return Unbound;
    }
    return truth(answer == Answer::Yes || answer == Answer::Ok);
}

Node* prim_finestradomanda(Args in) {
    std::string title, prompt, line;
    if (!titleAndText(in, title, prompt)) return Unbound;
    if (!vm.frontEnd->askQuestion(title, prompt, line)) {
        raiseError(Halted);
        return Unbound;
    }
    return parsedText(line);
}

Node* prim_selezione(Args in) {
    std::string title;
    if (!textInput(in, 0, title, UserNameLength)) return Unbound;
    Node* list = TRY(listInput(in, 1));
    std::vector<std::string> items;
    // A list that loops back on itself offers each of its cells once.
    const int64_t count = listLength(list);
    Node* cell = list;
    for (int64_t i = 0; i < count && isListCell(cell); ++i, cell = cell->cdr) {
        std::string item;
        if (!eventText(cell->car, item)) return Unbound;
        items.push_back(std::move(item));
    }
    int chosen = vm.frontEnd->chooseItem(title, items);
    if (chosen < 0 || chosen >= (int)items.size()) {
        raiseError(Halted);
        return Unbound;
    }
    return makeInteger(chosen + 1);
}

template <bool Save> Node* prim_fileDialog(Args in) {
    std::string initial, path;
    if (!textInput(in, 0, initial, EventTextLimit)) return Unbound;
    if (!vm.frontEnd->chooseFile(Save, initial, path)) return nullptr;
    return parseText(path, false);
}

Node* prim_ascursoreattesa(Args) {
    UserWindowState& s = userWindowState();
    s.cursorRemembered = true;
    s.rememberedWait = s.waitShown;
    s.waitShown = true;
    vm.frontEnd->setWaitCursor(true);
    return Unbound;
}

Node* prim_ascursorefreccia(Args) {
    UserWindowState& s = userWindowState();
    s.waitShown = s.cursorRemembered && s.rememberedWait;
    s.cursorRemembered = false;
    vm.frontEnd->setWaitCursor(s.waitShown);
    return Unbound;
}

const PrimitiveRow rows[] = {
    {"finestracrea", Inputs(8), Prefix, prim_create<UserKind::Window>},
    {"dialogocrea", Inputs(8), Prefix, prim_create<UserKind::Dialog>},
    {"pulsantecrea", Inputs(8), Prefix, prim_create<UserKind::Button>},
    {"etichettacrea", Inputs(7), Prefix, prim_create<UserKind::Static>},
    {"listasceltacrea", Inputs(6), Prefix, prim_create<UserKind::ListBox>},
    {"combocrea", Inputs(6), Prefix, prim_create<UserKind::ComboBox>},
    {"gruppocrea", Inputs(6), Prefix, prim_create<UserKind::GroupBox>},
    {"pulsanteradiocrea", Inputs(8), Prefix, prim_create<UserKind::RadioButton>},
    {"casellacrea", Inputs(8), Prefix, prim_create<UserKind::CheckBox>},
    {"barrascorrimentocrea", Inputs(7), Prefix, prim_create<UserKind::ScrollBar>},
    {"pulsanteaggiorna", Inputs(2), Prefix, prim_setText<UserKind::Button>},
    {"etichettaaggiorna", Inputs(2), Prefix, prim_setText<UserKind::Static>},
    {"listasceltaaggiungi", Inputs(2), Prefix, prim_addItem<UserKind::ListBox>},
    {"comboaggiungi", Inputs(2), Prefix, prim_addItem<UserKind::ComboBox>},
    {"listasceltatogli", Inputs(2), Prefix, prim_removeItem<UserKind::ListBox>},
    {"combotogli", Inputs(2), Prefix, prim_removeItem<UserKind::ComboBox>},
    {"listasceltascegli", Inputs(1), Prefix, prim_listasceltascegli},
    {"combotesto", Inputs(1), Prefix, prim_combotesto},
    {"comboassegnatesto", Inputs(2), Prefix, prim_setText<UserKind::ComboBox>},
    {"barrascorrimentoassegna", Inputs(4), Prefix, prim_barrascorrimentoassegna},
    {"barrascorrimentovalore", Inputs(1), Prefix, prim_barrascorrimentovalore},
    {"pulsanteradiovalore", Inputs(1), Prefix, prim_pulsanteradiovalore},
    {"casellavalore", Inputs(1), Prefix, prim_casellavalore},
    {"pulsanteradioassegna", Inputs(2), Prefix, prim_setChecked<UserKind::RadioButton>},
    {"casellaassegna", Inputs(2), Prefix, prim_setChecked<UserKind::CheckBox>},
    {"pulsantecancella", Inputs(1), Prefix, prim_removeControl<UserKind::Button>},
    {"etichettacancella", Inputs(1), Prefix, prim_removeControl<UserKind::Static>},
    {"listasceltacancella", Inputs(1), Prefix, prim_removeControl<UserKind::ListBox>},
    {"combocancella", Inputs(1), Prefix, prim_removeControl<UserKind::ComboBox>},
    {"barrascorrimentocancella", Inputs(1), Prefix, prim_removeControl<UserKind::ScrollBar>},
    {"gruppocancella", Inputs(1), Prefix, prim_removeControl<UserKind::GroupBox>},
    {"pulsanteradiocancella", Inputs(1), Prefix, prim_removeControl<UserKind::RadioButton>},
    {"casellacancella", Inputs(1), Prefix, prim_removeControl<UserKind::CheckBox>},
    {"finestracancella", Inputs(1), Prefix, prim_finestracancella},
    {"dialogocancella", Inputs(1), Prefix, prim_dialogocancella},
    {"finestradebug", Inputs(0, 0, 1), Prefix, prim_finestradebug},
    {"messaggio", Inputs(2), Prefix, prim_messaggio},
    {"finestrasino", Inputs(2), Prefix, prim_finestrasino},
    {"finestradomanda", Inputs(2), Prefix, prim_finestradomanda},
    {"selezione", Inputs(2), Prefix, prim_selezione},
    {"dialogoaprifile", Inputs(1), Prefix, prim_fileDialog<false>},
    {"dialogosalvafile", Inputs(1), Prefix, prim_fileDialog<true>},
    {"ascursoreattesa", Inputs(0), Prefix, prim_ascursoreattesa},
    {"ascursorefreccia", Inputs(0), Prefix, prim_ascursorefreccia},
};

} // namespace

const PrimitiveTable userWindowPrimitives = BRIVEL_TABLE(rows);

UserWindowState& userWindowState() { return vm.devices->windows; }

const char* kindName(UserKind kind) {
    int k = int(kind);
    return k >= 0 && k <= int(UserKind::Dialog) ? KindNames[k] : KindNames[0];
}

UserObject* findUserObject(std::string_view name) {
    for (auto& object : userWindowState().objects)
        if (object->name == name) return object.get();
    return nullptr;
}

void removeUserObject(std::string_view name) {
    UserObject* object = findUserObject(name);
    if (!object) return;
    std::vector<UserObject*> doomed;
    std::unordered_set<const UserObject*> seen;
    collectRemoval(object, doomed, seen);
    eraseObjects(doomed);
}

void removeAllUserObjects() {
    // The trees whose top the main window holds first; anything left (an
    // owner that vanished) goes too.
    std::vector<UserObject*> doomed;
    std::unordered_set<const UserObject*> seen;
    for (auto& object : userWindowState().objects)
        if ((isContainer(object->kind) && !object->hasOwner) || object->onScreen)
            collectRemoval(object.get(), doomed, seen);
    for (auto& object : userWindowState().objects)
        collectRemoval(object.get(), doomed, seen);
    eraseObjects(doomed);
}

void forgetAllUserObjects() {
    userWindowState().objects.clear();
    vm.graphics->ControlsOnDrawing = 0;
    recomputeRepaintOnly();
}

void userClickedButton(std::string_view name) {
    UserObject* button = findKind(name, UserKind::Button);
    if (button) queueInstructions(button);
}

void userMovedScrollBar(std::string_view name, int32_t position) {
    UserObject* bar = findKind(name, UserKind::ScrollBar);
    if (!bar) return;
    bar->position = std::clamp(position, bar->low, bar->high);
    queueInstructions(bar);
}

void userSelectedItem(std::string_view name, int32_t index) {
    UserObject* object = findUserObject(name);
    if (!object || (object->kind != UserKind::ListBox && object->kind != UserKind::ComboBox))
        return;
    if (index < 0 || index >= (int32_t)object->items.size()) index = -1;
    object->selection = index;
    if (object->kind == UserKind::ComboBox && index >= 0)
        object->text = object->items[size_t(index)];
}

void userEditedCombo(std::string_view name, std::string_view text) {
    UserObject* combo = findKind(name, UserKind::ComboBox);
    if (combo) combo->text.assign(text.substr(0, UserNameLength));
}

void userTicked(std::string_view name, bool checked) {
    UserObject* object = findUserObject(name);
    if (!object) return;
    if (object->kind == UserKind::CheckBox) {
        object->checked = checked;
        return;
    }
    if (object->kind != UserKind::RadioButton) return;
    object->checked = checked;
    if (!checked) return;
    // Clicking a radio button clears the others of its group.
    for (auto& other : userWindowState().objects) {
        if (other.get() == object || other->kind != UserKind::RadioButton || !other->checked)
            continue;
        if (other->group == object->group && other->parent == object->parent &&
            other->onScreen == object->onScreen) {
            other->checked = false;
            changed(other.get(), UserChange::Checked);
        }
    }
}

// Without a list to click in, the next input line names the item: its text
// (exactly, else ignoring case), or its position from 1.
int FrontEnd::chooseItem(std::string_view caption, const std::vector<std::string>& items) {
    std::string line;
    if (!askLine(caption, line)) return -1;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == line) return int(i);
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].size() == line.size() &&
            std::equal(line.begin(), line.end(), items[i].begin(), [](char a, char b) {
                return foldChar((unsigned char)a) == foldChar((unsigned char)b);
            }))
            return int(i);
    char* end = nullptr;
    long n = std::strtol(line.c_str(), &end, 10);
    if (!line.empty() && end && *end == 0 && n >= 1 && n <= (long)items.size()) return int(n - 1);
    return -1;
}

} // namespace brivel
