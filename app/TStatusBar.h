#pragma once

#include <vector>

#include <QFrame>

class QLabel;

// A status bar of fixed-width text panels, addressed by index from 0.
class TStatusBar : public QFrame {
    Q_OBJECT
public:
    TStatusBar(const std::vector<int>& panelWidths, QWidget* parent = nullptr);

    QString PanelText(int panel) const;
    void SetPanelText(int panel, const QString& text);
    int PanelCount() const { return static_cast<int>(panels.size()); }
    int PanelWidth(int panel) const;

private:
    std::vector<QLabel*> panels;
};
