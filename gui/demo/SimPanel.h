#pragma once

#include <cstdint>
#include <map>

#include <QWidget>

class DemoCommunicator;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTimer;

// The demo's simulator panel, a window of its own beside the tool: plug the communicator in
// and pull it out, give it a password or none, change what it reports, send events, make it
// slow or silent, and watch the requests it receives. Its controls are public, as the tool's
// forms keep theirs, so that tests reach them directly.
class SimPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int RequestsKept = 200;
    static constexpr int PasswordPollMs = 250;

    explicit SimPanel(DemoCommunicator& communicator, QWidget* parent = nullptr);

    QCheckBox* cbPlugged;
    QLineEdit* edPassword;
    QPushButton* btnPassword;
    QLabel* stPassword;
    QCheckBox* cbSlow;
    QCheckBox* cbSilent;
    QSpinBox* seGSM;
    // The editors of every status the device reports as text, by status code.
    std::map<uint8_t, QComboBox*> cbStatus;
    QComboBox* cbEvent;
    QPushButton* btnEvent;
    QListWidget* lbRequests;

public slots:
    void btnPasswordClick();
    void btnEventClick();
    // Shows the password the device holds now; the tool may have changed it.
    void showPassword();

private:
    void addRequest(const QString& request);

    DemoCommunicator& communicator;
    QTimer* passwordTimer;
};
