/*
 * Checks the system helpers: cutting and rounding of decimals, version lookup, the connection
 * probe, the non-blocking sleep and signal delivery. The decimal tests use tables of edge values,
 * and truncation is also compared with a text-based reference over many computed values. The last
 * two tests need a QCoreApplication, so each sets one up for itself, the signal test only when
 * none exists yet.
 */
#include "core/Helper.Excecao.h"
#include "core/Helper.Sinais.h"
#include "core/Helper.System.h"
#include "core/Versao.h"

#include <QCoreApplication>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <memory>
#include <random>

// Values are first taken to 15 significant digits and then cut. That turns 28.999999999999996 into
// 29 instead of 28.99, while 12.3456 still loses its last digits and gives 12.34.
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

// The cut as a text operation, the way the rule is written: 15 significant digits, then the
// characters up to aDecimais after the separator. The helper must give the same double.
double TruncaPorTexto(int aDecimais, double aValor) {
  if (!std::isfinite(aValor) || aValor == 0) return aValor;
  // Below 0.00001 the rule leaves the value alone, and from 1e15 on, 15 significant digits leave
  // no decimals to cut.
  if (std::fabs(aValor) < 0.00001 || std::fabs(aValor) >= 1e15) return aValor;
  // One digit before the point plus 14 after it makes 15 significant digits.
  const QString cientifico = QString::number(aValor, 'e', 14);
  const double arredondado = cientifico.toDouble();
  const int expoente = cientifico.mid(cientifico.indexOf('e') + 1).toInt();
  // Shows the same 15 digits in plain form. For 28.999999999999996 the exponent is 1, so 13
  // decimals give "29.0000000000000". A value just under 1e15 can round up to exponent 15, where
  // 14 - 15 would be negative, hence the lower bound of 0.
  QString texto = QString::number(arredondado, 'f', std::max(0, 14 - expoente));
  const int virgula = texto.indexOf('.');
  if (virgula < 0) return texto.toDouble();
  // With "12.3456000000000" the point is at index 2, so 2 + 1 + 2 = 5 characters leave "12.34".
  // Dropping characters cuts negative values towards zero as well.
  return texto.left(virgula + 1 + aDecimais).toDouble();
}

TEST(Arredondamento, TruncationMatchesTheTextRuleOnComputedValues) {
  // Products and sums as the tax calculation forms them, across magnitudes and signs.
  std::mt19937_64 gerador(20261215);
  // Gives bases from 0.00 to 1,000,000.00 and, with the next line, rates from 0.0000 to 10.0000.
  // The fixed seed repeats the same values on every run with the same standard library.
  std::uniform_int_distribution<int> centavos(0, 100000000);
  std::uniform_int_distribution<int> taxa(0, 100000);
  for (int i = 0; i < 50000; ++i) {
    const double base = centavos(gerador) / 100.0;
    const double aliquota = taxa(gerador) / 10000.0;
    double v = i % 3 == 0   ? base * aliquota / 100
               : i % 3 == 1 ? aliquota / 100 * base
                            : base + aliquota;
    // Three forms alternate and each fifth value is negated. As 3 and 5 share no factor, each form
    // also occurs with a negative sign.
    if (i % 5 == 0) v = -v;
    for (int decimais : {2, 0, 4}) {
      const double esperado = TruncaPorTexto(decimais, v);
      const double obtido = THelperSystem::doTruncaValores(decimais, v);
      // Compares exactly, without the few units of slack EXPECT_DOUBLE_EQ allows, and stops at the
      // first mismatch instead of reporting thousands.
      ASSERT_EQ(obtido, esperado) << "valor " << QString::number(v, 'g', 17).toStdString()
                                  << " decimais " << decimais;
    }
  }
  for (double v : {0.1 + 0.2, 1.15 / 100 * 100, 12.344999999999999, 99999999999999.9, 1e-5,
                   0.004999, 123456789012.3456, 9.999999999999999})
    EXPECT_EQ(THelperSystem::doTruncaValores(2, v), TruncaPorTexto(2, v)) << v;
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
  // The contents hold a NUL after the version, so the length is passed explicitly; otherwise the
  // array would end there. The first literal is split because the E and F of "ELF" would be read
  // as part of the hex escape.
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
  // The system completes the handshake for a listening socket, so the server needs no accept code
  // for the probe to succeed.
  QTcpServer servidor;
  ASSERT_TRUE(servidor.listen(QHostAddress::LocalHost));
  const QString aberto = QStringLiteral("http://127.0.0.1:%1/").arg(servidor.serverPort());
  EXPECT_TRUE(THelperSystem::IsPossuiInternet(aberto, 2000));
  // Read before close(), since serverPort() gives 0 once the server has stopped listening.
  const quint16 porta = servidor.serverPort();
  servidor.close();
  EXPECT_FALSE(
      THelperSystem::IsPossuiInternet(QStringLiteral("http://127.0.0.1:%1/").arg(porta), 2000));
  EXPECT_FALSE(THelperSystem::IsPossuiInternet("não é uma url", 500));
  // The .invalid domain is reserved and does not resolve, which covers a failed name lookup.
  EXPECT_FALSE(THelperSystem::IsPossuiInternet("http://host.invalid/", 2000));
}

TEST(Espera, SleepNoFreezeKeepsTheEventLoopRunning) {
  int argc = 1;
  char nome[] = "teste";
  char *argv[] = {nome};
  // The application keeps references to argc and argv, so they are declared first and outlive it.
  QCoreApplication app(argc, argv);
  bool disparou = false;
  QMetaObject::invokeMethod(
      &app, [&] { disparou = true; }, Qt::QueuedConnection);
  // Even a wait of zero must process pending events once, or the queued call would not have run.
  THelperSystem::doSleepNoFreeze(0);
  EXPECT_TRUE(disparou);
}

// An ending signal reaches the program as a call in its event loop, even after another
// library (as the Firebird client does) put its own handler in place before.
TEST(Sinais, EndingSignalsBecomeACallInTheEventLoop) {
  int argc = 1;
  char nome[] = "teste";
  char *argv[] = {nome, nullptr};
  std::unique_ptr<QCoreApplication> app;
  if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);
  for (int sinal : {SIGTERM, SIGINT, SIGHUP}) {
    std::signal(sinal, SIG_IGN); // someone else's handler
    QList<int> recebidos;
    THelperSinais::doInstala([&](int s) {
      recebidos << s;
      QCoreApplication::quit();
    });
    // Raised from a timer so that the signal arrives while exec() is already running.
    QTimer::singleShot(0, [sinal] { ::raise(sinal); });
    QTimer guarda; // a signal that never arrives ends the wait, not the suite
    guarda.setSingleShot(true);
    QObject::connect(&guarda, &QTimer::timeout, [] { QCoreApplication::quit(); });
    guarda.start(5000);
    QCoreApplication::exec();
    // An exact list: it stays empty if the guard timer ended the wait, and a signal delivered
    // twice fails too.
    EXPECT_EQ(recebidos, QList<int>{sinal});
  }
}
