/*
 * Runs the main panel: a strip of picture buttons that opens the other windows, launches programs
 * and answers the tray icon. FormCreate hides the buttons by setting their widths to 0, and Timer1
 * types a banner and then grows them, driven by introStep. The open timer pulls the panel to the
 * edge chosen in Form2, and svorot folds it to one row or back. A stored flag, "1" for shown and
 * "0" for hidden, ties the tray, the menu and the paint handler together.
 */
#include "panel/Unit1.h"

#include "accessories/Unit3.h"
#include "accessories/Unit4.h"
#include "accessories/Unit5.h"
#include "accessories/Unit6_clock.h"
#include "accessories/player.h"
#include "settings/Unit2.h"
#include "store/VornKeys.h"
#include "system/FilePath.h"
#include "system/Mci.h"
#include "system/Network.h"
#include "system/Process.h"
#include "system/RecentDocs.h"
#include "system/TrayIcon.h"
#include "ui/Application.h"
#include "ui/Exception.h"
#include "ui/IntConv.h"

#include <QFileInfo>
#include <QPixmap>

using namespace ui;

TForm1* Form1 = nullptr;

namespace {

// Timer1Timer indexes these 13 characters with fixed numbers, so a text of another length needs
// its steps changed too.
const char* const banner = "TARVEK OLMUND";

} // namespace

TForm1::TForm1()
{
    setBorderStyle(TBorderStyle::bsNone);
    setFormStyle(TFormStyle::fsStayOnTop);
    setCaption(QStringLiteral("Привет!"));
    setColor(4403);
    setClientSize(250, 78);
    setLeft(853);
    setTop(170);
    setTransparentColor(true);
    // Red 139, green 147, blue 13 (0x0D938B). The form's own colour differs from it, so the
    // background stays opaque.
    setTransparentColorValue(889739);
    createButtons();
    createMenu();
    OnCreate = handler(&TForm1::FormCreate);
    OnPaint = handler(&TForm1::FormPaint);
    OnClose = handler(&TForm1::FormClose);
}

TForm1::~TForm1() = default;

TImage* TForm1::picture(int left, int top, int width, int height, const char* resource)
{
    TImage* img = make<TImage>(this);
    img->SetBounds(left, top, width, height);
    // icotemp passes null here and loads its picture itself.
    if (resource)
        img->Picture()->LoadFromResource(QString::fromLatin1(resource));
    return img;
}

void TForm1::createButtons()
{
    b1 = picture(0, 0, 25, 25, ":/panel/b1.png");
    b2 = picture(25, 0, 25, 25, ":/panel/b2.png");
    b3 = picture(50, 0, 25, 25, ":/panel/b3.png");
    b4 = picture(75, 0, 25, 25, ":/panel/b4.png");
    b5 = picture(100, 0, 25, 25, ":/panel/b5.png");
    b6 = picture(125, 0, 25, 25, ":/panel/b6.png");
    b7 = picture(150, 0, 25, 25, ":/panel/b7.png");
    b8 = picture(176, 0, 24, 25, ":/panel/b8.png");
    // Hidden, but it still takes part in the width steps of FormCreate and Timer1Timer.
    b8->setVisible(false);
    bup = picture(225, 0, 25, 25, ":/panel/bup.png");
    c1 = picture(25, 25, 25, 25, ":/panel/c1.png");
    c2 = picture(50, 25, 25, 25, ":/panel/c2.png");
    c3 = picture(75, 25, 25, 25, ":/panel/c3.png");
    Image2 = picture(80, 22, 75, 35, ":/panel/load.png");

    Label1 = make<TLabel>(this);
    Label1->SetBounds(72, 32, 0, 0);
    Label1->setFontColor(22015);
    Label1->setFontHeight(11);

    Label2 = make<TLabel>(this);
    Label2->SetBounds(8, 40, 0, 0);
    Label2->setFontColor(21);
    Label2->setFontHeight(24);
    Label2->setVisible(false);

    Image1 = picture(0, 56, 250, 25, ":/panel/waves.png");
    Image1->setVisible(false);
    // Imtemp, imtemp2 and icotemp are picture stores with zero width, so they do not show. The
    // note window copies the first two onto b6, and addTrayIcon takes its default icon from the
    // third.
    Imtemp = picture(24, 32, 0, 25, ":/panel/imtemp.png");
    imtemp2 = picture(24, 32, 0, 105, ":/panel/imtemp2.png");
    icotemp = picture(-4, 21, 0, 0, nullptr);
    icotemp->Picture()->LoadFromResource(QStringLiteral(":/tray/Icon2.ico"));

    b1->OnClick = handler(&TForm1::b1Click);
    b2->OnClick = handler(&TForm1::b2Click);
    b4->OnClick = handler(&TForm1::b4Click);
    b5->OnClick = handler(&TForm1::b5Click);
    b6->OnClick = handler(&TForm1::b6Click);
    b7->OnClick = handler(&TForm1::b7Click);
    bup->OnClick = handler(&TForm1::bupClick);
    c1->OnClick = handler(&TForm1::c1Click);
    c2->OnClick = handler(&TForm1::c2Click);
    c3->OnClick = handler(&TForm1::c3Click);
    Image2->OnClick = handler(&TForm1::Image2Click);
    b3->OnMouseDown = handler(&TForm1::b3MouseDown);
    b3->OnMouseMove = handler(&TForm1::b3MouseMove);
    b3->OnMouseUp = handler(&TForm1::b3MouseUp);

    // Not disabled here, unlike Timer1 and svorot, which wait for Image2Click and bupClick.
    open = make<TTimer>();
    open->setInterval(10);
    open->OnTimer = handler(&TForm1::openTimer);
    Timer1 = make<TTimer>();
    Timer1->setEnabled(false);
    Timer1->setInterval(100);
    Timer1->OnTimer = handler(&TForm1::Timer1Timer);
    svorot = make<TTimer>();
    svorot->setEnabled(false);
    svorot->setInterval(10);
    svorot->OnTimer = handler(&TForm1::svorotTimer);
}

