/*
 * Shows one page image, fitted to the parent widget or zoomed, and lets the mouse place a
 * selection rectangle or a split point on it. Painting is also where the geometry is settled: it
 * computes the offset, the fitted scale, the page rectangle and the handle rectangles, and the
 * mouse handlers use these values from the last paint. The mouse handlers change the selection
 * state and points and ask for a repaint, and the Delete key then hands the result out by signal.
 * Brightness and contrast are previewed on a copy in cur_image until save_image takes them into
 * the page.
 */
#include "PictureBox.h"

#include <FreeImage.h>

#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "NewFile.h"

// Null while no preview exists. It is one global image, so several PictureBox objects would share
// it.
QImage cur_image;

namespace {

constexpr int kMaxWidgetSize = 16777215;
constexpr double kMaxZoom = 3.0;
// A move or stretch released this close to its press on both axes changes nothing.
constexpr int kClickSlack = 5;

// Brightness is added and clamped first, then contrast moves the value away from 127 or towards
// it. With v = 100, b = 20, c = 50 the value becomes 120, f is 1 and the result is (120 - 127) * 1
// + 120 = 113.
int channel(int v, int b, int c) {
    v = std::clamp(v + b, 0, 255);
    double out;
    if (c >= 1 && c <= 99) {
        const auto f = static_cast<float>(1.0 / (1.0 - c / 100.0) - 1.0);
        out = static_cast<double>(static_cast<float>(v - 127) * f + static_cast<float>(v));
    } else if (c == 100) {
        // The formula above would divide by zero at 100. The factor 99 leaves 127 as it is and
        // drives its neighbours apart: 126 becomes 27 and 128 becomes 227.
        out = (v - 127) * 99.0 + v;
    } else {
        // Zero leaves the value unchanged, and -100 brings every value to 127, a flat gray.
        out = v + ((v - 127) * c) / 100.0;
    }
    return std::clamp(static_cast<int>(out), 0, 255);
}

// The preview as FreeImage writes it: 24 bits, or 8 for a gray page; rows bottom-up.
FIBITMAP* toBitmap(const QImage& image) {
    // The pixels are read as QRgb below, so the image must be in a 32-bit format; writeImage
    // converts it first. The caller owns the returned bitmap and must unload it.
    const bool gray = image.allGray();
    const int w = image.width(), h = image.height();
    FIBITMAP* bmp = FreeImage_Allocate(w, h, gray ? 8 : 24);
    if (!bmp) return nullptr;
    // A negative resolution would wrap to a huge number in the unsigned cast, so it is written as
    // 0.
    FreeImage_SetDotsPerMeterX(bmp, static_cast<unsigned>(std::max(image.dotsPerMeterX(), 0)));
    FreeImage_SetDotsPerMeterY(bmp, static_cast<unsigned>(std::max(image.dotsPerMeterY(), 0)));
    if (gray) {
        RGBQUAD* pal = FreeImage_GetPalette(bmp);
        // With the palette entry i set to gray level i, a pixel's index is its gray value.
        for (int i = 0; i < 256; ++i) pal[i].rgbRed = pal[i].rgbGreen = pal[i].rgbBlue = static_cast<BYTE>(i);
    }
    for (int y = 0; y < h; ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        // QImage counts rows from the top and FreeImage from the bottom, so row 0 goes to row h -
        // 1.
        BYTE* dst = FreeImage_GetScanLine(bmp, h - 1 - y);
        for (int x = 0; x < w; ++x) {
            if (gray) {
                dst[x] = static_cast<BYTE>(qRed(src[x]));
            } else {
                // FreeImage's channel order depends on the platform, hence its index constants and
                // no fixed offsets.
                dst[3 * x + FI_RGBA_RED] = static_cast<BYTE>(qRed(src[x]));
                dst[3 * x + FI_RGBA_GREEN] = static_cast<BYTE>(qGreen(src[x]));
                dst[3 * x + FI_RGBA_BLUE] = static_cast<BYTE>(qBlue(src[x]));
            }
        }
    }
    return bmp;
}

bool writeImage(const QImage& image, const char* path) {
    // The file name's extension picks the format; an unknown one fails before a bitmap is
    // allocated.
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFIFFromFilename(path);
    if (fif == FIF_UNKNOWN || image.isNull()) return false;
    FIBITMAP* bmp = toBitmap(image.convertToFormat(QImage::Format_ARGB32));
    if (!bmp) return false;
    const bool ok = NewFile::saveBitmap(fif, bmp, path, 0);
    FreeImage_Unload(bmp);
    return ok;
}

}  // namespace

