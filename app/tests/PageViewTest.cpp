// The page view, its scroll area and the selection geometry, offscreen.
#include <gtest/gtest.h>

#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <random>

#include "AppTestSupport.h"
#include "MyScrollArea.h"
#include "PictureBox.h"
#include "SelectionGeometry.h"

namespace {

using S = SelectionGeometry;

// The three channels follow different formulas, so mixed-up channels or axes change the pixels.
// The image is fully opaque, as qRgb sets alpha to 255.
QImage colourImage(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb((x * 7) & 255, (y * 5) & 255, (x + y) & 255));
    return image;
}

// A view in a viewport-sized parent.
struct View {
    explicit View(QSize viewport, const QImage& image) : parent(new QWidget) {
        parent->resize(viewport);
        // The parent owns the box as its child widget, so deleting the parent frees it and the raw
        // pointer must not be deleted.
        box = new PictureBox(parent.get());
        box->resize(viewport);
        if (!image.isNull()) box->setImage(image);
    }
    // Grabbing renders the widget offscreen and so runs its paint event without a visible window.
    // Tests paint before they read the offset or the fitted scale.
    void paint() { box->grab(); }
    // A left drag from a to b in widget points, painted after the release.
    void drag(QPoint a, QPoint b) {
        mouse(box, QEvent::MouseButtonPress, a);
        mouse(box, QEvent::MouseMove, b);
        mouse(box, QEvent::MouseButtonRelease, b);
        paint();
    }
    std::unique_ptr<QWidget> parent;
    PictureBox* box;
};

TEST(PageView, FitMapsWidgetPointsToImagePoints) {
    View v(QSize(800, 800), colourImage(2000, 1000));
    v.paint();
    // The smaller ratio wins: 800/2000 = 0.4 against 800/1000 = 0.8. The page then covers 800 by
    // 400 and is centred with 200 pixels above it.
    EXPECT_DOUBLE_EQ(v.box->displayScale(), 0.4);
    EXPECT_EQ(v.box->offset(), QPoint(0, 200));
    EXPECT_EQ(v.box->toImage(QPointF(400, 400)), QPoint(1000, 500));
    // Rounding to whole widget pixels first turns the point into (0, 200), the page's corner.
    // Dividing the raw values by 0.4 would give (1, -1) instead.
    EXPECT_EQ(v.box->toImage(QPointF(0.4, 199.6)), QPoint(0, 0));
    // In fit mode scale() reads 0 and the factor in use comes from displayScale().
    EXPECT_DOUBLE_EQ(v.box->scale(), 0.0);
    // A null image is refused and the page already shown stays.
    EXPECT_FALSE(v.box->setImage(QImage()));
    EXPECT_EQ(v.box->image().size(), QSize(2000, 1000));
}

TEST(PageView, ZoomStepsStayWithinTheirLimits) {
    struct Case {
        // Steps are 0.1, and a step that would leave the range is dropped, not shortened: 2.95
        // stays put because 3.05 is too large, while 0.15 may still go down to 0.05.
        double from;
        bool enlarge;
        double to;
    } cases[] = {
        {2.95, true, 2.95},  {2.8, true, 2.9},    {1.0, true, 1.1},
        {0.05, false, 0.05}, {0.15, false, 0.05}, {1.0, false, 0.9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << (c.enlarge ? " 放大" : " 缩小"));
        View v(QSize(300, 300), colourImage(200, 100));
        v.box->setrealsize(c.from);
        // The names run against their effect: zoomout() enlarges the page and zoomin() shrinks it.
        c.enlarge ? v.box->zoomout() : v.box->zoomin();
        EXPECT_NEAR(v.box->scale(), c.to, 1e-9);
        EXPECT_EQ(v.box->viewMode(), 1);
        EXPECT_EQ(v.box->size(), QSize(qRound(200 * v.box->scale()), qRound(100 * v.box->scale())));
    }
    // Without a page only the scale is kept; fit needs a page too.
    View empty(QSize(300, 300), QImage());
    empty.box->setrealsize(2.0);
    empty.box->zoomout();
    EXPECT_EQ(empty.box->viewMode(), 0);
    EXPECT_DOUBLE_EQ(empty.box->displayScale(), 2.0);
    View v(QSize(300, 300), colourImage(200, 100));
    v.box->setrealsize(1.5);
    // The 3 is not a zoom factor: the page goes from 1.5 back to its own size.
    v.box->setScale(3);
    EXPECT_DOUBLE_EQ(v.box->displayScale(), 1.0);
    EXPECT_EQ(v.box->size(), QSize(200, 100));
    v.box->setautosize();
    EXPECT_EQ(v.box->viewMode(), 0);
    v.paint();
    // This 1.5 is computed afresh from the fit, min(300/200, 300/100). The scale was 1.0 just
    // before, so it is not the earlier setting coming back.
    EXPECT_DOUBLE_EQ(v.box->displayScale(), 1.5);
}

