#include "ui/Dialogs.h"

#include "ui/Application.h"

#include <QAbstractItemView>
#include <QColorDialog>
#include <QCompleter>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFocusEvent>
#include <QLineEdit>

namespace ui {

namespace {

// Keeps the offered name selected in the name box whenever the box gets the keyboard, until the
// user has pressed a key or clicked in it, so that a typed name replaces it. The dialog puts the
// name into the box again when its list picks the offered file, which takes the selection away
// while the keyboard is elsewhere (a window manager that has not handed it over yet); typing then
// went after the old name ("a.wav/tmp/b.wav").
class OfferedName : public QObject {
public:
    explicit OfferedName(QLineEdit* box) : QObject(box), m_box(box) { box->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress || e->type() == QEvent::MouseButtonPress)
            m_touched = true;
        else if (e->type() == QEvent::FocusIn && !m_touched && static_cast<QFocusEvent*>(e)->reason() != Qt::MouseFocusReason)
            m_box->selectAll();
        return false;
    }

private:
    QLineEdit* m_box;
    bool m_touched = false;
};

} // namespace

bool TCommonDialog::Execute()
{
    if (Application && Application->ModalsClosed())
        return false;
    noteChange(this, "a dialog's showing");
    if (Application && Application->dialogResponder())
        return Application->dialogResponder()(*this);
    return run();
}

QStringList TFileDialog::nameFilters(const QString& filter)
{
    QStringList result;
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            // On the original platform "*.*" matches every name, also one without a dot.
            const QString pattern = p.trimmed();
            patterns << (pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern);
        }
        if (patterns.isEmpty())
            patterns << QStringLiteral("*");
        result << QStringLiteral("%1 (%2)").arg(parts[i], patterns.join(QLatin1Char(' ')));
    }
    return result;
}

bool TFileDialog::run()
{
    // Qt's own dialog rather than the desktop's: the same on every desktop, and it takes a typed
    // name that names no file yet.
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(kind() == Kind::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Files outside the chosen filter are left out of the list, not shown greyed.
    if (auto* model = dialog.findChild<QFileSystemModel*>())
        model->setNameFilterDisables(false);

    const QStringList filters = nameFilters(m_filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        const int index = m_filterIndex >= 1 && m_filterIndex <= filters.size() ? m_filterIndex : 1;
        dialog.selectNameFilter(filters[index - 1]);
    }
    if (!m_fileName.isEmpty()) {
        const QFileInfo offered(m_fileName);
        dialog.setDirectory(offered.absolutePath());
        dialog.selectFile(offered.fileName());
        if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            new OfferedName(name);
    }

    // The name box's completion list is a window of its own that holds the pointer while it is
    // open, and it does not close with the dialog: it can be open at Enter, or open a moment
    // later once the folder's names have been read. The pointer would stay held until the dialog
    // is gone, which on a loaded machine is long enough to lose the user's next click.
    // The list passes the keys it gets on to the name box, also once the box has let the
    // completer go: it is closed and deaf first.
    QObject::connect(&dialog, &QDialog::finished, &dialog, [&dialog] {
        for (QCompleter* completer : dialog.findChildren<QCompleter*>()) {
            if (QAbstractItemView* list = completer->popup()) {
                list->hide();
                list->removeEventFilter(completer);
            }
        }
        for (QLineEdit* edit : dialog.findChildren<QLineEdit*>())
            edit->setCompleter(nullptr);
    });
    sys::flushRecentDocuments();
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return false;
    m_fileName = chosen.first();
    // The dialog names the chosen filter by the text it shows, its patterns hidden.
    const QString shown = dialog.selectedNameFilter();
    for (int i = 0; i < filters.size(); ++i) {
        if (filters[i] == shown || filters[i].left(filters[i].lastIndexOf(QStringLiteral(" ("))).simplified() == shown) {
            m_filterIndex = i + 1;
            break;
        }
    }
    return true;
}

bool TColorDialog::run()
{
    QColorDialog dialog(toQColor(m_color));
    if (Application)
        dialog.setWindowTitle(Application->Title());
    sys::flushRecentDocuments();
    if (dialog.exec() != QDialog::Accepted)
        return false;
    m_color = fromQColor(dialog.selectedColor());
    return true;
}

} // namespace ui
