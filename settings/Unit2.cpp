/*
 * Builds the settings window in code and applies its controls to the panel. The constructor first
 * creates the page control, because the tab builders that follow parent their controls to its
 * sheets, and attaches the form's own events last. Most handlers act straight on Form1, and the
 * two painter buttons show Form3, so both forms must exist before the user can click. Track bars
 * move the panel as they change, typed numbers wait for a button, and the user name waits until
 * the window is hidden. Only the quick-launch slots go through the product key: they are read when
 * their tab is shown and written by that tab's button.
 */
#include "settings/Unit2.h"

#include "accessories/Unit3.h"
#include "panel/Unit1.h"
#include "store/VornKeys.h"
#include "ui/Application.h"
#include "ui/IntConv.h"

using namespace ui;

TForm2* Form2 = nullptr;

namespace {

// Hands back the pointer it was given, with its concrete type, so that creation, placing and
// captioning nest in one expression and the result fits a field such as Button2 without a cast.
template <class T>
T* placed(T* control, int left, int top, int width, int height)
{
    control->SetBounds(left, top, width, height);
    return control;
}

// The caption must be a null-terminated UTF-16 literal, since no length is passed to fromUtf16.
template <class T>
T* captioned(T* control, const char16_t* caption)
{
    control->setCaption(QString::fromUtf16(caption));
    return control;
}

// Keeps the order of the texts, which matters where a row number is used later, as in
// ListBox1Click. An empty literal is kept too and becomes a blank line in the About memo.
QStringList lines(std::initializer_list<const char16_t*> texts)
{
    QStringList out;
    for (const char16_t* t : texts)
        out << QString::fromUtf16(t);
    return out;
}

} // namespace

// createPages has to stay first: it fills the sheet pointers that the other builders use as
// parents. createUserBox and createGeneralTab both build on the KOr sheet, side by side.
TForm2::TForm2()
{
    setBorderStyle(TBorderStyle::bsSingle);
    setCaption(QStringLiteral("Настройки"));
    setColor(clBtnFace);
    setClientSize(511, 392);
    setLeft(343);
    setTop(190);
    createPages();
    createUserBox();
    createGeneralTab();
    createGeneral2Tab();
    createButtonsTab();
    createAboutTab();
    createSlotsTab();
    createLanguageTab();
    PageControl2->setActivePage(TabSheet4);
    // FormCreate reads Edit1 to Edit3 and sets both track bars, so every builder must have run
    // before this event can fire.
    OnCreate = handler(&TForm2::FormCreate);
    OnHide = handler(&TForm2::FormHide);
}

void TForm2::createPages()
{
    // Created before the page control and first in the tab order: covered, yet it holds the
    // focus when the window is first activated.
    Button2 = captioned(placed(make<TButton>(this), 8, 232, 97, 25), u"Рисовать значок");
    Button2->OnClick = handler(&TForm2::Button2Click);

    PageControl2 = placed(make<TPageControl>(this), 0, 0, 505, 385);
    // One row per tab, holding the address of the field to fill and its caption. A new tab needs a
    // field in the class and a row here; the caption is the user's only guide, as the field names
    // do not follow it.
    const struct {
        TTabSheet** sheet;
        const char16_t* caption;
    } pages[] = {
        {&KOr, u"Общие"}, {&Cars, u"Общие 2"}, {&pre, u"Кнопки"}, {&TabSheet1, u"О программе"},
        {&TabSheet2, u"Main окно"}, {&TabSheet3, u"ЯзыГ"}, {&TabSheet4, u"Гейм окно"},
    };
    // The sheet fields have no initial value in the class, so none of them may be used as a parent
    // before this loop has run.
    for (const auto& p : pages)
        *p.sheet = captioned(make<TTabSheet>(PageControl2), p.caption);
    TabSheet2->OnShow = handler(&TForm2::TabSheet2Show);

    // Made without a parent, as it sits on no page; Button11Click runs it when a colour is wanted.
    ColorDialog1 = make<TColorDialog>();
}