TEST(PageView, ZoomedPageIsCentredWhereItIsSmallerThanTheViewport) {
    // Along each axis the box takes the larger of the zoomed page and the viewport, and the offset
    // is half of what is left over. At 2.5 the page is 500 by 250, so the box is 500 by 300 and
    // the page starts 25 pixels down.
    struct Case {
        double scale;
        QSize size;
        QPoint offset;
    } cases[] = {
        {0.5, {400, 300}, {150, 125}},  // smaller both ways
        {2.0, {400, 300}, {0, 50}},     // as wide as the viewport
        {2.5, {500, 300}, {0, 25}},     // wider only
        {4.0, {800, 400}, {0, 0}},      // larger both ways: the zoomed size stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        View v(QSize(400, 300), colourImage(200, 100));
        v.box->setrealsize(c.scale);
        v.paint();
        EXPECT_EQ(v.box->offset(), c.offset);
        EXPECT_EQ(v.box->size(), c.size);
    }
}

TEST(PageView, BrightnessAndContrastOfOneChannel) {
    // Brightness is applied before contrast: 120 with +10 and 50 becomes 130, then 127 + 2 * 3 =
    // 133; the other order would give 123. Negative contrast pulls towards 127, so 255 at -50
    // lands on 191. At 100 values go to 0 or 255, except 127, which stays.
    struct Case {
        int value, b, c, want;
    } cases[] = {
        {250, 20, 0, 255},   {10, -20, 0, 0},    {0, 0, -100, 127},  {255, 0, -100, 127},
        {200, 0, -100, 127}, {255, 0, -50, 191}, {0, 0, -50, 63},    {100, 0, 100, 0},
        {130, 0, 100, 255},  {127, 0, 100, 127}, {120, 10, 50, 133},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " b " << c.b << " c " << c.c);
        QImage px(1, 1, QImage::Format_ARGB32);
        // An alpha of 77 below the colour values is possible because this format is not
        // premultiplied. It has to come through unchanged.
        px.setPixel(0, 0, qRgba(c.value, c.value, c.value, 77));
        adjustBrightnessContrast(px, c.b, c.c);
        EXPECT_EQ(qRed(px.pixel(0, 0)), c.want);
        EXPECT_EQ(qBlue(px.pixel(0, 0)), c.want);
        EXPECT_EQ(qAlpha(px.pixel(0, 0)), 77);
    }
    // Contrast 50 doubles the distance from 127: factor 1 / (1 - 0.5) - 1 = 1.
    QImage ramp(256, 1, QImage::Format_ARGB32);
    // The channels hold different values at each position, so a result written to the wrong
    // channel is caught.
    for (int v = 0; v < 256; ++v) ramp.setPixel(v, 0, qRgb(v, 255 - v, v / 2));
    adjustBrightnessContrast(ramp, 0, 50);
    for (int v = 0; v < 256; ++v) {
        // Doubling the distance from 127 is 127 + 2 * (x - 127), which is 2x - 127: 100 becomes
        // 73, and 200 is clamped from 273 to 255.
        auto want = [](int x) { return std::clamp(2 * x - 127, 0, 255); };
        const QRgb got = ramp.pixel(v, 0);
        ASSERT_EQ(qRed(got), want(v)) << v;
        ASSERT_EQ(qGreen(got), want(255 - v)) << v;
        ASSERT_EQ(qBlue(got), want(v / 2)) << v;
    }
}