// Works in place and keeps alpha. The non-const scanLine detaches shared pixel data first, so a
// QImage that shares its pixels with this one is not altered.
void adjustBrightnessContrast(QImage& image, int b, int c) {
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb v = row[x];
            row[x] =
                qRgba(channel(qRed(v), b, c), channel(qGreen(v), b, c), channel(qBlue(v), b, c), qAlpha(v));
        }
    }
}

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {}

// The parent is the area the page is fitted to and centred in; without a parent the widget's own
// size serves.
QSize PictureBox::viewportSize() const {
    return parentWidget() ? parentWidget()->size() : size();
}

// Undoes the translation and scale of the last paint. With offset (50, 0) and scale 0.5, widget
// point (150, 40) is image point (200, 80). Before a scale is known the result is (0, 0).
QPoint PictureBox::toImage(QPointF w) const {
    if (m_scale <= 0) return {};
    return {static_cast<int>((qRound(w.x()) - m_offset.x()) / m_scale),
            static_cast<int>((qRound(w.y()) - m_offset.y()) / m_scale)};
}

void PictureBox::rebuildPixmap(const QImage& from, bool smooth) {
    // A reduced page keeps only its smoothed reduction (drawn into the page's rectangle), not a
    // second copy of the page's own size.
    if (smooth && m_scale > 0 && m_scale < 1 && !from.isNull()) {
        // At least one pixel on each side, so a very thin page does not round away to an empty
        // pixmap.
        const QSize reduced(std::max(1, qRound(from.width() * m_scale)),
                            std::max(1, qRound(from.height() * m_scale)));
        m_pixmap = QPixmap::fromImage(from.scaled(reduced, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        return;
    }
    m_pixmap = QPixmap::fromImage(from);
}

// Divides by the image's size, so callers must have a page. An 800 x 600 viewport and a 2000 x
// 3000 page give min(0.4, 0.2) = 0.2, and the whole page is visible.
double PictureBox::fitScale() const {
    const QSize vp = viewportSize();
    return std::min(double(vp.width()) / m_image.width(), double(vp.height()) / m_image.height());
}

bool PictureBox::setImage(const QImage& image) {
    if (image.isNull()) return false;
    m_image = image;
    // A preview belongs to the image it was made from.
    dropAdjustment();
    // A fitted page is reduced at once: no pixmap of the page's own size before the first paint.
    if (m_viewMode == 0) m_scale = fitScale();
    // This needs the scale set just above. The next paint computes the same fitted scale if the
    // viewport has not changed, and then does not reduce the page a second time.
    rebuildPixmap(m_image, m_scale != 0);
    setMode(m_viewMode);
    return true;
}

void PictureBox::clearpaint() {
    m_image = QImage();
    m_pixmap = QPixmap();
    m_selPixmap = QPixmap();
    cur_image = QImage();
    update();
}

void PictureBox::fitToViewport() {
    // A fixed size sets both the minimum and the maximum, which resizes the widget at once.
    setFixedSize(viewportSize());
    // Released again, so that the resizable scroll area keeps the view at the viewport's size.
    setMinimumSize(0, 0);
    // This is Qt's own upper bound for widget sizes, so it means no limit.
    setMaximumSize(kMaxWidgetSize, kMaxWidgetSize);
}

// Mode 0 is fitted; the other modes size the widget to the page at m_scale, which must be set
// before the call.
void PictureBox::setMode(int mode) {
    m_viewMode = mode;
    if (mode == 0) {
        fitToViewport();
    } else {
        setFixedSize(qRound(m_image.width() * m_scale), qRound(m_image.height() * m_scale));
    }
    update();
}

void PictureBox::setautosize() {
    if (!m_image.isNull()) setMode(0);
}

// The scale must be stored before rebuildPixmap and setMode, because both read it.
void PictureBox::enterZoom(double scale) {
    if (m_image.isNull()) return;
    m_viewMode = 1;
    m_scale = scale;
    rebuildPixmap(m_image, scale < 1);
    setMode(1);
}

// Raises the scale by 0.1, starting from the fitted scale if the page was fitted. A step that
// would reach 3.0 or more is refused: 2.95 stays 2.95.
void PictureBox::zoomout() {
    const double next = m_scale + 0.1;
    if (next < kMaxZoom) enterZoom(next);
}

// Lowers the scale by 0.1. At 0.05 the step would go below zero, so nothing happens.
void PictureBox::zoomin() {
    const double next = m_scale - 0.1;
    if (next > 0) enterZoom(next);
}

// A scale of 0 or less is stored without a change of mode; in fitted mode the next paint computes
// the scale anew.
void PictureBox::setrealsize(double scale) {
    m_scale = scale;
    if (scale > 0) enterZoom(scale);
}

void PictureBox::setScale(int scale) {
    // Turns an index into quarter steps: 0 gives 0.25 and 3 gives 1.0. The clamp keeps the scale
    // above zero, so -1 gives 0.01.
    m_scale = std::clamp((scale + 1) * 0.25, 0.01, 100.0);
    if (m_viewMode == 1) setFixedSize(qRound(m_image.width() * m_scale), qRound(m_image.height() * m_scale));
}

// While this is on, paintEvent no longer corrects the widget's size in fitted mode, so the size is
// brought up to date here.
void PictureBox::setMaxwindows(bool on) {
    m_maxwindows = on;
    if (m_viewMode == 0) fitToViewport();
}

void PictureBox::setBrightness(int value) {
    m_brightness = value;
    previewAdjustment();
}

void PictureBox::AdjustContrast(int value) {
    m_contrast = value;
    previewAdjustment();
}

// Both values are stored before the one preview, so the page is not processed twice.
void PictureBox::setAdjustment(int brightness, int contrast) {
    if (brightness == m_brightness && contrast == m_contrast) return;
    m_brightness = brightness;
    m_contrast = contrast;
    previewAdjustment();
}

// Leaves m_pixmap alone, so the caller must rebuild it from m_image to take the preview off the
// screen.
void PictureBox::dropAdjustment() {
    cur_image = QImage();
    m_brightness = m_contrast = 0;
}

void PictureBox::previewAdjustment() {
    // Starts from m_image and not from the last preview, so successive values replace each other
    // and do not add up.
    cur_image = m_image.convertToFormat(QImage::Format_ARGB32);
    adjustBrightnessContrast(cur_image, m_brightness, m_contrast);
    rebuildPixmap(cur_image, m_scale < 1);
    update();
}

void PictureBox::save_image(char* path, int, unsigned) {
    if (!path) {
        dropAdjustment();
        rebuildPixmap(m_image, true);
        update();
        return;
    }
    // Without a preview the page itself is written, in the 32-bit format that a preview would
    // have.
    if (cur_image.isNull()) cur_image = m_image.convertToFormat(QImage::Format_ARGB32);
    if (!writeImage(cur_image, path))
        QMessageBox::critical(this, QStringLiteral("提示"), QStringLiteral("图片亮度，对比度设置失败"));
    m_image = cur_image;
    // The adjustment is in the image now: a further one starts from 0.
    m_brightness = m_contrast = 0;
}

void PictureBox::setBackground(QBrush brush) {
    m_background = brush;
    update();
}

void PictureBox::refreshWindow() {
    update();
}

void PictureBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), m_background);
    // Reset first, so that an empty view, or a zoomed page larger than the viewport on both axes,
    // has no offset.
    m_offset = QPoint();
    if (m_image.isNull()) return;
    const QSize vp = viewportSize();
    const int w = m_image.width(), h = m_image.height();
    if (m_viewMode == 0) {
        if (!m_maxwindows && size() != vp) fitToViewport();
        const double s = fitScale();
        // Centres the page. At scale 0.2 a 2000 x 3000 page takes 400 x 600, so in an 800 x 600
        // viewport the offset is (200, 0).
        m_offset =
            QPoint(static_cast<int>((vp.width() - w * s) / 2), static_cast<int>((vp.height() - h * s) / 2));
        p.translate(m_offset);
        p.scale(s, s);
        // A different scale means the viewport or the page changed, and the reduced pixmap was
        // made for another size.
        if (s != m_scale) {
            m_scale = s;
            rebuildPixmap(m_image, true);
        }
    } else {
        // An axis on which the page fits gets the viewport's length, which leaves room to centre
        // it. A 1000 x 1000 page at 0.7 in an 800 x 600 viewport makes the widget 800 x 700 with
        // offset (50, 0). When both axes are too long, the size from setMode stays.
        const double sw = w * m_scale, sh = h * m_scale;
        const int W = vp.width(), H = vp.height();
        if (sw > W && sh <= H) {
            setFixedSize(static_cast<int>(sw), H);
            m_offset = QPoint(0, static_cast<int>((H - sh) / 2));
        } else if (sw <= W && sh > H) {
            setFixedSize(W, static_cast<int>(sh));
            m_offset = QPoint(static_cast<int>((W - sw) / 2), 0);
        } else if (sw <= W && sh <= H) {
            setFixedSize(W, H);
            m_offset = QPoint(static_cast<int>((W - sw) / 2), static_cast<int>((H - sh) / 2));
        }
        // From here on the painter works in image pixels, the same units as the selection points
        // and the split point.
        p.translate(m_offset);
        p.scale(m_scale, m_scale);
    }
    m_imageRect = QRect(0, 0, w, h);
    // Enlarged pages are filtered as they are drawn (over the exposed part only), else they show
    // blocks; reduced ones use the pre-smoothed pixmap.
    p.setRenderHint(QPainter::SmoothPixmapTransform, m_scale > 1);
    // The target is the full page rectangle whatever the pixmap's size: a 400 x 600 reduction is
    // stretched to 2000 x 3000 and the painter's 0.2 brings it back to 400 x 600.
    p.drawPixmap(QRectF(0, 0, w, h), m_pixmap, QRectF(m_pixmap.rect()));
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    paintTools(p);
}

