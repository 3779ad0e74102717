#include "SettingsFileDialog.h"

#include "WindowModal.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

const QString FolderKey = QStringLiteral("SettingsFileFolder");

QSettings ToolSettings() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Talvora"),
                     QStringLiteral("Talvora GPRS"));
}

} // namespace

QString SettingsFileDialog::StartFolder() {
    const QString folder = ToolSettings().value(FolderKey).toString();
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return folder;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void SettingsFileDialog::RememberFolder(const QString& folder) {
    QSettings settings = ToolSettings();
    settings.setValue(FolderKey, folder);
}

QString SettingsFileDialog::Choose(QWidget* parent) {
    if (!dialog) {
        dialog = new QFileDialog(parent);
        dialog->setAcceptMode(mode == Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        dialog->setNameFilter(QStringLiteral("Settings(*.kt5)"));
        dialog->setDefaultSuffix(QStringLiteral("kt5"));
        if (mode == Open)
            dialog->setFileMode(QFileDialog::ExistingFile);
        else
            dialog->setOption(QFileDialog::DontConfirmOverwrite);
    }
    // The file last chosen here stays selected when it lies in the folder the dialog starts in.
    const QString folder = StartFolder();
    dialog->setDirectory(folder);
    if (!lastChosen.isEmpty() &&
        QFileInfo(lastChosen).absolutePath() == QDir(folder).absolutePath())
        dialog->selectFile(lastChosen);

    const bool accepted =
        ExecWindowModal(*dialog) == QDialog::Accepted && !dialog->selectedFiles().isEmpty();
    // Enter in the name box can leave the box's completion pop-up on screen, where the hidden
    // dialog would keep it for good.
    for (QCompleter* completer : dialog->findChildren<QCompleter*>()) {
        if (QAbstractItemView* popUp = completer->popup())
            popUp->hide();
    }
    if (!accepted)
        return QString();
    lastChosen = dialog->selectedFiles().constFirst();
    RememberFolder(QFileInfo(lastChosen).absolutePath());
    return lastChosen;
}
