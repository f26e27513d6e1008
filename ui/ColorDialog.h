#pragma once

#include "ui/Types.h"

#include <functional>
#include <optional>

namespace ui {

// The colour dialog: opens preset to Color and stores the confirmed colour there.
class TColorDialog : public TObject {
public:
    bool Execute();
    TColor Color() const { return m_color; }
    void setColor(TColor c) { m_color = c; }

    // Tests answer the dialog instead of a user: the chosen colour, or nothing for Cancel.
    using Responder = std::function<std::optional<TColor>(TColor preset)>;
    static void setResponderForTesting(Responder r);

private:
    TColor m_color = clBlack;
};

} // namespace ui
