#pragma once

#include "ui/Control.h"

#include <QRegion>
#include <functional>
#include <memory>
#include <vector>

class QBackingStore;

namespace ui {

class FormWidget;
class TCanvas;
struct TCanvasFill;

// A top-level window. Left, Top, Width and Height are the outer frame (negative and off-screen
// positions allowed; where a window manager keeps a shown window elsewhere, the place it really
// has); ClientWidth and ClientHeight the inside. Closing a window other than the
// main one only hides it. Paint handlers run when the window system asks for a paint, never
// inside Show or a setter.
class TForm : public TWinControl {
public:
    TForm();
    ~TForm() override;

    // Creates a control owned by this window; parent is this window or one of its containers.
    template <class T, class P>
    T* make(P* parent)
    {
        auto c = std::make_unique<T>(static_cast<TWinControl*>(parent));
        T* raw = c.get();
        m_components.push_back(std::move(c));
        return raw;
    }
    template <class T>
    T* make()
    {
        auto c = std::make_unique<T>();
        T* raw = c.get();
        m_components.push_back(std::move(c));
        return raw;
    }
    // What make created, in the order of creation.
    int ComponentCount() const { return int(m_components.size()); }
    TObject* Components(int index) const { return m_components.at(size_t(index)).get(); }

    // Binds a handler method of the derived window to an event of any kind:
    // b1->OnClick = handler(&TForm1::b1Click); b3->OnMouseDown = handler(&TForm1::b3MouseDown).
    template <class F, class... Args>
    std::function<void(Args...)> handler(void (F::*method)(Args...))
    {
        F* self = static_cast<F*>(this);
        return [self, method](Args... args) { (self->*method)(args...); };
    }

    TBorderStyle BorderStyle() const { return read(this, m_borderStyle); }
    void setBorderStyle(TBorderStyle s);
    TFormStyle FormStyle() const { return read(this, m_formStyle); }
    void setFormStyle(TFormStyle s);
    QString Caption() const;
    void setCaption(const QString& c);
    TColor Color() const override { return read(this, m_color); }
    void setColor(TColor c);

    int ClientWidth() const { return read(this, widget()->width()); }
    int ClientHeight() const { return read(this, widget()->height()); }
    void setClientSize(int w, int h);

    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void setLeft(int v);
    void setTop(int v);
    void setWidth(int v);
    void setHeight(int v);

    bool Visible() const { return read(this, m_shown); }
    void setVisible(bool v);
    void Show();
    void Hide() { setVisible(false); }
    void Close();
    void Repaint();

    // Pixels of exactly the key colour are see-through and let clicks through.
    bool TransparentColor() const { return read(this, m_transparentColor); }
    void setTransparentColor(bool on);
    TColor TransparentColorValue() const { return read(this, m_keyColor); }
    void setTransparentColorValue(TColor c);
    bool isSeeThrough(TColor c) const override;

    // Draws straight onto what the window shows, on top of its controls. Nothing keeps the
    // strokes: any repaint of an area, a new showing included, wipes them there, and strokes
    // drawn while the window is hidden leave nothing. On a colour-keyed window, stroke pixels
    // of another colour than the key are seen and catch clicks.
    TCanvas* Canvas() { return m_canvas.get(); }

    bool isMainForm() const { return m_isMain; }
    void setMainForm(bool main) { m_isMain = main; }
    void DoCreate();

    TNotifyEvent OnCreate;
    TNotifyEvent OnPaint;
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TNotifyEvent OnClose;

    // The largest client size handed to the window system: twice the screen's size, at least
    // 1024 pixels. Larger values are bounded, so that no typed size can crash the program or
    // ask for a huge window surface.
    static int maxClientWidth();
    static int maxClientHeight();

    // For the layer's controls. The window of a control, if it is a form's.
    static TForm* of(const QWidget* control);
    // A control whose look changes says so before it repaints, so that a colour-keyed window
    // cuts its key for the new look before the repaint: the window system shows a repaint only
    // where the mask already lets it through.
    void controlChanging(const QWidget* control);
    // A control painted the whole of its rectangle itself, opaquely, without the window's own
    // painting beneath (a new picture, with the window's ground beside it if withGround): strokes
    // there are wiped, and the key mask follows the part of the picture that was drawn (source,
    // in the picture's pixels) if it holds the key. False for a paint of the window's own
    // rendering, which is none of the window system's.
    bool paintedAlone(const QWidget* control, const QImage& picture, const QRect& source, bool withGround);
    // Paints a control of the window straight into the window's surface and puts it out, with no
    // repaint pass: for a control that is all a change touches (a picture that blinks), lying on
    // the window itself. paint draws the control's look in its own pixels; the controls above it
    // and the strokes end as a repaint of it would leave them. False, having done nothing, where
    // that cannot be so; the caller then repaints.
    bool paintOnSurface(const QWidget* control, const std::function<void(QPainter&)>& paint);

private:
    friend class FormWidget;
    void applyWindowFlags();
    void paintRequested(const QRegion& area);
    void keyMaskLater();
    void keyAheadOfRepaint();
    // Keys what was repainted and the strokes; with withAhead also what is about to be repainted.
    void refreshKeyMask(bool withAhead, const QRegion& drawnNow = QRegion());
    void drawOnSurface(const std::vector<TCanvasFill>& fills);
    // The window's backing store while the window shows on the screen; null otherwise.
    QBackingStore* shownSurface() const;
    void surfaceRepainted(const QRegion& area);
    void moveOntoScreenIfDesignedOff();
    QPoint position() const;
    void moveTo(QPoint p);
    void placedByManager();
    void settleMovedFrame();
    void endPlacing();
    QMargins frameMargins() const;
    int frameExtraWidth() const;
    int frameExtraHeight() const;

    FormWidget* m_form;
    std::vector<std::unique_ptr<TObject>> m_components;
    std::unique_ptr<TCanvas> m_canvas;
    QRegion m_strokesSeen;   // stroke pixels on the surface that the key mask must keep
    QRegion m_strokesKeyed;  // stroke pixels of the key colour, see-through
    QRegion m_strokesOn;     // where strokes lie on the surface until a repaint wipes them
    QRegion m_maskDirty;     // repainted since the mask was last made
    QRegion m_maskAhead;     // to be repainted, changed since the mask was last made
    QRegion m_keyedAhead;    // keyed before its repaint, which need not key it again
    bool m_maskStale = false; // the strokes changed since the mask was made
    QRegion m_keyedPixels;   // what the painting shows of the window, strokes aside; (-1,-1) alone for none
    TBorderStyle m_borderStyle = TBorderStyle::bsSizeable;
    TFormStyle m_formStyle = TFormStyle::fsNormal;
    TColor m_color = clBtnFace;
    TColor m_keyColor = 0;
    bool m_transparentColor = false;
    bool m_shown = false;
    bool m_placing = false;  // shown, and not yet placed by the window manager
    bool m_placeCheckPending = false;
    int m_placeChecks = 0;
    QPoint m_asked;          // where the window is asked to be meanwhile
    QPoint m_askedAtShow;
    bool m_settling = false;  // placing, the frame sent on from the manager's place
    QPoint m_managersPlace;
    bool m_everShown = false;
    bool m_created = false;
    bool m_positionSet = false;  // a handler placed the window after its creation
    bool m_isMain = false;
    bool m_rendering = false;
    bool m_maskPending = false;
};

} // namespace ui
