// One QApplication for every test of a widget test program (gtest_main has no Qt main).
#pragma once

#include <QApplication>
#include <gtest/gtest.h>

class TAmbienteQt : public ::testing::Environment {
public:
  void SetUp() override {
    static int argc = 1;
    static char nome[] = "teste";
    static char *argv[] = {nome, nullptr};
    if (!QApplication::instance()) fApp = new QApplication(argc, argv);
  }
  void TearDown() override {
    delete fApp;
    fApp = nullptr;
  }

private:
  QApplication *fApp = nullptr;
};

inline ::testing::Environment *const gAmbienteQt =
    ::testing::AddGlobalTestEnvironment(new TAmbienteQt);
