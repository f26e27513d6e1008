#include "VornApp.h"

#include "accessories/Unit3.h"
#include "accessories/Unit4.h"
#include "accessories/Unit5.h"
#include "accessories/Unit6_clock.h"
#include "accessories/player.h"
#include "panel/Unit1.h"
#include "settings/Unit2.h"
#include "system/TrayIcon.h"
#include "ui/Button.h"
#include "ui/CheckBox.h"
#include "ui/Edit.h"
#include "ui/GroupBox.h"
#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/ListBox.h"
#include "ui/MediaPlayer.h"
#include "ui/Memo.h"
#include "ui/PageControl.h"
#include "ui/Timer.h"
#include "ui/VirtualTime.h"
#include "ui/TrackBar.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>
#include <QVariant>
#include <QWindow>
#include <functional>
#include <vector>

// The proof that sleeping timers change nothing the user could see: each scenario runs twice on
// virtual time, once with sleeping off and once with it on, and the two traces of every
// observable change (which property took which value, at which moment) must be the same.

using namespace ui;

namespace {

// Records what changed since the last look, property by property, with the virtual time.
class Recorder {
public:
    explicit Recorder(const TVirtualTime& time) : m_time(time) {}

    void look()
    {
        m_pos = 0;
        const struct {
            const char* name;
            TForm* form;
        } forms[] = {{"Form1", Form1}, {"Form2", Form2}, {"Form3", Form3}, {"Form4", Form4},
                     {"play", play},   {"Form5", Form5}, {"Form6", Form6}};
        for (const auto& f : forms)
            lookAtForm(f.name, f.form);
        m_first = false;
    }
    void note(const QString& what) { trace << QStringLiteral("%1 %2").arg(m_time.elapsed()).arg(what); }

    QStringList trace;

private:
    void add(const char* property, const QVariant& value)
    {
        if (m_first) {
            m_names.push_back(m_object + QLatin1Char('.') + QLatin1String(property));
            m_values.push_back(value);
            note(m_names.back() + QLatin1Char('=') + text(value));
        } else if (m_values[m_pos] != value) {
            m_values[m_pos] = value;
            note(m_names[m_pos] + QLatin1Char('=') + text(value));
        }
        ++m_pos;
    }
    static QString text(const QVariant& v)
    {
        if (v.typeId() == QMetaType::QStringList)
            return v.toStringList().join(QLatin1Char('|'));
        if (v.typeId() == QMetaType::QPoint)
            return QStringLiteral("%1,%2").arg(v.toPoint().x()).arg(v.toPoint().y());
        return v.toString().replace(QLatin1Char('\n'), QLatin1String("\\n"));
    }
    void object(const QString& name)
    {
        if (m_first)
            m_object = name;
    }

    void lookAtForm(const char* name, TForm* f)
    {
        object(QLatin1String(name));
        add("Left", f->Left());
        add("Top", f->Top());
        add("Width", f->Width());
        add("Height", f->Height());
        add("Visible", f->Visible());
        add("Color", f->Color());
        add("Caption", f->Caption());
        add("FormStyle", int(f->FormStyle()));
        add("PenPos", f->Canvas()->PenPos());
        add("PenColor", f->Canvas()->Pen()->Color());
        for (int i = 0; i < f->ComponentCount(); ++i) {
            if (m_first)
                object(QStringLiteral("%1#%2").arg(QLatin1String(name)).arg(i));
            lookAtComponent(f->Components(i));
        }
    }

