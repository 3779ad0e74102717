#include "Application.h"

#include "ToolFont.h"
#include "ToolStyle.h"
#include "WindowModal.h"

#include <exception>

#include <QMessageBox>

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Talvora GPRS"));
    setFont(toolFont());
    setStyle(new ToolStyle(style()->name()));
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        showException(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        showException(QString());
    }
    return false;
}

void Application::showException(const QString& message) {
    showMessage(activeWindow(), QMessageBox::Critical, applicationName(), message);
}