TEST(PageView, PreviewKeepsThePageAndSaveWritesItWithoutATemporaryFile) {
    QTemporaryDir tmp, out;
    // Qt takes its temporary folder from TMPDIR, so a temporary file left behind by saving would
    // appear in this empty folder and fail the check at the end of the loop.
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    struct Case {
        QImage page;
        bool gray;
    } cases[] = {{colourImage(30, 20), false}, {QImage(), true}};
    // The gray page is stored in a 32-bit format with equal channels. Its format does not give it
    // away, so an 8-bit result shows that saving looked at the pixels.
    cases[1].page =
        colourImage(30, 20).convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_ARGB32);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gray);
        View v(QSize(100, 100), c.page);
        v.box->setBrightness(20);
        v.box->AdjustContrast(30);
        EXPECT_EQ(v.box->image(), c.page);
        QImage want = c.page;
        // Both settings are applied once to the untouched page. The preview has to match this, so
        // the contrast call starts from the page with the brightness remembered, not from the
        // brightened preview.
        adjustBrightnessContrast(want, 20, 30);
        EXPECT_EQ(cur_image, want);
        const QByteArray path = QFile::encodeName(out.filePath(c.gray ? "gray.png" : "colour.png"));
        QByteArray buffer = path;
        // save_image takes a writable char pointer, so it gets a buffer of its own and path stays
        // intact for reading the file back.
        v.box->save_image(buffer.data(), 0, 0);
        const QImage saved(QString::fromUtf8(path));
        ASSERT_FALSE(saved.isNull());
        EXPECT_EQ(saved.isGrayscale(), c.gray);
        EXPECT_EQ(saved.depth(), c.gray ? 8 : 32);  // PNG colour without alpha reads as RGB32
        EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32), want.convertToFormat(QImage::Format_RGB32));
        // Saving is the point where the preview becomes the page; up to then image() returned the
        // original.
        EXPECT_EQ(v.box->image(), want);
        EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }
    // A path no format fits: the message, and the preview is taken all the same.
    View v(QSize(100, 100), colourImage(10, 10));
    v.box->setBrightness(-40);
    MessageBoxCatcher catcher;
    QByteArray bad = QFile::encodeName(out.filePath("page.unknownformat"));
    v.box->save_image(bad.data(), 0, 0);
    EXPECT_EQ(catcher.texts, QStringList{"图片亮度，对比度设置失败"});
    EXPECT_EQ(catcher.titles, QStringList{"提示"});
    EXPECT_EQ(v.box->image(), cur_image);
    qunsetenv("TMPDIR");
}

