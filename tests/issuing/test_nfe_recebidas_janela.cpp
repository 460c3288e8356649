// The "NF-e RECEBIDAS" window offscreen, in this process, on a Firebird database and the SEFAZ
// stand-in: "BAIXAR DA SEFAZ" fills the list, the progress window interrupts a long download
// after the call under way (what came stays), the search and the period filter the list, and
// the row actions manifest and import through the same services as `velarix recebidas`.
#include "tests/issuing/ApoioNfe.h"
#include "tests/widgets/AmbienteQt.h"

#include "db/DataModule.Dados.h"
#include "db/Tabela.Memoria.h"
#include "engine/report/Report.Engine.h"
#include "issuing/DataModule.Nfe.h"
#include "issuing/ui/Formulario.NfeMensagemStatus.h"
#include "issuing/ui/Formulario.NfeRecebidas.h"
#include "widgets/DataModule.Principal.h"
#include "widgets/Dialog.WindowsAlert.h"

#include <QAction>
#include <QDateEdit>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

QString UltimoAlerta() {
  const auto &h = TfrmWindowsAlert::doHistorico();
  return h.isEmpty() ? QString() : h.last().Titulo + " / " + h.last().Mensagem;
}

bool Posiciona(TfrmNfeRecebidas &aJanela, const QString &aChave) {
  TTabelaMemoria *t = aJanela.cdsRegistro;
  for (t->First(); !t->Eof(); t->Next())
    if (t->FieldByName("CHAVE")->AsString() == aChave) return true;
  return false;
}

} // namespace

TEST(NfeRecebidasJanela, BaixaInterrompeFiltraManifestaEImporta) {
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
  amb.Sim.Controle("acao=distribuir&cnpj=03645616000108&quantidade=120");

  TfrmNfeRecebidas janela;
  janela.resize(1366, 640);
  janela.show();
  janela.doPesquisar();
  EXPECT_EQ(janela.cdsRegistro->RecordCount(), 0);

  // The user interrupts while the first answer is stored: one call, its 50 documents kept.
  TfrmWindowsAlert::doLimpaHistorico();
  QTimer::singleShot(0, &janela, [&janela] {
    if (auto *p = janela.findChild<QProgressDialog *>("frmProgressoRecebidas")) p->cancel();
  });
  TfrmWindowsAlert::doDefineProximaResposta(mrOk);
  janela.doBaixar();
  EXPECT_TRUE(UltimoAlerta().contains("Download interrompido.")) << UltimoAlerta().toStdString();
  EXPECT_EQ(amb.Sim.Contagem("NFeDistribuicaoDFe"), 1);
  EXPECT_EQ(janela.cdsRegistro->RecordCount(), 50);

  // The next run goes on from the stored NSU.
  TfrmWindowsAlert::doDefineProximaResposta(mrOk);
  janela.doBaixar();
  EXPECT_TRUE(UltimoAlerta().contains("70 documento(s) recebido(s)"))
      << UltimoAlerta().toStdString();
  EXPECT_EQ(amb.Sim.Contagem("NFeDistribuicaoDFe"), 3);
  EXPECT_EQ(janela.cdsRegistro->RecordCount(), 120);

  // Search by supplier and the period.
  janela.edtPesquisar()->setText("GAMA");
  janela.doPesquisar();
  EXPECT_EQ(janela.cdsRegistro->RecordCount(), 40);
  janela.edtDataInicial->setDate(QDate::currentDate().addMonths(-14));
  janela.edtDataFinal->setDate(QDate::currentDate().addMonths(-13));
  EXPECT_EQ(janela.cdsRegistro->RecordCount(), 0);
  janela.edtDataInicial->setDate(QDate::currentDate().addDays(-1));
  janela.edtDataFinal->setDate(QDate::currentDate());
  janela.edtPesquisar()->clear();
  janela.doPesquisar();
  ASSERT_EQ(janela.cdsRegistro->RecordCount(), 120);

  // Ciência through the row's menu, then the download brings the full document, and Importar.
  const QString chave = amb.Valor("SELECT CHAVE FROM TB_NFE_RECEBIDA WHERE NSU = 3").toString();
  ASSERT_TRUE(Posiciona(janela, chave));
  TfrmWindowsAlert::doDefineProximaResposta(mrYes);
  TfrmWindowsAlert::doDefineProximaResposta(mrOk);
  janela.mnuManifestar->findChild<QAction *>("actManifestar210210")->trigger();
  EXPECT_TRUE(UltimoAlerta().contains("CIÊNCIA DA OPERAÇÃO REGISTRADA !"))
      << UltimoAlerta().toStdString();
  // The refreshed list stays on the user's row.
  EXPECT_EQ(janela.cdsRegistro->FieldByName("CHAVE")->AsString(), chave);
  // Its print-out goes to the preview with the event of this document.
  int impressoes = 0;
  m.OvraNFeDANFEFR.SetImpressora(
      [&](const TReport &, const TOvraNFeDANFEFR &aDanfe, bool aPreview) {
        ++impressoes;
        EXPECT_TRUE(aPreview);
        ASSERT_EQ(aDanfe.OvraNFe()->QtdeEventos(), 1);
        EXPECT_EQ(aDanfe.OvraNFe()->Evento(0).tpEvento, "210210");
        EXPECT_EQ(aDanfe.OvraNFe()->Evento(0).chNFe, chave);
      });
  TfrmWindowsAlert::doLimpaHistorico();
  janela.mnuManifestar->findChild<QAction *>("actImprimirManifestacao")->trigger();
  EXPECT_EQ(impressoes, 1) << UltimoAlerta().toStdString();

  TfrmWindowsAlert::doDefineProximaResposta(mrOk);
  janela.doBaixar();
  EXPECT_TRUE(UltimoAlerta().contains("1 XML completo(s)")) << UltimoAlerta().toStdString();
  ASSERT_TRUE(Posiciona(janela, chave));
  EXPECT_EQ(janela.cdsRegistro->FieldByName("COMPLETO")->AsInteger(), 1);
  EXPECT_EQ(janela.cdsRegistro->FieldByName("MANIFESTACAO")->AsString(), "210210");

  TfrmWindowsAlert::doDefineProximaResposta(mrYes);
  TfrmWindowsAlert::doDefineProximaResposta(mrOk);
  janela.doImportar();
  EXPECT_TRUE(UltimoAlerta().contains("Produtos novos: 2")) << UltimoAlerta().toStdString();
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM TB_PESSOA WHERE FORNECEDOR = 'S'").toInt(), 1);

  // With VELARIX_CAPTURAS set, a picture of the populated list goes there (to look at it).
  if (const QString pasta = qEnvironmentVariable("VELARIX_CAPTURAS"); !pasta.isEmpty()) {
    janela.doPesquisar();
    Posiciona(janela, chave);
    janela.grab().save(pasta + "/frmNfeRecebidas.png");
  }

  janela.close();
  TdmNFe::doLibera();
  Tdm::doLibera();
  TdmDados::doLibera();
}