void TForm1::createMenu()
{
    PopupMenu1 = make<TPopupMenu>();
    TMenuItem* root = PopupMenu1->Items();
    root->Add(QStringLiteral("xx1"), QStringLiteral("Открыть"), handler(&TForm1::xx1Click));
    TMenuItem* N11 = root->Add(QStringLiteral("N11"), QStringLiteral("Быстрый запуск"));
    // The first three entries share their handlers with the buttons c1 to c3; the last two are
    // reached from this menu alone.
    N11->Add(QStringLiteral("Winamp1"), QStringLiteral("Winamp"), handler(&TForm1::c1Click));
    N11->Add(QStringLiteral("Monitor1"), QStringLiteral("Monitor"), handler(&TForm1::c2Click));
    N11->Add(QStringLiteral("Photoshop1"), QStringLiteral("Photoshop"), handler(&TForm1::c3Click));
    N11->Add(QStringLiteral("StrongDS1"), QStringLiteral("StrongDS"), handler(&TForm1::c4click));
    N11->Add(QStringLiteral("ICQ1"), QStringLiteral("ICQ"), handler(&TForm1::c5click));
    TMenuItem* N1 = root->Add(QStringLiteral("N1"), QStringLiteral("Опции"));
    N1->Add(QStringLiteral("N6"), QStringLiteral("Настройки"), handler(&TForm1::N6Click));
    TMenuItem* N4 = N1->Add(QStringLiteral("N4"), QStringLiteral("Главный модуль"));
    N4->Add(QStringLiteral("N13"), QStringLiteral("Убрать"), handler(&TForm1::N13Click));
    N4->Add(QStringLiteral("N14"), QStringLiteral("Возвратить"), handler(&TForm1::N14Click));
    TMenuItem* N17 = N1->Add(QStringLiteral("N17"), QStringLiteral("Модули"));
    TMenuItem* N18 = N17->Add(QStringLiteral("N18"), QStringLiteral("Main форма"));
    N18->Add(QStringLiteral("N22"), QString());
    N17->Add(QStringLiteral("N19"), QStringLiteral("Плейер"));
    N17->Add(QStringLiteral("N20"), QStringLiteral("Записка"));
    N17->Add(QStringLiteral("N21"), QStringLiteral("Часы"));
    N1->Add(QStringLiteral("N7"), QStringLiteral("Скорость мышки"));
    N1->Add(QStringLiteral("N8"), QStringLiteral("Смена скина"));
    TMenuItem* N2 = N1->Add(QStringLiteral("N2"), QStringLiteral("ExperimenTAL"));
    N2->Add(QStringLiteral("N10"), QStringLiteral("Зафлудить"), handler(&TForm1::N10Click));
    N2->Add(QStringLiteral("N9"), QStringLiteral("Проверка интернета"), handler(&TForm1::N9Click));
    N2->Add(QStringLiteral("N3"), QStringLiteral("Бип"));
    TMenuItem* CD1 = root->Add(QStringLiteral("CD1"), QStringLiteral("CD"));
    CD1->Add(QStringLiteral("N15"), QStringLiteral("Открыть"), handler(&TForm1::N15Click));
    CD1->Add(QStringLiteral("N16"), QStringLiteral("Закрыть"), handler(&TForm1::N16Click));
    root->Add(QStringLiteral("N5"), QStringLiteral("Выход"), handler(&TForm1::N5Click));
    // Has no handler, so choosing it just closes the menu.
    root->Add(QStringLiteral("N12"), QStringLiteral("- отмена -"));
}

