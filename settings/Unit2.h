#pragma once

#include <array>

#include "ui/Button.h"
#include "ui/CheckBox.h"
#include "ui/Dialogs.h"
#include "ui/Edit.h"
#include "ui/Form.h"
#include "ui/GroupBox.h"
#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/ListBox.h"
#include "ui/Memo.h"
#include "ui/PageControl.h"
#include "ui/State.h"
#include "ui/TrackBar.h"

// The settings window: the user name and panel side, the panel's size and position, the name
// colour, the waves strip, the button inspector and the quick-launch slot editor.
class TForm2 : public ui::TForm {
public:
    TForm2();

    ui::TButton* Button2;
    ui::TPageControl* PageControl2;
    ui::TTabSheet* KOr;
    ui::TTabSheet* Cars;
    ui::TTabSheet* pre;
    ui::TTabSheet* TabSheet1;
    ui::TTabSheet* TabSheet2;
    ui::TTabSheet* TabSheet3;
    ui::TTabSheet* TabSheet4;
    ui::TColorDialog* ColorDialog1;

    ui::TGroupBox* GroupBox1;
    ui::TLabel* Label1;
    ui::TEdit* Edit1;
    ui::TLabel* Label2;
    ui::TRadioButton* RadioButton1;
    ui::TRadioButton* RadioButton2;
    ui::TCheckBox* CheckBox2;

    ui::TGroupBox* GroupBox2;
    ui::TLabel* Label3;
    ui::TEdit* Edit2;  // panel width
    ui::TLabel* Label4;
    ui::TEdit* Edit3;  // panel height
    ui::TButton* Button10;
    ui::TGroupBox* GroupBox3;
    ui::TTrackBar* TrackBar1;  // panel Left
    ui::TLabel* Label6;
    ui::TEdit* Edit4;  // panel Top, used at the right edge
    ui::TLabel* Label5;
    ui::TEdit* Edit5;  // panel Left, used at the top edge
    ui::TButton* Button3;
    ui::TTrackBar* TrackBar2;  // panel Top
    ui::TGroupBox* GroupBox5;
    ui::TCheckBox* zavkl;
    ui::TRadioButton* RadioButton3;
    ui::TRadioButton* RadioButton4;
    ui::TEdit* Edit9;
    ui::TGroupBox* GroupBox7;
    ui::TButton* Button1;
    ui::TButton* Button13;
    ui::TGroupBox* GroupBox6;
    ui::TButton* Button6;
    ui::TButton* Button7;

    ui::TGroupBox* GroupBox8;
    ui::TButton* Button11;
    ui::TGroupBox* GroupBox9;
    ui::TCheckBox* CheckBox3;
    ui::TLabel* Label13;
    ui::TLabel* Label14;

    ui::TListBox* ListBox1;
    ui::TButton* Button4;
    ui::TGroupBox* GroupBox4;
    ui::TLabel* Label7;
    ui::TEdit* le;
    ui::TLabel* Label8;
    ui::TEdit* up;
    ui::TLabel* Label12;
    ui::TListBox* ListBox2;
    ui::TLabel* Label9;
    ui::TEdit* na;
    ui::TCheckBox* CheckBox1;
    ui::TLabel* Label10;
    ui::TEdit* Edit6;
    ui::TLabel* Label11;
    ui::TEdit* Edit7;
    ui::TImage* Image1;
    ui::TButton* Button8;
    ui::TButton* Button9;
    ui::TButton* Button5;

    ui::TMemo* Memo1;

    ui::TCheckBox* CheckBox4;
    ui::TEdit* Edit8;
    ui::TEdit* Edit10;
    ui::TCheckBox* CheckBox5;
    ui::TEdit* Edit11;
    ui::TEdit* Edit12;
    ui::TCheckBox* CheckBox6;
    ui::TEdit* Edit13;
    ui::TEdit* Edit14;
    ui::TButton* Button14;

    ui::TListBox* ListBox3;
    ui::TButton* Button15;

    void FormCreate(ui::TObject* Sender);
    void FormHide(ui::TObject* Sender);
    void TrackBar1Change(ui::TObject* Sender);
    void TrackBar2Change(ui::TObject* Sender);
    void Button10Click(ui::TObject* Sender);    // applies the typed size to the panel
    void Button1123Click(ui::TObject* Sender);  // applies the typed position to the panel
    void Button11Click(ui::TObject* Sender);    // picks the name label's colour
    void Button1Click(ui::TObject* Sender);     // shows the waves strip
    void Button13Click(ui::TObject* Sender);    // hides the waves strip
    void Button2Click(ui::TObject* Sender);     // opens the icon painter and hides this window
    void Button9Click(ui::TObject* Sender);     // opens the icon painter
    void ListBox1Click(ui::TObject* Sender);    // fills the button inspector
    void TabSheet2Show(ui::TObject* Sender);    // loads the quick-launch slots
    void Button14Click(ui::TObject* Sender);    // saves the quick-launch slots

    ui::State<QString> userName;
    ui::State<bool> trackInitDone = false;

private:
    void createPages();
    void createUserBox();
    void createGeneralTab();
    void createGeneral2Tab();
    void createButtonsTab();
    void createAboutTab();
    void createSlotsTab();
    void createLanguageTab();
    bool slotWorks(const QString& storedPath) const;
    struct SlotControls {
        ui::TCheckBox* box;
        ui::TEdit* name;
        ui::TEdit* path;
    };
    std::array<SlotControls, 3> slotControls() const
    {
        return {{{CheckBox4, Edit8, Edit10}, {CheckBox5, Edit11, Edit12}, {CheckBox6, Edit13, Edit14}}};
    }
};

extern TForm2* Form2;
