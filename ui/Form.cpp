#include "ui/Form.h"

#include "ui/Application.h"
#include "ui/Graphics.h"
#include "ui/Watch.h"
#include "system/X11.h"

#include <QBackingStore>
#include <QBitmap>
#include <QCloseEvent>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace ui {

class FormWidget : public QWidget {
public:
    explicit FormWidget(TForm* form) : m_form(form)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        {
            QPainter p(this);
            p.fillRect(e->rect(), toQColor(m_form->m_color));
        }
        m_form->surfaceRepainted(e->region());
        m_form->paintRequested(e->region());
    }
    bool event(QEvent* e) override
    {
        // Qt repaints what changed now: the controls that said they change are keyed for their
        // new look first, so that the repaint finds the mask it is shown through.
        if (e->type() == QEvent::UpdateRequest)
            m_form->keyAheadOfRepaint();
        return QWidget::event(e);
    }
    void closeEvent(QCloseEvent* e) override
    {
        e->ignore();
        m_form->Close();
    }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        // Exposed and then moved by the manager into its place: each may be the end of placing.
        if ((e->type() == QEvent::Expose && static_cast<QWindow*>(o)->isExposed()) || e->type() == QEvent::Move)
            m_form->placedByManager();
        return false;
    }

private:
    TForm* m_form;
};

TForm::TForm()
    : m_form(new FormWidget(this))
    , m_canvas(std::make_unique<TCanvas>([this](const std::vector<TCanvasFill>& fills) { drawOnSurface(fills); }))
{
    init(m_form, nullptr);
    takeMouse();
    watchOutsideChanges();
    m_form->setAttribute(Qt::WA_DeleteOnClose, false);
    applyWindowFlags();
}

TForm::~TForm()
{
    // The window's widgets go first, so that no event reaches a control being destroyed.
    delete m_form;
}

void TForm::DoCreate()
{
    m_created = true;
    fire(OnCreate, this);
}

void TForm::applyWindowFlags()
{
    Qt::WindowFlags f = Qt::Window;
    if (m_borderStyle == TBorderStyle::bsNone) {
        // Borderless windows bypass the window manager: they land exactly where they are put,
        // above the screen included, and never get a taskbar entry.
        f |= Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint;
    } else if (m_borderStyle == TBorderStyle::bsSingle) {
        f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    if (m_formStyle == TFormStyle::fsStayOnTop)
        f |= Qt::WindowStaysOnTopHint;
    if (m_borderStyle == TBorderStyle::bsNone)
        sys::x11::trackStacking(m_form, m_formStyle == TFormStyle::fsStayOnTop);
    if (m_form->windowFlags() == f)
        return;
    if (QWindow* w = m_form->windowHandle()) {
        // Changing the flags of an existing window in place: setWindowFlags would recreate it.
        m_form->overrideWindowFlags(f);
        w->setFlags(f);
        sys::x11::setKeepAbove(m_form, m_formStyle == TFormStyle::fsStayOnTop);
    } else {
        m_form->setWindowFlags(f);
    }
}

void TForm::setBorderStyle(TBorderStyle s)
{
    if (!assign(this, m_borderStyle, s, "a window's border"))
        return;
    applyWindowFlags();
    setClientSize(ClientWidth(), ClientHeight());
}

void TForm::setFormStyle(TFormStyle s)
{
    if (!assign(this, m_formStyle, s, "a window's style"))
        return;
    applyWindowFlags();
}

QString TForm::Caption() const
{
    return read(this, m_form->windowTitle());
}

void TForm::setCaption(const QString& c)
{
    if (!changing(this, m_form->windowTitle(), c, "a window's caption"))
        return;
    m_form->setWindowTitle(c);
}

void TForm::setColor(TColor c)
{
    if (!assign(this, m_color, c, "a window's colour"))
        return;
    m_form->update();
}

void TForm::setClientSize(int w, int h)
{
    noteRead(this);
    w = qBound(0, w, maxClientWidth());
    h = qBound(0, h, maxClientHeight());
    // A single border holds the window at its size: its least and largest are the size.
    const bool fixed = m_borderStyle == TBorderStyle::bsSingle;
    const QSize least = m_form->minimumSize();
    const QSize now = !fixed ? m_form->size() : least == m_form->maximumSize() ? least : QSize(-1, -1);
    if (!changing(this, now, QSize(w, h), "a window's size"))
        return;
    if (fixed)
        m_form->setFixedSize(w, h);
    else
        m_form->resize(w, h);
}

int TForm::maxClientWidth() { return qMax(1024, 2 * Screen->Width()); }
int TForm::maxClientHeight() { return qMax(1024, 2 * Screen->Height()); }

QMargins TForm::frameMargins() const
{
    // The window's own: Qt's widget keeps the frame it saw at the last move, and a window manager
    // may change a frame without moving the window inside it.
    if (const QWindow* w = m_form->windowHandle())
        return w->frameMargins();
    const QRect outer = m_form->frameGeometry();
    const QRect inner = m_form->geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                    outer.bottom() - inner.bottom());
}

