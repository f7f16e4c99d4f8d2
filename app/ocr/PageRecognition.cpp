// Text recognition of the selected page into the recognition pane.
#include <FreeImage.h>

#include <QApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QTextEdit>
#include <vector>

#include "DSOcrEngine.h"
#include "EngineRows.h"
#include "PageLoader.h"
#include "scaner.h"
#include "ui_scaner.h"

namespace {

// A wait cursor while the engine loads and reads the page on the window's thread.
class WaitCursor {
  public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { release(); }
    // Before a message box: the user answers it with the normal cursor.
    void release() {
        if (held_) QApplication::restoreOverrideCursor();
        held_ = false;
    }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

  private:
    bool held_ = true;
};

}  // namespace

void scaner::on_start_recognize_triggered() {
    QListWidgetItem* item = ui->listWidget->currentItem();
    if (ui->listWidget->selectedItems().isEmpty() || !item) {
        QMessageBox::critical(nullptr, tr("提示"), tr("请选择需要识别的图片"));
        return;
    }
    const QString folder = DSOcrEngine::folder();
    WaitCursor busy;
    DSOcrEngine engine;
    // A failed start, or an export holding the engine: the pane keeps its text, and the user is told.
    if (engine.init_engine(folder.toUtf8().constData()) != 0) {
        busy.release();
        QMessageBox::critical(nullptr, tr("提示"),
                              tr("文字识别引擎未能启动：%1").arg(folder + "libDSEngine.so"));
        return;
    }
    const QByteArray path = item->data(Qt::ToolTipRole).toString().toUtf8();
    bool tooLarge = false;
    FIBITMAP* page =
        loadPageBitmap(path.constData(), FreeImage_GetFIFFromFilename(path.constData()), 0, &tooLarge);
    if (!page) {
        busy.release();
        QMessageBox::critical(nullptr, tr("提示"), tooLarge ? pageTooLargeText() : tr("加载图片失败"));
        engine.uninit_engine();
        return;
    }
    EngineRows rows;
    const bool decoded = engineRowsOf(page, rows);
    FreeImage_Unload(page);
    if (decoded) {
        engine.set_image_data(rows.rows.data(), rows.width, rows.height, rows.bpp, rows.pitch, 1);
        std::vector<unsigned char>().swap(rows.rows);
        engine.recognize();
    }
    const char* text = decoded ? engine.get_result() : nullptr;
    m_ocrText->setText(text ? QString::fromUtf8(text) : QString());
    engine.uninit_engine();
}
