/*
 * Builds a row of sunken plain-text labels in a margin-free horizontal layout that ends in a
 * stretch, so the panels sit packed at the left. The constructor makes the indexed panels in
 * order. addPanel inserts a label just before the stretch and keeps it out of the index list, so
 * the indexes stay the same.
 */
#include "StatusBar.h"

#include <QHBoxLayout>
#include <QLabel>

StatusBar::StatusBar(const std::vector<int>& panelWidths, QWidget* parent)
    : QFrame(parent), layout(new QHBoxLayout(this)) {
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    for (const int width : panelWidths) {
        QLabel* panel = makePanel(width);
        layout->addWidget(panel);
        panels.push_back(panel);
    }
    layout->addStretch(1);
}

QLabel* StatusBar::makePanel(int width) {
    auto* panel = new QLabel(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setMinimumWidth(width);
    // Font height plus 7 pixels, so that one line of text fits inside the sunken frame.
    panel->setMinimumHeight(fontMetrics().height() + 7);
    panel->setTextFormat(Qt::PlainText);
    QSizePolicy keepPlace = panel->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    panel->setSizePolicy(keepPlace);
    return panel;
}

QLabel* StatusBar::addPanel(int width) {
    QLabel* panel = makePanel(width);
    // The last item is the stretch, so the new panel goes right of every earlier panel but before
    // the stretch.
    layout->insertWidget(layout->count() - 1, panel);
    return panel;
}

QString StatusBar::panelText(int panel) const {
    return panels.at(panel)->text();
}

void StatusBar::setPanelText(int panel, const QString& text, const QString& toolTip) {
    panels.at(panel)->setText(text);
    panels.at(panel)->setToolTip(toolTip);
}

int StatusBar::panelWidth(int panel) const {
    // The width the panel was made with, not the wider width a long text may give it.
    return panels.at(panel)->minimumWidth();
}