void TForm1::FormCreate(TObject*)
{
    // Must come before addTrayIcon, which builds the icon's path from it. The trailing slash lets
    // users of appDir append a relative path directly.
    appDir = QFileInfo(Application->ExeName()).absolutePath() + QLatin1Char('/');
    addTrayIcon();
    setColor(4401);
    // The panel is 78 high, so it starts wholly above the screen. With RadioButton1 checked,
    // openTimer brings it down one pixel per tick, 108 ticks in all.
    setTop(-108);
    // Image2 is left out and keeps its size: it is the picture to click to start the intro.
    for (TImage* b : {b1, b2, b3, b4, b5, b6, b7, b8, c1, c2, c3, bup})
        b->setWidth(0);
}

void TForm1::b1Click(TObject*) { Close(); }
void TForm1::b2Click(TObject*) { Form2->Show(); }

void TForm1::b4Click(TObject*)
{
    // Places the window just beyond the right edge; Form4's own timer then slides it in.
    Form4->setLeft(Screen->Width());
    Form4->setTop(150);
    Form4->Show();
    Form4->Timer1->setEnabled(true);
}

void TForm1::b5Click(TObject*)
{
    play->Show();
    // Wholly above the top edge: -24 when the player is collapsed, -152 when it is expanded.
    play->setTop(-play->Height());
    play->setLeft(580);
    play->Show();
    play->Timer1->setEnabled(true);
}

void TForm1::b6Click(TObject*) { Form5->Show(); }
void TForm1::b7Click(TObject*) { Form6->Show(); }

void TForm1::openTimer(TObject*)
{
    // Replaces the 4401 that FormCreate set, from the first tick on.
    setColor(4403);
    // An error box during start-up runs a message loop before the settings window exists.
    if (!Form2)
        return;
    // Runs on every tick, so a panel moved away drifts back to its edge. From -1 the first test
    // reaches 0 and the second leaves it there, so the panel does not jitter.
    if (Form2->RadioButton1->Checked()) {
        if (Top() < 0)
            setTop(Top() + 1);
        if (Top() > 0)
            setTop(Top() - 1);
    }
    if (Form2->RadioButton2->Checked()) {
        // On a screen 1280 wide, a panel 250 wide comes to rest at 1030.
        const int r = Screen->Width() - Width();
        if (Left() < r)
            setLeft(Left() + 1);
        if (Left() > r)
            setLeft(Left() - 1);
    }
}

void TForm1::bupClick(TObject*)
{
    // A click while the panel is still folding reverses it, since svorotTimer reads collapsed
    // afresh on each tick.
    collapsed = collapsed == 0 ? 1 : 0;
    svorot->setEnabled(true);
}

void TForm1::svorotTimer(TObject*)
{
    if (Height() < 27) {
        setHeight(26);
        svorot->setEnabled(false);
    }
    // Folding goes 78, 75, 72 and so on, and rests at 27 after 17 steps, where none of these tests
    // applies.
    if (collapsed == 1 && Height() > 27)
        setHeight(Height() - 3);
    // Must follow the shrinking step: the first folding tick has already gone from 78 to 75 here.
    // Tested earlier, the full height would stop the timer before the panel moved.
    if (Height() > 77) {
        setHeight(78);
        svorot->setEnabled(false);
    }
    // Unfolding goes from 27 back to 78 in 17 steps; the next tick finds 78 above and stops the
    // timer.
    if (collapsed == 0 && Height() < 77)
        setHeight(Height() + 3);
}

