#pragma once

#include <QWidget>

#include <memory>

class QGroupBox;
class QLabel;
class QListWidget;
class QScrollArea;
class QTimer;
class QToolButton;
class TPasswdFrm;
class TSetFrm;
class TStatusBar;
class TStringGrid;
class TTableRule;

// The main window. Its controls are public so that the windows and tests that work with it
// reach them directly, as the other forms of the program do.
class TFormMain : public QWidget {
    Q_OBJECT
public:
    explicit TFormMain(QWidget* parent = nullptr);
    ~TFormMain() override;

    // The value editor and the password dialog are created after the main window.
    void UseDialogs(TSetFrm* setFrm, TPasswdFrm* passwdFrm);

    QScrollArea* ScrollBox1;
    QWidget* ToolBar1;
    QToolButton* tbtnOpen;
    QToolButton* tbtnSave;
    QToolButton* tbtnStoreCfg;
    QToolButton* btnPwd;

    QGroupBox* GroupBox6;
    QLabel* stPIN;
    QLabel* stGSM;
    QLabel* stGPRS;
    QLabel* stMS1;
    QLabel* stMS2;
    QLabel* stLINE;
    QLabel* stLASTSTATION;
    QLabel* stINPUT1;
    QLabel* stINPUT2;
    QListWidget* lbEvents;

    QGroupBox* gbMset;
    QGroupBox* GroupBox2;
    QGroupBox* gbIN1;
    QGroupBox* GroupBox7;
    QGroupBox* gbMonstation;
    QGroupBox* GroupBox4;
    TStringGrid* sgGPRSConnection;
    TStringGrid* sgIN1;
    TStringGrid* sgIN2;
    TStringGrid* sgMS;
    TStringGrid* sgBS;

    TStatusBar* sb1;
    QTimer* Timer1;

    std::unique_ptr<TTableRule> trGPRSConnection;
    std::unique_ptr<TTableRule> trMS;
    std::unique_ptr<TTableRule> trBS;
    std::unique_ptr<TTableRule> trIN1;
    std::unique_ptr<TTableRule> trIN2;

    bool WasConnected = false;
    int DevicePresent = 0;
    int AttachTicks = 0;

    TSetFrm* SetFrm = nullptr;
    TPasswdFrm* PasswdFrm = nullptr;

public slots:
    void Timer1Timer();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void BuildToolBar(QWidget* box);
    void BuildDeviceState(QWidget* box);
    void BuildSettings(QWidget* box);

    bool shown = false;
};
