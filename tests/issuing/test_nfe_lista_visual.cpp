// How the invoice list looks, checked on a Firebird database with one invoice in every status:
// "Situação" is the first column and shows the status label, its colour paints that cell only
// (and stays on the selected row), each row shows only the buttons its status allows, and no
// button caption is wider than its column. With VELARIX_CAPTURAS set (run under Xvfb) it also
// saves pictures of the list, the "OUTRAS AÇÕES" menu, each dialog and the accountant window.
#include "tests/issuing/ApoioNfe.h"
#include "tests/widgets/AmbienteQt.h"

#include "db/DataModule.Dados.h"
#include "db/Tabela.Memoria.h"
#include "issuing/DataModule.Nfe.h"
#include "issuing/Service.Nfe.h"
#include "issuing/ui/Formulario.NfeConsulta.h"
#include "issuing/ui/Formulario.NfeEmailContador.h"
#include "issuing/ui/Formulario.NfeEventos.h"
#include "issuing/ui/Formulario.NfeMensagemStatus.h"
#include "widgets/DataModule.Principal.h"
#include "widgets/Dialog.WindowsAlert.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <gtest/gtest.h>

namespace {

const QString kLetras = QStringLiteral("AECDTPIR");

// Saves aJanela's picture under VELARIX_CAPTURAS (nothing when unset).
void Captura(QWidget &aJanela, const QString &aNome) {
  const QString pasta = qEnvironmentVariable("VELARIX_CAPTURAS");
  if (pasta.isEmpty()) return;
  aJanela.show();
  QApplication::processEvents();
  aJanela.grab().save(pasta + "/" + aNome + ".png");
}

TEST(NfeListaVisual, StatusFirstColouredCellAndButtonsByStatus) {
  TAmbienteNfe amb;
  ASSERT_TRUE(amb.Iniciar(false)) << amb.Falha().toStdString();
  TdmDados::doCria(amb.Banco->doNovaConexao());
  dmDados()->fIdEmpresaEmissora = 1;
  dmDados()->doCarregaEmissores();
  dmDados()->doLocalizaEmissor(1);
  Tdm::doCria(false);
  TdmNFe &m = TdmNFe::doCria();
  doInstalaDialogosNfe(m);
  m.PastaDocumentos = amb.Documentos();
  m.PastaBase = QFileInfo(QStringLiteral(VELARIX_CLI)).absolutePath();

  // One invoice per status, invoice i + 1 in status kLetras[i].
  for (int i = 0; i < kLetras.size(); ++i) {
    const int n = TServiceNfe::doSalvarNovaNfe(amb.NfeJson(), {amb.ItemJson()});
    amb.doExecuta(QStringLiteral("UPDATE TB_NFE SET SITUACAO = '%1', CHAVE_ACESSO = '%2', "
                                 "DHRECBTO = CURRENT_TIMESTAMP, XML = '<NFe/>' WHERE NUMERO = %3")
                      .arg(kLetras.at(i))
                      .arg(QStringLiteral("3526120364561600010855001%1").arg(n, 19, 10, QLatin1Char('0')))
                      .arg(n));
  }

  TfrmNfeConsulta janela;
  janela.resize(1366, 690);
  janela.show();
  janela.doPesquisar();
  TGradeConsulta *grade = janela.grdRegistro();
  TModeloConsulta *modelo = janela.Modelo();
  ASSERT_EQ(modelo->rowCount(), kLetras.size());

  const int colSituacao = modelo->ColunaCampo("SITUACAO");
  const int colCliente = modelo->ColunaCampo("NOME");
  EXPECT_EQ(grade->horizontalHeader()->logicalIndex(0), colSituacao) << "status first";
  const QStringList rotulos = {"DIGITAÇÃO", "AUTORIZADA", "CANCELADA", "DENEGADA", "TIMEOUT",
                               "FILA DA SEFAZ", "CONSUMO INDEVIDO", "DUPLICADA"};
  const struct {
    const char *Botao;
    TAcaoNfe Acao;
  } botoes[] = {{"Editar", TAcaoNfe::Editar},       {"Excluir", TAcaoNfe::Excluir},
                {"Autorizar", TAcaoNfe::Autorizar}, {"Cancelar", TAcaoNfe::Cancelar},
                {"DANFE", TAcaoNfe::Danfe},         {"E-mail", TAcaoNfe::Email},
                {"Clonar", TAcaoNfe::Clonar}};
  for (int linha = 0; linha < modelo->rowCount(); ++linha) {
    const QString letra = janela.cdsRegistro->ValorLinha(
        linha, janela.cdsRegistro->FieldByName("SITUACAO")->Indice()).toString();
    const int i = int(kLetras.indexOf(letra));
    ASSERT_GE(i, 0) << letra.toStdString();
    SCOPED_TRACE(letra.toStdString());
    EXPECT_EQ(modelo->index(linha, colSituacao).data().toString(), rotulos[i]);
    EXPECT_EQ(modelo->index(linha, colSituacao).data(Qt::BackgroundRole).value<QColor>(),
              TRegrasConsultaNfe::CorFundo(letra));
    EXPECT_FALSE(modelo->index(linha, colCliente).data(Qt::BackgroundRole).isValid())
        << "the colour stays in the status cell";
    for (const auto &b : botoes) {
      const int coluna = modelo->ColunaBotao(b.Botao);
      ASSERT_GE(coluna, 0) << b.Botao;
      const bool esperado = TRegrasConsultaNfe::IsDisponivel(b.Acao, letra);
      EXPECT_EQ(modelo->index(linha, coluna).data(TModeloConsulta::PapelBotao).isValid(), esperado)
          << b.Botao;
      EXPECT_EQ(modelo->index(linha, coluna).data().toString().isEmpty(), !esperado) << b.Botao;
    }
  }
  // Every caption fits its button (the cell less the button's margins and a little air).
  QFont negrito = grade->font();
  negrito.setBold(true);
  const QFontMetrics fm(negrito);
  for (int c = 0; c < modelo->QtdeBotoes(); ++c) {
    const QString nome = modelo->Botoes()[c].Nome;
    const int largura = TDelegateBotao::RetanguloBotao(QRect(0, 0, grade->columnWidth(c), 30)).width();
    EXPECT_GE(largura, fm.horizontalAdvance(nome) + 8) << nome.toStdString();
  }
  // The status label fits its column too.
  for (const QString &r : rotulos)
    EXPECT_LE(grade->fontMetrics().horizontalAdvance(r) + 8, grade->columnWidth(colSituacao))
        << r.toStdString();

  // As wide as the list is in the main window at 1366x768 (the side menu takes its part):
  // the last column is reached by scrolling, and "Situação" stays in view meanwhile.
  janela.resize(1366 - 258, 690);
  QApplication::processEvents();
  grade->horizontalScrollBar()->setValue(grade->horizontalScrollBar()->maximum());
  QApplication::processEvents();
  const int colChave = modelo->ColunaCampo("CHAVE_ACESSO");
  const int fimChave = grade->columnViewportPosition(colChave) + grade->columnWidth(colChave);
  EXPECT_LE(fimChave, grade->viewport()->width() + 1) << "the last column can be reached";
  auto *fixa = grade->findChild<QTableView *>("grdColunaFixa");
  ASSERT_NE(fixa, nullptr);
  EXPECT_TRUE(fixa->isVisible());
  EXPECT_EQ(fixa->geometry().left(), grade->frameWidth());
  EXPECT_EQ(fixa->model()->headerData(colSituacao, Qt::Horizontal).toString(), "Situação");
  EXPECT_EQ(fixa->indexAt(QPoint(5, 5)).column(), colSituacao);
  grade->horizontalScrollBar()->setValue(0);
  QApplication::processEvents();
  EXPECT_FALSE(fixa->isVisible()) << "not needed while the column itself shows";
  janela.resize(1366, 690);

  // A click where a status hides the button does nothing: "Excluir" on the authorized row.
  TfrmWindowsAlert::doLimpaHistorico();
  for (int linha = 0; linha < modelo->rowCount(); ++linha)
    if (modelo->index(linha, colSituacao).data().toString() == "AUTORIZADA")
      emit grade->BotaoAcionado(modelo->ColunaBotao("Excluir"), linha);
  EXPECT_TRUE(TfrmWindowsAlert::doHistorico().isEmpty()) << "no confirmation was asked";
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM TB_NFE").toInt(), kLetras.size());

  // Pictures.
  grade->selectRow(1);
  Captura(janela, "nfe-lista");
  if (!qEnvironmentVariable("VELARIX_CAPTURAS").isEmpty()) {
    janela.doAtualizaAcoes();
    janela.mnuOutrasAcoes->popup(janela.btnOutrasAcoes->mapToGlobal(QPoint(0, janela.btnOutrasAcoes->height())));
    QApplication::processEvents();
    QImage imagem = janela.grab().toImage();
    QPainter p(&imagem);
    p.drawPixmap(janela.mapFromGlobal(janela.mnuOutrasAcoes->pos()), janela.mnuOutrasAcoes->grab());
    p.end();
    imagem.save(qEnvironmentVariable("VELARIX_CAPTURAS") + "/nfe-lista-outras-acoes.png");
    janela.mnuOutrasAcoes->hide();

    TLinhaNfe linha;
    linha.Numero = 2;
    linha.Serie = 1;
    linha.Ambiente = "H";
    linha.Chave = janela.cdsRegistro->FieldByName("CHAVE_ACESSO")->AsString();
    linha.Cliente = janela.cdsRegistro->FieldByName("NOME")->AsString();
    linha.DhRecbto = QDateTime::currentDateTime().addSecs(-30 * 3600);
    TfrmNfeCancelamento cancelamento(linha, QDateTime::currentDateTime());
    Captura(cancelamento, "nfe-cancelamento");
    TfrmNfeCartaCorrecao cce(linha);
    Captura(cce, "nfe-carta-correcao");
    TfrmNfeInutilizacao inutilizacao;
    Captura(inutilizacao, "nfe-inutilizacao");
    TfrmNfeHistoricoEventos historico(linha);
    Captura(historico, "nfe-eventos");
    TfrmNfeEmailCliente email(2, 1, linha.Cliente, "cliente@example.com");
    Captura(email, "nfe-email-cliente");
    TfrmAjusteSuporteTecnico ajuste(janela.cdsRegistro);
    Captura(ajuste, "nfe-ajuste-suporte");
    TfrmNfeEmailContador contador;
    Captura(contador, "nfe-email-contador");
  }

  janela.close();
  TdmNFe::doLibera();
  Tdm::doLibera();
  TdmDados::doLibera();
}

} // namespace
