// The event dialogs driven as an operator would (offscreen), in this process, on a Firebird
// database and the SEFAZ stand-in: the invoice is authorized through TdmNFe, corrected twice
// (the second letter starts from the first), cancelled out of the deadline, its history shown,
// and a number range voided with its history page.
#include "tests/issuing/ApoioNfe.h"
#include "tests/widgets/AmbienteQt.h"

#include "db/DataModule.Dados.h"
#include "db/Tabela.Memoria.h"
#include "issuing/DataModule.Nfe.h"
#include "issuing/Service.NfeEvento.h"
#include "issuing/ui/Formulario.NfeEventos.h"
#include "issuing/ui/Formulario.NfeMensagemStatus.h"
#include "widgets/Dialog.WindowsAlert.h"

#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
QStringList Alertas() {
  QStringList r;
  for (const TAlertaExibido &a : TfrmWindowsAlert::doHistorico()) r << a.Titulo + " / " + a.Mensagem;
  return r;
}
std::string Texto(const QStringList &a) {
  return a.join("\n").toStdString();
}
// With VELARIX_CAPTURAS set, a picture of each dialog goes there (to look at them).
void Captura(QWidget &aJanela) {
  const QString pasta = qEnvironmentVariable("VELARIX_CAPTURAS");
  if (!pasta.isEmpty()) aJanela.grab().save(pasta + "/" + aJanela.objectName() + ".png");
}
bool Contem(const QString &aTexto) {
  for (const QString &a : Alertas())
    if (a.contains(aTexto)) return true;
  return false;
}
} // namespace

TEST(DialogosNfe, CounterLabelCountsTheTrimmedMotive) {
  const QList<QPair<QString, QString>> casos = {
      {"", "* Faltam 15 caracteres no Motivo"},
      {"    ", "* Faltam 15 caracteres no Motivo"},
      {"abc", "* Falta(m) 12 caractere(s) no Motivo"},
      {"abcdefghijklmn ", "* Falta(m) 1 caractere(s) no Motivo"},
      {"abcdefghijklmno", "* Motivo já possui os 15 caracteres obrigatórios"}};
  for (const auto &[texto, esperado] : casos)
    EXPECT_EQ(TDialogosEventoNfe::TextoContador(texto), esperado) << texto.toStdString();
}

// The SEFAZ status notice closes itself after 20 seconds: its choice counts them down
// one tick at a time, from 19.
TEST(DialogosNfe, TheTimedStatusNoticeCountsSeconds) {
  TdmNFe &m = TdmNFe::doCria();
  doInstalaDialogosNfe(m);
  TfrmWindowsAlert::doLimpaHistorico();
  QStringList visto;
  TfrmWindowsAlert::doDefineGanchoExibicao([&](TfrmWindowsAlert &aDialogo) {
    auto *sim = aDialogo.findChild<QLabel *>("lblSim");
    visto << QString::number(aDialogo.Restante());
    aDialogo.tmrTempoTimer();
    visto << sim->text();
    for (int i = 0; i < 17; ++i)
      aDialogo.tmrTempoTimer();
    visto << sim->text();
    aDialogo.done(mrOk);
  });
  m.Dialogos.SucessoTemporizado("STATUS SEFAZ", "Serviço em Operação", 20);
  TfrmWindowsAlert::doLimpaGanchos();
  EXPECT_EQ(visto, QStringList({"20", "OK ( 19 )", "OK ( 2 )"}));
  ASSERT_EQ(TfrmWindowsAlert::doHistorico().size(), 1);
  EXPECT_EQ(TfrmWindowsAlert::doHistorico()[0].Titulo, "STATUS SEFAZ");
  TdmNFe::doLibera();
}

