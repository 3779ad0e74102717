#include "StatusBar.h"

#include <QHBoxLayout>
#include <QLabel>

StatusBar::StatusBar(const std::vector<int>& panelWidths, QWidget* parent) : QFrame(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    for (const int width : panelWidths) {
        auto* panel = new QLabel(this);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setFixedWidth(width);
        panel->setTextFormat(Qt::PlainText);
        layout->addWidget(panel);
        panels.push_back(panel);
    }
    layout->addStretch(1);
}

QString StatusBar::panelText(int panel) const {
    return panels.at(panel)->text();
}

void StatusBar::setPanelText(int panel, const QString& text, const QString& toolTip) {
    panels.at(panel)->setText(text);
    panels.at(panel)->setToolTip(toolTip);
}

int StatusBar::panelWidth(int panel) const {
    return panels.at(panel)->minimumWidth();
}
