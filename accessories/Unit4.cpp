/*
 * Shows a two-column strip of picture cells that start programs. The panel's b4 places the window
 * beyond the right screen edge and enables Timer1, whose ticks pull it into view. Creation needs
 * Form1 to exist with its appDir set, because img1's picture is loaded from a path below that
 * folder.
 */
#include "accessories/Unit4.h"

#include "panel/Unit1.h"
#include "store/VornKeys.h"
#include "system/FilePath.h"
#include "system/Process.h"
#include "ui/Application.h"

using namespace ui;

TForm4* Form4 = nullptr;

namespace {

using CellMember = TImage* TForm4::*;
// Entry n - 1 must be imgN: the constructor fills the members through this table and cell() reads
// them back, without a range check.
constexpr CellMember cellMembers[TForm4::cellCount] = {
    &TForm4::img1, &TForm4::img2, &TForm4::img3, &TForm4::img4, &TForm4::img5, &TForm4::img6,
    &TForm4::img7, &TForm4::img8, &TForm4::img9, &TForm4::img10, &TForm4::img11, &TForm4::img12,
    &TForm4::img13, &TForm4::img14, &TForm4::img15, &TForm4::img16, &TForm4::img17, &TForm4::img18,
    &TForm4::img19, &TForm4::img20, &TForm4::img21, &TForm4::img22};

} // namespace

TForm4::TForm4()
{
    setBorderStyle(TBorderStyle::bsSingle);
    setCaption(QStringLiteral("Main"));
    setColor(4403);
    setClientSize(100, 550);
    setLeft(1016);
    setTop(150);

    // Cell N lies in row (N + 1) div 2, on the left when N is odd.
    for (int n = 1; n <= cellCount; ++n) {
        TImage* img = make<TImage>(this);
        // Cell 4 gets left 50 and top 50 * (5 / 2 - 1) = 50; cell 3 gets left 0 and the same top.
        img->SetBounds(n % 2 == 1 ? 0 : cellSize, cellSize * ((n + 1) / 2 - 1), cellSize, cellSize);
        this->*cellMembers[n - 1] = img;
    }

    Timer1 = make<TTimer>();
    Timer1->setEnabled(false);
    Timer1->setInterval(10);

    OnCreate = handler(&TForm4::FormCreate);
    Timer1->OnTimer = handler(&TForm4::Timer1Timer);
    img1->OnClick = handler(&TForm4::img1Click);
    img2->OnClick = handler(&TForm4::img2Click);
    img3->OnClick = handler(&TForm4::img3Click);
    img4->OnClick = handler(&TForm4::img4Click);
}

TImage* TForm4::cell(int n) const { return this->*cellMembers[n - 1]; }

void TForm4::FormCreate(TObject*)
{
    // The handle closes when it goes out of scope, also when the load below raises.
    store::ProductKey reg;
    // Both stored texts must be non-empty for the stored picture to be used; path0 takes part in
    // this test alone. Otherwise the blank skin picture is loaded.
    const QString pathimg0 = reg.ReadString(store::names::gamesSection, store::names::gamesPicture(0), QString());
    const QString path0 = reg.ReadString(store::names::gamesSection, store::names::gamesPictureSwitch(0), QString());
    const QString& appDir = Form1->appDir;
    if (!pathimg0.isEmpty() && !path0.isEmpty())
        img1->Picture()->LoadFromFile(sys::toFileSystemPath(appDir + pathimg0));
    else
        img1->Picture()->LoadFromFile(sys::toFileSystemPath(appDir + QStringLiteral("skins\\normal\\clear.bmp")));
}

void TForm4::Timer1Timer(TObject*)
{
    // On a screen 1280 wide the 100 wide window starts at 1280 and stops at 1180, after 50 ticks.
    // The timer stays enabled, so a window moved further right slides back.
    if (Left() > Screen->Width() - Width())
        setLeft(Left() - 2);
}

void TForm4::img1Click(TObject*) { Close(); }

void TForm4::startGame(const QString& commandLine)
{
    sys::startCommandLine(commandLine);
    Close();
}

void TForm4::img2Click(TObject*) { startGame(QStringLiteral("D:\\Мои документы\\Игры н\\GTA - Vice City\\gta-lcya.exe")); }

void TForm4::img3Click(TObject*)
{
    startGame(QStringLiteral("C:\\Личность\\Игрушки\\Rayman Raving Rabbids\\CheckApplication.exe"));
}

void TForm4::img4Click(TObject*) { startGame(QStringLiteral("C:\\Личность\\Игрушки\\Герои 5\\bin\\H5_Game.exe")); }