    void lookAtComponent(TObject* o)
    {
        if (auto* c = dynamic_cast<TControl*>(o)) {
            add("Left", c->Left());
            add("Top", c->Top());
            add("Width", c->Width());
            add("Height", c->Height());
            add("Visible", c->Visible());
            add("Enabled", c->Enabled());
        }
        if (auto* l = dynamic_cast<TLabel*>(o)) {
            add("Caption", l->Caption());
            add("FontColor", l->FontColor());
            add("FontHeight", l->FontHeight());
        } else if (auto* img = dynamic_cast<TImage*>(o)) {
            add("Picture", pictureName(img->Picture()->image()));
            add("Stretch", img->Stretch());
            add("Transparent", img->Transparent());
        } else if (auto* e = dynamic_cast<TEdit*>(o)) {
            add("Text", e->Text());
        } else if (auto* m = dynamic_cast<TMemo*>(o)) {
            add("Text", m->Text());
        } else if (auto* b = dynamic_cast<TCheckBox*>(o)) {
            add("Checked", b->Checked());
            add("Caption", b->Caption());
        } else if (auto* b = dynamic_cast<TButton*>(o)) {
            add("Caption", b->Caption());
        } else if (auto* g = dynamic_cast<TGroupBox*>(o)) {
            add("Caption", g->Caption());
        } else if (auto* l = dynamic_cast<TListBox*>(o)) {
            add("Items", l->Items());
            add("ItemIndex", l->ItemIndex());
        } else if (auto* t = dynamic_cast<TTrackBar*>(o)) {
            add("Position", t->Position());
            add("Max", t->Max());
        } else if (auto* p = dynamic_cast<TPageControl*>(o)) {
            add("ActivePage", p->ActivePage() ? p->ActivePage()->PageIndex() : -1);
        } else if (auto* s = dynamic_cast<TTabSheet*>(o)) {
            add("Caption", s->Caption());
        } else if (auto* t = dynamic_cast<TTimer*>(o)) {
            add("Enabled", t->Enabled());
            add("Interval", t->Interval());
        } else if (auto* mp = dynamic_cast<TMediaPlayer*>(o)) {
            add("FileName", mp->FileName());
            add("Mode", int(mp->Mode()));
        }
    }

    // The same pixels give the same name, whichever copy shows them.
    QString pictureName(const QImage& image)
    {
        if (image.isNull())
            return QStringLiteral("none");
        auto it = m_pictureNames.constFind(image.cacheKey());
        if (it != m_pictureNames.cend())
            return *it;
        const QByteArray bytes(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
        const QString name = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().left(12));
        m_pictureNames.insert(image.cacheKey(), name);
        return name;
    }

    const TVirtualTime& m_time;
    bool m_first = true;
    size_t m_pos = 0;
    QString m_object;
    std::vector<QString> m_names;
    std::vector<QVariant> m_values;
    QHash<qint64, QString> m_pictureNames;
};

// What a scenario does with the running program; every act is followed by a look.
class Script {
public:
    Script(TVirtualTime& time, Recorder& recorder, TApplication& app) : m_time(time), m_recorder(recorder), m_app(app) {}

    void wait(int ms) { m_time.advance(ms); }
    void act(const std::function<void()>& what)
    {
        what();
        QCoreApplication::processEvents();
        m_recorder.look();
    }

    // What a user or the desktop does, each through the way it reaches the program.
    void click(TControl* c) { act([c] { fire(c->OnClick, c); }); }
    void doubleClick(TControl* c) { act([c] { fire(c->OnDblClick, c); }); }
    void type(TEdit* e, const QString& text) { act([e, text] { e->edit()->setText(text); }); }
    void type(TMemo* m, const QString& text) { act([m, text] { m->memo()->setPlainText(text); }); }
    void press(TCheckBox* b) { act([b] { static_cast<QAbstractButton*>(b->widget())->click(); }); }
    void drag(TTrackBar* t, int position) { act([t, position] { t->slider()->setValue(position); }); }
    void moveByWindowManager(TForm* f, int left, int top)
    {
        act([f, left, top] { f->widget()->windowHandle()->setPosition(left, top); });
    }
    void tray(int message) { act([message] { dispatch([&] { Form1->TrayMessage(message); }); }); }
    void screenSize(QSize size) { act([size] { Screen->setSizeForTesting(size); }); }
    // The next error box stays open for ms while the timers tick under it.
    void errorBoxStaysOpen(int ms)
    {
        m_app.setErrorReporter([this, ms](const QString& text, const QString&) {
            m_recorder.note(QStringLiteral("error box: ") + text);
            m_time.advance(ms);
            m_recorder.note(QStringLiteral("error box closed"));
        });
    }

