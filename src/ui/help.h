// Opening the help at a topic (F1 in the command window's boxes, the Aiuto menu).
#pragma once

#include <QString>

namespace brivel::ui {

// Opens the help at a partial-key search for the keyword, or at its contents
// when the keyword is empty. The focus stays with the help (KeepFocus).
void showHelpTopic(const QString& keyword);

} // namespace brivel::ui
