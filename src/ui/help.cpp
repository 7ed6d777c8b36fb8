// Opening the help at a topic.
#include "core/interpreter.h"
#include "core/session.h"
#include "ui/help.h"

#include "core/frontend.h"

namespace brivel::ui {

void showHelpTopic(const QString& keyword) {
    (void)keyword;
    // FIXME: no help viewer exists yet; the help files and their viewer come
    // with the help menu.
    keepFocus();
}

} // namespace brivel::ui
