#pragma once

#include <vector>

#include <QFrame>

class QHBoxLayout;
class QLabel;

// A status bar of text panels, addressed by index from 0, each at least as wide as it was made
// and wider for a longer text.
//
// Threads: UI thread.
class StatusBar : public QFrame {
    Q_OBJECT
public:
    explicit StatusBar(const std::vector<int>& panelWidths, QWidget* parent = nullptr);

    QString panelText(int panel) const;
    // The tool tip explains the text; empty: none.
    void setPanelText(int panel, const QString& text, const QString& toolTip = {});
    int panelCount() const { return static_cast<int>(panels.size()); }
    int panelWidth(int panel) const;
    // A panel right of the others that its owner fills, shows and hides; it keeps its place
    // while hidden. Not counted among the indexed panels.
    QLabel* addPanel(int width);

private:
    QLabel* makePanel(int width);

    QHBoxLayout* layout;
    std::vector<QLabel*> panels;
};
