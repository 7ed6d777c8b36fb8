// Opening the help at a topic.
#include "core/interpreter.h"
#include "core/session.h"
#include "ui/help.h"

#include "core/frontend.h"
#include "core/unbuilt.h"

namespace brivel::ui {

void showHelpTopic(const QString& keyword) {
    (void)keyword;
    // No help viewer exists yet: the user is told so.
    helpUnavailable();
    keepFocus();
}

} // namespace brivel::ui
