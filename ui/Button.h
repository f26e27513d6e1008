/*
 * Declares a push-button control that gives callers its caption and the underlying QPushButton.
 */
#pragma once

#include "ui/Control.h"

class QPushButton;

namespace ui {

class TButton : public TControl {
public:
    explicit TButton(TWinControl* parent);

    QString Caption() const;
    void setCaption(const QString& c);
    QPushButton* button() const;
};

} // namespace ui
