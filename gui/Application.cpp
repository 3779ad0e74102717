/*
 * Sets the application's name, font and style, and installs the pseudo translator when its
 * environment variable is set. Any exception thrown while an event is delivered is shown in a
 * critical error box over the active window instead of ending the program.
 */
#include "Application.h"

#include "PseudoTranslator.h"
#include "ToolFont.h"
#include "ToolStyle.h"
#include "WindowModal.h"

#include <exception>

#include <QMessageBox>

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Talvora GPRS"));
    setFont(toolFont());
    setStyle(new ToolStyle(style()->name()));
    // Longer texts everywhere, for seeing that nothing is cut.
    if (qEnvironmentVariableIsSet("TALVORA_PSEUDO_TRANSLATION"))
        installTranslator(new PseudoTranslator(this));
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        // The text of what() is read in the local 8-bit encoding; an exception of any other type
        // shows an empty message.
        showException(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        showException(QString());
    }
    // After an exception, the event counts as not handled.
    return false;
}

void Application::showException(const QString& message) {
    showMessage(activeWindow(), QMessageBox::Critical, applicationName(), message);
}