TEST(PageView, HandToolPansOnlyBeyondNinePixels) {
    struct Case {
        bool enabled;
        QPoint step;
        QPoint scrolled;  // how far the bars moved
    } cases[] = {
        {true, {9, 9}, {0, 0}},
        {true, {-10, 0}, {10, 0}},
        {true, {0, 12}, {0, -12}},
        {false, {-30, -30}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.step.x() << "," << c.step.y());
        MyScrollArea area;
        area.resize(200, 200);
        area.show();
        // The area has to be on screen before the bars are used, because their ranges depend on
        // the viewport's real size.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&area, kHangGuardMs));
        area.setWidgetResizable(true);
        auto* box = new PictureBox;
        area.setWidget(box);
        box->setImage(colourImage(400, 400));
        // The page becomes 800 by 800 in an area of 200 by 200, so bars set to 100 have room to
        // move both ways and no step is cut short at an end.
        box->setrealsize(2.0);
        area.setMouseMoveEnable(c.enabled);
        area.horizontalScrollBar()->setValue(100);
        area.verticalScrollBar()->setValue(100);
        // The view's events, left unconsumed by it, reach the scroll area.
        const QPoint start(200, 200);
        box->setRipewhiteEnable(0, c.enabled);
        mouse(box, QEvent::MouseButtonPress, start);
        // A move to the press point itself comes first, so the next move covers exactly the step
        // under test. Bars move against the pointer: 10 pixels to the left scrolls 10 to the
        // right.
        mouse(box, QEvent::MouseMove, start);
        mouse(box, QEvent::MouseMove, start + c.step);
        EXPECT_EQ(QPoint(area.horizontalScrollBar()->value(), area.verticalScrollBar()->value()),
                  QPoint(100, 100) + c.scrolled);
        mouse(box, QEvent::MouseButtonRelease, start + c.step);
        EXPECT_EQ(box->cursor().shape(), c.enabled ? Qt::OpenHandCursor : Qt::ArrowCursor);
        // A zoom while the tool is on still resizes the scrolled range.
        box->setrealsize(3.0);
        // At 3.0 the page is 1200 wide, and a bar's maximum is the content's width less the part
        // that is visible.
        EXPECT_EQ(area.horizontalScrollBar()->maximum(), 1200 - area.viewport()->width());
    }
}

TEST(SelectionGeometry, RectOfTwoCorners) {
    // The corners may come in either order, and the size is their plain difference: 10 to 30 is 20
    // wide, so the far column is left out. Equal corners still give one pixel, and negative
    // coordinates are raised to 0 before the size is taken.
    struct Case {
        QPoint a, b;
        QRect want;
    } cases[] = {
        {{10, 20}, {30, 50}, {10, 20, 20, 30}},
        {{30, 50}, {10, 20}, {10, 20, 20, 30}},
        {{10, 10}, {10, 10}, {10, 10, 1, 1}},
        {{10, 10}, {-5, -8}, {0, 0, 10, 10}},
    };
    for (const Case& c : cases) EXPECT_EQ(S::rectOf(c.a, c.b), c.want);
}