void TForm2::createUserBox()
{
    GroupBox1 = captioned(placed(make<TGroupBox>(KOr), 8, 8, 145, 161), u"Пользователь");
    Label1 = captioned(placed(make<TLabel>(GroupBox1), 8, 18, 0, 0), u"Имя:");
    Edit1 = placed(make<TEdit>(GroupBox1), 8, 35, 97, 21);
    Edit1->setText(QStringLiteral("Тирвол"));
    Label2 = captioned(placed(make<TLabel>(GroupBox1), 8, 68, 0, 0), u"Место панели:");
    // The two radio buttons choose which coordinate Button1123Click applies: the top side uses
    // Left from Edit5, the right side uses Top from Edit4. With the top side ticked at the start,
    // Edit5 is the one in effect.
    RadioButton1 = captioned(placed(make<TRadioButton>(GroupBox1), 8, 87, 57, 17), u"Сверху");
    RadioButton1->setChecked(true);
    RadioButton2 = captioned(placed(make<TRadioButton>(GroupBox1), 8, 106, 65, 17), u"Справа");
    CheckBox2 = captioned(placed(make<TCheckBox>(GroupBox1), 16, 128, 97, 17), u"имя на бэке");
}

void TForm2::createGeneralTab()
{
    GroupBox2 = captioned(placed(make<TGroupBox>(KOr), 160, 8, 153, 161), u"Размеры окна");
    Label3 = captioned(placed(make<TLabel>(GroupBox2), 20, 18, 0, 0), u"Ширина:");
    Edit2 = placed(make<TEdit>(GroupBox2), 16, 38, 73, 21);
    Edit2->setText(QStringLiteral("242"));
    Label4 = captioned(placed(make<TLabel>(GroupBox2), 88, 64, 0, 0), u"Высота:");
    Edit3 = placed(make<TEdit>(GroupBox2), 56, 88, 73, 21);
    Edit3->setText(QStringLiteral("78"));
    // Typing in the two size fields changes nothing by itself; Button10Click reads both when this
    // button is pressed.
    Button10 = captioned(placed(make<TButton>(GroupBox2), 16, 120, 75, 25), u"Обновить");
    Button10->OnClick = handler(&TForm2::Button10Click);

    GroupBox3 = captioned(placed(make<TGroupBox>(KOr), 320, 8, 177, 161), u"Расположение окна");
    TrackBar1 = placed(make<TTrackBar>(GroupBox3), 8, 19, 25, 119);
    TrackBar1->setThumbLength(10);
    TrackBar1->OnChange = handler(&TForm2::TrackBar1Change);
    Label6 = captioned(placed(make<TLabel>(GroupBox3), 36, 18, 0, 0), u"Вверх:");
    Edit4 = placed(make<TEdit>(GroupBox3), 32, 38, 73, 21);
    Edit4->setText(QStringLiteral("213"));
    Label5 = captioned(placed(make<TLabel>(GroupBox3), 80, 72, 0, 0), u"Вбок:");
    Edit5 = placed(make<TEdit>(GroupBox3), 72, 88, 73, 21);
    Edit5->setText(QStringLiteral("212"));
    Button3 = captioned(placed(make<TButton>(GroupBox3), 46, 128, 75, 25), u"Обновить");
    // The handler's name does not match the button's: Button3 runs Button1123Click, while
    // Button1Click belongs to the waves box below.
    Button3->OnClick = handler(&TForm2::Button1123Click);
    TrackBar2 = placed(make<TTrackBar>(GroupBox3), 144, 22, 25, 113);
    TrackBar2->setThumbLength(10);
    TrackBar2->OnChange = handler(&TForm2::TrackBar2Change);

    GroupBox5 = captioned(placed(make<TGroupBox>(KOr), 8, 168, 185, 185), u"Заставка");
    zavkl = captioned(placed(make<TCheckBox>(GroupBox5), 8, 16, 81, 17), u"Включена");
    zavkl->setChecked(true);
    // The first letter is a Latin C, as designed.
    RadioButton3 = captioned(placed(make<TRadioButton>(GroupBox5), 24, 48, 113, 17), u"Cтандартная (TO)");
    RadioButton3->setChecked(true);
    RadioButton4 = captioned(placed(make<TRadioButton>(GroupBox5), 24, 72, 113, 17), u"Надпись:");
    RadioButton4->setEnabled(false);
    Edit9 = placed(make<TEdit>(GroupBox5), 32, 96, 121, 21);
    Edit9->setText(QStringLiteral("TARVEK OLMUND"));
    Edit9->setEnabled(false);

    GroupBox7 = captioned(placed(make<TGroupBox>(KOr), 200, 168, 137, 185), u"Волны внизу экрашки");
    Button1 = captioned(placed(make<TButton>(GroupBox7), 16, 40, 75, 25), u"Включить");
    Button1->OnClick = handler(&TForm2::Button1Click);
    Button13 = captioned(placed(make<TButton>(GroupBox7), 16, 104, 75, 25), u"Выключить");
    Button13->OnClick = handler(&TForm2::Button13Click);

    GroupBox6 = captioned(placed(make<TGroupBox>(KOr), 344, 168, 153, 185), u"Кнопки");
    Button6 = captioned(placed(make<TButton>(GroupBox6), 16, 40, 121, 25), u"Горизонтировать");
    Button7 = captioned(placed(make<TButton>(GroupBox6), 16, 72, 121, 25), u"Вертицировать");
}