int TForm::frameExtraWidth() const { return frameMargins().left() + frameMargins().right(); }
int TForm::frameExtraHeight() const { return frameMargins().top() + frameMargins().bottom(); }

QPoint TForm::position() const
{
    // A window manager may keep a window elsewhere than asked (openbox keeps a part of it on
    // the screen). The widget then goes on saying where it was asked to be, while its native
    // window follows what the window manager reports, once it has placed the window.
    if (m_placing)
        return m_asked;
    if (m_shown) {
        if (QWindow* w = m_form->windowHandle())
            return w->framePosition();
    }
    return m_form->pos();
}

int TForm::Left() const
{
    return read(this, position().x());
}

int TForm::Top() const
{
    return read(this, position().y());
}

int TForm::Width() const
{
    return read(this, m_form->width() + frameExtraWidth());
}

int TForm::Height() const
{
    return read(this, m_form->height() + frameExtraHeight());
}

void TForm::setLeft(int v)
{
    if (m_created)
        m_positionSet = true;
    if (!changing(this, Left(), v, "a window's position"))
        return;
    moveTo(QPoint(v, Top()));
}

void TForm::setTop(int v)
{
    if (m_created)
        m_positionSet = true;
    if (!changing(this, Top(), v, "a window's position"))
        return;
    moveTo(QPoint(Left(), v));
}

void TForm::setWidth(int v)
{
    if (v != Width())
        setClientSize(v - frameExtraWidth(), ClientHeight());
}

void TForm::setHeight(int v)
{
    if (v != Height())
        setClientSize(ClientWidth(), v - frameExtraHeight());
}

void TForm::moveOntoScreenIfDesignedOff()
{
    // A window that still stands at a design position lying off this screen is moved just far
    // enough to be seen; a position a handler has set is kept as it is.
    if (m_isMain || m_positionSet || m_everShown)
        return;
    const QRect screen(0, 0, Screen->Width(), Screen->Height());
    const QRect frame(Left(), Top(), Width(), Height());
    const QRect seen = frame.intersected(screen);
    const qint64 area = qint64(frame.width()) * frame.height();
    if (area == 0 || qint64(seen.width()) * seen.height() * 2 >= area)
        return;
    const int x = qBound(0, frame.x(), qMax(0, screen.width() - frame.width()));
    const int y = qBound(0, frame.y(), qMax(0, screen.height() - frame.height()));
    m_form->move(x, y);
}

void TForm::moveTo(QPoint p)
{
    if (!m_placing) {
        m_form->move(p);
        return;
    }
    m_asked = p;
    // Sent on from the manager's place already: a slide goes on moving meanwhile.
    if (m_settling)
        sys::x11::moveFrame(m_form, p.x(), p.y());
}

