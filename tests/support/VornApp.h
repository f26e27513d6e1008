#pragma once

#include "Sandbox.h"
#include "Wait.h"

#include "store/VornKeys.h"
#include "ui/Application.h"

#include <QSize>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

// The whole program, built afresh for each test: all seven windows in their order, a sandboxed
// store and program folder, a 1024 x 768 screen, and recorders in place of the message boxes.
class VornApp : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void start(QSize screen = QSize(1024, 768));
    void stop();
    // A new run of the program on the same store and program folder.
    void restart(QSize screen = QSize(1024, 768));

    // The store, read and written with the program's own route.
    QString readValue(const QString& section, const QString& name, const QString& def = QStringLiteral("<absent>"));
    void writeValue(const QString& section, const QString& name, const QString& value);
    // Stores a number (not a string) under a value name, as another program might.
    void writeNumber(const QString& keyPath, const QString& name, int value);

    Sandbox sandbox;
    std::unique_ptr<ui::TApplication> app;
    QStringList errors;    // texts of the error boxes shown
    QStringList messages;  // texts of the message dialogs shown
};