void TForm2::createGeneral2Tab()
{
    GroupBox8 = captioned(placed(make<TGroupBox>(Cars), 8, 8, 105, 89), u"Цвет ");
    Button11 = captioned(placed(make<TButton>(GroupBox8), 16, 48, 75, 25), u"Текст на бэк");
    // The colour goes to the panel's Label2, the same label that FormHide captions and shows or
    // hides.
    Button11->OnClick = handler(&TForm2::Button11Click);
    GroupBox9 = captioned(placed(make<TGroupBox>(Cars), 120, 8, 161, 89), u"Папка \"Игры\"");
    CheckBox3 = captioned(placed(make<TCheckBox>(GroupBox9), 8, 16, 121, 17), u"Включить из файла");
    Label13 = captioned(placed(make<TLabel>(GroupBox9), 5, 37, 0, 0), u"Позволяет прописывать ");
    Label14 = captioned(placed(make<TLabel>(GroupBox9), 7, 52, 0, 0), u"пути до файлов в блокноте");
}

void TForm2::createButtonsTab()
{
    // The first six rows must stay in the order of b1 to b6, because ListBox1Click uses the row
    // number as an index into those pictures. Row 0, the exit button, is b1, and row 5, the note
    // button, is b6.
    ListBox1 = placed(make<TListBox>(pre), 16, 16, 121, 177);
    ListBox1->setItems(lines({u"Кнопка \"Выход\"", u"Кнопка \"Настройки\"", u"Кнопка \"Тащить\"", u"Кнопка \"Гамесы\"",
                              u"Кнопка \"Плейер\"", u"Кнопка \"Записка\"", u"Кнопка 1", u"Кнопка 2", u"Кнопка 3",
                              u"Кнопка 4", u"Кнопка 5", u"Кнопка 6", u"Кнопка \"Свернуть\""}));
    ListBox1->setItemHeight(13);
    ListBox1->OnClick = handler(&TForm2::ListBox1Click);
    Button4 = captioned(placed(make<TButton>(pre), 16, 200, 75, 25), u"Добавить");

    // Wider than the tab: its right part is cut off there, as designed.
    GroupBox4 = captioned(placed(make<TGroupBox>(pre), 160, 8, 361, 257), u"Свойства");
    Label7 = captioned(placed(make<TLabel>(GroupBox4), 16, 32, 0, 0), u"Влево:");
    // This text and those of the other geometry fields are placeholders, replaced with real
    // numbers once one of the first six rows is clicked.
    le = placed(make<TEdit>(GroupBox4), 14, 53, 67, 21);
    le->setText(QStringLiteral("le"));
    Label8 = captioned(placed(make<TLabel>(GroupBox4), 16, 80, 0, 0), u"Вверх:");
    up = placed(make<TEdit>(GroupBox4), 16, 104, 65, 21);
    up->setText(QStringLiteral("up"));
    Label12 = captioned(placed(make<TLabel>(GroupBox4), 104, 24, 0, 0), u"Свойство:");
    ListBox2 = placed(make<TListBox>(GroupBox4), 96, 56, 105, 97);
    ListBox2->setItems(lines({u"Запустить файл", u"Погасить экран", u"Свойства экрана"}));
    Label9 = captioned(placed(make<TLabel>(GroupBox4), 264, 16, 0, 0), u"Название");
    na = placed(make<TEdit>(GroupBox4), 240, 40, 81, 21);
    na->setText(QStringLiteral("na"));
    CheckBox1 = captioned(placed(make<TCheckBox>(GroupBox4), 224, 88, 97, 17), u"Растягивать");
    Label10 = captioned(placed(make<TLabel>(GroupBox4), 232, 114, 0, 0), u"в ширину");
    Edit6 = placed(make<TEdit>(GroupBox4), 288, 112, 65, 21);
    Edit6->setText(QStringLiteral("wi"));
    Label11 = captioned(placed(make<TLabel>(GroupBox4), 232, 139, 0, 0), u"в длинну");
    Edit7 = placed(make<TEdit>(GroupBox4), 288, 136, 65, 21);
    Edit7->setText(QStringLiteral("he"));
    // A preview belonging to this window, distinct from Form1->Image1, which is the waves strip on
    // the panel.
    Image1 = placed(make<TImage>(GroupBox4), 304, 192, 25, 25);
    Button8 = captioned(placed(make<TButton>(GroupBox4), 8, 224, 81, 25), u"ПРИМЕНИТЬ");
    Button9 = captioned(placed(make<TButton>(GroupBox4), 176, 224, 75, 25), u"Рисовать");
    Button9->OnClick = handler(&TForm2::Button9Click);
    Button5 = captioned(placed(make<TButton>(GroupBox4), 256, 224, 75, 25), u"Картинка");
}

