#include "SettingsFileDialog.h"

#include "SaveFileDialog.h"
#include "WindowModal.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

const QString FolderKey = QStringLiteral("SettingsFileFolder");

QSettings toolSettings() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Talvora"),
                     QStringLiteral("Talvora GPRS"));
}

} // namespace

QString SettingsFileDialog::startFolder() {
    const QString folder = toolSettings().value(FolderKey).toString();
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return folder;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void SettingsFileDialog::rememberFolder(const QString& folder) {
    QSettings settings = toolSettings();
    settings.setValue(FolderKey, folder);
}

QString SettingsFileDialog::choose(QWidget* parent) {
    if (!fileDialog) {
        const QString filter = QStringLiteral("Settings(*.kt5)");
        const QString suffix = QStringLiteral("kt5");
        if (mode == Open) {
            fileDialog = new QFileDialog(parent);
            fileDialog->setNameFilter(filter);
            fileDialog->setDefaultSuffix(suffix);
            fileDialog->setFileMode(QFileDialog::ExistingFile);
        } else {
            // Every name saved ends in ".kt5", so that Open lists it.
            fileDialog = new SaveFileDialog(parent, QString(), QString(), filter, suffix);
            fileDialog->setOption(QFileDialog::DontConfirmOverwrite);
        }
    }
    // The file last chosen here stays selected when it lies in the folder the dialog starts in.
    const QString folder = startFolder();
    fileDialog->setDirectory(folder);
    if (!lastChosen.isEmpty() &&
        QFileInfo(lastChosen).absolutePath() == QDir(folder).absolutePath())
        fileDialog->selectFile(lastChosen);

    const bool accepted =
        execWindowModal(*fileDialog) == QDialog::Accepted && !fileDialog->selectedFiles().isEmpty();
    // Enter in the name box can leave the box's completion pop-up on screen, where the hidden
    // dialog would keep it for good.
    for (QCompleter* completer : fileDialog->findChildren<QCompleter*>()) {
        if (QAbstractItemView* popUp = completer->popup())
            popUp->hide();
    }
    if (!accepted)
        return QString();
    lastChosen = fileDialog->selectedFiles().constFirst();
    rememberFolder(QFileInfo(lastChosen).absolutePath());
    return lastChosen;
}
