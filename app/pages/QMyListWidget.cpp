/*
 * Lets the user reorder page thumbnails by dragging and writes the new order to the page table. A
 * press collects the items to drag, a long enough move runs the drag, and the drop inserts copies
 * while that drag is still running. After the drag the originals are deleted and the list is
 * saved. Until then the item texts hold the old page numbers, so reading them from top to bottom
 * gives the new order.
 */
#include "QMyListWidget.h"

#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <algorithm>

#include "AppPaths.h"
#include "PageDatabase.h"

QMyListWidget::QMyListWidget(QWidget* parent) : QListWidget(parent) {}

// "00012" gives 12; a null item or a text that is no number gives 0.
int QMyListWidget::pageNumber(const QListWidgetItem* item) const {
    bool ok = false;
    const int n = item ? item->text().toInt(&ok) : 0;
    return ok && n >= 1 && n <= count() ? n : 0;
}

void QMyListWidget::keyPressEvent(QKeyEvent* event) {
    QListWidgetItem* before = currentItem();
    QListWidget::keyPressEvent(event);
    if (currentItem() && currentItem() != before) emit keyMovedTo(currentItem());
}

void QMyListWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_pressPos = event->localPos().toPoint();
        m_pressedItem = itemAt(m_pressPos);
        if (!m_pressedItem) {
            m_dragItems.clear();
        } else {
            // The selection is read before the base handler below, which may change it.
            const QList<QListWidgetItem*> selected = selectedItems();
            if (selected.size() <= 1) {
                m_dragItems = {m_pressedItem};
                m_dragArmed = true;
            } else {
                m_dragItems = selected;
                // With several items selected, a press on an unselected one starts no drag.
                m_dragArmed = selected.contains(m_pressedItem);
                // Sorted by page number, so the dropped group keeps its page order whatever order
                // it was selected in.
                std::stable_sort(m_dragItems.begin(), m_dragItems.end(),
                                 [](QListWidgetItem* a, QListWidgetItem* b) {
                                     return a->text().toInt() < b->text().toInt();
                                 });
            }
        }
    }
    QListWidget::mousePressEvent(event);
}

Qt::DropAction QMyListWidget::runDrag() {
    auto* drag = new QDrag(this);
    // Qt needs a mime object to start a drag. It can stay empty, because dropEvent works from
    // m_dragItems.
    drag->setMimeData(new QMimeData);
    // The pressed thumbnail follows the pointer.
    if (m_pressedItem) drag->setPixmap(m_pressedItem->icon().pixmap(iconSize()));
    return drag->exec(Qt::MoveAction);
}

void QMyListWidget::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragItems.isEmpty() || !m_dragArmed) {
        QListWidget::mouseMoveEvent(event);
        return;
    }
    if (!(event->buttons() & Qt::LeftButton)) return;
    // A move of 30 across and 20 down is 50 and not enough; 30 and 21 starts the drag.
    if ((event->localPos().toPoint() - m_pressPos).manhattanLength() <= kDragDistance) return;
    const QList<QListWidgetItem*> dragged = m_dragItems;
    // Null until dropEvent sets it, so after the drag it tells whether a drop took place in this
    // list.
    m_movedCurrent = nullptr;
    runDrag();
    // A drop in the list made the copies: the originals go.
    if (m_movedCurrent) {
        // The originals must live until the drag is over, since the drop clones them. takeItem
        // gives up the list's ownership, hence the delete.
        for (QListWidgetItem* item : dragged) delete takeItem(row(item));
        m_pressedItem = nullptr;
    }
    m_dragItems.clear();
    m_dragArmed = false;
    successToChangeOrder();
    // Without a drop in the list: the pressed page, while it is still listed.
    QListWidgetItem* shown = m_movedCurrent;
    if (!shown && m_pressedItem && row(m_pressedItem) >= 0) shown = m_pressedItem;
    m_movedCurrent = nullptr;
    emit setMyCurrentIndex(shown);
}

void QMyListWidget::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->localPos().toPoint();
    // A right release on empty space skips the base handler but still sends the signal below.
    if (itemAt(pos) || event->button() == Qt::LeftButton) QListWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::RightButton) emit myMouseReleaseEvent(pos);
}

void QMyListWidget::dragEnterEvent(QDragEnterEvent* event) {
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void QMyListWidget::dragMoveEvent(QDragMoveEvent* event) {
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void QMyListWidget::dropEvent(QDropEvent* event) {
    if (m_dragItems.isEmpty() || !m_dragArmed) {
        event->ignore();
        return;
    }
    QListWidgetItem* target = itemAt(event->posF().toPoint());
    // The group goes in front of the item under the pointer, or at the end if there is none.
    // Dragging pages 2 and 3 onto 5 of five gives 1 2 3 4 2 3 5, and 1 4 2 3 5 once the originals
    // are gone.
    const int at = target ? row(target) : count();
    for (int i = 0; i < m_dragItems.size(); ++i) {
        QListWidgetItem* copy = m_dragItems[i]->clone();
        if (m_dragItems[i] == m_pressedItem) m_movedCurrent = copy;
        insertItem(at + i, copy);
    }
    // A further drop is ignored until a new press arms the drag.
    m_dragArmed = false;
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

bool QMyListWidget::successToChangeOrder() {
    QList<int> order;
    for (int r = 0; r < count(); ++r) order << pageNumber(item(r));
    // An item without a valid number stops the save before the database is opened.
    bool ok = !order.contains(0);
    if (ok) {
        PageDatabase db(AppPaths::databaseFile());
        ok = db.reorder(order);
    }
    if (!ok) {
        restoreNumberOrder();
        return false;
    }
    // Renumbered only after the table was written, because restoreNumberOrder needs the old
    // numbers if that fails.
    for (int r = 0; r < count(); ++r) item(r)->setText(QString::asprintf("%05d", r + 1));
    return true;
}

void QMyListWidget::restoreNumberOrder() {
    // The items are taken out and put back, not copied, so pointers to them stay valid.
    QList<QListWidgetItem*> items;
    while (count() > 0) items << takeItem(0);
    std::stable_sort(items.begin(), items.end(), [](QListWidgetItem* a, QListWidgetItem* b) {
        return a->text().toInt() < b->text().toInt();
    });
    for (QListWidgetItem* item : items) addItem(item);
}
