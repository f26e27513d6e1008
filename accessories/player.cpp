/*
 * Keeps a list of chosen files and plays them one after another. Image7Click appends a file to
 * playlist and ListBox1, and Image3Click advances playPos and hands that slot to MediaPlayer1. The
 * window has two heights, with the list visible in the taller one. The panel's b5 puts it above
 * the screen and enables Timer1, which lowers it.
 */
#include "accessories/player.h"

#include "ui/Application.h"

using namespace ui;

Tplay* play = nullptr;

namespace {

constexpr TColor textColour = 18388;  // RGB(212,71,0)

} // namespace

Tplay::Tplay()
{
    setBorderStyle(TBorderStyle::bsNone);
    setCaption(QStringLiteral("play"));
    setColor(4403);
    setClientSize(376, 152);
    setLeft(187);
    setTop(228);

    b1 = picture(0, 0, ":/player/b1.png");
    Image1 = picture(50, 0, ":/player/image1.png");
    Image2 = picture(46, -1, ":/player/image2.png");
    Image3 = picture(66, -1, ":/player/image3.png");
    Image4 = picture(86, -1, ":/player/image4.png");
    Image5 = picture(106, -1, ":/player/image5.png");
    Image6 = picture(128, -1, ":/player/image6.png");

    Label1 = make<TLabel>(this);
    Label1->SetBounds(191, 2, 0, 0);
    Label1->setFontColor(textColour);
    Label1->setFontName(QStringLiteral("Prestige Elite Std"));
    Label1->setFontHeight(16);
    Label1->setFontBold(true);
    Label1->setCaption(QStringLiteral("< нет файлов >"));

    Image7 = picture(154, -1, ":/player/image7.png");
    Label2 = timeLabel(16, 120);
    Label3 = timeLabel(16, 96);

    MediaPlayer1 = make<TMediaPlayer>();

    ListBox1 = make<TListBox>(this);
    ListBox1->SetBounds(64, 32, 249, 113);
    ListBox1->setColor(4403);
    ListBox1->setFontColor(textColour);
    ListBox1->setBorderStyle(TBorderStyle::bsNone);
    // A placeholder row, not a playlist entry; Image7Click clears it when the first file is added.
    ListBox1->Add(QStringLiteral("<no files>"));
    ListBox1->setVisible(false);

    Timer1 = make<TTimer>();
    Timer1->setEnabled(false);
    Timer1->setInterval(10);

    OpenDialog1 = make<TOpenDialog>();
    OpenDialog1->setFilter(QStringLiteral("Все файлы|*.*|mp4|*.mp4|wav|*.wav|mp3|*.mp3|avi|*.avi|wma|*.wma|wmv|*.wmv|ogg|*.ogg"));
    // The index counts from 1, so this selects the filter for all files.
    OpenDialog1->setFilterIndex(1);

    OnCreate = handler(&Tplay::FormCreate);
    OnDblClick = handler(&Tplay::FormDblClick);
    Timer1->OnTimer = handler(&Tplay::Timer1Timer);
    b1->OnClick = handler(&Tplay::b1Click);
    Image7->OnClick = handler(&Tplay::Image7Click);
    Image3->OnClick = handler(&Tplay::Image3Click);
    Image4->OnClick = handler(&Tplay::Image4Click);
    Image5->OnClick = handler(&Tplay::Image5Click);
    Image6->OnClick = handler(&Tplay::Image6Click);
}

TImage* Tplay::picture(int left, int top, const char* resource)
{
    TImage* img = make<TImage>(this);
    img->SetBounds(left, top, 25, 25);
    img->Picture()->LoadFromResource(QString::fromLatin1(resource));
    return img;
}

TLabel* Tplay::timeLabel(int left, int top)
{
    TLabel* l = make<TLabel>(this);
    l->SetBounds(left, top, 0, 0);
    l->setFontColor(textColour);
    l->setCaption(QStringLiteral("0:00"));
    return l;
}

void Tplay::FormCreate(TObject*)
{
    // The collapsed height must agree with expanded = 0 and the list hidden by the constructor, or
    // the first double click would do the wrong half of the toggle.
    setHeight(24);
    fileCount = 0;
    playPos = 0;
    expanded = 0;
}

void Tplay::Timer1Timer(TObject*)
{
    // Collapsed, the strip starts at -24 and reaches 0 after 12 ticks; expanded, it starts at -152
    // and needs 76. Both heights are even, so steps of 2 end exactly at 0.
    if (Top() < 0)
        setTop(Top() + 2);
}

void Tplay::FormDblClick(TObject*)
{
    if (expanded == 0) {
        setHeight(152);
        expanded = 1;
        ListBox1->Show();
    } else {
        setHeight(24);
        expanded = 0;
        ListBox1->Hide();
    }
}

void Tplay::b1Click(TObject*) { Close(); }

void Tplay::Image7Click(TObject*)
{
    // The playlist has exactly 100 slots: a 101st file is refused before the dialog opens.
    if (fileCount >= playlistSlots) {
        Application->ShowMessage(QStringLiteral("Список полон: в нём уже %1 файлов").arg(playlistSlots));
        return;
    }
    if (!OpenDialog1->Execute())
        return;
    // Tested before the count goes up, so that just the placeholder is cleared and no real entry
    // is lost.
    if (fileCount == 0)
        ListBox1->Clear();
    // Raised before the store, so the first file goes to slot 1 and the hundredth to slot 100, the
    // last element of the array. Slot n is row n - 1 of ListBox1.
    fileCount = fileCount + 1;
    ListBox1->Add(OpenDialog1->FileName());
    playlist[fileCount] = OpenDialog1->FileName();
}

void Tplay::Image3Click(TObject*)
{
    // Covers the empty list (0 >= 0) and the end of the list, where playback does not wrap. A file
    // added later can then be started with the next click.
    if (playPos >= fileCount)
        return;
    playPos = playPos + 1;
    Label1->setCaption(playlist[playPos]);
    MediaPlayer1->setFileName(playlist[playPos]);
    // The file name must be set before Open, and the medium opened before Play.
    MediaPlayer1->Open();
    MediaPlayer1->Play();
}

// These three leave playPos alone: after a stop, Image3Click goes on to the next slot, not the
// same file again.
void Tplay::Image4Click(TObject*) { MediaPlayer1->Pause(); }
void Tplay::Image5Click(TObject*) { MediaPlayer1->Stop(); }
void Tplay::Image6Click(TObject*) { MediaPlayer1->Next(); }