TEST(DialogosNfe, EventDialogsSendRecordAndShowTheirHistory) {
  TAmbienteNfe amb;
  ASSERT_TRUE(amb.Iniciar()) << amb.Falha().toStdString();
  TdmDados::doCria(amb.Banco->doNovaConexao());
  dmDados()->fIdEmpresaEmissora = 1;
  TdmNFe &m = TdmNFe::doCria();
  doInstalaDialogosNfe(m);
  m.ArquivoServicos = amb.Sim.Servicos();
  m.ArquivoCAExtra = amb.Sim.Certificados().Ca;
  m.PastaDocumentos = amb.Documentos();
  // Schemas ship beside the programs.
  m.PastaBase = QFileInfo(QStringLiteral(VELARIX_CLI)).absolutePath();
  TDialogosEventoNfe::VerificaSefaz = [](const QString &) { return true; };
  TfrmWindowsAlert::doLimpaHistorico();

  const int numero = TServiceNfe::doSalvarNovaNfe(amb.NfeJson(), {amb.ItemJson()});
  m.doPreparaAutorizaNFe(numero, 1, "H", 1);
  ASSERT_TRUE(Contem("AUTORIZADA COM SUCESSO !")) << Texto(Alertas());
  // The number with the six digits the list shows.
  EXPECT_TRUE(Contem(
      QStringLiteral("NF-e Nº %1 Autorizada com sucesso !").arg(numero, 6, 10, QLatin1Char('0'))))
      << Texto(Alertas());
  EXPECT_EQ(TfrmNfeMensagemStatus::Instancia(), nullptr) << "the progress window closes";
  TTabelaMemoria nota;
  TServiceNfe::doConsultarNfe(numero, 1, "H", &nota);
  nota.First();
  TLinhaNfe linha{numero, 1, "H", nota.FieldByName("CHAVE_ACESSO")->AsString(), "Cliente",
                  nota.FieldByName("DHRECBTO")->AsDateTime()};
  ASSERT_EQ(linha.Chave.size(), 44);

  {
    TfrmNfeCartaCorrecao cce(linha);
    cce.show();
    EXPECT_TRUE(cce.mmoCorrecao->toPlainText().isEmpty());
    cce.mmoCorrecao->setPlainText("Endereco de entrega: Rua Mercurio 40");
    cce.btnEnviar->click();
    EXPECT_EQ(cce.result(), QDialog::Accepted) << Texto(Alertas());
  }
  {
    TfrmNfeCartaCorrecao cce(linha);
    cce.show();
    EXPECT_EQ(cce.mmoCorrecao->toPlainText(), "Endereco de entrega: Rua Mercurio 40");
    cce.mmoCorrecao->appendPlainText("Complemento: fundos");
    Captura(cce);
    cce.btnEnviar->click();
    EXPECT_EQ(cce.result(), QDialog::Accepted) << Texto(Alertas());
  }
  EXPECT_EQ(TServiceNfeEvento::doCapturaUltimaSequencia(numero, 1, "H"), 2);

  {
    // Opened 30 hours after the authorization: the deadline warning blinks.
    TfrmNfeCancelamento canc(linha, linha.DhRecbto.addSecs(30 * 3600));
    canc.show();
    EXPECT_TRUE(canc.lblAvisoPrazo->isVisible());
    EXPECT_TRUE(canc.tmrPisca->isActive());
    QMetaObject::invokeMethod(canc.tmrPisca, "timeout", Qt::DirectConnection);
    EXPECT_FALSE(canc.lblAvisoPrazo->isVisible());
    TfrmNfeCancelamento cedo(linha, linha.DhRecbto.addSecs(2 * 3600));
    EXPECT_FALSE(cedo.tmrPisca->isActive());

    canc.mmoMotivo->setPlainText("curto");
    Captura(canc);
    canc.btnCancelarNFe->click();
    EXPECT_TRUE(Contem("ERRO / Informe o MOTIVO com 15 caracteres ou mais !")) << Texto(Alertas());
    EXPECT_NE(canc.result(), QDialog::Accepted);
    // Fourteen letters and a blank: the blank at the end is not sent (the schema refuses it),
    // so the counter and the check both ask for one more letter and nothing goes out.
    TfrmWindowsAlert::doLimpaHistorico();
    canc.mmoMotivo->setPlainText("Desistencia cl ");
    EXPECT_EQ(canc.lblContador->text(), "* Falta(m) 1 caractere(s) no Motivo");
    canc.btnCancelarNFe->click();
    EXPECT_TRUE(Contem("ERRO / Informe o MOTIVO com 15 caracteres ou mais !")) << Texto(Alertas());
    EXPECT_FALSE(Contem("[CANCELAMENTO NF-E]")) << Texto(Alertas());
    EXPECT_NE(canc.result(), QDialog::Accepted);
    canc.mmoMotivo->setPlainText("Desistencia do cliente");
    EXPECT_EQ(canc.lblContador->text(), "* Motivo já possui os 15 caracteres obrigatórios");
    canc.btnCancelarNFe->click();
    EXPECT_EQ(canc.result(), QDialog::Accepted) << Texto(Alertas());
    EXPECT_TRUE(Contem("O PRAZO DE CANCELAMENTO") || Contem("CANCELAMENTO ENVIADO COM SUCESSO !"));
  }
  TServiceNfe::doConsultarNfe(numero, 1, "H", &nota);
  nota.First();
  EXPECT_EQ(nota.FieldByName("SITUACAO")->AsString(), "C");

  {
    TfrmNfeHistoricoEventos hist(linha);
    ASSERT_EQ(hist.grdEventos->model()->rowCount(), 3);
    QStringList titulos;
    for (int c = 0; c < hist.grdEventos->model()->columnCount(); ++c)
      if (!hist.grdEventos->isColumnHidden(c))
        titulos << hist.grdEventos->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_TRUE(titulos.contains("Tipo de Evento")) << titulos.join(",").toStdString();
    EXPECT_TRUE(titulos.contains("Observação"));
    hist.show();
    Captura(hist);
  }

  {
    TfrmNfeInutilizacao inu;
    inu.show();
    EXPECT_EQ(inu.edtAno->value(), QDate::currentDate().year());
    EXPECT_EQ(inu.edtSerie->value(), 1);
    EXPECT_FALSE(inu.btnImprimir->isVisible());
    struct TCaso {
      int Serie, Inicial, Final;
      const char *Motivo, *Mensagem;
    };
    const TCaso casos[] = {
        {0, 5, 6, "Numeracao pulada por falha", "Informe a SÉRIE !"},
        {1, 0, 6, "Numeracao pulada por falha", "Informe o NÚMERO INICIAL !"},
        {1, 5, 0, "Numeracao pulada por falha", "Informe o NÚMERO FINAL !"},
        {1, 9, 6, "Numeracao pulada por falha", "NÚMERO INICIAL deve ser menor que o NÚMERO FINAL !"},
        {1, 5, 6, "curto", "Informe o MOTIVO com mais de 15 caracteres !"}};
    for (const TCaso &c : casos) {
      TfrmWindowsAlert::doLimpaHistorico();
      inu.edtSerie->setValue(c.Serie);
      inu.edtNumInicial->setValue(c.Inicial);
      inu.edtNumFinal->setValue(c.Final);
      inu.mmoMotivo->setPlainText(c.Motivo);
      inu.btnEnviar->click();
      EXPECT_TRUE(Contem(QString("ERRO / ") + QString::fromUtf8(c.Mensagem))) << Texto(Alertas());
    }
    inu.edtSerie->setValue(1);
    inu.edtNumInicial->setValue(900);
    inu.edtNumFinal->setValue(900);
    inu.mmoMotivo->setPlainText("Numeracao pulada por falha");
    inu.btnEnviar->click();
    EXPECT_EQ(inu.result(), QDialog::Accepted) << Texto(Alertas());
  }
  {
    TfrmNfeInutilizacao inu;
    inu.show();
    ASSERT_EQ(inu.grdHistorico->model()->rowCount(), 1);
    // The year reads whole, not as the two digits the request carries.
    QAbstractItemModel *modelo = inu.grdHistorico->model();
    QString ano;
    for (int c = 0; c < modelo->columnCount(); ++c)
      if (modelo->headerData(c, Qt::Horizontal).toString() == "Ano")
        ano = modelo->data(modelo->index(0, c)).toString();
    EXPECT_EQ(ano, QString::number(QDate::currentDate().year()));
    EXPECT_FALSE(inu.btnImprimir->isVisible());
    inu.pgcPaginas->setCurrentIndex(1);
    EXPECT_TRUE(inu.btnImprimir->isVisible());
    Captura(inu);
  }
  {
    // "Nº Série Inicial" left at its default 0: the dialog proposes the series typed for the
    // emitter, which it then accepts.
    amb.doExecuta("UPDATE TB_EMPRESA SET SERIE = 2, SERIE_INICIAL = 0");
    TfrmNfeInutilizacao inu;
    inu.show();
    EXPECT_EQ(inu.edtSerie->value(), 2);
  }
  TdmNFe::doLibera();
  TdmDados::doLibera();
}

