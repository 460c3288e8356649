// The invoice list offscreen, in this process, on a Firebird database and the SEFAZ stand-in:
// "Autorizar" on a "T" row queries the authority instead of sending again, "Cancelar" past the
// legal deadline warns first (and not before it), every write action is refused for an
// inactive emitter, and the notice of a client e-mail that failed for good is shown when the
// list becomes active.
#include "tests/issuing/ApoioNfe.h"
#include "tests/widgets/AmbienteQt.h"

#include "core/Helper.Ini.h"
#include "db/DataModule.Dados.h"
#include "db/Tabela.Memoria.h"
#include "issuing/DataModule.Nfe.h"
#include "issuing/Email.Nfe.h"
#include "issuing/ui/Formulario.NfeConsulta.h"
#include "issuing/ui/Formulario.NfeMensagemStatus.h"
#include "issuing/ui/Formulario.NfeValidacaoOnline.h"
#include "widgets/DataModule.Principal.h"
#include "widgets/Dialog.WindowsAlert.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QTcpServer>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

QStringList Alertas() {
  QStringList r;
  for (const TAlertaExibido &a : TfrmWindowsAlert::doHistorico()) r << a.Titulo + " / " + a.Mensagem;
  return r;
}
bool Contem(const QString &aTexto) {
  for (const QString &a : Alertas())
    if (a.contains(aTexto)) return true;
  return false;
}
// Closes the next modal dialog as soon as it is shown; counts the dialogs closed.
int gFechados = 0;
void FechaProximoModal() {
  QTimer::singleShot(50, [] {
    if (QWidget *w = QApplication::activeModalWidget()) {
      ++gFechados;
      w->close();
    } else {
      FechaProximoModal();
    }
  });
}
void Posiciona(TfrmNfeConsulta &aJanela, int aNumero) {
  TTabelaMemoria *t = aJanela.cdsRegistro;
  for (t->First(); !t->Eof(); t->Next())
    if (t->FieldByName("NUMERO")->AsInteger() == aNumero) return;
  ADD_FAILURE() << "NF-e " << aNumero << " fora da lista";
}