void TForm::placedByManager()
{
    if (!m_placing || m_placeCheckPending)
        return;
    if (m_settling) {
        settleMovedFrame();
        return;
    }
    sys::x11::Frame f;
    const bool mapped = sys::x11::framePlace(m_form, &f);
    if (!(mapped && f.announced) && ++m_placeChecks < 50) {
        // Exposed before the manager has framed it (fluxbox maps the client first, kwin
        // announces the frame later): looked at again shortly, for a second at most.
        m_placeCheckPending = true;
        QTimer::singleShot(20, m_form, [this] {
            m_placeCheckPending = false;
            placedByManager();
        });
        return;
    }
    if (!mapped) {
        endPlacing();
        return;
    }
    // Managers that keep a new window on the screen put it where it was asked, moved just far
    // enough in (icewm, kwin, metacity, xfwm4): that place stands, and moves asked meanwhile
    // were counted from a place the window never had. Others put it where their placement finds
    // room (fluxbox, i3), or keep only a part on the screen (openbox): there the window goes
    // where it was last asked to be, said to the X server at once, since Qt learns of the
    // manager's place only from events still on their way. Replayed through Qt, a move would
    // count a frame Qt does not know yet at a first showing (kwin put it a title bar higher).
    const QPoint kept(qBound(0, m_askedAtShow.x(), qMax(0, Screen->Width() - f.width)),
                      qBound(0, m_askedAtShow.y(), qMax(0, Screen->Height() - f.height)));
    const QPoint placed(f.x, f.y);
    if (placed == m_asked || (placed == kept && kept != m_askedAtShow)) {
        endPlacing();
        return;
    }
    sys::x11::moveFrame(m_form, m_asked.x(), m_asked.y());
    // Until the frame has left the manager's place and Qt knows where it went, reads go on
    // giving the place asked: a step of a slide counted from the manager's place would jump.
    m_settling = true;
    m_managersPlace = placed;
    m_placeChecks = 0;
    settleMovedFrame();
}

void TForm::endPlacing()
{
    m_placing = false;
    m_settling = false;
    noteChange(this, "a window's position");
}

void TForm::settleMovedFrame()
{
    if (!m_settling || m_placeCheckPending)
        return;
    sys::x11::Frame f;
    const QWindow* w = m_form->windowHandle();
    const bool mapped = sys::x11::framePlace(m_form, &f);
    const QPoint at(f.x, f.y);
    const bool known = mapped && w && w->framePosition() == at;
    // A manager that keeps the window where it was (openbox, for a window partly off the
    // screen) answers with no move at all: after half a second its place stands.
    if (mapped && !(known && at != m_managersPlace) && ++m_placeChecks < 25) {
        m_placeCheckPending = true;
        QTimer::singleShot(20, m_form, [this] {
            m_placeCheckPending = false;
            settleMovedFrame();
        });
        return;
    }
    endPlacing();
    if (!mapped)
        return;
    // Qt learns where the frame is only from the manager's answers, which may still be on
    // their way, or told of a place it has left; a move of Qt's own tells it.
    if (!known)
        m_form->move(at);
}