// In the windows the operator decides: with the state's authorizer stopped (108) the question
// comes; "no" leaves the invoice for later in normal emission, "yes" enters SVC contingency and
// the same action authorizes the invoice there (it never reached the state).
TEST(DialogosNfe, OperatorConfirmsBeforeSvcContingency) {
  TAmbienteNfe amb;
  ASSERT_TRUE(amb.Iniciar()) << amb.Falha().toStdString();
  TdmDados::doCria(amb.Banco->doNovaConexao());
  dmDados()->fIdEmpresaEmissora = 1;
  TdmNFe &m = TdmNFe::doCria();
  doInstalaDialogosNfe(m);
  m.ArquivoServicos = amb.Sim.Servicos();
  m.ArquivoCAExtra = amb.Sim.Certificados().Ca;
  m.PastaDocumentos = amb.Documentos();
  m.PastaBase = QFileInfo(QStringLiteral(VELARIX_CLI)).absolutePath();
  amb.Sim.Controle("acao=paralisado&autorizador=SP");
  const int numero = TServiceNfe::doSalvarNovaNfe(amb.NfeJson(), {amb.ItemJson()});
  auto situacao = [&] {
    TTabelaMemoria nota;
    TServiceNfe::doConsultarNfe(numero, 1, "H", &nota);
    nota.First();
    return nota.FieldByName("SITUACAO")->AsString() + " " +
           nota.FieldByName("CHAVE_ACESSO")->AsString().mid(34, 1);
  };

  TfrmWindowsAlert::doLimpaHistorico();
  TfrmWindowsAlert::doDefineProximaResposta(mrNo);
  m.doPreparaAutorizaNFe(numero, 1, "H", 1);
  EXPECT_TRUE(Contem("SEFAZ DE ORIGEM INDISPONÍVEL / ")) << Texto(Alertas());
  EXPECT_TRUE(Contem("[SERVIÇO PARALISADO] - MENSAGEM DA SEFAZ")) << Texto(Alertas());
  EXPECT_FALSE(m.doLeContingencia().IsAtiva());
  // It never reached the state: no stored key to ask a stopped authorizer about.
  EXPECT_EQ(situacao(), "A ");

  TfrmWindowsAlert::doLimpaHistorico();
  TfrmWindowsAlert::doDefineProximaResposta(mrYes);
  m.doPreparaAutorizaNFe(numero, 1, "H", 1);
  EXPECT_TRUE(Contem("SEFAZ DE ORIGEM INDISPONÍVEL / ")) << Texto(Alertas());
  EXPECT_TRUE(Contem("AUTORIZADA COM SUCESSO !")) << Texto(Alertas());
  EXPECT_EQ(m.doLeContingencia().Modalidade, "SVC-AN");
  EXPECT_EQ(m.fContingencia.Origem, "OPERADOR");
  EXPECT_EQ(situacao(), "E 6");
  TdmNFe::doLibera();
  TdmDados::doLibera();
}
