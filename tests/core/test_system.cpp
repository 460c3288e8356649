#include "core/Helper.Excecao.h"
#include "core/Helper.System.h"
#include "core/Versao.h"

#include <QCoreApplication>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

TEST(Arredondamento, TruncationToTwoDecimals) {
  struct Caso {
    const char *nome;
    double valor;
    double esperado;
  } casos[] = {
      {"cut, not rounded", 12.3456, 12.34},
      {"negative cut towards zero", -1.999, -1.99},
      {"negative three decimals", -1.239, -1.23},
      {"whole number unchanged", 7, 7},
      {"binary noise of 0.1+0.2", 0.1 + 0.2, 0.3},
      {"15 significant digits first", 28.999999999999996, 29},
      {"noise just below a cent", 12.344999999999999, 12.34},
      {"tiny value in exponent form unchanged", 0.000001234, 0.000001234},
      {"one decimal stays", 5.5, 5.5},
      {"large value", 123456789.987, 123456789.98},
  };
  for (const auto &c : casos)
    EXPECT_DOUBLE_EQ(THelperSystem::doTruncaValores(2, c.valor), c.esperado) << c.nome;
}

TEST(Arredondamento, AbntRoundingToTwoDecimals) {
  struct Caso {
    const char *nome;
    double valor;
    double esperado;
  } casos[] = {
      {"3 x 10.005: half, odd kept digit rounds up", 3 * 10.005, 30.02},
      {"10.025: half, even kept digit rounds down", 10.025, 10.02},
      {"10.035: half, odd kept digit rounds up", 10.035, 10.04},
      {"above half", 1.236, 1.24},
      {"below half", 1.234, 1.23},
      {"half with a rest beyond the tolerance rounds up", 2.12501, 2.13},
      {"half with a rest inside the tolerance rounds down", 2.125000001, 2.12},
      {"sign applied afterwards", -10.035, -10.04},
      {"noise of 0.1+0.2", 0.1 + 0.2, 0.3},
      {"zero", 0, 0},
  };
  for (const auto &c : casos)
    EXPECT_DOUBLE_EQ(THelperSystem::doArredondaABNT(c.valor, 2), c.esperado) << c.nome;
  EXPECT_DOUBLE_EQ(THelperSystem::doArredondaABNT(1.00055, 4), 1.0006);
}

TEST(Versao, BuildInfoOfTheRunningProgramAndOfAnotherFile) {
  const QString esperado = QStringLiteral("%1.%2.%3.%4")
                               .arg(VELARIX_VERSAO_MAJOR)
                               .arg(VELARIX_VERSAO_MINOR)
                               .arg(VELARIX_VERSAO_RELEASE)
                               .arg(VELARIX_VERSAO_BUILD);
  EXPECT_EQ(THelperSystem::doGetBuildInfo(), esperado);

  QTemporaryDir pasta;
  struct Caso {
    const char *nome;
    QByteArray conteudo;
    QString esperado;
  } casos[] = {
      {"numbers of three digits keep two",
       QByteArray("\x7f"
                  "ELF...VELARIX-VERSAO:2.10.105.7\0resto",
                  36),
       "2.10.10.7"},
      {"one digit stays", QByteArray("xxVELARIX-VERSAO:1.0.0.45\0", 26), "1.0.0.45"},
      {"no version note", QByteArray("sem nota"), ""},
  };
  for (const auto &c : casos) {
    QFile f(pasta.filePath("programa"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(c.conteudo);
    f.close();
    EXPECT_EQ(THelperSystem::doGetBuildInfo(f.fileName()), c.esperado) << c.nome;
  }
  // Our own executable carries the note the updater compares.
  EXPECT_EQ(THelperSystem::doGetBuildInfo(QCoreApplication::applicationFilePath()), esperado);
}

TEST(Internet, ProbeIsARealConnectionAttemptAndNeverRaises) {
  QTcpServer servidor;
  ASSERT_TRUE(servidor.listen(QHostAddress::LocalHost));
  const QString aberto = QStringLiteral("http://127.0.0.1:%1/").arg(servidor.serverPort());
  EXPECT_TRUE(THelperSystem::IsPossuiInternet(aberto, 2000));
  const quint16 porta = servidor.serverPort();
  servidor.close();
  EXPECT_FALSE(
      THelperSystem::IsPossuiInternet(QStringLiteral("http://127.0.0.1:%1/").arg(porta), 2000));
  EXPECT_FALSE(THelperSystem::IsPossuiInternet("não é uma url", 500));
  EXPECT_FALSE(THelperSystem::IsPossuiInternet("http://host.invalid/", 2000));
}

TEST(Espera, SleepNoFreezeKeepsTheEventLoopRunning) {
  int argc = 1;
  char nome[] = "teste";
  char *argv[] = {nome};
  QCoreApplication app(argc, argv);
  bool disparou = false;
  QMetaObject::invokeMethod(
      &app, [&] { disparou = true; }, Qt::QueuedConnection);
  THelperSystem::doSleepNoFreeze(0);
  EXPECT_TRUE(disparou);
}