// The rectangle follows from the selection points, the state and the handle in use, so the mouse
// handlers need only change these and repaint.
QRect PictureBox::currentSelection() {
    return SelectionGeometry::shown(
        {m_selStart, m_selEnd, m_selState, m_pressPoint, m_curPoint, m_stretchHandle}, m_imageRect);
}

void PictureBox::paintTools(QPainter& p) {
    if (m_tool != 0) {
        p.fillRect(m_imageRect, QColor(0, 0, 0, 100));
        // States 1, 3 and 5 are a running draw, move and stretch; 2, 4 and 6 are the same after
        // the release. 0 means no selection.
        if (m_selState >= 1 && m_selState <= 6) {
            // Kept in a member because the Delete key sends out the rectangle as last painted.
            m_selRect = currentSelection();
            m_selPixmap = m_pixmap.copy(m_selRect);
            p.drawPixmap(m_selRect.topLeft(), m_selPixmap);
            QPen pen(Qt::red, 1, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(m_selRect.x(), m_selRect.y(), m_selRect.width(), m_selRect.height()));
            // Kept for the next press or move, which looks for a handle under the pointer in these
            // rectangles.
            m_handleRects = SelectionGeometry::handleRects(m_selRect, m_scale);
            for (const QRect& r : m_handleRects) p.fillRect(r, QColor(0, 174, 255));
        }
    }
    // The null point (0, 0) stands for no split point yet, so no line is drawn before the pointer
    // has set one.
    if (m_splitMode != 0 && !m_splitPoint.isNull()) {
        p.setPen(QPen(Qt::red, 3));
        if (m_splitMode == 1) {
            // The line stays on the page when the pointer leaves it: on a page 1000 pixels high, y
            // ends at 999.
            const int y = std::clamp(m_splitPoint.y(), m_imageRect.top(), m_imageRect.bottom());
            p.drawLine(m_imageRect.left(), y, m_imageRect.right(), y);
        } else {
            const int x = std::clamp(m_splitPoint.x(), m_imageRect.left(), m_imageRect.right());
            p.drawLine(x, m_imageRect.top(), x, m_imageRect.bottom());
        }
    }
}

