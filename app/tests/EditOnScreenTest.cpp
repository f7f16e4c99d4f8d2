// Page editing on a real X server, on pages scanned by the virtual scanner through our backend and
// driver: sheets marked red top left, green top right, black bottom right and blue bottom left are
// turned, wiped, cleared outside, straightened, brightened, merged, split and turned several at once
// through the window's buttons, rectangles, lines and sliders drawn with the X server's pointer; each
// committed file is checked against netpbm or ImageMagick on the scanned page.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSlider>
#include <QStyleOptionSlider>
#include <cmath>

#include "EditActions.h"
#include "EditCache.h"
#include "ExportActions.h"
#include "OnScreenSupport.h"
#include "ProgressDialog.h"
#include "imagemagick.h"

namespace {

// The scan window of the sheets: 2 x 1.6 in, in colour at 300 dpi from the feeder's front.
const QStringList kSheetWindow = {"source", "ADF Front", "mode", "Color", "resolution",
                                  "300",    "br-x",      "50.8", "br-y",  "40.6"};
// JPEG error of a re-encoded page: mean absolute difference per sample.
constexpr double kJpegError = 3.0;

// The program's standard output for a shell command line, the file passed as $1.
QByteArray shell(const QString& command, const QString& file) {
    return runProgram("sh", {"-c", command, "sh", file});
}

Pnm decoded(const QString& jpeg) {
    return parsePnm(runProgram("djpeg", {"-pnm", jpeg}));
}

QImage imageOf(const Pnm& p) {
    return QImage(reinterpret_cast<const uchar*>(p.pixels.constData()), p.width, p.height, 3 * p.width,
                  QImage::Format_RGB888)
        .copy();
}

// Mean absolute difference of two pages of one size over the pixels where `where` holds; 256 when the
// sizes differ or no pixel counts.
double regionDifference(const QImage& a, const QImage& b, const std::function<bool(int, int)>& where) {
    if (a.size() != b.size()) return 256;
    double sum = 0;
    qint64 n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            if (!where(x, y)) continue;
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum +=
                std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
            n += 3;
        }
    return n ? sum / n : 256;
}

double difference(const QImage& a, const QImage& b) {
    return regionDifference(a, b, [](int, int) { return true; });
}

// The colour of the mark near each corner (TL, TR, BR, BL): r, g, b, k (black) or - (none of them).
// The marks sit 0.25 in inside the corners, 75 of the 480 pixels of the short side.
QString corners(const QImage& image) {
    const int m = std::min(image.width(), image.height()) * 75 / 480;
    const int w = image.width(), h = image.height();
    QString out;
    for (QPoint p :
         {QPoint(m, m), QPoint(w - 1 - m, m), QPoint(w - 1 - m, h - 1 - m), QPoint(m, h - 1 - m)}) {
        const QRgb c = image.pixel(p);
        const int r = qRed(c), g = qGreen(c), b = qBlue(c);
        if (std::max({r, g, b}) < 110)
            out += 'k';
        else if (r > g + 50 && r > b + 50)
            out += 'r';
        else if (g > r + 40 && g > b + 40)
            out += 'g';
        else if (b > r + 50 && b > g + 40)
            out += 'b';
        else
            out += '-';
    }
    return out;
}

QImage thumbnail(QListWidgetItem* item) {
    const QIcon icon = item->icon();
    return icon.pixmap(icon.availableSizes().value(0)).toImage();
}

// Grabs a widget and the texts of its labels as it is shown, and counts its showings.
class ShowGrabber : public QObject {
  public:
    QImage shot;
    QStringList labels;
    int shows = 0;
    bool eventFilter(QObject* o, QEvent* e) override {
        auto* w = qobject_cast<QWidget*>(o);
        if (e->type() == QEvent::Show && w) {
            ++shows;
            shot = w->grab().toImage();
            labels.clear();
            for (QLabel* l : w->findChildren<QLabel*>()) labels << l->text();
        }
        return false;
    }
};

// The status line's size of the shown page.
QString sizeText(QSize s) {
    return QString("宽：%1，高：%2，").arg(s.width()).arg(s.height());
}

