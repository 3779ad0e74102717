#pragma once

#include <QFileDialog>
#include <QPointer>
#include <QString>

// The dialog that asks for a settings file to open or to save into, built on first use and
// kept, so that each showing starts with the file last chosen in it. It starts in the folder
// last used for a settings file by either dialog, kept between runs, or in the user's documents
// folder the first time.
class SettingsFileDialog {
public:
    enum Mode { Open, Save };

    explicit SettingsFileDialog(Mode dialogMode) : mode(dialogMode) {}

    // The chosen file, or the empty text when the user cancels. The dialog is made a child of
    // parent when first shown.
    QString choose(QWidget* parent);
    // The file dialog once it has been shown; null before.
    QFileDialog* dialog() const { return fileDialog; }

    // Where the next showing of either dialog starts.
    static QString startFolder();
    static void rememberFolder(const QString& folder);

private:
    Mode mode;
    QPointer<QFileDialog> fileDialog;
    QString lastChosen;
};
