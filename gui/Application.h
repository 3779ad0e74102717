#pragma once

#include <QApplication>

// Shows an exception that escapes an event handler in the standard error box and lets the
// event loop go on.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    static void showException(const QString& message);
};