void TForm::setVisible(bool v)
{
    if (!changing(this, m_shown, v, "a window's showing"))
        return;
    m_shown = v;
    if (v) {
        TControl::settleIn(m_form);
        moveOntoScreenIfDesignedOff();
        m_everShown = true;
        sys::x11::prepareShow(m_form);
        // Between the showing and the window manager's placement, a managed window's native
        // window knows no frame yet and may pass through places of the manager's own (icewm
        // puts it there for a moment): a move asked meanwhile would take such a place for the
        // one asked. Reads give the place asked until then, and moves wait for the placement.
        m_placing = sys::x11::connection() && m_borderStyle != TBorderStyle::bsNone;
        m_asked = m_askedAtShow = m_form->pos();
        m_placeChecks = 0;
        m_settling = false;
        // A colour-keyed window is cut to its key before it is mapped: compositing managers
        // (metacity, marco) decide on a shadow when a window maps, and draw one behind the whole
        // rectangle of a window not yet shaped.
        if (m_transparentColor) {
            // Its controls may have changed unpainted while it was hidden.
            m_maskDirty = m_form->rect();
            m_maskAhead = QRegion();
            refreshKeyMask(false);
        }
        m_form->show();
        if (QWindow* w = m_form->windowHandle())
            w->installEventFilter(m_form);
        sys::x11::afterShow(m_form);
        fire(OnShow, this);
    } else {
        // Hidden before the window manager placed it: the window keeps the place last asked.
        if (m_placing && m_asked != m_askedAtShow)
            m_form->move(m_asked);
        m_placing = false;
        m_settling = false;
        m_form->hide();
        fire(OnHide, this);
        if (Application)
            Application->giveBackFreedMemorySoon();
    }
}

void TForm::Show()
{
    setVisible(true);
    // No taskbar entry to find a minimised window by: showing one brings it back and raises it.
    if (m_form->isMinimized())
        m_form->setWindowState(m_form->windowState() & ~Qt::WindowMinimized);
    m_form->raise();
    if (m_borderStyle != TBorderStyle::bsNone)
        m_form->activateWindow();
}

void TForm::Close()
{
    if (!m_isMain) {
        Hide();
        return;
    }
    fire(OnClose, this);
    noteChange(this, "a window's showing");
    m_shown = false;
    m_placing = false;
    m_form->hide();
    if (Application)
        Application->Terminate();
}

void TForm::Repaint()
{
    noteChange(this, "a window's painting");
    m_form->update();
}

void TForm::paintRequested(const QRegion& area)
{
    if (m_rendering)
        return;
    fire(OnPaint, this);
    if (m_transparentColor) {
        // Only controls that said they change repainted: keyed already, before this repaint.
        const bool keyedAhead = (area - m_keyedAhead).isEmpty();
        m_keyedAhead = QRegion();
        if (keyedAhead) {
            if (m_maskStale)
                keyMaskLater();
            return;
        }
        // The window system paints only what the mask lets through: a control that repainted
        // may have changed anywhere in its rectangle (a new digit where the last one had none).
        m_maskDirty |= area;
        for (const QObject* o : m_form->children()) {
            const auto* w = qobject_cast<const QWidget*>(o);
            if (w && !w->isWindow() && w->isVisible() && area.intersects(w->geometry()))
                m_maskDirty |= w->geometry();
        }
        keyMaskLater();
    }
}

TForm* TForm::of(const QWidget* control)
{
    return dynamic_cast<TForm*>(TControl::of(control->window()));
}

void TForm::controlChanging(const QWidget* control)
{
    // Hidden, the window is keyed afresh when it is shown again.
    if (!m_transparentColor || !m_shown || !control->isVisible())
        return;
    // Keyed when Qt repaints it (keyAheadOfRepaint), in the same pass and just before.
    m_maskAhead |= QRect(control->mapTo(m_form, QPoint()), control->size());
}

void TForm::keyAheadOfRepaint()
{
    if (m_transparentColor && m_shown && !m_maskAhead.isEmpty())
        refreshKeyMask(true);
}

bool TForm::paintedAlone(const QWidget* control, const QImage& picture, const QRect& source, bool withGround)
{
    if (m_rendering)
        return false;
    const QRect area(control->mapTo(m_form, QPoint()), control->size());
    surfaceRepainted(area);
    if (!m_transparentColor)
        return true;
    // The mask stays as it is where it let all of the control through and the new picture holds
    // no pixel of the key; otherwise the control is keyed again as any repaint is.
    const QRgb key = toQColor(m_keyColor).rgb() & 0xFFFFFF;
    bool holdsKey = withGround && isSeeThrough(m_color);
    for (int y = source.top(); y <= source.bottom() && !holdsKey; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = source.left(); x <= source.right(); ++x) {
            if ((line[x] & 0xFFFFFF) == key) {
                holdsKey = true;
                break;
            }
        }
    }
    if (holdsKey || !(QRegion(area) - m_keyedPixels).isEmpty() || !(QRegion(area) - m_form->mask()).isEmpty()) {
        m_maskDirty |= area;
        keyMaskLater();
    }
    return true;
}

