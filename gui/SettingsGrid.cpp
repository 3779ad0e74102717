#include "SettingsGrid.h"

#include "DeviceText.h"
#include "SettingsModel.h"
#include "ShownReason.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QValidator>

namespace {

constexpr int RowHeight = 18;

// Keeps out of the in-place editor whatever cannot travel to the device, however it arrives
// (typed, pasted, dropped or composed), and says why beside the editor.
class TravelValidator : public QValidator {
public:
    TravelValidator(QLineEdit* editor, const QString& settingKey)
        : QValidator(editor), Editor(editor), key(settingKey) {}

    State validate(QString& input, int& pos) const override {
        const QString refused = untravelable(input);
        if (refused.isEmpty())
            return Acceptable;
        QString kept;
        int keptPos = pos;
        for (qsizetype i = 0; i < input.size(); ++i) {
            if (canTravel(input.at(i)))
                kept += input.at(i);
            else if (i < pos)
                --keptPos;
        }
        input = kept;
        pos = keptPos;
        QToolTip::showText(Editor->mapToGlobal(QPoint(0, Editor->height())),
                           shownReason(key, untravelableReason(refused)) + u'.', Editor);
        return Acceptable;
    }

private:
    QLineEdit* Editor;
    QString key;
};

// A value that is not stored yet: a warm tint of the grid's white, and a bar at the cell's left
// edge that shows through the selection. A value that fails a check: a red tint and bar, and
// dark red text.
constexpr QColor NotStoredBackground(255, 236, 179);
constexpr QColor NotStoredBar(230, 140, 0);
constexpr QColor FailingBackground(255, 205, 205);
constexpr QColor FailingBar(200, 0, 0);
constexpr QColor FailingText(150, 0, 0);
constexpr int MarkBarWidth = 4;

// Draws the value of a masked row as password characters and edits it in a password field;
// draws the marks of the values and shows their tool tips.
class ValueDelegate : public QStyledItemDelegate {
public:
    explicit ValueDelegate(SettingsGrid* owner) : QStyledItemDelegate(owner), grid(owner) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            line->setValidator(new TravelValidator(line, grid->keyAt(index.row())));
            if (isMasked(index))
                line->setEchoMode(QLineEdit::Password);
        }
        return editor;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        const ValueMark mark = markOf(index);
        if (!mark.notStored && !mark.failing)
            return;
        const QRect bar(option.rect.left(), option.rect.top(), MarkBarWidth, option.rect.height());
        painter->fillRect(bar, mark.failing ? FailingBar : NotStoredBar);
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        const ValueMark mark = markOf(index);
        if (event->type() != QEvent::ToolTip || mark.toolTip.isEmpty())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        QToolTip::showText(event->globalPos(), mark.toolTip, view, option.rect);
        return true;
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // Every grid keeps a current cell: only the one of the grid that has the focus is shown
        // selected, so that the grid the keys go to can be told.
        if (!grid->holdsFocus())
            option->state &= ~QStyle::State_Selected;
        // Always eight characters, so that the mask does not tell the secret's length.
        if (isMasked(index) && !option->text.isEmpty())
            option->text = QStringLiteral("********");
        const ValueMark mark = markOf(index);
        // Unknown is not empty: the cell says so rather than show a value the device never gave.
        if (mark.notRead) {
            option->text = SettingsGrid::tr("not read");
            option->font.setItalic(true);
            option->palette.setColor(QPalette::Text,
                                     option->palette.color(QPalette::PlaceholderText));
        }
        if (mark.notStored) {
            option->backgroundBrush = NotStoredBackground;
            option->font.setBold(true);
        }
        if (mark.failing) {
            option->backgroundBrush = FailingBackground;
            option->palette.setColor(QPalette::Text, FailingText);
        }
        // The text starts clear of the bar.
        if (mark.notStored || mark.failing)
            option->rect.adjust(MarkBarWidth, 0, 0, 0);
    }

private:
    bool isMasked(const QModelIndex& index) const {
        return index.column() == 1 && grid->masked(index.row());
    }
    ValueMark markOf(const QModelIndex& index) const {
        return index.column() == 1 ? grid->mark(index.row()) : ValueMark();
    }

    SettingsGrid* grid;
};

} // namespace

