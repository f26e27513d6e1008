/*
 * Checks that a getter read inside a timer's tick notes a read of the object it belongs to, and
 * that a change noted on that object then wakes the sleeping timer. everyGetter() builds a table
 * whose rows hold a name, a function that finds the owner and a function that does the read. Both
 * functions take the window as an argument, so the table can be built before any window exists.
 * The fixture turns timer sleep on and supplies virtual time; each run makes a fresh window, ticks
 * one timer, inspects the reads noted during that tick, and then reports a change by the owner's
 * address.
 */
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/CheckBox.h"
#include "ui/Dialogs.h"
#include "ui/Edit.h"
#include "ui/Form.h"
#include "ui/GroupBox.h"
#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/ListBox.h"
#include "ui/MediaPlayer.h"
#include "ui/Memo.h"
#include "ui/PageControl.h"
#include "ui/State.h"
#include "ui/Timer.h"
#include "ui/TrackBar.h"
#include "ui/VirtualTime.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace ui;

namespace {

// Every kind of control of the layer, and its other objects, in one window.
class Everything : public TForm {
public:
    // The tab sheet is made inside the page control and the other controls directly in the form.
    // The timer, player and dialogs are made without a parent argument.
    Everything()
    {
        label = make<TLabel>(this);
        button = make<TButton>(this);
        edit = make<TEdit>(this);
        checkBox = make<TCheckBox>(this);
        radio = make<TRadioButton>(this);
        group = make<TGroupBox>(this);
        memo = make<TMemo>(this);
        list = make<TListBox>(this);
        // Two entries, because the table reads Item(1) and Selected(0): with fewer than two, index
        // 1 would lie outside the list.
        list->setItems({QStringLiteral("a"), QStringLiteral("b")});
        pages = make<TPageControl>(this);
        sheet = make<TTabSheet>(pages);
        image = make<TImage>(this);
        track = make<TTrackBar>(this);
        timer = make<TTimer>();
        // Switched off so that it cannot tick when the test advances the time; the only tick
        // examined is that of the test's own timer.
        timer->setEnabled(false);
        player = make<TMediaPlayer>();
        open = make<TOpenDialog>();
        colour = make<TColorDialog>();
    }
    // Plain pointers as make returned them; this class deletes none of them. They are separate
    // public members so that a table row can name a control by pointer to member, such as
    // &Everything::label.
    TLabel* label;
    TButton* button;
    TEdit* edit;
    TCheckBox* checkBox;
    TRadioButton* radio;
    TGroupBox* group;
    TMemo* memo;
    TListBox* list;
    TPageControl* pages;
    TTabSheet* sheet;
    TImage* image;
    TTrackBar* track;
    TTimer* timer;
    TMediaPlayer* player;
    TOpenDialog* open;
    TColorDialog* colour;
    // Held by value, unlike the controls: the owner a row gives for these two is the address of
    // the member itself.
    TBitmap bitmap;
    State<int> state;
};

// One getter: the object whose change must wake a timer that read it, and the read.
struct Getter {
    // Also becomes the last part of the test's name, so it must be unique in the table and hold
    // only letters, digits and underscores, as gtest demands.
    std::string name;
    // Gives an untyped address because only identity is compared. It has to be the very address
    // under which the getter notes its read, which is not always the object the getter is called
    // on: the picture rows give the bitmap.
    std::function<const void*(Everything&)> owner;
    // The value read is thrown away; what counts is the read noted as a side effect.
    std::function<void(Everything&)> read;
};
// gtest finds this by argument-dependent lookup when it prints a parameter. Without it a failing
// row would be shown as the raw bytes of the struct.
void PrintTo(const Getter& g, std::ostream* os) { *os << g.name; }

// The getters every control has, for one control of each kind.
template <class C>
std::vector<Getter> controlGetters(const char* kind, C* Everything::*member)
{
    // Captures the member pointer by value, since the function is kept in the returned rows and
    // runs long after this call has ended.
    const auto owner = [member](Everything& w) -> const void* { return w.*member; };
    // Joins the two names, so kind "Label" and getter "Left" give "LabelLeft". Capturing by
    // reference is enough for row itself, which is used only within this call; the functions it
    // puts in the Getter copy what they need.
    const auto row = [&](const char* getter, std::function<void(C&)> read) {
        return Getter{std::string(kind) + getter, owner, [member, read](Everything& w) { read(*(w.*member)); }};
    };
    // Six rows for each kind. With the twelve kinds that everyGetter() passes in, that makes 72
    // rows.
    return {
        row("Left", [](C& c) { c.Left(); }),
        row("Top", [](C& c) { c.Top(); }),
        row("Width", [](C& c) { c.Width(); }),
        row("Height", [](C& c) { c.Height(); }),
        row("Visible", [](C& c) { c.Visible(); }),
        row("Enabled", [](C& c) { c.Enabled(); }),
    };
}

// Makes the row for a getter that only some kinds have. Callers spell out the template argument,
// as in own<TLabel>, because a lambda cannot be deduced as a std::function; with C given, it
// converts implicitly.
template <class C>
Getter own(const char* name, C* Everything::*member, std::function<void(C&)> read)
{
    return {name, [member](Everything& w) -> const void* { return w.*member; },
            [member, read](Everything& w) { read(*(w.*member)); }};
}

// gtest calls this while it registers the tests, when no Everything exists yet. Building a row
// must therefore touch no object; all access waits inside the two functions. A getter added to the
// layer is covered only once it has a row here.
std::vector<Getter> everyGetter()
{
    std::vector<Getter> rows;
    const auto add = [&rows](std::vector<Getter> more) { rows.insert(rows.end(), more.begin(), more.end()); };
    add(controlGetters("Label", &Everything::label));
    add(controlGetters("Button", &Everything::button));
    add(controlGetters("Edit", &Everything::edit));
    add(controlGetters("CheckBox", &Everything::checkBox));
    add(controlGetters("RadioButton", &Everything::radio));
    add(controlGetters("GroupBox", &Everything::group));
    add(controlGetters("Memo", &Everything::memo));
    add(controlGetters("ListBox", &Everything::list));
    add(controlGetters("PageControl", &Everything::pages));
    add(controlGetters("TabSheet", &Everything::sheet));
    add(controlGetters("Image", &Everything::image));
    add(controlGetters("TrackBar", &Everything::track));
    add({
        own<TLabel>("LabelCaption", &Everything::label, [](TLabel& c) { c.Caption(); }),
        own<TLabel>("LabelAutoSize", &Everything::label, [](TLabel& c) { c.AutoSize(); }),
        own<TLabel>("LabelFontName", &Everything::label, [](TLabel& c) { c.FontName(); }),
        own<TLabel>("LabelFontHeight", &Everything::label, [](TLabel& c) { c.FontHeight(); }),
        own<TLabel>("LabelFontBold", &Everything::label, [](TLabel& c) { c.FontBold(); }),
        own<TLabel>("LabelFontColor", &Everything::label, [](TLabel& c) { c.FontColor(); }),
        own<TButton>("ButtonCaption", &Everything::button, [](TButton& c) { c.Caption(); }),
        own<TEdit>("EditText", &Everything::edit, [](TEdit& c) { c.Text(); }),
        own<TCheckBox>("CheckBoxCaption", &Everything::checkBox, [](TCheckBox& c) { c.Caption(); }),
        own<TCheckBox>("CheckBoxChecked", &Everything::checkBox, [](TCheckBox& c) { c.Checked(); }),
        own<TCheckBox>("CheckBoxColor", &Everything::checkBox, [](TCheckBox& c) { c.Color(); }),
        own<TRadioButton>("RadioButtonChecked", &Everything::radio, [](TRadioButton& c) { c.Checked(); }),
        own<TGroupBox>("GroupBoxCaption", &Everything::group, [](TGroupBox& c) { c.Caption(); }),
        own<TMemo>("MemoLines", &Everything::memo, [](TMemo& c) { c.Lines(); }),
        own<TMemo>("MemoFirstLine", &Everything::memo, [](TMemo& c) { c.FirstLine(); }),
        own<TMemo>("MemoText", &Everything::memo, [](TMemo& c) { c.Text(); }),
        own<TMemo>("MemoReadOnly", &Everything::memo, [](TMemo& c) { c.ReadOnly(); }),
        own<TMemo>("MemoColor", &Everything::memo, [](TMemo& c) { c.Color(); }),
        own<TListBox>("ListBoxCount", &Everything::list, [](TListBox& c) { c.Count(); }),
        own<TListBox>("ListBoxItem", &Everything::list, [](TListBox& c) { c.Item(1); }),
        own<TListBox>("ListBoxItems", &Everything::list, [](TListBox& c) { c.Items(); }),
        own<TListBox>("ListBoxItemIndex", &Everything::list, [](TListBox& c) { c.ItemIndex(); }),
        own<TListBox>("ListBoxSelected", &Everything::list, [](TListBox& c) { c.Selected(0); }),
        own<TListBox>("ListBoxColor", &Everything::list, [](TListBox& c) { c.Color(); }),
        own<TListBox>("ListBoxFontColor", &Everything::list, [](TListBox& c) { c.FontColor(); }),
        own<TListBox>("ListBoxBorderStyle", &Everything::list, [](TListBox& c) { c.BorderStyle(); }),
        own<TPageControl>("PageControlActivePage", &Everything::pages, [](TPageControl& c) { c.ActivePage(); }),
        own<TTabSheet>("TabSheetCaption", &Everything::sheet, [](TTabSheet& c) { c.Caption(); }),
        own<TImage>("ImageStretch", &Everything::image, [](TImage& c) { c.Stretch(); }),
        own<TImage>("ImageTransparent", &Everything::image, [](TImage& c) { c.Transparent(); }),
        own<TTrackBar>("TrackBarMax", &Everything::track, [](TTrackBar& c) { c.Max(); }),
        own<TTrackBar>("TrackBarPosition", &Everything::track, [](TTrackBar& c) { c.Position(); }),
        own<TTimer>("TimerEnabled", &Everything::timer, [](TTimer& c) { c.Enabled(); }),
        own<TTimer>("TimerInterval", &Everything::timer, [](TTimer& c) { c.Interval(); }),
        own<TMediaPlayer>("MediaPlayerFileName", &Everything::player, [](TMediaPlayer& c) { c.FileName(); }),
        own<TMediaPlayer>("MediaPlayerMode", &Everything::player, [](TMediaPlayer& c) { c.Mode(); }),
        own<TOpenDialog>("OpenDialogFilter", &Everything::open, [](TOpenDialog& c) { c.Filter(); }),
        own<TOpenDialog>("OpenDialogFilterIndex", &Everything::open, [](TOpenDialog& c) { c.FilterIndex(); }),
        own<TOpenDialog>("OpenDialogFileName", &Everything::open, [](TOpenDialog& c) { c.FileName(); }),
        own<TColorDialog>("ColorDialogColor", &Everything::colour, [](TColorDialog& c) { c.Color(); }),
    });
    // The form's own getters belong to the window itself. No member pointer leads to it, so own()
    // cannot make these rows and they are written out in full.
    const auto self = [](Everything& w) -> const void* { return &w; };
    add({
        {"FormBorderStyle", self, [](Everything& w) { w.BorderStyle(); }},
        {"FormFormStyle", self, [](Everything& w) { w.FormStyle(); }},
        {"FormCaption", self, [](Everything& w) { w.Caption(); }},
        {"FormColor", self, [](Everything& w) { w.Color(); }},
        {"FormClientWidth", self, [](Everything& w) { w.ClientWidth(); }},
        {"FormClientHeight", self, [](Everything& w) { w.ClientHeight(); }},
        {"FormLeft", self, [](Everything& w) { w.Left(); }},
        {"FormTop", self, [](Everything& w) { w.Top(); }},
        {"FormWidth", self, [](Everything& w) { w.Width(); }},
        {"FormHeight", self, [](Everything& w) { w.Height(); }},
        {"FormVisible", self, [](Everything& w) { w.Visible(); }},
        {"FormTransparentColor", self, [](Everything& w) { w.TransparentColor(); }},
        {"FormTransparentColorValue", self, [](Everything& w) { w.TransparentColorValue(); }},
        {"FormEnabled", self, [](Everything& w) { w.Enabled(); }},
    });
    // A picture's pixels are its bitmap's; the canvas and its pen and brush are objects of their own.
    const auto bitmap = [](Everything& w) -> const void* { return &w.bitmap; };
    // The owner is the bitmap behind the picture, not the TPicture: that is where a change of
    // pixels has to be noted for a reader of Empty() or Width() to wake. The picture rows read
    // through std::as_const so that the const members are the ones called.
    const auto picture = [](Everything& w) -> const void* { return w.image->Picture()->Bitmap(); };
    add({
        {"BitmapWidth", bitmap, [](Everything& w) { w.bitmap.Width(); }},
        {"BitmapHeight", bitmap, [](Everything& w) { w.bitmap.Height(); }},
        {"BitmapImage", bitmap, [](Everything& w) { w.bitmap.image(); }},
        {"CanvasPenPos", [](Everything& w) -> const void* { return w.bitmap.Canvas(); },
         [](Everything& w) { w.bitmap.Canvas()->PenPos(); }},
        {"PenColor", [](Everything& w) -> const void* { return w.bitmap.Canvas()->Pen(); },
         [](Everything& w) { w.bitmap.Canvas()->Pen()->Color(); }},
        {"BrushColor", [](Everything& w) -> const void* { return w.bitmap.Canvas()->Brush(); },
         [](Everything& w) { w.bitmap.Canvas()->Brush()->Color(); }},
        {"PictureEmpty", picture, [](Everything& w) { std::as_const(*w.image->Picture()).Empty(); }},
        {"PictureWidth", picture, [](Everything& w) { std::as_const(*w.image->Picture()).Width(); }},
        {"PictureHeight", picture, [](Everything& w) { std::as_const(*w.image->Picture()).Height(); }},
        {"PictureIsBitmap", picture, [](Everything& w) { std::as_const(*w.image->Picture()).isBitmap(); }},
        {"ScreenWidth", [](Everything&) -> const void* { return Screen; }, [](Everything&) { Screen->Width(); }},
        {"ScreenHeight", [](Everything&) -> const void* { return Screen; }, [](Everything&) { Screen->Height(); }},
        {"UnitLevelVariable", [](Everything& w) -> const void* { return &w.state; },
         [](Everything& w) { w.state.get(); }},
    });
    return rows;
}

// A new fixture is built for each row, so no getter sees the timers or the virtual time of
// another.
class GetterReads : public ::testing::TestWithParam<Getter> {
protected:
    void SetUp() override { setTimerSleep(TimerSleep::On); }
    // The sleep mode is global and outlives the fixture, so later tests would otherwise inherit
    // it.
    void TearDown() override { setTimerSleep(m_before); }