// A page of `page` turned by `degrees` lies on a canvas the size of its bounding box (to 2 pixels of
// rounding).
void expectTurnedSize(QSize turned, QSize page, int degrees) {
    const double a = std::abs(degrees) * M_PI / 180;
    EXPECT_NEAR(turned.width(), page.width() * std::cos(a) + page.height() * std::sin(a), 2.0);
    EXPECT_NEAR(turned.height(), page.width() * std::sin(a) + page.height() * std::cos(a), 2.0);
}

// The pixels of a page darker than the grey `level`: at 160 its ink (the marks and the text), at 250
// the whole sheet (its paper is grey 240, the canvas a turn adds is white).
int darkerThan(const QImage& image, int level) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < level) ++n;
    return n;
}

class EditOnScreen : public OnScreenTest {
  protected:
    void SetUp() override {
        AppScanTest::SetUp();
        scanSheets(kSheetWindow, 4);
        if (HasFatalFailure()) return;
        files = listed();
        ASSERT_EQ(files.size(), 4);
        for (const QString& f : files) scanned << imageOf(decoded(f));
        ASSERT_EQ(corners(scanned[0]), "rgkb") << "the scanned sheet's marks";
    }
    QPushButton* button(const QString& tip) { return editButton(tip); }
    // Clicks the edit button with tool tip `tip`.
    void press(const QString& tip) {
        QPushButton* b = button(tip);
        ASSERT_NE(b, nullptr) << tip.toStdString();
        ASSERT_TRUE(b->isEnabled()) << tip.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
    void show(int row) {
        clickItem(row);
        ASSERT_EQ(main->currentFile(), pageList->item(row)->toolTip());
    }
    // The screen point over the centre of image pixel p of the shown page.
    QPoint onScreen(QPoint p) {
        PictureBox* view = ui->picturebox;
        const double s = view->displayScale();
        return view->mapToGlobal(view->offset() +
                                 QPoint(qRound((p.x() + 0.5) * s), qRound((p.y() + 0.5) * s)));
    }
    void key(const char* name) { runXdotool({"key", name}); }
    // A rectangle drawn with the pointer from image point a to b, confirmed with Delete: the rectangle
    // the view handed on.
    QRect drawAndConfirm(QPoint a, QPoint b, const char* shot) {
        QSignalSpy selected(ui->picturebox, &PictureBox::selected_rect);
        drag(onScreen(a), onScreen(b));
        screenshot(shot);
        key("Delete");
        EXPECT_TRUE(waitUntil([&] { return !selected.isEmpty(); }));
        return selected.isEmpty() ? QRect() : selected.first().at(0).toRect();
    }
    // The thumbnail the page list makes for `file` at start: an item added the way the start adds one,
    // then taken out again.
    QImage startThumbnail(const QString& file) {
        const int before = pageList->count();
        main->add_listweight(before + 1, file, false);
        EXPECT_EQ(pageList->count(), before + 1);
        if (pageList->count() != before + 1) return QImage();
        const QImage image = thumbnail(pageList->item(before));
        delete pageList->takeItem(before);
        return image;
    }
    QString commit() {
        press("保存");
        EXPECT_FALSE(button("保存")->isEnabled());
        EXPECT_FALSE(QFileInfo::exists(cacheFolder()));
        return main->currentFile();
    }

    QStringList files;
    QList<QImage> scanned;
};

TEST_F(EditOnScreen, TurnUndoRedoSaveThenWipeAndClearOutside) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    // Page 1 turned right, the turn undone and redone, then committed.
    show(0);
    const QImage want = QImage::fromData(shell("djpeg -pnm \"$1\" | pamflip -cw", files[0]));
    ASSERT_FALSE(want.isNull());
    press("右旋90度");
    const QString step = main->currentFile();
    EXPECT_TRUE(step.endsWith("/orlix_cache/cache_0.jpg")) << step.toStdString();
    EXPECT_EQ(ui->picturebox->image().size(), scanned[0].size().transposed());
    screenshot("edit-turned-right");
    press("撤销");
    EXPECT_EQ(main->currentFile(), files[0]);
    EXPECT_EQ(ui->picturebox->image().size(), scanned[0].size());
    EXPECT_FALSE(button("撤销")->isEnabled());
    press("反撤销");
    EXPECT_EQ(main->currentFile(), step);
    EXPECT_FALSE(button("反撤销")->isEnabled());
    EXPECT_EQ(commit(), files[0]);
    const QImage turned = imageOf(decoded(files[0]));
    ASSERT_EQ(turned.size(), want.size());
    EXPECT_LT(difference(turned, want.convertToFormat(QImage::Format_RGB888)), kJpegError);
    EXPECT_EQ(corners(turned), "brgk");
    EXPECT_TRUE(ui->statusBar->currentMessage().contains(sizeText(turned.size())))
        << ui->statusBar->currentMessage().toStdString();
    const QImage thumb = thumbnail(pageList->item(0));
    EXPECT_EQ(thumb, startThumbnail(files[0])) << "the thumbnail is the one a start makes";
    EXPECT_EQ(corners(thumb), "brgk");
    screenshot("edit-turn-saved");