SettingsGrid::SettingsGrid(TableIndex table, SettingsModel& model, int valueColumnWidth,
                           QWidget* parent)
    : QTableWidget(static_cast<int>(catalogue()[table].rows.size()), 2, parent), tableIndex(table),
      settings(model) {
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(RowHeight);
    verticalHeader()->setDefaultSectionSize(RowHeight);
    horizontalHeader()->setDefaultSectionSize(valueColumnWidth);
    setColumnWidth(0, catalogue()[table].captionWidth);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setShowGrid(true);
    setWordWrap(false);
    // The caption column is fixed: the grid never scrolls sideways, so a value column wider than
    // the grid is cut at the right edge instead of pushing the captions out of sight.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setItemDelegate(new ValueDelegate(this));

    const QBrush fixedColour = palette().button();
    for (int row = 0; row < rowCount(); ++row) {
        auto* caption = new QTableWidgetItem(QString::fromLatin1(settingRow(row).caption));
        caption->setFlags(Qt::ItemIsEnabled);
        caption->setBackground(fixedColour);
        setItem(row, 0, caption);
        setItem(row, 1, new QTableWidgetItem(settings.value(keyAt(row))));
    }
    if (rowCount() > 0)
        setCurrentCell(0, 1);
    // What is typed into a value cell, or written by the value editor, is the setting's value.
    connect(this, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* cell) {
        if (!showing && cell->column() == 1)
            settings.setValue(keyAt(cell->row()), cell->text());
    });
    connect(&settings, &SettingsModel::valueChanged, this, &SettingsGrid::showValue);
    // The focus may come or go through the in-place editor, which the grid's own focus events
    // do not see.
    focusWatch = connect(qApp, &QApplication::focusChanged, this, [this] {
        if (const bool holding = holdsFocus(); holding != showsCurrent) {
            showsCurrent = holding;
            viewport()->update();
        }
    });
    connect(&settings, &SettingsModel::marksChanged, this, &SettingsGrid::showMarks);
    showMarks();
}

const SettingRow& SettingsGrid::settingRow(int row) const {
    return catalogue()[tableIndex].rows[static_cast<size_t>(row)];
}

QString SettingsGrid::keyAt(int row) const {
    if (row < 0 || row >= rowCount())
        return QString();
    return QString::fromLatin1(settingRow(row).key);
}

int SettingsGrid::rowOf(const QString& key) const {
    for (int row = 0; row < rowCount(); ++row) {
        if (key == QLatin1StringView(settingRow(row).key))
            return row;
    }
    return -1;
}

QString SettingsGrid::cellText(int row, int column) const {
    const QTableWidgetItem* cell = item(row, column);
    return cell ? cell->text() : QString();
}

void SettingsGrid::setCellText(int row, int column, const QString& text) {
    if (QTableWidgetItem* cell = item(row, column))
        cell->setText(text);
}

void SettingsGrid::showValue(const QString& key) {
    const int row = rowOf(key);
    QTableWidgetItem* cell = row >= 0 ? item(row, 1) : nullptr;
    if (!cell || cell->text() == settings.value(key))
        return;
    showing = true;
    cell->setText(settings.value(key));
    showing = false;
}

void SettingsGrid::showMarks() {
    for (int row = 0; row < rowCount(); ++row) {
        const QString key = keyAt(row);
        ValueMark shown;
        QStringList tip;
        const DeviceKnowledge known = settings.knowledge(key);
        const auto shownAs = [this, row](const QString& value) {
            if (value.isEmpty())
                return tr("(empty)");
            return masked(row) ? QStringLiteral("********") : value;
        };
        if (settings.isNotRead(key)) {
            shown.notRead = true;
            tip << tr("Not read: the device gave no answer for it, so its value is not known. "
                      "Store leaves it as it is unless you give it a value.");
        } else if (settings.changedKeys().contains(key)) {
            shown.notStored = true;
            switch (known.state) {
            case DeviceKnowledge::State::EitherOf:
                tip << (known.before ? tr("Sent, not acknowledged. On the device: %1 or %2")
                                           .arg(shownAs(known.value), shownAs(*known.before))
                                     : tr("Sent, not acknowledged. On the device: %1, or a value "
                                          "not known")
                                           .arg(shownAs(known.value)));
                break;
            case DeviceKnowledge::State::NotRead:
                tip << tr("Not stored yet. On the device: not read");
                break;
            default:
                tip << tr("Not stored yet. On the device: %1").arg(shownAs(known.value));
                break;
            }
        }
        if (const QString why = settings.failure(key); !why.isEmpty()) {
            shown.failing = true;
            tip << tr("Looks wrong: %1.").arg(shownReason(key, why));
        }
        shown.toolTip = tip.join(u'\n');
        if (marks.value(row) == shown)
            continue;
        if (shown == ValueMark())
            marks.remove(row);
        else
            marks[row] = shown;
        viewport()->update(visualRect(model()->index(row, 1)));
    }
}

