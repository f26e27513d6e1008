#pragma once

#include <array>

#include "ui/Button.h"
#include "ui/CheckBox.h"
#include "ui/ColorDialog.h"
#include "ui/Edit.h"
#include "ui/Form.h"
#include "ui/GroupBox.h"
#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/ListBox.h"
#include "ui/Memo.h"
#include "ui/PageControl.h"
#include "ui/TrackBar.h"

using namespace ui;

// The settings window: the user name and panel side, the panel's size and position, the name
// colour, the waves strip, the button inspector and the quick-launch slot editor.
class TForm2 : public TForm {
public:
    TForm2();

    TButton* Button2;
    TPageControl* PageControl2;
    TTabSheet* KOr;
    TTabSheet* Cars;
    TTabSheet* pre;
    TTabSheet* TabSheet1;
    TTabSheet* TabSheet2;
    TTabSheet* TabSheet3;
    TTabSheet* TabSheet4;
    TColorDialog* ColorDialog1;

    TGroupBox* GroupBox1;
    TLabel* Label1;
    TEdit* Edit1;
    TLabel* Label2;
    TRadioButton* RadioButton1;
    TRadioButton* RadioButton2;
    TCheckBox* CheckBox2;

    TGroupBox* GroupBox2;
    TLabel* Label3;
    TEdit* Edit2;  // panel width
    TLabel* Label4;
    TEdit* Edit3;  // panel height
    TButton* Button10;
    TGroupBox* GroupBox3;
    TTrackBar* TrackBar1;  // panel Left
    TLabel* Label6;
    TEdit* Edit4;  // panel Top, used at the right edge
    TLabel* Label5;
    TEdit* Edit5;  // panel Left, used at the top edge
    TButton* Button3;
    TTrackBar* TrackBar2;  // panel Top
    TGroupBox* GroupBox5;
    TCheckBox* zavkl;
    TRadioButton* RadioButton3;
    TRadioButton* RadioButton4;
    TEdit* Edit9;
    TGroupBox* GroupBox7;
    TButton* Button1;
    TButton* Button13;
    TGroupBox* GroupBox6;
    TButton* Button6;
    TButton* Button7;

    TGroupBox* GroupBox8;
    TButton* Button11;
    TGroupBox* GroupBox9;
    TCheckBox* CheckBox3;
    TLabel* Label13;
    TLabel* Label14;

    TListBox* ListBox1;
    TButton* Button4;
    TGroupBox* GroupBox4;
    TLabel* Label7;
    TEdit* le;
    TLabel* Label8;
    TEdit* up;
    TLabel* Label12;
    TListBox* ListBox2;
    TLabel* Label9;
    TEdit* na;
    TCheckBox* CheckBox1;
    TLabel* Label10;
    TEdit* Edit6;
    TLabel* Label11;
    TEdit* Edit7;
    TImage* Image1;
    TButton* Button8;
    TButton* Button9;
    TButton* Button5;

    TMemo* Memo1;

    TCheckBox* CheckBox4;
    TEdit* Edit8;
    TEdit* Edit10;
    TCheckBox* CheckBox5;
    TEdit* Edit11;
    TEdit* Edit12;
    TCheckBox* CheckBox6;
    TEdit* Edit13;
    TEdit* Edit14;
    TButton* Button14;

    TListBox* ListBox3;
    TButton* Button15;

    void FormCreate(TObject* Sender);
    void FormHide(TObject* Sender);
    void TrackBar1Change(TObject* Sender);
    void TrackBar2Change(TObject* Sender);
    void Button10Click(TObject* Sender);    // applies the typed size to the panel
    void Button1123Click(TObject* Sender);  // applies the typed position to the panel
    void Button11Click(TObject* Sender);    // picks the name label's colour
    void Button1Click(TObject* Sender);     // shows the waves strip
    void Button13Click(TObject* Sender);    // hides the waves strip
    void Button2Click(TObject* Sender);     // opens the icon painter and hides this window
    void Button9Click(TObject* Sender);     // opens the icon painter
    void ListBox1Click(TObject* Sender);    // fills the button inspector
    void TabSheet2Show(TObject* Sender);    // loads the quick-launch slots
    void Button14Click(TObject* Sender);    // saves the quick-launch slots

    QString userName;
    bool trackInitDone = false;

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
        TCheckBox* box;
        TEdit* name;
        TEdit* path;
    };
    std::array<SlotControls, 3> slotControls() const
    {
        return {{{CheckBox4, Edit8, Edit10}, {CheckBox5, Edit11, Edit12}, {CheckBox6, Edit13, Edit14}}};
    }
};

extern TForm2* Form2;
