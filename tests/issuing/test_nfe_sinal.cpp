// Ctrl+C or a logout (SIGINT, SIGTERM) while `velarix nfe autorizar` waits for SEFAZ's answer:
// the answer is still received and recorded ("E", protocol, nfeProc) before the command ends
// with 128 + signal, and nothing is sent again afterwards. Once, the invoice stayed at "A"
// with the nfeProc written and no protocol.
#include "tests/issuing/ApoioNfe.h"

#include <QElapsedTimer>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {

class NfeSinal : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(fAmb.Iniciar()) << fAmb.Falha().toStdString(); }
  QString Coluna(int aNumero, const QString &aColuna) {
    return fAmb
        .Valor(QStringLiteral("SELECT %1 FROM TB_NFE WHERE NUMERO = %2").arg(aColuna).arg(aNumero))
        .toString();
  }
  TAmbienteNfe fAmb;
};

TEST_F(NfeSinal, AutorizacaoRecebidaEGravadaAntesDeOSinalEncerrarOComando) {
  for (int sinal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sinal);
    const int numero = fAmb.doSalvaNfe();
    const int envios = fAmb.Sim.Contagem("NFeAutorizacao");
    fAmb.Sim.Controle("acao=atrasar&espera=1500");
    auto filho =
        fAmb.NfeAssincrono({"autorizar", "--numero", QString::number(numero), "--serie", "1"});
    // The signal comes while the authority holds its answer.
    QElapsedTimer relogio;
    relogio.start();
    while (fAmb.Sim.Contagem("NFeAutorizacao") == envios && relogio.elapsed() < 30000)
      QThread::msleep(20);
    ASSERT_EQ(fAmb.Sim.Contagem("NFeAutorizacao"), envios + 1)
        << QString::fromUtf8(filho->readAllStandardError()).toStdString();
    ::kill(static_cast<pid_t>(filho->processId()), sinal);
    ASSERT_TRUE(filho->waitForFinished(30000));
    const QString erro = QString::fromUtf8(filho->readAllStandardError());
    EXPECT_EQ(filho->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(filho->exitCode(), 128 + sinal) << erro.toStdString();

    EXPECT_EQ(Coluna(numero, "SITUACAO"), "E") << erro.toStdString();
    EXPECT_FALSE(Coluna(numero, "NPROT").isEmpty());
    EXPECT_TRUE(Coluna(numero, "XML").contains("<nfeProc"));
    EXPECT_EQ(fAmb.Sim.Contagem("NFeAutorizacao"), envios + 1);
    fAmb.Sim.Controle("acao=limpar");
  }
}

} // namespace