    // Start-up as the program's message loop does it: the panel shown, then LOAD clicked once it
    // has slid into view, and the intro run to its end.
    void wakeThePanel()
    {
        wait(1200);
        click(Form1->Image2);
        wait(5500);
    }

private:
    TVirtualTime& m_time;
    Recorder& m_recorder;
    TApplication& m_app;
};

struct Scenario {
    const char* name;
    std::function<void(Script&)> script;
    QTime startOfDay = QTime(12, 0);  // the time of day when the program starts
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

const Scenario scenarios[] = {
    {"StartUpAndTheIntro",
     [](Script& s) {
         s.wait(1500);
         s.click(Form1->Image2);
         s.wait(7000);
     }},
    {"TheSlideOnBothSides",
     [](Script& s) {
         s.wait(700);  // on its way down
         s.press(Form2->RadioButton2);
         s.wait(1500);
         s.press(Form2->RadioButton1);
         s.wait(1500);
     }},
    {"CollapseAndExpand",
     [](Script& s) {
         s.wakeThePanel();
         s.click(Form1->bup);
         s.wait(1000);
         s.click(Form1->bup);
         s.wait(80);
         s.click(Form1->bup);  // reversed half-way
         s.wait(300);
         s.click(Form1->bup);
         s.wait(1000);
     }},
    {"ADragByTheWindowManager",
     [](Script& s) {
         s.wakeThePanel();
         s.moveByWindowManager(Form1, 300, 120);
         s.wait(2000);
         s.act([] {
             Form1->b3MouseDown(Form1->b3, TMouseButton::mbLeft, {}, 10, 12);
             Form1->b3MouseMove(Form1->b3, {}, 10, 12);
             Form1->b3MouseUp(Form1->b3, TMouseButton::mbLeft, {}, 10, 12);
         });
         s.wait(500);
     }},
    {"TheSettingsTrackBarsMovedDuringASlide",
     [](Script& s) {
         s.act([] { Form2->Show(); });
         s.wait(300);
         s.drag(Form2->TrackBar1, 40);
         s.wait(200);
         s.drag(Form2->TrackBar2, 60);
         s.wait(400);
         s.press(Form2->RadioButton2);
         s.drag(Form2->TrackBar2, 20);
         s.wait(1500);
     }},
    {"TheTrayHidingAndShowingThePanel",
     [](Script& s) {
         s.wait(400);
         s.tray(sys::TrayIcon::LeftDown);  // hides it, LOAD still there
         s.wait(1000);
         s.tray(sys::TrayIcon::LeftDown);  // shows it, straight into the intro's last steps
         s.wait(4000);
         s.tray(sys::TrayIcon::MiddleDown);
         s.wait(500);
         s.tray(sys::TrayIcon::LeftDown);
         s.wait(500);
         s.tray(sys::TrayIcon::LeftDown);
         s.wait(1000);
     }},
    {"AHeightBelow27TypedInTheSettingsWindow",
     [](Script& s) {
         s.wakeThePanel();
         s.type(Form2->Edit3, QStringLiteral("20"));
         s.click(Form2->Button10);
         s.wait(500);
         s.click(Form1->bup);
         s.wait(500);
         s.click(Form1->bup);
         s.wait(500);
         s.type(Form2->Edit3, QStringLiteral("120"));
         s.click(Form2->Button10);
         s.wait(300);
         s.click(Form1->bup);
         s.wait(500);
     }},
    {"AnErrorBoxOpenWhileTimersTick",
     [](Script& s) {
         s.wait(300);
         s.click(Form1->Image2);
         s.errorBoxStaysOpen(2500);
         s.type(Form2->Edit2, QStringLiteral("abc"));
         s.click(Form2->Button10);
         s.wait(500);
         s.click(Form1->bup);
         s.click(Form2->Button10);
         s.wait(3000);
     }},
    {"AScreenSizeChange",
     [](Script& s) {
         s.wakeThePanel();
         s.press(Form2->RadioButton2);
         s.wait(200);
         s.screenSize(QSize(1100, 800));
         s.wait(1500);
         s.screenSize(QSize(1024, 768));
         s.wait(1500);
     }},
    {"TheNoteTypedBlinkingTickedUntickedAndEmptied",
     [](Script& s) {
         s.wakeThePanel();
         s.click(Form1->b6);
         s.type(Form5->Memo1, QStringLiteral("купить хлеба"));
         s.wait(3000);
         s.press(Form5->CheckBox1);
         s.wait(1000);
         s.type(Form5->Memo1, QStringLiteral("\nвторая строка"));
         s.wait(1000);
         s.press(Form5->CheckBox1);
         s.wait(3000);
         s.type(Form5->Memo1, QString());
         s.wait(2000);
         s.type(Form5->Memo1, QStringLiteral(" "));
         s.wait(2000);
     }},
    {"ThePlayerSlidingDownExpandingAndCollapsing",
     [](Script& s) {
         s.wakeThePanel();
         s.click(Form1->b5);
         s.wait(100);
         s.doubleClick(play);  // expanded while it slides
         s.wait(1000);
         s.click(Form1->b5);  // from minus its expanded height
         s.wait(1000);
         s.doubleClick(play);
         s.wait(300);
         s.click(play->b1);
         s.wait(500);
     }},
    {"TheGamesColumnSlidingInDraggedAndClosed",
     [](Script& s) {
         s.wakeThePanel();
         s.click(Form1->b4);
         s.wait(1000);  // in, and its timer has nothing more to do
         s.moveByWindowManager(Form4, 1000, 200);  // partly off the right edge: pulled back
         s.wait(800);
         s.moveByWindowManager(Form4, 300, 200);  // further left: stays
         s.wait(300);
         s.click(Form1->b4);  // back to the edge, and in again
         s.wait(100);
         s.click(Form4->img1);
         s.wait(1000);  // hidden, it still comes in
     }},
    {"TheClockShownTickingAndClickedAway",
     [](Script& s) {
         s.wakeThePanel();
         s.click(Form1->b7);
         s.wait(3500);
         s.click(Form6->maska);
         s.wait(2200);
         s.click(Form1->b7);
         s.wait(1500);
     }},
    {"TheClockShownAndHiddenAcrossAMinute",
     [](Script& s) {
         s.wakeThePanel();
         s.wait(48000);
         s.click(Form1->b7);  // at 12:00:54.7
         s.wait(3500);
         s.click(Form6->maska);
         s.wait(2200);  // hidden as the minute turns
         s.click(Form1->b7);
         s.wait(3000);
     }},
    {"TheClockAtMidnight",
     [](Script& s) {
         s.wakeThePanel();
         s.click(Form1->b7);
         s.wait(6000);  // the tick at 00:00:00 has no time part and fails
     },
     QTime(23, 59, 50)},
};

class TraceEquivalence : public VornApp, public ::testing::WithParamInterface<Scenario> {
protected:
    void SetUp() override {}  // each run starts the program itself

