#pragma once

#include "ui/Control.h"

namespace ui {

// A framed, captioned container; its children are placed relative to its top left corner.
class TGroupBox : public TWinControl {
public:
    explicit TGroupBox(TWinControl* parent);

    QString Caption() const;
    void setCaption(const QString& c);
};

} // namespace ui
