#pragma once

#include <vector>

#include <QFrame>

class QLabel;

// A status bar of fixed-width text panels, addressed by index from 0.
class StatusBar : public QFrame {
    Q_OBJECT
public:
    StatusBar(const std::vector<int>& panelWidths, QWidget* parent = nullptr);

    QString panelText(int panel) const;
    // The tool tip explains the text; empty: none.
    void setPanelText(int panel, const QString& text, const QString& toolTip = {});
    int panelCount() const { return static_cast<int>(panels.size()); }
    int panelWidth(int panel) const;

private:
    std::vector<QLabel*> panels;
};
