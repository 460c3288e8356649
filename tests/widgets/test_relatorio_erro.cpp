// The start-up offer of pending crash reports: a confirmation per report when SMTP is
// configured, the report mailed on Yes (a real local SMTP server), kept aside on No, left
// pending with an "ERRO" alert when the send fails, and nothing at all when SMTP is not set.
// With VELARIX_CAPTURAS=<folder> the dialogs are saved as pictures there.
#include "AmbienteQt.h"

#include "../core/mail/ServidorSmtpTeste.h"

#include "core/Helper.Crash.h"
#include "core/Helper.System.h"
#include "widgets/Dialog.WindowsAlert.h"
#include "widgets/Sistema.RelatorioErro.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Gives each test a temporary program folder of its own, so the ini, the reports and the files
// that mark their outcome can't reach the next test. A test writes the ini and the reports, queues
// its answers with Responde and then calls doOfereceRelatoriosDeErro, which needs no user because
// the hook closes the dialogs.
class RelatorioErroInicio : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fPasta.isValid());
    fAnterior = QDir::currentPath();
    QDir::setCurrent(fPasta.path());
    // The program folder is set besides the current directory, so a path resolved either way lands
    // in the temporary folder.
    THelperSystem::doDefinePastaPrograma(fPasta.path());
    // Relatorio opens its file without creating folders, so Log must exist before it runs.
    QDir().mkpath(fPasta.filePath("Log"));
    // Hooks and history belong to the class, not to a dialog: what another test left would answer
    // or be counted here.
    TfrmWindowsAlert::doLimpaGanchos();
    TfrmWindowsAlert::doLimpaHistorico();
  }
  void TearDown() override {
    TfrmWindowsAlert::doLimpaGanchos();
    THelperSystem::doDefinePastaPrograma(QString());
    // The current directory is process-wide and must leave the folder before the destructor of
    // fPasta removes it.
    QDir::setCurrent(fAnterior);
  }

  // Returns the full path, which the tests compare with the pending list or extend with an outcome
  // suffix. The text after "Assunto: " is what the sent mail must carry as its Subject.
  QString Relatorio(const QString &aNome, const QString &aEmpresa) {
    const QString caminho = fPasta.filePath("Log/Relatorio-Erro-" + aNome + ".txt");
    QFile f(caminho);
    f.open(QIODevice::WriteOnly);
    f.write(("RELATÓRIO DE ERRO\nTítulo: SISTEMA VELARIX\nAssunto: ERRO VELARIX CLIENTE: " +
             aEmpresa + "\nVersão: 1.0.0.1\nSinal: 11\nPilha:\n./x(+0x1)[0x2]\n")
                .toUtf8());
    return caminho;
  }

  // An empty aSuporte leaves EMAIL_SUPORTE blank, which is enough for SMTP to count as not
  // configured.
  void Ini(int aPorta, const char *aSuporte = "suporte@velarix.com.br") {
    QFile ini(fPasta.filePath("String_Conexao.ini"));
    ini.open(QIODevice::WriteOnly | QIODevice::Truncate);
    ini.write("[PARAMETROS]\r\nSMTP_HOST=127.0.0.1\r\nSMTP_PORTA=" + QByteArray::number(aPorta) +
              "\r\nSMTP_USUARIO=usuario.teste\r\nSMTP_KEY=s3nha\r\nSMTP_TLS=F\r\nSMTP_SSL=F\r\n"
              "SMTP_REMETENTE=nao-responda@velarix.com.br\r\nEMAIL_SUPORTE=" +
              QByteArray(aSuporte) + "\r\n");
  }

  // Answers the shown dialogs in order, saving a picture of each when asked to.
  void Responde(QList<int> aRespostas) {
    // The hook outlives this call, so the queue is shared; copies of the lambda still take their
    // answers from the same list.
    auto fila = std::make_shared<QList<int>>(aRespostas);
    TfrmWindowsAlert::doDefineGanchoExibicao([fila](TfrmWindowsAlert &d) {
      const QString pasta = qEnvironmentVariable("VELARIX_CAPTURAS");
      if (!pasta.isEmpty()) {
        // Static, so the numbering runs on through the tests of one process and no picture
        // overwrites an earlier one.
        static int n = 0;
        d.grab().save(QDir(pasta).filePath(QStringLiteral("relatorio-erro-%1.png").arg(++n)));
      }
      // A dialog beyond the queued answers is closed with mrOk instead of blocking the run, and
      // then shows up in the history count.
      d.done(fila->isEmpty() ? mrOk : fila->takeFirst());
    });
  }

  QTemporaryDir fPasta;
  QString fAnterior;
};

