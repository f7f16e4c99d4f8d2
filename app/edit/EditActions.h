// The edit tools of the main window on the shown page: quarter turns (several selected pages
// through the export thread), the free-angle dialog, wiping and clearing outside a selection,
// brightness and contrast, and the undo, redo and save of the edit cache.
#pragma once

#include <FreeImage.h>

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <functional>

class PictureBox;
class QListWidgetItem;
class imagemagick;
class scaner;

class EditActions : public QObject {
    Q_OBJECT
  public:
    explicit EditActions(scaner* window);

    imagemagick* rotateDialog() const { return m_rotateDialog; }
    // Writes the step's result to a new cache file, records and shows it.
    void dsk_Rotate(const QString& path, int angle);
    // 0 when nothing of the rectangle lies in the image, else 1.
    int dsk_WipeWhite(const QString& path, int x, int y, int w, int h);
    int dsk_ClearSide(const QString& path, int x, int y, int w, int h);
    // Joins the two pages into the first one's file and removes the second page; false changes nothing.
    bool dsk_MergeImage(QListWidgetItem* first, QListWidgetItem* second, int mode);
    // Cuts the shown page; the second part becomes a new page after it. -1 for another mode.
    int dsk_SplitImage(const QString& path, int position, int mode);

  public slots:
    void on_undo_triggered();
    void on_redo_triggered();
    void on_save_triggered();
    void on_transfer_left_triggered();
    void on_transfer_right_triggered();
    void on_transfer_180_triggered();
    void on_ripewight_triggered();
    void on_clearblackline_triggered();
    void on_correct_triggered();
    void getselectedRect(QRect rect, int mode);
    void mImagemagick(int degrees);
    void on_brightness_set_triggered();
    void on_contrast_set_triggered();
    void on_brightness_sliderReleased();
    void on_contrast_sliderReleased();
    void on_brightness_revert_clicked();
    void on_brightness_cancel_clicked();
    void on_brightness_sure_clicked();
    void on_pushButton_merge_LR_clicked();
    void on_pushButton_merge_TB_clicked();
    void on_action_split_horizon_triggered();
    void on_action_split_vertical_triggered();
    void getselectedSplitPoint(QPoint point, int mode);

  private:
    void turn(int angle);
    // Unchecks the hand tool and arms a selection tool of the view on an existing file.
    void armTool(const std::function<void(PictureBox*)>& arm);
    void mergeSelected(int mode);
    void setThumbnail(QListWidgetItem* item, const QString& file);
    void showStep(const QString& file);
    // Writes the result to a new cache file (dots per metre of `like` when given), records and shows it.
    bool writeStep(const QString& from, FIBITMAP* result, FIBITMAP* like);
    // Shows an undo or redo target that exists.
    void showFile(const QString& name);
    void setStepControls();

    scaner* m_window;
    imagemagick* m_rotateDialog;
};