    // Page 2: a rectangle wiped white, then everything outside another one.
    show(1);
    press("内擦除");
    EXPECT_EQ(main->findChild<QLabel*>("statusLabel")->text(), "Delete键确认");
    const QRect in = drawAndConfirm({140, 110}, {420, 300}, "edit-wipe-rectangle");
    EXPECT_EQ(main->findChild<QLabel*>("statusLabel")->text(), "完成");
    ASSERT_GT(in.width(), 250);
    ASSERT_GT(in.height(), 170);
    EXPECT_EQ(commit(), files[1]);
    // The edit tools cover [left, right) x [top, bottom) of the rectangle the view hands on.
    const QRect wiped(in.left(), in.top(), in.right() - in.left(), in.bottom() - in.top());
    const QImage afterWipe = imageOf(decoded(files[1]));
    QImage allWhite(afterWipe.size(), QImage::Format_RGB888);
    allWhite.fill(Qt::white);
    const QRect inner = wiped.adjusted(4, 4, -4, -4), outer = wiped.adjusted(-4, -4, 4, 4);
    EXPECT_LT(regionDifference(afterWipe, allWhite, [&](int x, int y) { return inner.contains(x, y); }), 1.0);
    EXPECT_LT(regionDifference(afterWipe, scanned[1], [&](int x, int y) { return !outer.contains(x, y); }),
              kJpegError);
    EXPECT_GT(regionDifference(scanned[1], allWhite, [&](int x, int y) { return inner.contains(x, y); }), 5.0)
        << "the wiped rectangle held ink";
    EXPECT_EQ(corners(afterWipe), "rgkb");
    screenshot("edit-wiped");

    press("外擦除");
    const QRect kept = drawAndConfirm({60, 50}, {300, 250}, "edit-clear-outside-rectangle");
    EXPECT_EQ(commit(), files[1]);
    const QRect block(kept.left(), kept.top(), kept.right() - kept.left(), kept.bottom() - kept.top());
    const QImage cleared = imageOf(decoded(files[1]));
    ASSERT_EQ(cleared.size(), afterWipe.size());
    const QRect blockIn = block.adjusted(4, 4, -4, -4), blockOut = block.adjusted(-4, -4, 4, 4);
    EXPECT_LT(regionDifference(cleared, allWhite, [&](int x, int y) { return !blockOut.contains(x, y); }),
              1.0);
    EXPECT_LT(regionDifference(cleared, afterWipe, [&](int x, int y) { return blockIn.contains(x, y); }),
              kJpegError);
    EXPECT_EQ(corners(cleared).left(1), "r") << "the red mark lies inside";
    EXPECT_EQ(corners(cleared).mid(1), "---");
    screenshot("edit-cleared-outside");
}

// The slider's handle centre for `value`, in the slider's own coordinates.
QPoint handleCentre(QSlider* s, int value) {
    QStyleOptionSlider opt;
    opt.initFrom(s);
    opt.orientation = s->orientation();
    opt.minimum = s->minimum();
    opt.maximum = s->maximum();
    opt.sliderPosition = value;
    opt.sliderValue = value;
    opt.singleStep = s->singleStep();
    opt.pageStep = s->pageStep();
    opt.upsideDown = false;
    opt.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    return s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s).center();
}