void TForm2::createAboutTab()
{
    Memo1 = placed(make<TMemo>(TabSheet1), 16, 24, 185, 241);
    Memo1->setLines(lines({
        u"Tarvek Olmund",
        u"",
        u"Задумка и код:",
        u"    Tarvek Olmund",
        u"Картинки и кнопки:",
        u"    Tarvek Olmund",
        u"Надписи и тексты:",
        u"    Tarvek Olmund",
        u"Проверка на прочность:",
        u"    друзья со двора",
        u"Музыка для плеера:",
        u"    какая найдётся",
        u"Отдельное спасибо:",
        u"    всем, кто нажал LOAD",
        u"Версия:",
        u"    0.1",
        u"",
        u"Пишите, если что!",
    }));
    Memo1->setReadOnly(true);
}

void TForm2::createSlotsTab()
{
    // Each row describes one slot: the three fields to fill, the column's left edge and the
    // starting texts. The grouping must agree with slotControls(), which loading and saving use to
    // find the controls of slot n; if the two differed, a path would land in another slot's
    // column.
    const struct {
        TCheckBox** box;
        TEdit** name;
        TEdit** path;
        int left;
        const char16_t* caption;
        const char16_t* nameText;
        const char16_t* pathText;
    } columns[] = {
        {&CheckBox4, &Edit8, &Edit10, 8, u"Работает 1", u"Edit8", u"Edit10"},
        {&CheckBox5, &Edit11, &Edit12, 184, u"Работает 2", u"Edit11", u"Edit12"},
        {&CheckBox6, &Edit13, &Edit14, 344, u"Работает 3", u"Edit13", u"Edit14"},
    };
    // The name and path texts set here last until TabSheet2Show overwrites them with the stored
    // values.
    for (const auto& c : columns) {
        *c.box = captioned(placed(make<TCheckBox>(TabSheet2), c.left, 24, 97, 17), c.caption);
        *c.name = placed(make<TEdit>(TabSheet2), c.left, 48, 121, 21);
        (*c.name)->setText(QString::fromUtf16(c.nameText));
        *c.path = placed(make<TEdit>(TabSheet2), c.left, 88, 121, 21);
        (*c.path)->setText(QString::fromUtf16(c.pathText));
    }
    Button14 = captioned(placed(make<TButton>(TabSheet2), 400, 328, 75, 25), u"Принять");
    // One button saves all three slots together, whichever of them was edited.
    Button14->OnClick = handler(&TForm2::Button14Click);
}

void TForm2::createLanguageTab()
{
    ListBox3 = placed(make<TListBox>(TabSheet3), 16, 24, 177, 201);
    ListBox3->setItems(lines({u"Русский", u"РусскийМа", u"Рузкей", u"Руский", u"Великей народный", u"Рузгий",
                              u"Русскей", u"Руззкей", u"Москалинский", u"Russian", u"Россиський", u"Руский Нах",
                              u"Пацанский Русский", u"Хуевый Русский", u"Русский Русский", u"Опомнившегося Падонка",
                              u"Глухонемого Васьки", u"Нашего президента"}));
    Button15 = captioned(placed(make<TButton>(TabSheet3), 120, 232, 75, 25), u"Применить");
}

// Takes its starting values from the edit fields and fits the track bars to the screen. It needs
// Form1 to exist already, since the panel's size enters both ranges.
void TForm2::FormCreate(TObject*)
{
    userName = Edit1->Text();
    // The largest position leaves the panel's right edge on the screen's edge: on a screen 1920
    // wide with a panel 242 wide, the maximum is 1678. The panel's width is the one it has at this
    // moment.
    TrackBar1->setMax(Screen->Width() - Form1->Width());
    TrackBar1->setPosition(StrToInt(Edit2->Text()));
    TrackBar2->setMax(Screen->Height() - Form1->Height());
    TrackBar2->setPosition(StrToInt(Edit3->Text()));
}

// Passes the user name and its visibility to the panel. The caption is set even when the label is
// hidden, so the text is already current when the label is next shown.
void TForm2::FormHide(TObject*)
{
    if (!CheckBox2->Checked())
        Form1->Label2->setVisible(false);
    if (CheckBox2->Checked())
        Form1->Label2->setVisible(true);
    Form1->Label2->setCaption(Edit1->Text());
}

