// The thumbnail list: the context menu on a right release, and reordering by dragging thumbnails,
// after which the page table follows the new order.
#pragma once

#include <QList>
#include <QListWidget>
#include <QPoint>

class QMyListWidget : public QListWidget {
    Q_OBJECT
  public:
    // Manhattan pointer travel from the press that a drag must exceed.
    static constexpr int kDragDistance = 50;

    explicit QMyListWidget(QWidget* parent = nullptr);

    // Rewrites the page table in list order and renumbers; on failure the list goes back to the
    // order of its numbers and nothing changes. false then.
    bool successToChangeOrder();
    bool dragArmed() const { return m_dragArmed; }
    const QList<QListWidgetItem*>& dragItems() const { return m_dragItems; }
    // The page number an item's text holds, or 0 when it is not one of 1 ... count().
    int pageNumber(const QListWidgetItem* item) const;

  signals:
    void myMouseReleaseEvent(const QPoint& pos);
    void setMyCurrentIndex(QListWidgetItem* item);
    // A key moved the current item to this one.
    void keyMovedTo(QListWidgetItem* item);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Runs the drag and waits for its end; the tests put a drop of their own here.
    virtual Qt::DropAction runDrag();

  private:
    void restoreNumberOrder();

    bool m_dragArmed = false;
    QPoint m_pressPos;
    QList<QListWidgetItem*> m_dragItems;
    QListWidgetItem* m_movedCurrent = nullptr;
    QListWidgetItem* m_pressedItem = nullptr;
};