TEST_F(EditOnScreen, DeskewAtFiveAndBrightnessPlusTwenty) {
    // Page 3 straightened by 5 degrees in the dialog, beside ImageMagick's whole turn of the scanned page.
    const QString original = env.home.path() + "/scanned-3.jpg";
    ASSERT_TRUE(QFile::copy(files[2], original));
    show(2);
    press("纠偏");
    imagemagick* dialog = main->editActions()->rotateDialog();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, kHangGuardMs));
    for (int k = 0; k < 5; ++k) QTest::keyClick(dialog->horizontalSlider, Qt::Key_Right);
    EXPECT_EQ(dialog->spinBox->value(), 5);
    screenshot("edit-deskew-dialog", dialog);
    QTest::mouseClick(dialog->sure, Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(commit(), files[2]);
    const QImage ours = imageOf(decoded(files[2]));
    const QSize size = ours.size();
    expectTurnedSize(size, scanned[2].size(), 5);
    // ImageMagick's turn on a canvas of our size about the same centre; the unturned page there too.
    const QString extent = QString("-gravity center -extent %1x%2 ppm:-").arg(size.width()).arg(size.height());
    const QImage theirs =
        QImage::fromData(shell("convert \"$1\" -background white -rotate 5 " + extent, original));
    const QImage unturnedPage =
        QImage::fromData(shell("djpeg -pnm \"$1\" | convert - -background white " + extent, original));
    ASSERT_EQ(theirs.size(), size);
    ASSERT_EQ(unturnedPage.size(), size);
    const double turned = psnr(ours, theirs.convertToFormat(QImage::Format_RGB888));
    const double unturned = psnr(unturnedPage.convertToFormat(QImage::Format_RGB888),
                                 theirs.convertToFormat(QImage::Format_RGB888));
    std::printf("5 degrees: PSNR %.2f dB to ImageMagick's turn, %.2f dB for the unturned page\n", turned,
                unturned);
    EXPECT_GT(turned, 28.0);
    EXPECT_GT(turned, unturned + 8.0);
    screenshot("edit-deskewed");

    // Page 4 brightened: "亮度" on the view's tool bar, the slider dragged to +20 and released.
    show(3);
    QWidget* open = ui->view_edit->widgetForAction(ui->brightness_set);
    ASSERT_NE(open, nullptr) << "亮度 is on the view's tool bar";
    ASSERT_TRUE(open->isVisible());
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_TRUE(ui->setBC->isVisible());
    QApplication::processEvents();
    QSlider* slider = ui->brightness;
    ASSERT_EQ(slider->value(), 0);
    const QPoint from = slider->mapToGlobal(handleCentre(slider, 0));
    runXdotool(at(from) + QStringList{"sleep", "0.2", "mousedown", "1", "sleep", "0.2"} +
               at(slider->mapToGlobal(handleCentre(slider, 20))) + QStringList{"sleep", "0.2"});
    // A pixel of the slider is about two steps: arrow keys to +20, the button still held.
    for (int k = 0; k < 4 && slider->value() != 20; ++k)
        runXdotool({"key", slider->value() < 20 ? "Right" : "Left", "sleep", "0.1"});
    runXdotool({"mouseup", "1", "sleep", "0.2"});
    ASSERT_EQ(slider->value(), 20);
    EXPECT_EQ(ui->brightness_value->value(), 20);
    screenshot("edit-brightness-panel");
    QTest::mouseClick(ui->brightness_sure, Qt::LeftButton);
    EXPECT_FALSE(ui->setBC->isVisible());
    EXPECT_EQ(commit(), files[3]);
    QImage want = scanned[3].convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x) {
            const QRgb p = want.pixel(x, y);
            want.setPixel(x, y,
                          qRgb(std::min(255, qRed(p) + 20), std::min(255, qGreen(p) + 20),
                               std::min(255, qBlue(p) + 20)));
        }
    const QImage brightened = imageOf(decoded(files[3]));
    EXPECT_LT(difference(brightened, want.convertToFormat(QImage::Format_RGB888)), kJpegError);
    EXPECT_GT(difference(scanned[3], want.convertToFormat(QImage::Format_RGB888)), 5.0);
    // The file keeps the scan's resolution, as the page table and the status line tell it.
    const QString exif = QString::fromUtf8(
        runProgram("exiftool", {"-s", "-XResolution", "-YResolution", "-ResolutionUnit", files[3]}));
    EXPECT_TRUE(exif.contains(QRegularExpression("XResolution\\s*:\\s*300\\n"))) << exif.toStdString();
    EXPECT_TRUE(exif.contains(QRegularExpression("YResolution\\s*:\\s*300\\n"))) << exif.toStdString();
    EXPECT_TRUE(exif.contains(QRegularExpression("ResolutionUnit\\s*:\\s*inches"))) << exif.toStdString();
    EXPECT_EQ(runProgram("sqlite3",
                         {AppPaths::databaseFile(),
                          QString("select resolution from scanimage where filename = '%1'").arg(files[3])}),
              "300\n");
    EXPECT_TRUE(main->statusText().contains("分辨率：300")) << main->statusText().toStdString();
    screenshot("edit-brightened");
}

