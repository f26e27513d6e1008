#pragma once

#include "ui/Application.h"
#include "ui/Dialogs.h"

#include <gtest/gtest.h>

// Answers the application's dialogs of kind D as the user would: answer(dialog) sees each one
// as it opens, sets the choice on it and returns whether the user confirmed. A dialog of
// another kind fails the test and is cancelled.
template <class D, class Answer>
void answerDialogs(ui::TApplication& app, Answer answer)
{
    app.setDialogResponder([answer](ui::TCommonDialog& dialog) mutable {
        auto* wanted = dynamic_cast<D*>(&dialog);
        if (!wanted) {
            ADD_FAILURE() << "a dialog of another kind opened";
            return false;
        }
        return bool(answer(*wanted));
    });
}
