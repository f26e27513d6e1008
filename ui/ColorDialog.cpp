/*
 * Lets a responder or Qt's modal dialog pick a colour, starting from m_color, which then keeps the
 * confirmed choice.
 */
#include "ui/ColorDialog.h"

#include "ui/Application.h"

#include <QColorDialog>

namespace ui {

namespace {
// Shared by all instances; while it is empty, Qt's dialog opens.
TColorDialog::Responder responder;
}

void TColorDialog::setResponderForTesting(Responder r) { responder = std::move(r); }

bool TColorDialog::Execute()
{
    std::optional<TColor> chosen;
    if (responder) {
        chosen = responder(m_color);
    } else {
        QColorDialog dialog(toQColor(m_color));
        if (Application)
            dialog.setWindowTitle(Application->Title());
        if (dialog.exec() == QDialog::Accepted)
            chosen = fromQColor(dialog.selectedColor());
    }
    // No choice was confirmed, so m_color keeps its earlier value.
    if (!chosen)
        return false;
    m_color = *chosen;
    return true;
}

} // namespace ui