void TForm2::TrackBar1Change(TObject*) { Form1->setLeft(TrackBar1->Position()); }

void TForm2::TrackBar2Change(TObject*)
{
    Form1->setTop(TrackBar2->Position());
    // The first change ever reported puts the panel at Top -108, above the screen's upper edge,
    // instead of at the slider's position. The flag is never cleared here, so each later change
    // follows the slider.
    if (!trackInitDone) {
        trackInitDone = true;
        Form1->setTop(-108);
    }
}

void TForm2::Button10Click(TObject*)
{
    // The window layer bounds what it hands the window system (twice the screen's size); the
    // panel's Width and Height then read back the size it really has.
    Form1->setWidth(StrToInt(Edit2->Text()));
    Form1->setHeight(StrToInt(Edit3->Text()));
}

// Moves the panel along one edge only: Left when it sits at the top, Top when it sits at the
// right. With the top side ticked and "212" in Edit5, Left becomes 212 and Top is untouched.
void TForm2::Button1123Click(TObject*)
{
    if (RadioButton1->Checked())
        Form1->setLeft(StrToInt(Edit5->Text()));
    if (RadioButton2->Checked())
        Form1->setTop(StrToInt(Edit4->Text()));
}

void TForm2::Button11Click(TObject*)
{
    // A cancelled dialog leaves the label's colour as it was.
    if (ColorDialog1->Execute())
        Form1->Label2->setFontColor(ColorDialog1->Color());
}

void TForm2::Button1Click(TObject*) { Form1->Image1->setVisible(true); }
void TForm2::Button13Click(TObject*) { Form1->Image1->setVisible(false); }

// The painter is shown before this window hides; Button9Click opens the same painter but leaves
// the settings on screen.
void TForm2::Button2Click(TObject*)
{
    Form3->Show();
    Hide();
}

void TForm2::Button9Click(TObject*) { Form3->Show(); }

// Copies a button's position, size and picture into the inspector. The numbers are a snapshot: if
// the button moves afterwards, they stay until the row is clicked again.
void TForm2::ListBox1Click(TObject*)
{
    // Rows 6 to 12 of the list have no entry here, so clicking one leaves the inspector showing
    // the previous button.
    TImage* const inspected[] = {Form1->b1, Form1->b2, Form1->b3, Form1->b4, Form1->b5, Form1->b6};
    for (int i = 0; i < 6; ++i) {
        if (ListBox1->Selected(i)) {
            TImage* b = inspected[i];
            le->setText(IntToStr(b->Left()));
            up->setText(IntToStr(b->Top()));
            Image1->Picture()->Assign(*b->Picture());
            Edit6->setText(IntToStr(b->Width()));
            Edit7->setText(IntToStr(b->Height()));
        }
    }
}

// A slot counts as working once it names a program of the user's own: a path that is neither
// empty nor the program's own default file.
bool TForm2::slotWorks(const QString& storedPath) const
{
    // The comparison is on exact text, so the default that TabSheet2Show supplies for an unset
    // slot is recognised as not working.
    return !storedPath.isEmpty() && storedPath != Form1->ownProgramFile();
}

// Reloads all three slots each time the page is shown, so names and paths typed but not saved are
// replaced by the stored ones.
void TForm2::TabSheet2Show(TObject*)
{
    store::ProductKey reg;
    const auto columns = slotControls();
    for (int n = 1; n <= 3; ++n) {
        // Slots count from 1 in the stored names and from 0 in the array.
        const SlotControls& s = columns[n - 1];
        s.name->setText(reg.ReadString(store::names::slotSection, store::names::slotCaption(n), store::names::noCaption));
        // An unset path reads as the program's own file, which is also what such a slot starts.
        const QString path = reg.ReadString(store::names::slotSection, store::names::slotPath(n), Form1->ownProgramFile());
        if (slotWorks(path))
            s.box->setChecked(true);
        s.path->setText(path);
    }
}

// Stores the texts exactly as typed, empty ones included. The tick is not stored; it is worked out
// from the path on loading, and an emptied path does not count as working.
void TForm2::Button14Click(TObject*)
{
    store::ProductKey reg;
    const auto columns = slotControls();
    for (int n = 1; n <= 3; ++n) {
        reg.WriteString(store::names::slotSection, store::names::slotCaption(n), columns[n - 1].name->Text());
        reg.WriteString(store::names::slotSection, store::names::slotPath(n), columns[n - 1].path->Text());
    }
}