// Page 1 straightened by 7 degrees with the dialog driven by the X server's keyboard and pointer: the
// turned page keeps all of its ink, the corner marks too.
TEST_F(EditOnScreen, DeskewAtSevenKeepsEveryCorner) {
    show(0);
    QPushButton* correct = button("纠偏");
    ASSERT_NE(correct, nullptr);
    imagemagick* dialog = main->editActions()->rotateDialog();
    runXdotool(at(correct->mapToGlobal(correct->rect().center())) + QStringList{"click", "1"});
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    dialog->horizontalSlider->setFocus();
    ASSERT_TRUE(waitUntil([&] { return dialog->horizontalSlider->hasFocus(); }));
    runXdotool({"key", "--delay", "100", "Right", "Right", "Right", "Right", "Right", "Right", "Right"});
    ASSERT_TRUE(waitUntil([&] { return dialog->spinBox->value() == 7; })) << dialog->spinBox->value();
    screenshot("edit-deskew-seven-dialog", dialog);
    runXdotool(at(dialog->sure->mapToGlobal(dialog->sure->rect().center())) + QStringList{"click", "1"});
    ASSERT_TRUE(waitUntil([&] { return !dialog->isVisible(); }));
    EXPECT_EQ(commit(), files[0]);
    const QImage turned = imageOf(decoded(files[0]));
    expectTurnedSize(turned.size(), scanned[0].size(), 7);
    EXPECT_EQ(thumbnail(pageList->item(0)), startThumbnail(files[0])) << "the thumbnail is the one a start makes";
    EXPECT_TRUE(ui->statusBar->currentMessage().contains(sizeText(turned.size())))
        << ui->statusBar->currentMessage().toStdString();
    for (int level : {160, 250}) {
        SCOPED_TRACE(level);
        const int before = darkerThan(scanned[0], level), after = darkerThan(turned, level);
        std::printf("7 degrees: %d pixels below grey %d before, %d after\n", before, level, after);
        // Resampling moves an outline by about a pixel either way.
        EXPECT_NEAR(after, before, before / 50);
    }
    screenshot("edit-deskewed-seven");
}