    // Initialised when the fixture is constructed, which gtest does before SetUp(), so it holds
    // the mode from before the change.
    TimerSleep m_before = timerSleep();
    // As a fixture member it exists before the window and the timer of the test body and is
    // destroyed after them.
    TVirtualTime time;
};

// A getter that noted no read would let a timer sleep through a change of what it read: each
// getter, read in a tick, names its object among the tick's reads, and a change of that object
// wakes the timer.
TEST_P(GetterReads, ATickThatReadsAGetterWakesWhenItsObjectChanges)
{
    const Getter& g = GetParam();
    Everything w;
    // Found before the tick, so that reads made while looking for the owner cannot be mistaken for
    // reads made by the getter.
    const void* owner = g.owner(w);
    std::vector<const void*> reads;
    TTimer t;
    t.setInterval(100);
    t.OnTimer = [&](TObject*) {
        // Remembers how many reads the tick had noted already. If there were two, the copy below
        // starts at index 2 and holds only what g.read() added. It is copied so that it can be
        // searched after the tick.
        const size_t before = changes::readsOfTick->size();
        g.read(w);
        reads.assign(changes::readsOfTick->begin() + std::ptrdiff_t(before), changes::readsOfTick->end());
    };
    time.advance(100);
    // Looks for the owner anywhere in the list, since a getter may pass through other objects on
    // its way: PenColor goes by the bitmap and its canvas.
    EXPECT_NE(std::find(reads.begin(), reads.end(), owner), reads.end()) << g.name << " notes no read of its object";
    // The timer must be asleep before the change is noted. One that never slept would pass the
    // last check without having been woken, so this is an ASSERT.
    ASSERT_TRUE(t.Sleeping()) << g.name << " changed something or reached outside";
    // Reports the change by address instead of calling a setter, so the same step serves getters
    // whose value the test cannot set, such as the screen's width.
    noteChange(owner, "a test's change");
    EXPECT_FALSE(t.Sleeping()) << g.name;
}

// The last argument names each instance after its row, so a failure reads LabelLeft and not a bare
// index.
INSTANTIATE_TEST_SUITE_P(EveryGetter, GetterReads, ::testing::ValuesIn(everyGetter()),
                         [](const ::testing::TestParamInfo<Getter>& info) { return info.param.name; });

} // namespace