// The far edge itself is allowed, one past the last pixel: on a page 1000 wide, 1200 becomes 1000
// and -5 becomes 0.
QPoint PictureBox::limitedToImage(QPoint p) const {
    return {std::clamp(p.x(), 0, m_image.width()), std::clamp(p.y(), 0, m_image.height())};
}

// Opposite handles stretch along the same line and share a cursor; None keeps the present cursor.
void PictureBox::setHandleCursor(SelectionGeometry::Handle h) {
    using S = SelectionGeometry;
    switch (h) {
        case S::TopLeft:
        case S::BottomRight:
            setCursor(Qt::SizeFDiagCursor);
            break;
        case S::TopRight:
        case S::BottomLeft:
            setCursor(Qt::SizeBDiagCursor);
            break;
        case S::Left:
        case S::Right:
            setCursor(Qt::SizeHorCursor);
            break;
        case S::Top:
        case S::Bottom:
            setCursor(Qt::SizeVerCursor);
            break;
        case S::None:
            break;
    }
}

// State 0 makes the next press start a new rectangle, whatever handle rectangles the last paint
// left behind. The split point goes too, so callers that send it out must do so first.
void PictureBox::clearSelection() {
    m_curPoint = m_pressPoint = m_splitPoint = m_selStart = m_selEnd = QPoint();
    m_selState = 0;
}

