#pragma once

#include <vector>

#include <QFrame>

class QLabel;

// A status bar of fixed-width text panels, addressed by index from 0.
class StatusBar : public QFrame {
    Q_OBJECT
public:
    StatusBar(const std::vector<int>& panelWidths, QWidget* parent = nullptr);

    QString PanelText(int panel) const;
    // The tool tip explains the text; empty: none.
    void SetPanelText(int panel, const QString& text, const QString& toolTip = {});
    int PanelCount() const { return static_cast<int>(panels.size()); }
    int PanelWidth(int panel) const;

private:
    std::vector<QLabel*> panels;
};
