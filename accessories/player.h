#pragma once

#include "ui/Dialogs.h"
#include "ui/Form.h"
#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/ListBox.h"
#include "ui/MediaPlayer.h"
#include "ui/State.h"
#include "ui/Timer.h"

#include <QString>
#include <array>

// The player: a strip that slides down from the top edge, with a playlist of up to 100 files.
class Tplay : public ui::TForm {
public:
    Tplay();

    // In their order of creation: where two pictures overlap, the later one lies on top.
    ui::TImage* b1;
    ui::TImage* Image1;
    ui::TImage* Image2;
    ui::TImage* Image3;
    ui::TImage* Image4;
    ui::TImage* Image5;
    ui::TImage* Image6;
    ui::TLabel* Label1;  // the file started last
    ui::TImage* Image7;
    ui::TLabel* Label2;
    ui::TLabel* Label3;
    ui::TMediaPlayer* MediaPlayer1;
    ui::TListBox* ListBox1;
    ui::TTimer* Timer1;  // slides the window down
    ui::TOpenDialog* OpenDialog1;

    void FormCreate(ui::TObject* Sender);
    void Timer1Timer(ui::TObject* Sender);
    void FormDblClick(ui::TObject* Sender);  // expands to show the list, or collapses
    void b1Click(ui::TObject* Sender);
    void Image7Click(ui::TObject* Sender);  // adds a file to the playlist
    void Image3Click(ui::TObject* Sender);  // starts the next file of the playlist
    void Image4Click(ui::TObject* Sender);  // pause or resume
    void Image5Click(ui::TObject* Sender);  // stop
    void Image6Click(ui::TObject* Sender);  // to the end of the medium

    static constexpr int playlistSlots = 100;
    ui::State<std::array<QString, playlistSlots + 1>> playlist;  // slots 1 to 100; slot 0 is never used
    ui::State<int> fileCount = 0;
    ui::State<int> playPos = 0;  // the slot started last
    ui::State<int> expanded = 0;

private:
    ui::TImage* picture(int left, int top, const char* resource);
    ui::TLabel* timeLabel(int left, int top);
};

extern Tplay* play;