void PictureBox::mousePressEvent(QMouseEvent* event) {
    const QPoint p = toImage(event->localPos());
    if (m_tool == 0 && m_splitMode == 0) {
        setCursor(m_handMode ? Qt::ClosedHandCursor : Qt::ArrowCursor);
    } else if (event->button() == Qt::LeftButton) {
        // A press beside the page changes nothing, and a selection already placed stays.
        if (m_imageRect.contains(p)) {
            if (m_splitMode != 0) {
                m_splitPoint = p;
                setCursor(m_splitMode == 1 ? Qt::SplitVCursor : Qt::SplitHCursor);
                update();
            } else {
                m_stretchHandle = SelectionGeometry::handleAt(m_handleRects, p);
                const bool inside = SelectionGeometry::rectOf(m_selStart, m_selEnd).contains(p);
                // A press starts a new rectangle if there is none or if it hits neither a handle
                // nor the inside. Otherwise a handle goes before the inside, so a press where they
                // overlap stretches.
                if (m_selState == 0 || (m_stretchHandle == SelectionGeometry::None && !inside)) {
                    m_selStart = m_selEnd = p;
                    m_selState = 1;
                } else if (m_stretchHandle != SelectionGeometry::None) {
                    m_selState = 5;
                    // Both points start at the press, so the travel is zero until the pointer
                    // moves.
                    m_pressPoint = m_curPoint = p;
                    setHandleCursor(m_stretchHandle);
                } else {
                    m_selState = 3;
                    m_pressPoint = m_curPoint = p;
                    setCursor(Qt::SizeAllCursor);
                }
            }
        }
    } else if (event->button() == Qt::RightButton) {
        // The right button cancels. The state is cleared before the signal, so a slot that asks
        // this view finds no tool; the null rectangle and tool 0 tell receivers that nothing was
        // chosen.
        clearSelection();
        m_selRect = QRect();
        m_tool = 0;
        m_splitMode = 0;
        emit selected_rect(QRect(), 0);
        setCursor(Qt::ArrowCursor);
        update();
    }
    // QWidget's handler leaves the event unaccepted, so it goes on to the parent widget.
    QWidget::mousePressEvent(event);
}