// Without this flag, b3MouseMove would move the panel whenever the pointer merely crossed b3.
void TForm1::b3MouseDown(TObject*, TMouseButton, TShiftState, int, int) { dragging = true; }

void TForm1::b3MouseMove(TObject*, TShiftState, int X, int Y)
{
    if (dragging) {
        setLeft(X);
        setTop(Y);
    }
}

void TForm1::b3MouseUp(TObject*, TMouseButton, TShiftState, int, int) { dragging = false; }

void TForm1::Image2Click(TObject*)
{
    Timer1->setEnabled(true);
    // A visible Image2 also means that the intro has not been started, which TrayMessage relies
    // on.
    Image2->setVisible(false);
}

void TForm1::Timer1Timer(TObject*)
{
    // The steps are tested from the last to the first, so a step set during this tick is not seen
    // until the next one. Step 0 clears the label, steps 1 to 13 add one character each, 14 clears
    // it again, and 15 is the final step, which grows the buttons.
    if (introStep == 15) {
        for (TImage* b : {b1, b2, b3, b4, b5, b6, b7, b8}) {
            if (b->Width() < 25)
                b->setWidth(b->Width() + 2);
        }
        // Widths go 0, 2, 4 up to 26, so this holds from the 13th growing tick. The second row
        // takes its first 2 pixels in that same tick and is done 12 ticks later.
        if (b1->Width() > 24)
            secondRowGrowing = true;
        if (bup->Width() < 25)
            bup->setWidth(bup->Width() + 2);
        if (secondRowGrowing) {
            for (TImage* c : {c1, c2, c3}) {
                if (c->Width() < 25)
                    c->setWidth(c->Width() + 2);
            }
        }
    }
    if (introStep == 14) {
        Label1->setCaption(QString());
        Timer1->setInterval(100);
        introStep = 15;
        Label2->setCaption(Form2->userName);
    }
    if (introStep == 13) {
        Label1->setCaption(Label1->Caption() + QLatin1Char(banner[12]));
        // Holds the finished banner for one second; step 14 then restores the 100 ms pace for the
        // growing buttons.
        Timer1->setInterval(1000);
        introStep = 14;
    }
    // Counting down matters: at step 3 this adds banner[2] and sets step 4, which the remaining k
    // of 2 and 1 cannot match. Counting up would type all the remaining characters in one tick.
    for (int k = 12; k >= 1; --k) {
        if (introStep == k) {
            Label1->setCaption(Label1->Caption() + QLatin1Char(banner[k - 1]));
            introStep = k + 1;
        }
    }
    if (introStep == 0) {
        Label1->setCaption(QString());
        introStep = 1;
    }
}

void TForm1::addTrayIcon()
{
    const QString iconFile = sys::toFileSystemPath(appDir + QStringLiteral("Icon2.ico"));
    ui::TPicture icon;
    try {
        icon.LoadFromFile(iconFile);
    } catch (const ui::Exception&) {
        // A file that does not load is replaced by the default icon. Where the program folder
        // cannot be written, the built-in icon serves, without an error box.
        try {
            // Writes the built-in icon to the program folder, so later starts find a file there
            // that the user can replace.
            icotemp->Picture()->SaveToFile(iconFile);
            icon.LoadFromFile(iconFile);
        } catch (const ui::Exception&) {
            icon.Assign(*icotemp->Picture());
        }
    }
    m_tray = sys::TrayIcon::create();
    // The callback holds a plain this, so the icon must not deliver messages once the form is
    // gone. It is set, like the menu, before add makes the icon appear.
    m_tray->onMessage = [this](int message) { dispatch([&] { TrayMessage(message); }); };
    m_tray->setMenu(PopupMenu1->SharedMenu());
    m_tray->add(QIcon(QPixmap::fromImage(icon.image())), QStringLiteral("Tarvek Olmund"));
}

void TForm1::FormClose(TObject*)
{
    // The pointer is empty when the form closes before FormCreate has made the icon.
    if (m_tray)
        m_tray->remove();
}

// Callers pass different defaults: a missing flag counts as hidden in FormPaint but as shown in
// TrayMessage.
QString TForm1::readFlag(const QString& defaultValue)
{
    store::MakerKey reg;
    return reg.ReadString(store::names::flagSection, store::names::flag, defaultValue);
}

void TForm1::writeFlag(const QString& value)
{
    store::MakerKey reg;
    reg.WriteString(store::names::flagSection, store::names::flag, value);
}

