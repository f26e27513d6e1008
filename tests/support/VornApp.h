#pragma once

#include "Sandbox.h"

#include "store/VornKeys.h"
#include "ui/Application.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSize>
#include <QStringList>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

// Runs the event loop until done() holds or the time is up; returns whether it holds.
inline bool waitFor(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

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