void PictureBox::followCursor(QPoint p) {
    const SelectionGeometry::Handle h = SelectionGeometry::handleAt(m_handleRects, p);
    if (h != SelectionGeometry::None) setHandleCursor(h);
    // During a move (state 3) the pointer may be outside the rectangle of the stored points, and
    // the arrow is held back then.
    if (SelectionGeometry::rectOf(m_selStart, m_selEnd).contains(p))
        setCursor(Qt::SizeAllCursor);
    else if (h == SelectionGeometry::None && m_selState != 3)
        setCursor(Qt::ArrowCursor);
}

void PictureBox::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = toImage(event->localPos());
    if (m_tool == 0) {
        if (m_handMode)
            setCursor(Qt::ClosedHandCursor);
        else if (m_splitMode == 0)
            setCursor(Qt::ArrowCursor);
        else {
            // Stored as it comes; paintTools limits the drawn line to the page.
            m_splitPoint = p;
            update();
        }
    } else if (m_selState == 5) {
        // followCursor is not called here, so the handle's cursor from the press stays during the
        // stretch.
        m_curPoint = p;
        update();
    } else {
        if (m_selState == 1) {
            // Dragging past the page's border leaves the corner on the border.
            m_selEnd = limitedToImage(p);
            update();
        } else if (m_selState == 3) {
            m_curPoint = p;
            update();
        }
        followCursor(p);
    }
    QWidget::mouseMoveEvent(event);
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = toImage(event->localPos());
    if (m_tool == 0) {
        setCursor(m_handMode ? Qt::OpenHandCursor : Qt::ArrowCursor);
    } else if (m_selState == 1 || m_selState == 3 || m_selState == 5) {
        if (m_selState == 1) {
            m_selEnd = limitedToImage(p);
        } else {
            const QPoint d = p - m_pressPoint;
            // Going back to the press point makes the travel zero. The slack counts in image
            // pixels: from (100, 100) a release at (104, 97) changes nothing, while (106, 100)
            // moves by 6.
            m_curPoint = std::abs(d.x()) <= kClickSlack && std::abs(d.y()) <= kClickSlack ? m_pressPoint : p;
        }
        // Turns the running state into its finished one: 1 to 2, 3 to 4, 5 to 6.
        m_selState += 1;
        setCursor(Qt::ArrowCursor);
        update();
    }
    QWidget::mouseReleaseEvent(event);
}

void PictureBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete && m_tool != 0) {
        // Delete confirms the choice. The signal comes first, because the lines after it reset the
        // tool and the points.
        emit selected_rect(m_selRect, m_tool);
        m_tool = 0;
        clearSelection();
        update();
    } else if (event->key() == Qt::Key_Delete && m_splitMode != 0) {
        emit selected_split_point(m_splitPoint, m_splitMode);
        m_splitMode = 0;
        clearSelection();
        update();
    } else {
        QWidget::keyPressEvent(event);
    }
}

// Tool 0 also ends split mode, so a caller that wants to split must call setSplitImage after this.
void PictureBox::setRipewhiteEnable(int tool, bool hand) {
    m_tool = tool;
    m_handMode = hand;
    setCursor(hand ? Qt::OpenHandCursor : Qt::ArrowCursor);
    if (tool == 0) {
        clearSelection();
        m_splitMode = 0;
    }
    update();
}

// Does not repaint: the line appears once a press or move sets the split point. Moves set it only
// with tool 0 and the hand off.
void PictureBox::setSplitImage(int mode) {
    m_splitMode = mode;
}