QBackingStore* TForm::shownSurface() const
{
    QWindow* window = m_form->windowHandle();
    return m_shown && window && window->isExposed() ? m_form->backingStore() : nullptr;
}

bool TForm::paintOnSurface(const QWidget* control, const std::function<void(QPainter&)>& paint)
{
    QBackingStore* store = shownSurface();
    if (!store || m_rendering || control->parentWidget() != m_form || !control->isVisible())
        return false;
    const QRect place = control->geometry();
    const QRect area = place & m_form->rect();
    if (area.isEmpty())
        return false;
    for (const QObject* o : control->children()) {
        const auto* w = qobject_cast<const QWidget*>(o);
        if (w && !w->isWindow() && w->isVisible())
            return false;
    }
    // The controls above it that reach into it stay on top, as in a repaint (the panel's buttons
    // overlap by a column): where one covers it opaquely it is left as it is, elsewhere it is
    // painted over the control again.
    QRegion painted(area);
    std::vector<QWidget*> over;
    bool above = false;
    for (QObject* o : m_form->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w == control) {
            above = true;
        } else if (above && w && !w->isWindow() && w->isVisible() && w->geometry().intersects(area)) {
            // A repaint would wipe the strokes there, painting the control above again.
            const TControl* c = TControl::of(w);
            if (c)
                painted -= c->opaqueArea().translated(w->pos()) - m_strokesOn;
            over.push_back(w);
        }
    }
    if (painted.isEmpty())
        return true;
    store->beginPaint(painted);
    {
        QPainter p(store->paintDevice());
        p.setClipRegion(painted);
        p.save();
        p.translate(place.topLeft());
        paint(p);
        p.restore();
        m_rendering = true;
        for (QWidget* w : over) {
            const QRegion there = painted & w->geometry();
            if (!there.isEmpty())
                w->render(&p, w->pos(), there.translated(-w->pos()), QWidget::DrawChildren);
        }
        m_rendering = false;
    }
    store->endPaint();
    store->flush(painted.boundingRect(), m_form->windowHandle());
    return true;
}

void TForm::keyMaskLater()
{
    // Once for all the paints and strokes of one pass of the event loop: each new mask the
    // window system gets answers with an exposure of what it adds.
    if (!m_maskPending) {
        m_maskPending = true;
        QTimer::singleShot(0, m_form, [this] { refreshKeyMask(false); });
    }
}

void TForm::setTransparentColor(bool on)
{
    if (!assign(this, m_transparentColor, on, "a window's see-through colour"))
        return;
    if (!on)
        m_form->clearMask();
    m_form->update();
}

bool TForm::isSeeThrough(TColor c) const
{
    return m_transparentColor && toQColor(c).rgb() == toQColor(m_keyColor).rgb();
}

void TForm::setTransparentColorValue(TColor c)
{
    if (!assign(this, m_keyColor, c, "a window's see-through colour"))
        return;
    m_form->update();
}