TEST_F(EditOnScreen, MergeSplitAndTurnTwoSelectedPages) {
    // Pages 2 and 3 side by side.
    show(1);
    clickItem(2, Qt::ControlModifier);
    ASSERT_EQ(pageList->selectedItems().size(), 2);
    press("左右合并");
    // Unique page numbers in list order after the merge.
    EXPECT_EQ(tableRows(), (QStringList{"1|" + files[0] + "|jpg|1", "2|" + files[1] + "|jpg|2",
                                        "3|" + files[3] + "|jpg|3"}));
    EXPECT_EQ(listed(), (QStringList{files[0], files[1], files[3]}));
    EXPECT_FALSE(QFileInfo::exists(files[2]));
    const QImage merged = imageOf(decoded(files[1]));
    const int w2 = scanned[1].width(), w3 = scanned[2].width();
    ASSERT_EQ(merged.size(), QSize(w2 + w3, scanned[1].height()));
    EXPECT_LT(difference(merged.copy(0, 0, w2, merged.height()), scanned[1]), kJpegError);
    EXPECT_LT(difference(merged.copy(w2, 0, w3, merged.height()), scanned[2]), kJpegError);
    EXPECT_EQ(main->currentFile(), files[1]);
    EXPECT_EQ(thumbnail(pageList->item(1)), startThumbnail(files[1])) << "the thumbnail is the one a start makes";
    EXPECT_TRUE(ui->statusBar->currentMessage().contains(sizeText(merged.size())))
        << ui->statusBar->currentMessage().toStdString();
    screenshot("edit-merged");

    // Page 1 split at a line drawn across it, confirmed with Delete.
    show(0);
    press("上下分割");
    QSignalSpy split(ui->picturebox, &PictureBox::selected_split_point);
    drag(onScreen({300, 200}), onScreen({300, 260}));
    screenshot("edit-split-line");
    key("Delete");
    ASSERT_TRUE(waitUntil([&] { return !split.isEmpty(); }));
    const int row = split.first().at(0).toPoint().y();
    EXPECT_NEAR(row, 260, 2);
    // The new page is named by the naming rule: the next counter whose name is free (scan-0004.jpg
    // is page 4's); page numbers stay unique.
    const QString part = pages + "/scan-0005.jpg";
    EXPECT_EQ(listed(), (QStringList{files[0], part, files[1], files[3]}));
    EXPECT_EQ(tableRows(), (QStringList{"1|" + files[0] + "|jpg|1", "2|" + part + "|jpg|2",
                                        "3|" + files[1] + "|jpg|3", "4|" + files[3] + "|jpg|4"}));
    const QImage top = imageOf(decoded(files[0])), bottom = imageOf(decoded(part));
    EXPECT_EQ(top.size(), QSize(scanned[0].width(), row));
    EXPECT_EQ(bottom.size(), QSize(scanned[0].width(), scanned[0].height() - row));
    EXPECT_LT(difference(top, scanned[0].copy(0, 0, scanned[0].width(), row)), kJpegError);
    EXPECT_LT(difference(bottom, scanned[0].copy(0, row, scanned[0].width(), bottom.height())), kJpegError);
    EXPECT_EQ(main->currentFile(), files[0]);
    EXPECT_TRUE(ui->statusBar->currentMessage().contains(sizeText(top.size())))
        << ui->statusBar->currentMessage().toStdString();
    EXPECT_EQ(thumbnail(pageList->item(0)), startThumbnail(files[0])) << "the thumbnail is the one a start makes";
    EXPECT_EQ(thumbnail(pageList->item(1)), startThumbnail(part)) << "the thumbnail is the one a start makes";
    screenshot("edit-split");

    // The merged page and page 4 turned left together by the export thread behind its progress dialog.
    clickItem(2);
    clickItem(3, Qt::ControlModifier);
    ASSERT_EQ(pageList->selectedItems().size(), 2);
    const QStringList two = {files[1], files[3]};
    QList<QImage> want;
    for (const QString& f : two) want << QImage::fromData(shell("djpeg -pnm \"$1\" | pamflip -ccw", f));
    CommonProgressDlg* progress = main->exportActions()->commonProgressDialog();
    ShowGrabber shown;
    progress->installEventFilter(&shown);
    press("左旋90度");
    ASSERT_TRUE(waitUntil([&] { return shown.shows == 1 && !progress->isVisible(); }));
    progress->removeEventFilter(&shown);
    EXPECT_TRUE(shown.shot.save(QStringLiteral(ORLIX_SCREENSHOT_DIR "/edit-turn-progress.png")));
    EXPECT_EQ(shown.labels, QStringList{"0/2"});
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(two[k].toStdString());
        const QImage got = imageOf(decoded(two[k]));
        ASSERT_EQ(got.size(), want[k].size());
        EXPECT_LT(difference(got, want[k].convertToFormat(QImage::Format_RGB888)), kJpegError);
        const QImage thumb = thumbnail(pageList->item(2 + k));
        EXPECT_GT(thumb.height(), thumb.width()) << "the thumbnail stands upright";
        EXPECT_EQ(thumb, startThumbnail(two[k])) << "the thumbnail is the one a start makes";
    }
    EXPECT_EQ(corners(imageOf(decoded(files[3]))), "gkbr");
    EXPECT_EQ(corners(thumbnail(pageList->item(3))), "gkbr");
    EXPECT_EQ(main->currentFile(), files[3]);
    EXPECT_TRUE(ui->statusBar->currentMessage().contains(sizeText(scanned[3].size().transposed())))
        << ui->statusBar->currentMessage().toStdString();
    screenshot("edit-turned-two");
}

}  // namespace

int main(int argc, char** argv) {
    return runOnScreenTests(argc, argv);
}