TEST_F(RelatorioErroInicio, OfereceCadaRelatorioEEnviaOsAceitos) {
  TServidorSmtpTeste servidor;
  ASSERT_TRUE(servidor.doIniciar(TServidorSmtpTeste::TModo::Simples, "usuario.teste", "s3nha"))
      << servidor.Erro().toStdString();
  Ini(servidor.Porta());
  const QString a = Relatorio("20261215-070000-100", "Padaria Central");
  const QString b = Relatorio("20261215-080000-200", "Padaria Central");
  // The answers rely on the reports being offered in name order: Yes goes to 070000, No to 080000.
  Responde({mrYes, mrNo});

  doOfereceRelatoriosDeErro();

  const auto &historico = TfrmWindowsAlert::doHistorico();
  // Two confirmations and nothing more: a successful send shows no alert.
  ASSERT_EQ(historico.size(), 2);
  for (const auto &h : historico) {
    EXPECT_EQ(h.Titulo, QStringLiteral("RELATÓRIO DE ERRO"));
    EXPECT_EQ(h.Mensagem,
              QStringLiteral("O sistema foi encerrado por um erro na última execução."
                             "\r\n\r\nDeseja enviar o relatório do erro para o suporte ?"));
  }
  EXPECT_TRUE(QFile::exists(a + ".enviado"));
  EXPECT_TRUE(QFile::exists(b + ".descartado"));
  const auto recebidas = servidor.doMensagens();
  ASSERT_EQ(recebidas.size(), 1);
  EXPECT_EQ(recebidas[0].Cabecalho("Subject"),
            QStringLiteral("ERRO VELARIX CLIENTE: Padaria Central"));
  EXPECT_EQ(recebidas[0].Destinatarios, QStringList{"suporte@velarix.com.br"});
  EXPECT_EQ(recebidas[0].Login, QStringLiteral("usuario.teste"));

  // Nothing left: the next start asks nothing.
  TfrmWindowsAlert::doLimpaHistorico();
  doOfereceRelatoriosDeErro();
  EXPECT_TRUE(TfrmWindowsAlert::doHistorico().isEmpty());
}

TEST_F(RelatorioErroInicio, FalhaNoEnvioMostraErroEMantemPendente) {
  QTcpServer livre;
  ASSERT_TRUE(livre.listen(QHostAddress::LocalHost, 0));
  const int porta = livre.serverPort();
  // Port 0 made the system pick a free port; once closed nobody listens there, so the connection
  // is refused.
  livre.close();
  Ini(porta);
  const QString a = Relatorio("20261215-070000-100", "X");
  // mrYes accepts the sending, mrOk closes the error alert that follows, hence two history
  // entries.
  Responde({mrYes, mrOk});

  doOfereceRelatoriosDeErro();

  const auto &historico = TfrmWindowsAlert::doHistorico();
  ASSERT_EQ(historico.size(), 2);
  EXPECT_EQ(historico[1].Tipo, TipoMensagem::tmDanger);
  EXPECT_EQ(historico[1].Titulo, QStringLiteral("ERRO"));
  EXPECT_TRUE(historico[1].Mensagem.contains(QStringLiteral("Não foi possível conectar")))
      << historico[1].Mensagem.toStdString();
  // Comparing the path shows the report is still pending under its original name.
  EXPECT_EQ(THelperCrash::doRelatoriosPendentes(), QStringList{a});
}

TEST_F(RelatorioErroInicio, SemSmtpConfiguradoNadaEPerguntado) {
  Ini(25, "");
  const QString a = Relatorio("20261215-070000-100", "X");
  // Yes is queued although no dialog is expected: one shown by mistake would be closed and fail
  // the history check.
  Responde({mrYes});
  doOfereceRelatoriosDeErro();
  EXPECT_TRUE(TfrmWindowsAlert::doHistorico().isEmpty());
  EXPECT_EQ(THelperCrash::doRelatoriosPendentes(), QStringList{a});
}

} // namespace