void SettingsGrid::setEditing(bool on) {
    editingOn = on;
    setEditTriggers(on ? QAbstractItemView::SelectedClicked | QAbstractItemView::DoubleClicked |
                             QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed
                       : QAbstractItemView::NoEditTriggers);
}

QWidget* SettingsGrid::openEditor() const {
    if (state() != EditingState)
        return nullptr;
    for (int row = 0; row < rowCount(); ++row) {
        if (QWidget* editor = indexWidget(model()->index(row, 1)))
            return editor;
    }
    return nullptr;
}

void SettingsGrid::commitEdit() {
    if (QWidget* editor = openEditor()) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

bool SettingsGrid::masked(int row) const {
    return isSecret(keyAt(row));
}

bool SettingsGrid::holdsFocus() const {
    // The window's focus widget, also while another window (the value editor) is active.
    const QWidget* focused = window()->focusWidget();
    return focused && (focused == this || isAncestorOf(focused));
}

bool SettingsGrid::isValueCell(const QPoint& pos) const {
    const QModelIndex index = indexAt(pos);
    return index.isValid() && index.column() == 1;
}

void SettingsGrid::mousePressEvent(QMouseEvent* event) {
    if (!isValueCell(event->position().toPoint())) {
        clickOnRelease = false;
        event->accept();
        return;
    }
    QTableWidget::mousePressEvent(event);
    clickOnRelease = !editingOn && event->button() == Qt::LeftButton;
    if (editingOn && event->button() == Qt::LeftButton)
        emit clicked();
}

void SettingsGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (!isValueCell(event->position().toPoint())) {
        event->accept();
        return;
    }
    QTableWidget::mouseReleaseEvent(event);
    // One click is one clicked(): a press that already clicked (and perhaps switched editing
    // off) does not click again on its release.
    if (!editingOn && clickOnRelease && event->button() == Qt::LeftButton)
        emit clicked();
    clickOnRelease = false;
}

void SettingsGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!isValueCell(event->position().toPoint())) {
        event->accept();
        return;
    }
    QTableWidget::mouseDoubleClickEvent(event);
}

void SettingsGrid::keyPressEvent(QKeyEvent* event) {
    // The view would copy the value of the current cell, masked or not.
    if (event->matches(QKeySequence::Copy) && masked(currentRow())) {
        event->accept();
        return;
    }
    // Enter, F2 and Space open the value's editor, as a click does; the view would take Enter for
    // an activation and Space for a selection, and open nothing on a row with a value editor.
    const bool editKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                         event->key() == Qt::Key_F2 || event->key() == Qt::Key_Space;
    if (editKey && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
        state() != EditingState && currentIndex().isValid()) {
        event->accept();
        emit editRequested();
        return;
    }
    const QModelIndex before = currentIndex();
    QTableWidget::keyPressEvent(event);
    if (currentIndex() != before)
        emit clicked();
}

void SettingsGrid::initViewItemOption(QStyleOptionViewItem* option) const {
    QTableWidget::initViewItemOption(option);
    // The view fills a selected cell with the highlight before the delegate paints it.
    if (!holdsFocus()) {
        option->palette.setBrush(QPalette::Highlight, option->palette.base());
        option->palette.setBrush(QPalette::HighlightedText, option->palette.text());
    }
}

void SettingsGrid::keyboardSearch(const QString&) {
    // Typing never moves to another row: the move would open that row's editor.
}

QModelIndex SettingsGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
    // Column 0 is fixed: every move lands on the value cell of the row it reaches.
    const QModelIndex moved = QTableWidget::moveCursor(cursorAction, modifiers);
    return moved.isValid() ? model()->index(moved.row(), 1) : moved;
}

void SettingsGrid::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (index.isValid())
        QTableWidget::scrollTo(model()->index(index.row(), 0), hint);
}
