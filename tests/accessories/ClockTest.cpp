#include "FakeClock.h"
#include "VornApp.h"

#include "accessories/Unit6_clock.h"
#include "panel/Unit1.h"
#include "ui/Graphics.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <vector>

namespace {

constexpr ui::TColor face = 4403;
constexpr ui::TColor yellow = ui::RGB(255, 255, 0);

// One stroke of a tick, drawn from the pen's place or from a point of its own.
struct Stroke {
    ui::TColor colour;
    QPoint from, to;
};

class Clock : public VornApp {
protected:
    void SetUp() override
    {
        VornApp::SetUp();
        clock = std::make_unique<FakeClock>(*app);
    }
    void TearDown() override
    {
        clock.reset();
        VornApp::TearDown();
    }

    void tickAt(const QTime& time)
    {
        clock->setTime(time);
        Form6->Timer1Timer(Form6->Timer1);
    }
    void show()
    {
        // A window hidden a moment ago still counts as exposed until the window system's word
        // of the hiding has come in; shown again before that, it would seem shown at once.
        if (QWindow* w = Form6->widget()->windowHandle(); w && !Form6->Visible()) {
            ASSERT_TRUE(waitFor([w] { return !w->isExposed(); }));
        }
        Form1->b7Click(Form1->b7);
        ASSERT_TRUE(waitFor([] {
            QWindow* w = Form6->widget()->windowHandle();
            return w && w->isExposed() && !Form6->widget()->mask().isEmpty();
        }));
        QCoreApplication::processEvents();
    }
    // What the window shows: its surface as the window system has it.
    static QImage surface()
    {
        QWidget* w = Form6->widget();
        return w->screen()->grabWindow(w->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    }
    // Column 100 lies beside the face picture, on the black ground: only strokes paint it.
    static bool column100Clean()
    {
        const QImage s = surface();
        for (int y = 0; y < s.height(); ++y) {
            if (s.pixel(100, y) != qRgb(0, 0, 0))
                return false;
        }
        return true;
    }
    // Wipes the strokes of earlier ticks.
    static void wipe()
    {
        Form6->Repaint();
        ASSERT_TRUE(waitFor(column100Clean));
    }
    // The surface as it was, with these strokes drawn on it by the same canvas rules.
    static QImage withStrokes(const QImage& before, const std::vector<Stroke>& strokes)
    {
        ui::TBitmap expected;
        expected.setImage(before);
        for (const Stroke& s : strokes) {
            expected.Canvas()->Pen()->setColor(s.colour);
            expected.Canvas()->MoveTo(s.from.x(), s.from.y());
            expected.Canvas()->LineTo(s.to.x(), s.to.y());
        }
        return expected.image();
    }
    static QString differences(const QImage& a, const QImage& b)
    {
        QStringList out;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                if (a.pixel(x, y) != b.pixel(x, y) && out.size() < 8)
                    out << QStringLiteral("(%1,%2) %3 instead of %4").arg(x).arg(y).arg(QColor(a.pixel(x, y)).name(), QColor(b.pixel(x, y)).name());
        return out.join(QStringLiteral("; "));
    }

    std::unique_ptr<FakeClock> clock;
};

TEST_F(Clock, IsASeeThroughFaceWithTheControlsInTheirOrder)
{
    EXPECT_TRUE(Form6->TransparentColor());
    EXPECT_EQ(Form6->TransparentColorValue(), ui::clBlack);
    struct ControlRow {
        ui::TControl* control;
        QRect bounds;
    };
    const ControlRow rows[] = {{Form6->Image1, {0, 0, 105, 105}},
                               {Form6->babba, {71, 10, 15, 15}},
                               {Form6->Label1, {32, 56, Form6->Label1->Width(), Form6->Label1->Height()}},
                               {Form6->maska, {0, 0, 105, 105}}};
    const QObjectList stacking = Form6->widget()->children();
    int previous = -1;
    for (const ControlRow& r : rows) {
        EXPECT_EQ(QRect(r.control->Left(), r.control->Top(), r.control->Width(), r.control->Height()), r.bounds);
        const int at = int(stacking.indexOf(r.control->widget()));
        EXPECT_GT(at, previous) << "a later control lies above an earlier one";
        previous = at;
    }
    EXPECT_TRUE(Form6->Image1->Transparent());
    EXPECT_EQ(Form6->Image1->Picture()->Width(), 100);
    EXPECT_EQ(Form6->Image1->Picture()->Height(), 100);
    EXPECT_TRUE(Form6->babba->Stretch());
    EXPECT_EQ(Form6->babba->Picture()->image(), Form1->b1->Picture()->image());
    EXPECT_TRUE(Form6->maska->Picture()->Empty());
    EXPECT_EQ(Form6->Label1->Caption(), QStringLiteral("0000"));
    EXPECT_EQ(Form6->Label1->FontColor(), 20720u);
    EXPECT_TRUE(Form6->Timer1->Enabled());
    EXPECT_EQ(Form6->Timer1->Interval(), 1000);
    EXPECT_EQ(Form6->clockTicks, 0);
    EXPECT_EQ(Form6->lastSecond, 0);
}

// Ticks at these times of day, the window shown; the strokes of earlier ticks are wiped before
// the last one.
struct TickRow {
    const char* name;
    bool leadingZero;
    std::vector<QTime> times;
    const char* timeText;  // after the last tick
    const char* label;
    int lastSecond;
    std::vector<Stroke> strokes;  // of the last tick
};

void PrintTo(const TickRow& row, std::ostream* os) { *os << row.name; }

class ClockTicks : public Clock, public ::testing::WithParamInterface<TickRow> {};

TEST_P(ClockTicks, DrawTheSecondsMarker)
{
    const TickRow& row = GetParam();
    app->FormatSettings().HourLeadingZero = row.leadingZero;
    show();
    for (size_t i = 0; i + 1 < row.times.size(); ++i)
        tickAt(row.times[i]);
    wipe();
    const QImage before = surface();
    tickAt(row.times.back());

    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Form6->timeText, QString::fromUtf8(row.timeText));
    EXPECT_EQ(Form6->Label1->Caption(), QString::fromUtf8(row.label));
    EXPECT_EQ(Form6->secondsText, QString::fromUtf8(row.label));
    EXPECT_EQ(Form6->lastSecond, row.lastSecond);
    EXPECT_EQ(Form6->clockTicks, int(row.times.size()));
    const QImage expected = withStrokes(before, row.strokes);
    const QImage shown = surface();
    EXPECT_TRUE(shown == expected) << differences(shown, expected).toStdString();
    EXPECT_EQ(Form6->Canvas()->PenPos(), row.strokes.back().to);
}

const QPoint centre(48, 48);

INSTANTIATE_TEST_SUITE_P(
    , ClockTicks,
    ::testing::Values(
        // The first tick draws no face-colour stroke: the yellow one runs from (48, 48).
        TickRow{"FirstTickTwoDigitHour", true, {QTime(14, 5, 47)}, "14:05:47", "47", 47, {{yellow, centre, {100, 75}}}},
        TickRow{"SecondsAdvanceByOne", true, {QTime(13, 10, 20), QTime(13, 10, 21)}, "13:10:21", "21", 21,
                {{face, centre, {100, 49}}, {yellow, {100, 49}, {100, 49}}}},
        TickRow{"FiftyNineThenZeroRunsUpColumn100", true, {QTime(13, 10, 59), QTime(13, 11, 0)}, "13:11:00", "00", 0,
                {{face, centre, {100, 88}}, {yellow, {100, 88}, {100, 28}}}},
        TickRow{"TheSameSecondTwice", true, {QTime(13, 10, 20), QTime(13, 10, 20)}, "13:10:20", "20", 20,
                {{face, centre, {100, 49}}, {yellow, {100, 49}, {100, 48}}}},
        TickRow{"ASecondSkipped", true, {QTime(13, 10, 20), QTime(13, 10, 22)}, "13:10:22", "22", 22,
                {{face, centre, {100, 49}}, {yellow, {100, 49}, {100, 50}}}},
        // With the default leading zero, before 10 o'clock the seconds still have two digits.
        TickRow{"MorningWithLeadingZero", true, {QTime(9, 5, 47)}, "09:05:47", "47", 47, {{yellow, centre, {100, 75}}}},
        // Without it the cut takes the last digit of the seconds alone.
        TickRow{"MorningWithoutLeadingZero", false, {QTime(9, 5, 47)}, "9:05:47", "7", 7, {{yellow, centre, {100, 35}}}},
        TickRow{"OneCharacterZeroKeepsLastSecond", false, {QTime(9, 5, 47), QTime(9, 5, 50)}, "9:05:50", "0", 7,
                {{face, centre, {100, 36}}, {yellow, {100, 36}, {100, 28}}}},
        // Under the same settings after 10 o'clock, the two characters "00" do set it.
        TickRow{"TwoCharacterZeroSetsIt", false, {QTime(10, 4, 47), QTime(10, 5, 0)}, "10:05:00", "00", 0,
                {{face, centre, {100, 76}}, {yellow, {100, 76}, {100, 28}}}},
        // Midnight has its time part: "00", no box, and the strokes of any second.
        TickRow{"Midnight", true, {QTime(23, 59, 59), QTime(0, 0, 0)}, "00:00:00", "00", 0,
                {{face, centre, {100, 88}}, {yellow, {100, 88}, {100, 28}}}},
        TickRow{"MidnightWithMilliseconds", true, {QTime(23, 59, 59, 900), QTime(0, 0, 0, 400)}, "00:00:00", "00", 0,
                {{face, centre, {100, 88}}, {yellow, {100, 88}, {100, 28}}}},
        TickRow{"TheSecondAfterMidnight", true, {QTime(23, 59, 59), QTime(0, 0, 0), QTime(0, 0, 1)}, "00:00:01", "01", 1,
                {{face, centre, {100, 29}}, {yellow, {100, 29}, {100, 29}}}},
        TickRow{"MidnightAsTheFirstTick", true, {QTime(0, 0, 0)}, "00:00:00", "00", 0, {{yellow, centre, {100, 28}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Clock, TicksWhileHiddenFollowTheClockAndLeaveNothingOnTheScreen)
{
    tickAt(QTime(13, 10, 20));
    tickAt(QTime(13, 10, 21));
    EXPECT_EQ(Form6->Label1->Caption(), QStringLiteral("21"));
    EXPECT_EQ(Form6->clockTicks, 2);
    EXPECT_EQ(Form6->lastSecond, 21);
    show();
    EXPECT_TRUE(waitFor(column100Clean));
    EXPECT_EQ(Form6->Label1->Caption(), QStringLiteral("21"));
}

TEST_F(Clock, TheFirstTickAfterAHideTakesNoFaceStrokeAndTheNextDrawsBoth)
{
    show();
    tickAt(QTime(13, 10, 20));
    tickAt(QTime(13, 10, 30));
    Form6->Close();
    EXPECT_FALSE(Form6->Visible());
    EXPECT_EQ(Form6->clockTicks, 0);
    tickAt(QTime(13, 10, 31));  // unseen: sets lastSecond without a face stroke
    EXPECT_EQ(Form6->lastSecond, 31);
    EXPECT_EQ(Form6->clockTicks, 1);
    show();
    EXPECT_TRUE(waitFor(column100Clean)) << "no stroke survives a new showing";
    EXPECT_EQ(Form6->Label1->Caption(), QStringLiteral("31"));
    const QImage before = surface();
    tickAt(QTime(13, 10, 32));
    const QImage expected = withStrokes(before, {{face, centre, {100, 60}}, {yellow, {100, 60}, {100, 60}}});
    EXPECT_TRUE(surface() == expected) << differences(surface(), expected).toStdString();
}

TEST_F(Clock, ShownAgainBeforeTheNextTickTheYellowStrokeStartsAtTheCentre)
{
    show();
    tickAt(QTime(13, 10, 20));
    Form6->Close();
    show();
    ASSERT_TRUE(waitFor(column100Clean));
    const QImage before = surface();
    tickAt(QTime(13, 10, 21));
    const QImage expected = withStrokes(before, {{yellow, centre, {100, 49}}});
    EXPECT_TRUE(surface() == expected) << differences(surface(), expected).toStdString();
}

TEST_F(Clock, StrokePixelsOnTheGroundAreSeenAndCatchClicks)
{
    show();
    tickAt(QTime(13, 10, 40));
    tickAt(QTime(13, 10, 50));  // yellow from (100, 69) to (100, 78)
    const QRegion mask = Form6->widget()->mask();
    EXPECT_TRUE(mask.contains(QPoint(100, 70)));
    EXPECT_FALSE(mask.contains(QPoint(100, 78)));
    EXPECT_FALSE(mask.contains(QPoint(150, 50)));
    EXPECT_TRUE(mask.contains(QPoint(48, 48)));  // the face
    EXPECT_FALSE(mask.contains(QPoint(1, 98)));  // the face picture's white corner is keyed out
}

// The seconds on the see-through ground: every pixel of a digit is lit in the label's colour, as
// the same font draws it on an opaque ground without smoothing, at the screen's scale too
// (QT_SCALE_FACTOR=2 in the second X11 run). The key mask once cut pieces off the digits.
TEST_F(Clock, EverySecondsCaptionShowsWholeOnTheSeeThroughGround)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "what the see-through window shows needs a real X server (the ClockX11 runs)";
    // On the screen at any scale: at twice the scale the screen is 512 wide.
    Form6->setLeft(10);
    Form6->setTop(10);
    show();
    QWidget* window = Form6->widget();
    QWidget* label = Form6->Label1->widget();
    const QRgb orange = ui::toQColor(Form6->Label1->FontColor()).rgb();
    // The label's pixels as the screen shows them, lit where they are the label's colour.
    const auto shownLit = [&] {
        const QPoint at = label->mapToGlobal(QPoint(0, 0));
        const QImage shot = window->screen()->grabWindow(0, at.x(), at.y(), label->width(), label->height()).toImage();
        QImage lit(shot.size(), QImage::Format_Mono);
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                lit.setPixel(x, y, (shot.pixel(x, y) & 0xffffff) == (orange & 0xffffff) ? 1 : 0);
        return lit;
    };
    const qreal scale = window->devicePixelRatioF();
    for (int second = 0; second < 60; ++second) {
        const QString caption = QStringLiteral("%1").arg(second, 2, 10, QLatin1Char('0'));
        SCOPED_TRACE(caption.toStdString());
        tickAt(QTime(13, 10, second));
        ASSERT_EQ(Form6->Label1->Caption(), caption);
        // The same font on an opaque ground, without smoothing, at the screen's scale.
        QImage opaque((QSizeF(label->size()) * scale).toSize(), QImage::Format_RGB32);
        opaque.setDevicePixelRatio(scale);
        opaque.fill(qRgb(51, 17, 0));
        {
            QPainter p(&opaque);
            QFont f = label->font();
            f.setStyleStrategy(QFont::NoAntialias);
            p.setFont(f);
            p.setPen(QColor(orange));
            p.drawText(QRect(QPoint(0, 0), label->size()), Qt::AlignLeft | Qt::AlignTop, caption);
        }
        QImage expected(opaque.size(), QImage::Format_Mono);
        for (int y = 0; y < opaque.height(); ++y)
            for (int x = 0; x < opaque.width(); ++x)
                expected.setPixel(x, y, opaque.pixel(x, y) == orange ? 1 : 0);
        // The first digit's pixels lie left of its advance, the second's right of it.
        const int split = int(QFontMetricsF(label->font()).horizontalAdvance(caption.left(1)) * scale);
        const auto countLit = [split](const QImage& lit, bool first) {
            int n = 0;
            for (int y = 0; y < lit.height(); ++y)
                for (int x = first ? 0 : split; x < (first ? split : lit.width()); ++x)
                    n += lit.pixelIndex(x, y);
            return n;
        };
        ASSERT_GT(countLit(expected, true), 0);
        QImage shown;
        waitFor([&] { return (shown = shownLit()) == expected; }, 3000);
        ASSERT_EQ(shown.size(), expected.size());
        EXPECT_EQ(countLit(shown, true), countLit(expected, true)) << "the first digit";
        EXPECT_EQ(countLit(shown, false), countLit(expected, false)) << "the second digit";
        EXPECT_TRUE(shown == expected) << "the lit pixels differ from the opaque rendering";
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

// A click where the face shows: the topmost maska takes it, over the close picture and the digits
// too, and the window hides.
struct ClickRow {
    const char* name;
    QPoint at;
};

void PrintTo(const ClickRow& row, std::ostream* os) { *os << row.name; }

class ClockClick : public Clock, public ::testing::WithParamInterface<ClickRow> {};

TEST_P(ClockClick, OnTheFaceHidesTheWindow)
{
    show();
    tickAt(QTime(13, 10, 20));
    ASSERT_EQ(Form6->clockTicks, 1);
    QWindow* window = Form6->widget()->windowHandle();
    QTest::mouseMove(window, GetParam().at);
    QTest::mouseClick(window, Qt::LeftButton, {}, GetParam().at);
    EXPECT_FALSE(Form6->Visible());
    EXPECT_EQ(Form6->clockTicks, 0);
}

INSTANTIATE_TEST_SUITE_P(, ClockClick,
                         ::testing::Values(ClickRow{"Face", {20, 48}}, ClickRow{"ClosePicture", {78, 17}},
                                           ClickRow{"Digits", {36, 60}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Clock, TheClosePictureClosesTooWhenReachedDirectly)
{
    show();
    Form6->babbaClick(Form6->babba);
    EXPECT_FALSE(Form6->Visible());
    EXPECT_EQ(Form6->clockTicks, 0);
}

} // namespace
