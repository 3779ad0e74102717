#pragma once

#include "SaveFileDialog.h"

#include <QDialog>
#include <QMessageBox>

// Shows a dialog modal to its own window only: the tool's questions hold up the main window,
// not every window of the process (the demo's simulator stays usable while one is open).
inline int execWindowModal(QDialog& dialog) {
    dialog.setWindowModality(dialog.parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    return dialog.exec();
}

// A message with an OK button, shown as above.
inline void showMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                        const QString& text) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    execWindowModal(box);
}

// Asks for a file to save into, suggesting `suggested`; the name chosen ends in `suffix` (without
// its dot), and an existing file of that name is asked about. The empty text when the user
// cancels.
inline QString askSaveFileName(QWidget* parent, const QString& title, const QString& suggested,
                               const QString& filter, const QString& suffix) {
    SaveFileDialog dialog(parent, title, suggested, filter, suffix);
    if (execWindowModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}
