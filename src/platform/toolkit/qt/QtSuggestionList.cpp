#include "platform/toolkit/qt/QtSuggestionList.h"

#include "platform/codepage/Codepage.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTreeWidget>

#include <algorithm>

namespace tolvex::platform::qt {

namespace {

QString FromAnsi(std::string_view text) { return QString::fromStdU16String(platform::AnsiToUtf16(text)); }

// The row's index into the feed's items; the status line has none.
constexpr int kIndexRole = Qt::UserRole;

} // namespace

QtSuggestionList::QtSuggestionList(QLineEdit* field, Opener open, Guard guard)
    : QObject(field),
      field_(field),
      open_(std::move(open)),
      guard_(std::move(guard)) {
    QObject::connect(field_, &QLineEdit::textEdited, this, [this] {
        if (!feed_) return;
        filtering_ = true;
        Rebuild();
    });
    poll_.setInterval(kSuggestionPollMs);
    QObject::connect(&poll_, &QTimer::timeout, this, [this] { Poll(); });
    field_->installEventFilter(this);
}

// Made when the list first opens: most starts never open it, and the
// window's start-up should not pay for it.
void QtSuggestionList::MakePopup() {
    if (made_) return;
    made_ = true;
    // A child of the form laid over the controls below the field, not a
    // window of its own: no window system activates it, so the keys stay
    // with the field.
    popup_ = new QTreeWidget(field_->window());
    popup_->setFocusPolicy(Qt::NoFocus);
    popup_->setObjectName(field_->objectName() + QStringLiteral("Suggestions"));
    popup_->setColumnCount(2);
    popup_->setHeaderHidden(true);
    popup_->setRootIsDecorated(false);
    popup_->setUniformRowHeights(true);
    popup_->setSelectionMode(QAbstractItemView::SingleSelection);
    popup_->header()->setStretchLastSection(true);
    // A long name gives way in its middle, where host and instance both
    // still show, rather than pushing the detail out of view.
    popup_->setTextElideMode(Qt::ElideMiddle);
    popup_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    popup_->hide();
    QObject::connect(popup_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { Choose(item); });
}

QtSuggestionList::~QtSuggestionList() = default;

bool QtSuggestionList::eventFilter(QObject* watched, QEvent* event) {
    if (watched != field_ || (made_ && !popup_)) return false; // the form already deleted the list
    if (event->type() == QEvent::FocusOut || event->type() == QEvent::Hide) {
        Close();
        return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (!feed_) {
        const bool opens = key->key() == Qt::Key_F4     ? modifiers == Qt::NoModifier
                           : key->key() == Qt::Key_Down ? (modifiers == Qt::NoModifier || modifiers == Qt::AltModifier)
                                                        : false;
        if (!opens) return false;
        Open();
        return true;
    }
    switch (key->key()) {
    case Qt::Key_Down: Move(1); return true;
    case Qt::Key_Up: Move(-1); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (QTreeWidgetItem* current = popup_->currentItem(); current && current->isSelected()) {
            Choose(current);
        }
        return true;
    case Qt::Key_Escape:
    case Qt::Key_F4: Close(); return true;
    default: return false; // typing edits the field, which filters the list
    }
}

void QtSuggestionList::Open() {
    std::unique_ptr<SuggestionFeed> feed;
    if (!guard_([&] { feed = open_(); }) || !feed) return;
    MakePopup();
    if (!popup_) return;
    feed_ = std::move(feed);
    filtering_ = false;
    // Posted to this object's thread; dropped if the list is gone by then.
    feed_->OnReady([this] {
        QMetaObject::invokeMethod(
            this, [this] { Poll(); }, Qt::QueuedConnection);
    });
    feed_->Update();
    Rebuild();
    popup_->raise();
    popup_->show();
    if (!feed_->Finished()) poll_.start();
}

void QtSuggestionList::Close() {
    poll_.stop();
    if (popup_) {
        popup_->hide();
        popup_->clear();
    }
    status_ = nullptr;
    listed_ = 0;
    feed_.reset(); // stops the query
}

void QtSuggestionList::Poll() {
    if (!feed_) return;
    const bool changed = feed_->Update();
    if (feed_->Finished()) poll_.stop();
    if (changed || feed_->Finished()) Append();
}

// Every row anew: when the list opens and when the operator's typing
// changes which items it shows.
void QtSuggestionList::Rebuild() {
    const QTreeWidgetItem* current = popup_->currentItem();
    const QVariant kept = current && current->isSelected() ? current->data(0, kIndexRole) : QVariant();
    popup_->clear();
    listed_ = 0;
    status_ = new QTreeWidgetItem(popup_);
    status_->setFlags(Qt::NoItemFlags);
    status_->setFirstColumnSpanned(true);
    textWidth_ = 0;
    detailWidth_ = 0;
    Append();
    if (kept.isValid()) {
        for (int i = 0; i + 1 < popup_->topLevelItemCount(); ++i) {
            QTreeWidgetItem* row = popup_->topLevelItem(i);
            if (row->data(0, kIndexRole) != kept) continue;
            popup_->setCurrentItem(row);
            row->setSelected(true);
            break;
        }
    }
}

// Rows for the items that came since the last call, before the status
// line: the work is what arrived, whatever the list already holds.
void QtSuggestionList::Append() {
    const auto& items = feed_->Items();
    for (const std::size_t index : feed_->Changed()) {
        if (index < listed_) Rewrite(index);
    }
    std::string typed;
    if (filtering_) typed = platform::Utf16ToAnsiLossy(field_->text().toStdU16String());
    QList<QTreeWidgetItem*> rows;
    for (const std::size_t index : MatchingSuggestions(items, typed, listed_)) {
        const Suggestion& item = items[index];
        const QString name =
            item.unchoosable.empty() ? FromAnsi(item.text) : QString::fromStdU16String(item.unchoosable);
        auto* row = new QTreeWidgetItem({name, FromAnsi(item.detail)});
        row->setData(0, kIndexRole, static_cast<qulonglong>(index));
        rows << row;
    }
    listed_ = items.size();
    const int at = popup_->topLevelItemCount() - 1; // the status line's place
    popup_->insertTopLevelItems(at, rows);
    // The widest row measured on the new ones alone.
    for (int i = 0; i < rows.size(); ++i) {
        textWidth_ = std::max(textWidth_, popup_->sizeHintForIndex(popup_->model()->index(at + i, 0)).width());
        detailWidth_ = std::max(detailWidth_, popup_->sizeHintForIndex(popup_->model()->index(at + i, 1)).width());
    }
    // The status line first, so that the list makes room for it too.
    const QString status = FromAnsi(feed_->Status());
    status_->setText(0, status);
    status_->setToolTip(0, status);
    statusWidth_ = popup_->sizeHintForIndex(popup_->model()->index(popup_->topLevelItemCount() - 1, 0)).width();
    FitColumns();
}

// A listed item whose detail changed: its row, found by halving, since the
// rows keep the items' order.
void QtSuggestionList::Rewrite(std::size_t index) {
    int low = 0;
    int high = popup_->topLevelItemCount() - 1; // the status line is no item's
    while (low < high) {
        const int middle = (low + high) / 2;
        if (popup_->topLevelItem(middle)->data(0, kIndexRole).toULongLong() < index) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    QTreeWidgetItem* row = popup_->topLevelItem(low);
    if (low == popup_->topLevelItemCount() - 1 || row->data(0, kIndexRole).toULongLong() != index)
        return; // filtered out
    row->setText(1, FromAnsi(feed_->Items()[index].detail));
    detailWidth_ = std::max(detailWidth_, popup_->sizeHintForIndex(popup_->model()->index(low, 1)).width());
}

// Under the field to the form's right edge; when the rows or the status
// line want more, it grows leftwards, as far as the form's left margin. The names as wide as
// the widest, unless that would hide a detail: then they give way, down to
// a third of the list.
void QtSuggestionList::FitColumns() {
    QWidget* form = popup_->parentWidget();
    const QPoint under = field_->mapTo(form, QPoint(0, field_->height()));
    constexpr int kMargin = 8;
    const int right = std::max(under.x() + field_->width(), form->width() - kMargin);
    const int frame = 2 * popup_->frameWidth();
    const int wanted =
        std::max(textWidth_ + detailWidth_, statusWidth_) + frame + popup_->verticalScrollBar()->sizeHint().width();
    const int left = std::clamp(right - wanted, std::min(kMargin, under.x()), under.x());
    const int height = std::min(popup_->sizeHintForRow(0) * 10 + 4, form->height() - under.y());
    if (popup_->geometry() != QRect(left, under.y(), right - left, height)) {
        popup_->setGeometry(left, under.y(), right - left, height);
    }
    // Room kept for the scroll bar a longer list brings; reckoned from the
    // geometry, which a hidden list's viewport does not follow yet.
    const int room = right - left - frame - popup_->verticalScrollBar()->sizeHint().width();
    popup_->setColumnWidth(0, std::max(std::min(textWidth_, room - detailWidth_), std::min(textWidth_, room / 3)));
}

void QtSuggestionList::Move(int step) {
    const int rows = popup_->topLevelItemCount() - 1; // the status line is never chosen
    if (rows <= 0) return;
    QTreeWidgetItem* current = popup_->currentItem();
    // With 5 rows and none selected, Down goes from -1 to 0 and Up from 5 to 4. The clamp stops at
    // the ends instead of wrapping round.
    const int at = current && current->isSelected() ? popup_->indexOfTopLevelItem(current) : (step > 0 ? -1 : rows);
    const int next = std::clamp(at + step, 0, rows - 1);
    QTreeWidgetItem* item = popup_->topLevelItem(next);
    popup_->setCurrentItem(item);
    item->setSelected(true);
    popup_->scrollToItem(item);
}

void QtSuggestionList::Choose(QTreeWidgetItem* item) {
    if (!feed_ || !item || !item->data(0, kIndexRole).isValid()) return;
    const std::size_t index = item->data(0, kIndexRole).toULongLong();
    if (!feed_->Items().at(index).unchoosable.empty()) return; // its detail says why
    const QString text = FromAnsi(feed_->Items().at(index).text);
    Close();
    field_->setText(text);
    field_->setFocus(Qt::OtherFocusReason);
}

} // namespace tolvex::platform::qt