TEST(NfeConsultaJanela, ActionsByStatusDeadlineAndInactiveEmitter) {
  TAmbienteNfe amb;
  ASSERT_TRUE(amb.Iniciar()) << amb.Falha().toStdString();
  TdmDados::doCria(amb.Banco->doNovaConexao());
  dmDados()->fIdEmpresaEmissora = 1;
  dmDados()->doCarregaEmissores();
  dmDados()->doLocalizaEmissor(1);
  Tdm::doCria(false);
  TdmNFe &m = TdmNFe::doCria();
  doInstalaDialogosNfe(m);
  m.ArquivoServicos = amb.Sim.Servicos();
  m.ArquivoCAExtra = amb.Sim.Certificados().Ca;
  m.PastaDocumentos = amb.Documentos();
  m.PastaBase = QFileInfo(QStringLiteral(VELARIX_CLI)).absolutePath();
  const auto verificaPadrao = TfrmNfeConsulta::VerificaSefaz;
  TfrmNfeConsulta::VerificaSefaz = [](const QString &) { return true; };

  const int numero = TServiceNfe::doSalvarNovaNfe(amb.NfeJson(), {amb.ItemJson()});
  m.doPreparaAutorizaNFe(numero, 1, "H", 1);
  amb.doExecuta(QStringLiteral("UPDATE TB_NFE SET SITUACAO = 'T' WHERE NUMERO = %1").arg(numero));

  TfrmNfeConsulta janela;
  janela.show();
  janela.doPesquisar();
  Posiciona(janela, numero);
  EXPECT_FALSE(janela.actImprimirCancelamento->isEnabled());
  // With VELARIX_CAPTURAS set, a picture of the list goes there (to look at it).
  if (const QString pasta = qEnvironmentVariable("VELARIX_CAPTURAS"); !pasta.isEmpty()) {
    janela.resize(1366, 600);
    janela.grab().save(pasta + "/frmNfeConsulta.png");
  }

  // "T": Autorizar asks SEFAZ about the stored key; nothing is sent again.
  TfrmWindowsAlert::doLimpaHistorico();
  const int envios = amb.Sim.Contagem("NFeAutorizacao");
  const int consultas = amb.Sim.Contagem("NfeConsultaProtocolo");
  TfrmWindowsAlert::doDefineProximaResposta(mrYes);
  janela.doAcao(TAcaoNfe::Autorizar);
  EXPECT_EQ(amb.Sim.Contagem("NFeAutorizacao"), envios);
  EXPECT_GT(amb.Sim.Contagem("NfeConsultaProtocolo"), consultas);
  EXPECT_EQ(amb.Valor(QStringLiteral("SELECT SITUACAO FROM TB_NFE WHERE NUMERO = %1").arg(numero)).toString(), "E");

  // Cancelar 30 hours after the authorization warns before the dialog; 23:59 does not.
  janela.doPesquisar();
  Posiciona(janela, numero);
  const QDateTime dh = janela.cdsRegistro->FieldByName("DHRECBTO")->AsDateTime();
  ASSERT_TRUE(dh.isValid());
  const struct {
    qint64 Segundos;
    bool Aviso;
  } casos[] = {{30 * 3600, true}, {23 * 3600 + 59 * 60, false}};
  for (const auto &c : casos) {
    TfrmWindowsAlert::doLimpaHistorico();
    TfrmNfeConsulta::Agora = [dh, c] { return dh.addSecs(c.Segundos); };
    gFechados = 0;
    if (c.Aviso) TfrmWindowsAlert::doDefineProximaResposta(mrOk);
    FechaProximoModal();
    janela.doAcao(TAcaoNfe::Cancelar);
    EXPECT_EQ(Contem("ESSA NF-e ULTRAPASSOU O PRAZO LEGAL DE CANCELAMENTO."), c.Aviso) << c.Segundos;
    EXPECT_EQ(gFechados, 1) << "the cancellation dialog opened";
    Posiciona(janela, numero);
  }

  // An inactive emitter: every write action stops at the guard's alert.
  amb.doExecuta("UPDATE TB_EMPRESA SET STATUS = 'INATIVO'");
  dmDados()->doCarregaEmissores();
  dmDados()->doLocalizaEmissor(1);
  const int consultasAntes = amb.Sim.Contagem("NfeConsultaProtocolo");
  for (TAcaoNfe a : {TAcaoNfe::Cancelar, TAcaoNfe::Email, TAcaoNfe::Clonar, TAcaoNfe::CartaCorrecao,
                     TAcaoNfe::Inutilizar}) {
    TfrmWindowsAlert::doLimpaHistorico();
    Posiciona(janela, numero);
    TfrmWindowsAlert::doDefineProximaResposta(mrOk);
    janela.doAcao(a);
    EXPECT_EQ(Alertas().size(), 1) << int(a) << Alertas().join("\n").toStdString();
    EXPECT_TRUE(Contem("Emissor selecionado está INATIVO.")) << int(a);
  }
  amb.doExecuta(QStringLiteral("UPDATE TB_NFE SET SITUACAO = 'A' WHERE NUMERO = %1").arg(numero));
  janela.doPesquisar();
  Posiciona(janela, numero);
  TfrmWindowsAlert::doLimpaHistorico();
  TfrmWindowsAlert::doDefineProximaResposta(mrOk);
  janela.doAcao(TAcaoNfe::Autorizar);
  EXPECT_TRUE(Contem("Emissor selecionado está INATIVO."));
  EXPECT_EQ(amb.Sim.Contagem("NfeConsultaProtocolo"), consultasAntes);
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM TB_NFE").toInt(), 1) << "nothing cloned";

  // A notice of a mail that failed for good is shown when the list is active again.
  TfrmWindowsAlert::doLimpaHistorico();
  TMensagemEmail msg;
  msg.De = "a@b.example";
  msg.Para = {"cliente@example.com"};
  TConfigEnvioSmtp porta;
  porta.Servidor = "127.0.0.1";
  porta.Porta = 1;
  porta.TimeoutMs = 2000;
  TFilaEmailNfe::SetIntervaloTentativasMs(0);
  TFilaEmailNfe::doEntregar(porta, msg, "NF-e 000000001/001")->doAguardar(30000);
  TfrmWindowsAlert::doDefineProximaResposta(mrOk);
  janela.doMostraAvisosEmail();
  EXPECT_TRUE(Contem("não foi enviado após 3 tentativas")) << Alertas().join("\n").toStdString();
  EXPECT_EQ(TFilaEmailNfe::QtdeAvisos(), 0);

  // Offscreen the embedded browser cannot start: "Validar NFe Online" says why and offers the
  // validator's page in the system browser (answered No here).
  TfrmWindowsAlert::doLimpaHistorico();
  TfrmWindowsAlert::doDefineProximaResposta(mrNo);
  janela.doAcao(TAcaoNfe::ValidarOnline);
  ASSERT_EQ(TfrmWindowsAlert::doHistorico().size(), 1) << Alertas().join("\n").toStdString();
  const TAlertaExibido validacao = TfrmWindowsAlert::doHistorico().first();
  EXPECT_EQ(validacao.Titulo, QString::fromUtf8("VALIDAÇÃO ONLINE"));
  QString motivo;
  EXPECT_FALSE(TfrmNfeValidacaoOnline::IsNavegadorDisponivel(&motivo));
  EXPECT_FALSE(motivo.isEmpty());
  EXPECT_TRUE(validacao.Mensagem.startsWith(motivo)) << validacao.Mensagem.toStdString();
  EXPECT_TRUE(validacao.Mensagem.contains(TValidacaoOnlineNfe::Endereco()));

  // The check before a SEFAZ call tries that service's own host: with the web probe address
  // answering nothing the stand-in still passes, and the same table pointing at a closed port
  // stops the action with the usual message before anything is sent.
  TfrmNfeConsulta::VerificaSefaz = verificaPadrao;
  const QString pastaAntes = QDir::currentPath();
  QDir::setCurrent(amb.Pasta.path());
  quint16 fechada = 0;
  {
    QTcpServer livre;
    ASSERT_TRUE(livre.listen(QHostAddress::LocalHost, 0));
    fechada = livre.serverPort();
  }
  THelperIni::doGravaString("PARAMETROS", "URL_TESTE_INTERNET",
                            QStringLiteral("http://127.0.0.1:%1/").arg(fechada));
  for (const char *servico : {"NFeAutorizacao", "NfeStatusServico", "RecepcaoEvento"})
    EXPECT_TRUE(m.IsSefazAcessivel(QString::fromLatin1(servico))) << servico;
  QFile original(amb.Sim.Servicos());
  ASSERT_TRUE(original.open(QIODevice::ReadOnly));
  QByteArray tabela = original.readAll();
  const QByteArray portaSim = ":" + QByteArray::number(amb.Sim.Porta()) + "/";
  ASSERT_TRUE(tabela.contains(portaSim));
  tabela.replace(portaSim, ":" + QByteArray::number(fechada) + "/");
  QFile copia(amb.Pasta.filePath("servicos-fechados.ini"));
  ASSERT_TRUE(copia.open(QIODevice::WriteOnly));
  copia.write(tabela);
  copia.close();
  const QString servicos = m.ArquivoServicos;
  m.ArquivoServicos = copia.fileName();
  EXPECT_FALSE(m.IsSefazAcessivel(QStringLiteral("NfeStatusServico")));
  // Online (the web probe answers) while the state's host refuses: an authorization goes on,
  // to find the outage and offer SVC contingency; the other services still stop here.
  THelperIni::doGravaString("PARAMETROS", "URL_TESTE_INTERNET",
                            QStringLiteral("https://127.0.0.1:%1/").arg(amb.Sim.Porta()));
  EXPECT_TRUE(m.IsSefazAcessivel(QStringLiteral("NFeAutorizacao")));
  EXPECT_FALSE(m.IsSefazAcessivel(QStringLiteral("NfeStatusServico")));
  THelperIni::doGravaString("PARAMETROS", "URL_TESTE_INTERNET",
                            QStringLiteral("http://127.0.0.1:%1/").arg(fechada));
  EXPECT_FALSE(m.IsSefazAcessivel(QStringLiteral("NFeAutorizacao")));
  const int pedidos = amb.Sim.Contagem("NfeStatusServico");
  TfrmWindowsAlert::doLimpaHistorico();
  TfrmWindowsAlert::doDefineProximaResposta(mrOk);
  janela.doAcao(TAcaoNfe::StatusSefaz);
  EXPECT_EQ(Alertas(), QStringList{"ERRO / SEM CONEXÃO COM A INTERNET !"});
  EXPECT_EQ(amb.Sim.Contagem("NfeStatusServico"), pedidos);
  m.ArquivoServicos = servicos;
  QDir::setCurrent(pastaAntes);

  janela.close();
  TdmNFe::doLibera();
  Tdm::doLibera();
  TdmDados::doLibera();
}

} // namespace