void TForm::refreshKeyMask(bool withAhead, const QRegion& drawnNow)
{
    const QRect whole = m_form->rect();
    // Repainted already, under the last mask; and changed, about to be repainted under the new
    // one (only just before that repaint: keyed earlier, the window would show nothing of the
    // control meanwhile, or what its surface held from before).
    QRegion painted = m_maskDirty & whole;
    const QRegion ahead = withAhead ? m_maskAhead & whole : QRegion();
    m_maskDirty = QRegion();
    if (withAhead)
        m_maskAhead = QRegion();
    else
        m_maskPending = false;
    if (!m_transparentColor || whole.isEmpty())
        return;
    // Keyed from a rendering of what changed only; the rest keeps the mask it has. A window
    // without a mask yet starts whole.
    QRegion keyed = m_keyedPixels;
    const QRegion before = m_form->mask();
    QRegion dirty = painted | ahead;
    if (before.isEmpty() || m_keyedPixels.isEmpty())
        dirty = painted = whole;
    else if (dirty.isEmpty() && !m_maskStale)
        return;
    m_maskStale = false;
    m_keyedAhead = ahead;
    if (!dirty.isEmpty()) {
        const QRect area = dirty.boundingRect();
        // Rendered at the screen's scale, so that text is drawn with the very glyphs the window
        // shows: the glyphs of a rendering at 1x left parts of the scaled digits outside the mask.
        const qreal scale = m_form->devicePixelRatioF();
        QImage image((QSizeF(area.size()) * scale).toSize(), QImage::Format_RGB32);
        image.setDevicePixelRatio(scale);
        m_rendering = true;
        // Also where the last mask cut it away: rendered through the mask, the keyed pixels
        // would be left unpainted and never keyed again.
        m_form->render(&image, QPoint(), QRegion(area),
                       QWidget::DrawWindowBackground | QWidget::DrawChildren | QWidget::IgnoreMask);
        m_rendering = false;
        const QRgb key = toQColor(m_keyColor).rgb();
        QRegion seen(QBitmap::fromImage(image.createMaskFromColor(key, Qt::MaskInColor)));
        if (scale != 1) {
            // In the screen's pixels: a window pixel is kept where any of its screen pixels is.
            QRegion kept;
            for (const QRect& r : seen) {
                const QPoint from(int(std::floor(r.left() / scale)), int(std::floor(r.top() / scale)));
                const QPoint to(int(std::ceil((r.right() + 1) / scale)), int(std::ceil((r.bottom() + 1) / scale)));
                kept |= QRect(from, to - QPoint(1, 1));
            }
            seen = kept;
        }
        keyed = (keyed - area) | (seen.translated(area.topLeft()) & area);
        m_keyedPixels = keyed.isEmpty() ? QRegion(-1, -1, 1, 1) : keyed;
    }
    QRegion region = ((keyed & whole) - m_strokesKeyed) | m_strokesSeen;
    // Everything keyed: keep one pixel, an empty mask would mean no mask at all.
    if (region.isEmpty())
        region = QRegion(0, 0, 1, 1);
    if (before != region) {
        // What the window painted while the last mask held was cut to it: the parts the new
        // mask adds there (the strokes of a new digit) are painted now, or they would show the
        // key. That repaint keys only what it paints, and finds the mask as it is. What changed
        // ahead is being repainted now, under the new mask, and the strokes are no painting.
        const QRegion added = region - before;
        const QRegion repaint = before.isEmpty() ? QRegion() : (added & painted) - m_strokesSeen;
        // Whatever the new mask shows is painted in this pass or by the repaint asked for here,
        // so the exposures the window system would send back would only wake the program to
        // paint it again.
        if (!before.isEmpty() && (added - ahead - repaint - drawnNow).isEmpty())
            sys::x11::withoutExposures(m_form, [&] { m_form->setMask(region); });
        else
            m_form->setMask(region);
        if (!repaint.isEmpty())
            m_form->update(repaint);
    }
}

void TForm::surfaceRepainted(const QRegion& area)
{
    if (m_rendering)
        return;
    m_strokesOn -= area;
    if (m_strokesSeen.intersects(area) || m_strokesKeyed.intersects(area)) {
        m_strokesSeen -= area;
        m_strokesKeyed -= area;
        m_maskStale = true;
    }
}

