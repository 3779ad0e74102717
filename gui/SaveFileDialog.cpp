#include "SaveFileDialog.h"

#include <QFileInfo>

SaveFileDialog::SaveFileDialog(QWidget* parent, const QString& title, const QString& suggested,
                               const QString& filter, const QString& suffix)
    : QFileDialog(parent, title, suggested, filter) {
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptSave);
    setDefaultSuffix(suffix);
}

QString SaveFileDialog::withSuffix(const QString& fileName, const QString& suffix) {
    if (fileName.endsWith(u'.' + suffix, Qt::CaseInsensitive))
        return fileName;
    return fileName + (fileName.endsWith(u'.') ? suffix : u'.' + suffix);
}

void SaveFileDialog::accept() {
    const QStringList chosen = selectedFiles();
    if (chosen.size() == 1 && !QFileInfo(chosen.constFirst()).isDir()) {
        const QString named = withSuffix(chosen.constFirst(), defaultSuffix());
        if (named != chosen.constFirst()) {
            // The dialog leaves a name box that has the focus as typed: the new name goes in
            // while the focus is away, and the focus comes back for a second try.
            QWidget* focused = focusWidget();
            if (focused)
                focused->clearFocus();
            selectFile(named);
            if (focused)
                focused->setFocus();
        }
    }
    // Asks before an existing file of the final name is replaced.
    QFileDialog::accept();
}
