#pragma once

#include <QFileDialog>

// A file dialog that asks for a file to save into and gives every name its suffix before it is
// taken, also a name with dots of its own ("Krakow site 1.2" becomes "Krakow site 1.2.kt5"; a
// name ending in the suffix in any case stays as it is). Qt adds a default suffix only to a
// name without any dot, and a suffix added after the dialog would escape its question about
// replacing an existing file. Qt's own dialog is used, never the platform's, which would take
// the name as typed.
//
// Threads: UI thread.
class SaveFileDialog : public QFileDialog {
    Q_OBJECT
public:
    // suffix without its dot: "kt5".
    SaveFileDialog(QWidget* parent, const QString& title, const QString& suggested,
                   const QString& filter, const QString& suffix);

    // The name with the suffix at its end.
    static QString withSuffix(const QString& fileName, const QString& suffix);

public slots:
    void accept() override;
};