TEST(SelectionGeometry, HandlesShrinkWithZoomAndVanishAboveScaleSix) {
    const QRect sel(20, 30, 61, 41);  // 20..80 by 30..70, centre (50, 50)
    struct Case {
        // Handles keep about the same size on screen, so in image pixels the side is 6 divided by
        // the scale, rounded down: 12 at 0.5, 1 at 6.0 and 0 from 6.5 on.
        double scale;
        int side;
    } cases[] = {{1.0, 6}, {0.5, 12}, {2.0, 3}, {6.0, 1}, {6.5, 0}, {50.0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        const S::Handles h = S::handleRects(sel, c.scale);
        for (const QRect& r : h) EXPECT_EQ(r.width(), c.side);
        if (c.side == 0) {
            // Empty rectangles contain no point, so neither the corner nor its neighbour counts as
            // a handle once the handles are gone.
            EXPECT_EQ(S::handleAt(h, QPoint(20, 30)), S::None);
            EXPECT_EQ(S::handleAt(h, QPoint(19, 29)), S::None);
            continue;
        }
        if (c.side < 3) continue;
        // Each handle is found at its own centre.
        const QPoint centres[] = {{20, 30}, {80, 30}, {20, 70}, {80, 70},
                                  {20, 50}, {50, 30}, {80, 50}, {50, 70}};
        // The handle values follow the order of the centres: the four corners as 1 to 4, then
        // left, top, right and bottom as 5 to 8. Renumbering the enumeration breaks this cast.
        for (int k = 0; k < 8; ++k) EXPECT_EQ(S::handleAt(h, centres[k]), S::Handle(k + 1)) << k;
    }
    EXPECT_EQ(S::handleAt(S::handleRects(sel, 1.0), QPoint(50, 50)), S::None);
}

TEST(SelectionGeometry, StretchesKeepEighteenPixelsAndStayInTheImage) {
    const QRect image(0, 0, 200, 100);
    const QRect sel(50, 30, 60, 40);  // corner just outside at (110, 70)
    // The edge opposite the handle stays where it is. Pulling the left edge to 100 against a right
    // end of 110 would leave 10 pixels, so it stops at 110 - 18 = 92. Corner handles apply the
    // same limits to both axes, and a target outside the image stops at its border.
    struct Case {
        S::Handle handle;
        QPoint cur;
        QRect want;
    } cases[] = {
        {S::Right, {55, 50}, {50, 30, 18, 40}},     {S::Right, {67, 50}, {50, 30, 18, 40}},
        {S::Right, {90, 50}, {50, 30, 40, 40}},     {S::Right, {500, 50}, {50, 30, 150, 40}},
        {S::Left, {100, 50}, {92, 30, 18, 40}},     {S::Left, {-20, 50}, {0, 30, 110, 40}},
        {S::Top, {0, 60}, {50, 52, 60, 18}},        {S::Bottom, {0, 200}, {50, 30, 60, 70}},
        {S::TopLeft, {10, 10}, {10, 10, 100, 60}},  {S::BottomRight, {60, 35}, {50, 30, 18, 18}},
        {S::TopRight, {150, -9}, {50, 0, 100, 70}}, {S::BottomLeft, {-1, 99}, {0, 30, 110, 69}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.handle << " to " << c.cur.x() << "," << c.cur.y());
        EXPECT_EQ(S::stretched(sel, c.handle, c.cur, image), c.want);
    }
}

TEST(SelectionGeometry, MovesStopAtTheImageEdges) {
    const QRect image(0, 0, 200, 100);
    // The room on each side sets the limits: 50 to the left, 200 - 110 = 90 to the right, 30 up
    // and 100 - 70 = 30 down.
    const QRect sel(50, 30, 60, 40);
    struct Case {
        QPoint delta, want;
    } cases[] = {{{10, 5}, {10, 5}},
                 {{-80, 0}, {-50, 0}},
                 {{200, 0}, {90, 0}},
                 {{0, -40}, {0, -30}},
                 {{0, 99}, {0, 30}}};
    for (const Case& c : cases) EXPECT_EQ(S::moveOffset(sel, c.delta, image), c.want);
}

// The tools on the view at scale 1 with the page at the widget's origin.
class ViewTools : public ::testing::Test {
  protected:
    void SetUp() override {
        // The viewport has the size of the page, so at scale 1 no offset arises and the tests can
        // use widget points as image points. Arming tool 1 last leaves each test ready to draw.
        v.box->setrealsize(1.0);
        v.paint();
        ASSERT_EQ(v.box->offset(), QPoint(0, 0));
        v.box->setRipewhiteEnable(1, false);
    }
    View v{QSize(200, 100), colourImage(200, 100)};
};

TEST_F(ViewTools, SelectionPastTheRightEdgeEndsOnTheLastColumn) {
    v.drag({150, 20}, {250, 60});
    EXPECT_EQ(v.box->selectionState(), 2);
    // The drag asks for 100 columns from 150, and the 50 that exist are kept.
    EXPECT_EQ(v.box->selectionRect(), QRect(150, 20, 50, 40));
    EXPECT_EQ(v.box->selectionRect().right(), 199);
}

TEST_F(ViewTools, MovesNeedSixPixelsAndStopAtTheEdges) {
    struct Case {
        QPoint by;
        QPoint moved;
    } cases[] = {
        {{5, 5}, {0, 0}},   {{-5, 5}, {0, 0}},  {{6, 0}, {6, 0}},
        {{0, -6}, {0, -6}}, {{500, 0}, {0, 0}}, {{-500, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.by.x() << "," << c.by.y());
        // Disarming and arming again drops the previous case's selection, so the next drag draws a
        // new rectangle rather than moving or stretching the old one.
        v.box->setRipewhiteEnable(0, false);
        v.box->setRipewhiteEnable(1, false);
        v.drag({40, 30}, {100, 70});
        const QRect before = v.box->selectionRect();
        ASSERT_EQ(before, QRect(40, 30, 60, 40));
        // The press lies inside the selection and away from its handles, which makes the drag a
        // move. Six pixels along one axis are enough, while five along both are not.
        v.drag({70, 50}, QPoint(70, 50) + c.by);
        EXPECT_EQ(v.box->selectionState(), 2);
        QRect want = before.translated(c.moved);
        // For the two long moves the distance depends on where the selection meets the edge, so
        // the expected rectangle is pinned to column 199 or 0 instead of being shifted.
        if (c.by.x() == 500) want.moveRight(199);
        if (c.by.x() == -500) want.moveLeft(0);
        EXPECT_EQ(v.box->selectionRect(), want);
        // The committed selection is what was shown: the next paint keeps it.
        v.paint();
        EXPECT_EQ(v.box->selectionRect(), want);
    }
}

TEST_F(ViewTools, StretchingTheRightEdgeKeepsEighteenPixels) {
    v.drag({40, 30}, {100, 70});
    // The right edge's handle sits on column 99, row 49.
    v.drag({99, 49}, {45, 49});
    // Column 45 would leave about five pixels, so the width stops at 18 and the right edge ends on
    // column 57. The next drag therefore takes hold at 57; its four pixels each way are too few to
    // count.
    EXPECT_EQ(v.box->selectionRect(), QRect(40, 30, 18, 40));
    v.paint();
    EXPECT_EQ(v.box->selectionRect(), QRect(40, 30, 18, 40));
    // A stretch released within five pixels changes nothing.
    v.drag({57, 49}, {61, 45});
    EXPECT_EQ(v.box->selectionRect(), QRect(40, 30, 18, 40));
}

TEST_F(ViewTools, DeleteEmitsTheSelectionAndTheRightButtonCancels) {
    QSignalSpy rects(v.box, &PictureBox::selected_rect);
    QSignalSpy splits(v.box, &PictureBox::selected_split_point);
    v.drag({10, 10}, {60, 40});
    QTest::keyClick(v.box, Qt::Key_Delete);
    // An ASSERT, because indexing an empty spy below would be out of range.
    ASSERT_EQ(rects.size(), 1);
    EXPECT_EQ(rects[0][0].toRect(), QRect(10, 10, 50, 30));
    EXPECT_EQ(rects[0][1].toInt(), 1);
    EXPECT_EQ(v.box->toolMode(), 0);
    EXPECT_EQ(v.box->selectionState(), 0);
    // Armed again without drawing: the rectangle drawn last.
    v.box->setRipewhiteEnable(2, false);
    // The remembered rectangle goes out with the tool armed now, 2, not with the tool it was drawn
    // with.
    QTest::keyClick(v.box, Qt::Key_Delete);
    ASSERT_EQ(rects.size(), 2);
    EXPECT_EQ(rects[1][0].toRect(), QRect(10, 10, 50, 30));
    EXPECT_EQ(rects[1][1].toInt(), 2);
    // The right button: the null rectangle with tool 0, everything disarmed.
    v.box->setRipewhiteEnable(1, false);
    v.drag({10, 10}, {60, 40});
    mouse(v.box, QEvent::MouseButtonPress, {30, 30}, Qt::RightButton);
    ASSERT_EQ(rects.size(), 3);
    EXPECT_TRUE(rects[2][0].toRect().isNull());
    EXPECT_EQ(rects[2][1].toInt(), 0);
    EXPECT_EQ(v.box->toolMode(), 0);
    v.box->setRipewhiteEnable(1, false);
    // After the right button even the remembered rectangle is gone: arming and pressing Delete
    // sends a null one, unlike the repeat after an ordinary Delete.
    QTest::keyClick(v.box, Qt::Key_Delete);
    ASSERT_EQ(rects.size(), 4);
    EXPECT_TRUE(rects[3][0].toRect().isNull());
    // The split line: placed by a press, emitted with its mode.
    v.box->setRipewhiteEnable(0, false);
    v.box->setSplitImage(2);
    mouse(v.box, QEvent::MouseButtonPress, {120, 33});
    mouse(v.box, QEvent::MouseButtonRelease, {120, 33});
    EXPECT_EQ(v.box->splitPoint(), QPoint(120, 33));
    QTest::keyClick(v.box, Qt::Key_Delete);
    ASSERT_EQ(splits.size(), 1);
    EXPECT_EQ(splits[0][0].toPoint(), QPoint(120, 33));
    EXPECT_EQ(splits[0][1].toInt(), 2);
    // Delete also clears the split point, and the unchanged count of rectangles below shows that a
    // split does not send one as well.
    EXPECT_EQ(v.box->splitPoint(), QPoint());
    EXPECT_EQ(rects.size(), 4);
    // Presses outside the page do nothing.
    v.box->setRipewhiteEnable(1, false);
    // At half size the page is 100 by 50 in a 200 by 100 view and starts at (50, 25), so the press
    // at (2, 2) falls on the margin.
    v.box->setrealsize(0.5);
    v.paint();
    mouse(v.box, QEvent::MouseButtonPress, {2, 2});
    EXPECT_EQ(v.box->selectionState(), 0);
}

// Random page and viewport sizes, zooms and drags: the sanitizers watch the view's arithmetic.
TEST(PageView, RandomSizesZoomsAndDrags) {
    std::mt19937 rng(22);
    // Both bounds are included, so pages and views down to a single pixel occur.
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 40; ++round) {
        const QSize page(pick(1, 1000), pick(1, 1000));
        SCOPED_TRACE(testing::Message() << page.width() << "x" << page.height());
        View v(QSize(pick(1, 900), pick(1, 900)), colourImage(page.width(), page.height()));
        // About half the rounds stay in fit mode. The others use scales from 0.01 to 8, beyond
        // both limits of the zoom steps, since setrealsize accepts values the steps would not
        // reach.
        if (pick(0, 1)) v.box->setrealsize(pick(1, 800) / 100.0);
        v.paint();
        v.box->setRipewhiteEnable(pick(1, 2), false);
        for (int k = 0; k < 4; ++k) {
            // The points reach past the view on every side, so presses outside the page and drags
            // that leave it are covered too.
            const QPoint a(pick(-50, 950), pick(-50, 950)), b(pick(-50, 950), pick(-50, 950));
            v.drag(a, b);
            const QRect sel = v.box->selectionRect();
            // A drag may start off the page and select nothing, so the bounds are checked just
            // when a finished selection exists.
            if (v.box->selectionState() == 2) {
                EXPECT_GE(sel.left(), 0);
                EXPECT_GE(sel.top(), 0);
            }
        }
        v.box->setBrightness(pick(-100, 100));
        v.box->AdjustContrast(pick(-100, 100));
        v.paint();
        // There is no file to write with a null path, and the call still has to return normally so
        // that the zoom steps after it work on a valid page.
        v.box->save_image(nullptr, 0, 0);
        v.box->zoomout();
        v.box->zoomin();
        v.paint();
    }
}

}  // namespace

// Widgets need a running QApplication, which GoogleTest's own main does not create, so the tests
// start through the application's helper.
int main(int argc, char** argv) {
    return runAppTests(argc, argv);
}