namespace {

// The union of single pixels, built at once: a line's pixels joined one by one into a region
// cost each stroke a union per pixel.
bool pixelsToRegion(const std::vector<TCanvasFill>& fills, QRegion& region)
{
    std::vector<QPoint> pixels;
    pixels.reserve(fills.size());
    for (const TCanvasFill& f : fills) {
        if (f.rect.width() != 1 || f.rect.height() != 1)
            return false;
        pixels.push_back(f.rect.topLeft());
    }
    std::sort(pixels.begin(), pixels.end(), [](QPoint a, QPoint b) { return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x(); });
    pixels.erase(std::unique(pixels.begin(), pixels.end()), pixels.end());
    // Rows of one pixel's height, the pixels next to each other on a row joined into one band.
    std::vector<QRect> runs;
    for (QPoint p : pixels) {
        if (!runs.empty() && runs.back().top() == p.y() && runs.back().right() + 1 == p.x())
            runs.back().setRight(p.x());
        else
            runs.emplace_back(p, QSize(1, 1));
    }
    region = QRegion();
    region.setRects(runs.data(), int(runs.size()));
    return true;
}

} // namespace

void TForm::drawOnSurface(const std::vector<TCanvasFill>& fills)
{
    // The strokes go into the window's backing store and out to the screen, not into any
    // painting, so that the next repaint of their area paints them over.
    QBackingStore* store = shownSurface();
    if (!store)
        return;
    const bool oneColour = std::all_of(fills.begin(), fills.end(), [&](const TCanvasFill& f) { return f.color == fills.front().color; });
    QRegion touched;
    if (!oneColour || !pixelsToRegion(fills, touched)) {
        for (const TCanvasFill& f : fills)
            touched |= f.rect;
    }
    touched &= m_form->rect();
    if (touched.isEmpty())
        return;
    m_strokesOn |= touched;
    store->beginPaint(touched);
    {
        QPainter p(store->paintDevice());
        for (const TCanvasFill& f : fills)
            p.fillRect(f.rect, toQColor(f.color));
    }
    store->endPaint();
    if (m_transparentColor) {
        const QRgb key = toQColor(m_keyColor).rgb();
        QRegion seen, keyed;
        if (oneColour) {
            (toQColor(fills.front().color).rgb() == key ? keyed : seen) = touched;
        } else {
            for (const TCanvasFill& f : fills) {
                const QRegion r = QRegion(f.rect) & m_form->rect();
                if (toQColor(f.color).rgb() == key) {
                    keyed |= r;
                    seen -= r;
                } else {
                    seen |= r;
                    keyed -= r;
                }
            }
        }
        m_strokesSeen = (m_strokesSeen - keyed) | seen;
        m_strokesKeyed = (m_strokesKeyed - seen) | keyed;
        m_maskStale = true;
        // Made before the flush, so that the flush draws what the mask reveals; what changed
        // before the strokes in this pass (the next digits of the clock) is keyed with its
        // repaint. Before the first key mask exists the whole window still shows; it will take
        // these in.
        if (!m_form->mask().isEmpty())
            refreshKeyMask(false, touched);
    }
    // Drawn on the window's surface on the server as well, in requests that go out with the
    // next ones (the repaint of what else changed in this pass): a flush of its own cost each
    // stroke a write to the server.
    const qreal ratio = m_form->devicePixelRatioF();
    std::vector<sys::x11::Fill> out;
    out.reserve(fills.size());
    for (const TCanvasFill& f : fills) {
        const QRect r = f.rect & m_form->rect();
        if (!r.isEmpty())
            out.push_back({r.x(), r.y(), r.width(), r.height(), toQColor(f.color).rgb() & 0xFFFFFFu});
    }
    if (ratio != std::floor(ratio) || !sys::x11::fillRects(m_form, out.data(), int(out.size()), int(ratio))) {
        // Out as one rectangle: the backing store shows there what the screen shows, and a
        // line's pixels sent one by one made a request each.
        store->flush(touched.boundingRect(), m_form->windowHandle());
    }
}

} // namespace ui