    struct Result {
        QStringList trace;
        int ticks = 0;
    };

    Result run(TimerSleep mode)
    {
        const TimerSleep before = timerSleep();
        setTimerSleep(mode);
        QFile::remove(sandbox.storeFile());
        writeValue(store::names::flagSection, store::names::flag, QStringLiteral("1"));
        Result result;
        {
            TVirtualTime time(QDateTime(QDate(2024, 5, 1), GetParam().startOfDay));
            Recorder recorder(time);
            time.afterTick = [&] {
                ++result.ticks;
                recorder.look();
            };
            start();
            Script script(time, recorder, *app);
            script.act([] { Form1->Show(); });
            GetParam().script(script);
            recorder.note(QStringLiteral("flag ") + readValue(store::names::flagSection, store::names::flag));
            recorder.note(QStringLiteral("errors ") + errors.join(QLatin1Char('|')));
            recorder.note(QStringLiteral("messages ") + messages.join(QLatin1Char('|')));
            result.trace = recorder.trace;
            stop();
        }
        errors.clear();
        messages.clear();
        setTimerSleep(before);
        return result;
    }
};

TEST_P(TraceEquivalence, SleepingChangesNothingThatCanBeSeen)
{
    const Result ticking = run(TimerSleep::Off);
    const Result sleeping = run(TimerSleep::On);
    const qsizetype common = std::min(ticking.trace.size(), sleeping.trace.size());
    qsizetype first = 0;
    while (first < common && ticking.trace[first] == sleeping.trace[first])
        ++first;
    if (first < common || ticking.trace.size() != sleeping.trace.size()) {
        ADD_FAILURE() << "the traces part at line " << first << " of " << ticking.trace.size() << "\n  ticking:  "
                      << ticking.trace.value(first).toStdString() << "\n  sleeping: "
                      << sleeping.trace.value(first).toStdString();
    }
    // Sleeping must have happened for the proof to prove anything.
    EXPECT_LT(sleeping.ticks, ticking.ticks);
    if (qEnvironmentVariableIsSet("VORN_TRACE_DUMP")) {
        QFile f(QString::fromLocal8Bit(qgetenv("VORN_TRACE_DUMP")) + QLatin1String(GetParam().name));
        f.open(QIODevice::WriteOnly);
        f.write(ticking.trace.join(QLatin1Char('\n')).toUtf8());
    }
    RecordProperty("changes", int(ticking.trace.size()));
    RecordProperty("ticks_ticking", ticking.ticks);
    RecordProperty("ticks_sleeping", sleeping.ticks);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, TraceEquivalence, ::testing::ValuesIn(scenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

} // namespace
