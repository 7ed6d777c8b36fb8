// The common dialogs: open and save file and the font chooser.
#include "ui/choosers.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QStringList>

namespace brivel::ui {

ChooserHooks chooserHooks;

namespace {

// "Name (*.X)|*.X|Other|*.*|" as Qt's filters "Name (*.X *.x)": on a system
// whose file names keep their case, a pattern matches both cases.
QStringList qtFilters(const QString& classic) {
    QStringList parts = classic.split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) continue;
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            patterns << p;
            if (p.toLower() != p) patterns << p.toLower();
        }
        QString name = parts[i];
        int open = name.indexOf(QLatin1Char('('));
        if (open >= 0) name = name.left(open).trimmed();
        filters << name + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return filters;
}

} // namespace

QString chooseFile(QWidget* owner, const FileRequest& request) {
    QString path;
    if (chooserHooks.fileName) {
        path = chooserHooks.fileName(request);
    } else {
        QFileDialog dialog(owner, request.caption);
        dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        dialog.setOption(QFileDialog::ReadOnly, false);
        dialog.setNameFilters(qtFilters(request.filter));
        dialog.setDefaultSuffix(request.defaultExtension);
        if (!request.initialName.isEmpty() && !request.initialName.contains(QLatin1Char('*')))
            dialog.selectFile(request.initialName);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
        path = dialog.selectedFiles().first();
    }
    if (path.isEmpty()) return {};
    // A name typed without an extension gets the default one.
    if (request.save && !request.defaultExtension.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += QLatin1Char('.') + request.defaultExtension;
    return path;
}

bool chooseFont(QWidget* owner, QFont& font) {
    if (chooserHooks.font) return chooserHooks.font(font);
    bool ok = false;
    QFont chosen = QFontDialog::getFont(&ok, font, owner);
    if (ok) font = chosen;
    return ok;
}

} // namespace brivel::ui