void TForm1::TrayMessage(int mouseMessage)
{
    switch (mouseMessage) {
    case sys::TrayIcon::LeftDown:
        if (readFlag(QStringLiteral("1")) == QLatin1String("0")) {
            Show();
            // The flag must be "1" by the time the panel paints, because FormPaint hides it on
            // "0".
            writeFlag(QStringLiteral("1"));
            // The intro has not run yet: start its timer, flip the fold, and jump to step 14, so
            // the banner is skipped and the buttons grow at once.
            if (Image2->Visible()) {
                Image2Click(this);
                bupClick(this);
                introStep = 14;
            }
        } else if (readFlag(QStringLiteral("1")) == QLatin1String("1")) {
            Hide();
            writeFlag(QStringLiteral("0"));
        }
        break;
    case sys::TrayIcon::RightDown:
        // Opens at the lower right corner, 30 pixels above the bottom edge.
        PopupMenu1->Popup(Screen->Width(), Screen->Height() - 30);
        break;
    case sys::TrayIcon::MiddleDown:
        // With RadioButton2 checked, openTimer then walks the panel back to the right edge.
        setLeft(242);
        break;
    case sys::TrayIcon::MiddleDblClk:
        Close();
        break;
    default:
        break;
    }
}

void TForm1::FormPaint(TObject*)
{
    // The panel never has a taskbar entry of its own (it bypasses the window manager), so
    // there is no application window to hide here.
    if (readFlag(QStringLiteral("0")) == QLatin1String("0"))
        Hide();
}

void TForm1::N13Click(TObject*)
{
    Hide();
    // Stored as well as hidden, so that the next left click on the tray icon shows the panel
    // instead of hiding it again.
    writeFlag(QStringLiteral("0"));
}

void TForm1::N14Click(TObject*)
{
    Show();
    writeFlag(QStringLiteral("1"));
}

void TForm1::xx1Click(TObject*)
{
    // Switches between staying above other windows and normal stacking; the panel's visibility and
    // the stored flag do not change.
    if (!onTopToggle) {
        setFormStyle(TFormStyle::fsStayOnTop);
        onTopToggle = true;
    } else {
        setFormStyle(TFormStyle::fsNormal);
        onTopToggle = false;
    }
}

void TForm1::quickLaunch(int slot)
{
    store::ProductKey reg;
    // A slot without a stored path falls back to ownProgramFile().
    launchPath = reg.ReadString(store::names::slotSection, store::names::slotPath(slot), ownProgramFile());
    sys::startProgram(launchPath);
}

void TForm1::c1Click(TObject*) { quickLaunch(1); }
void TForm1::c2Click(TObject*) { quickLaunch(2); }
void TForm1::c3Click(TObject*) { quickLaunch(3); }

void TForm1::c4click(TObject*)
{
    // A fixed command line, independent of the stored slots that quickLaunch reads.
    sys::startCommandLine(QStringLiteral("C:\\Program Files\\StrongDC++ HNetEdition2\\StrongDC.exe"));
}

void TForm1::c5click(TObject*) { sys::startCommandLine(QStringLiteral("C:\\Program Files\\ICQ\\Icq.exe")); }

void TForm1::N6Click(TObject*) { Form2->Show(); }
void TForm1::N5Click(TObject*) { Close(); }

void TForm1::N10Click(TObject*)
{
    // Adds ten names, ending in 1_.bmp to 10_.bmp, to the recent documents list; the loop does not
    // create the files themselves.
    for (int i = 1; i <= 10; ++i)
        sys::addRecentDocument(QStringLiteral("D:\\   -SMILE!-   \\TARVEK OLMUND_") + IntToStr(i) + QStringLiteral("_.bmp"));
    Application->ShowMessage(QStringLiteral("Посмотри в пуск/документы!"));
}

void TForm1::N9Click(TObject*)
{
    if (sys::isOffline())
        Application->ShowMessage(QStringLiteral("Не подключен к интернетцу"));
    else
        Application->ShowMessage(QStringLiteral("УХУ! Интернет есть!"));
}

// In both commands "wait" asks MCI to return after the door has finished moving, not at once.
void TForm1::N15Click(TObject*) { sys::mciSendString(QStringLiteral("Set cdaudio door open wait")); }
void TForm1::N16Click(TObject*) { sys::mciSendString(QStringLiteral("Set cdaudio door closed wait")); }
