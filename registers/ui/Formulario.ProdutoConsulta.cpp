/*
 * Builds the product list tab and runs its actions. Searching, default values, deletion and the
 * reload behind "Duplicar" go to TServiceProduto, while the XML and spreadsheet work goes to
 * TImportacaoProdutoXml and TPlanilhaProduto. The constructor fills three replaceable file-choice
 * functions, and each import or export calls its own one and stops on an empty answer. Both
 * imports end with doPesquisar so that the grid shows the new data, whereas the export works on
 * cdsRegistro as it stands. The last statement registers the form under its name.
 */
#include "registers/ui/Formulario.ProdutoConsulta.h"

#include "core/Helper.Excecao.h"
#include "db/DataModule.Dados.h"
#include "registers/Importacao.ProdutoXml.h"
#include "registers/Planilha.Produto.h"
#include "registers/Service.Produto.h"
#include "registers/ui/Formulario.ProdutoCadastro.h"
#include "widgets/Dialog.WindowsAlert.h"
#include "widgets/Formulario.Registro.h"
#include "widgets/Sistema.Formulario.Aguarde.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

TfrmProdutoConsulta::TfrmProdutoConsulta(QWidget *aPai) : TfrmPadraoConsulta(aPai) {
  setObjectName(QStringLiteral("frmProdutoConsulta"));
  doDefineTitulo(QStringLiteral("CADASTRO - PRODUTOS"));
  doDefineDicaPesquisa(QStringLiteral("DIGITE O CÓDIGO, DESCRIÇÃO OU CÓDIGO DE BARRAS DO PRODUTO"));
  // The description and id are read at the click, so the action follows the row that is current
  // then. The id is captured by value, so the loader reads that product again by key and no longer
  // depends on where cdsRegistro is positioned.
  doAdicionaBotao(QStringLiteral("Duplicar"), QColor(0x2e, 0x7d, 0x32), [this] {
    const QString descricao = cdsRegistro->FieldByName("DESCRICAO")->AsString();
    const int id = cdsRegistro->FieldByName("ID_PRODUTO")->AsInteger();
    doDuplicar(QStringLiteral("Deseja DUPLICAR o Produto \"%1\" ?").arg(descricao),
               [id](TTabelaMemoria *aOrigem) { TServiceProduto::doConsultarPorId(id, aOrigem); });
  });
  const auto direita = Qt::AlignRight | Qt::AlignVCenter;
  // Each entry gives field name, caption and width, then optionally alignment and display mask;
  // entries that stop at the width keep the column type's own defaults.
  doAdicionaColuna({"ID_PRODUTO", "ID Produto", 80, direita, "000000"});
  doAdicionaColuna({"CODIGO", "Cód. Interno", 100});
  doAdicionaColuna({"DESCRICAO", "Descrição", 300});
  doAdicionaColuna({"UND", "UND", 50});
  doAdicionaColuna({"NCM", "NCM", 80});
  doAdicionaColuna({"VENDA_CFOP_DENTRO", "CFOP Venda", 80});
  doAdicionaColuna({"CST", "CST/CSOSN", 80});
  doAdicionaColuna({"ID_CSTPIS", "PIS", 50});
  doAdicionaColuna({"ID_CSTCOFINS", "COFINS", 60});
  // Two similar captions stand for different fields: REF_CST appears as "CST", while the field
  // named CST appears above as "CST/CSOSN".
  doAdicionaColuna({"REF_CST", "CST", 50});
  doAdicionaColuna({"REF_CCLASSTRIB", "CClassTrib", 80});
  // The rate columns differ only in field and caption, so the loop gives them one width, alignment
  // and two-decimal mask. Column order follows the order of this table.
  const char *const taxas[][2] = {
      {"REF_ALIQ_IBS_MUN", "% IBS Mun."}, {"REF_ALIQ_IBS_UF", "% IBS UF"},
      {"REF_ALIQ_CBS", "% CBS"},          {"REF_RED_IBS", "% Red. IBS"},
      {"REF_RED_CBS", "% Red. CBS"},      {"REF_DIF_IBS", "% Difer. IBS"},
      {"REF_DIF_CBS", "% Difer. CBS"}};
  for (const auto &t : taxas)
    doAdicionaColuna({t[0], QString::fromUtf8(t[1]), 85, direita, "#0.00"});

  doAdicionaBotaoCabecalho(QStringLiteral("btnImportarXml"), QStringLiteral("IMPORTAR VIA XML"),
                           QColor(0x6a, 0x1b, 0x9a), [this] { doImportarXml(); });

  // The reform-rate spreadsheet actions sit in their own group beside the search field.
  auto *grupo = new QGroupBox(QStringLiteral("Atualização Imposto Reforma Tributária"));
  grupo->setObjectName(QStringLiteral("grpReformaTributaria"));
  // Constructing the layout on the group installs it there, so the buttons added below become
  // children of the group whatever parent they were created with.
  auto *layoutGrupo = new QGridLayout(grupo);
  layoutGrupo->setContentsMargins(8, 4, 8, 4);
  layoutGrupo->setHorizontalSpacing(8);
  layoutGrupo->setVerticalSpacing(2);
  const QColor verde(0x1b, 0x5e, 0x20);
  layoutGrupo->addWidget(doCriaBotaoAcao(QStringLiteral("btnExportarExcel"),
                                         QStringLiteral("Exportar para Excel"), verde,
                                         [this] { doExportarPlanilha(); }),
                         0, 0);
  QPushButton *importar =
      doCriaBotaoAcao(QStringLiteral("btnImportarExcel"), QStringLiteral("Importar via Excel"),
                      verde, [this] { doImportarPlanilha(); });
  importar->setToolTip(QStringLiteral("* Importação usar o mesmo layout exportado"));
  layoutGrupo->addWidget(importar, 0, 1);
  auto *nota = new QLabel(QStringLiteral("* Importação usar o mesmo layout exportado"), grupo);
  nota->setObjectName(QStringLiteral("lblNotaImportacao"));
  nota->setStyleSheet(QStringLiteral("color:#c62828;"));
  // Row 1 spans both columns, which puts the note under the two buttons; it repeats the tooltip so
  // the layout rule is visible without hovering.
  layoutGrupo->addWidget(nota, 1, 0, 1, 2);
  doAdicionaJuntoPesquisa(grupo);

  // The Qt dialogs return an empty list or string on cancel, which is what the actions test for.
  // All three functions must hold a target before an action runs, since calling an empty
  // std::function throws.
  fEscolheXmls = [this] {
    return QFileDialog::getOpenFileNames(this, QString(), QString(),
                                         QStringLiteral("Arquivo XML (*.xml)"));
  };
  fEscolheExportacao = [this] {
    return QFileDialog::getSaveFileName(this, QStringLiteral("Exportar para Excel"),
                                        QStringLiteral("PRODUTOS.xlsx"),
                                        QStringLiteral("Excel (*.xlsx)"));
  };
  fEscolhePlanilha = [this] {
    return QFileDialog::getOpenFileName(this, QString(), QString(),
                                        QStringLiteral("Arquivo Excel (*.xls *.xlsx)"));
  };
}

void TfrmProdutoConsulta::doConsultar(const QString &aTermo, TTabelaMemoria *aCDS) {
  TServiceProduto::doConsultar(aTermo, aCDS);
}

TfrmPadraoCadastro *TfrmProdutoConsulta::doCriaCadastro() {
  return new TfrmProdutoCadastro(this);
}

void TfrmProdutoConsulta::doNovoRegistro(TTabelaMemoria *aCDS) {
  TServiceProduto::doValoresPadrao(aCDS);
}

void TfrmProdutoConsulta::doExcluirRegistro(TTabelaMemoria *aCDS) {
  TServiceProduto::doExcluir(aCDS->FieldByName("ID_PRODUTO")->AsInteger());
}

void TfrmProdutoConsulta::doImportarXml() {
  // FindField may give null, and then the question is shown without an emitter name instead of
  // failing.
  const TCampo *razao = dmDados()->cdsEmissores->FindField(QStringLiteral("RAZAO_SOCIAL"));
  if (TfrmWindowsAlert::doExibeConfirmation(
          QStringLiteral("CONFIRMAÇÃO"),
          QStringLiteral("Deseja IMPORTAR os produtos para o Emissor \r\n") +
              (razao ? razao->AsString() : QString()) + QStringLiteral(" ?")) != mrYes)
    return;
  const QStringList arquivos = fEscolheXmls();
  if (arquivos.isEmpty()) return;
  TAcompanhamentoImportacaoXml a;
  a.Etapa = [](const QString &t) { TfrmAguarde::AguardeProcessamento(t); };
  // The first argument is ignored and only the error text is shown, in one dialog for each call
  // the import makes.
  a.Erro = [](const QString &, const QString &erro) {
    TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), erro);
  };
  const TResultadoImportacaoXml r = TImportacaoProdutoXml::doImportarArquivos(arquivos, 0, a);
  // The wait window opened by the Etapa callback is closed before the summary appears.
  TfrmAguarde::Fechar();
  // The placeholders are filled in order: 3 files read, 40 inserted and 2 duplicates give "3",
  // "40" and "2" on the three lines.
  TfrmWindowsAlert::doExibeDialogWarning(
      QStringLiteral("AVISO !"),
      QStringLiteral("XML(s) Lido(s): %1\r\nRegistro(s) inserido(s): %2\r\n"
                     "Registro(s) duplicado(s): %3")
          .arg(r.Arquivos)
          .arg(r.Inseridos)
          .arg(r.Duplicados));
  doPesquisar();
}

void TfrmProdutoConsulta::doExportarPlanilha() {
  const QString arquivo = fEscolheExportacao();
  if (arquivo.isEmpty()) return;
  // The success message sits inside the protected block after doExportar, so an exception from the
  // export skips it. The lambda captures by reference and uses the local path, so it must run
  // before this method returns.
  doExecutaProtegido([&] {
    TPlanilhaProduto::doExportar(arquivo, cdsRegistro);
    TfrmWindowsAlert::doExibeDialogSuccess(
        QStringLiteral("AVISO"), QStringLiteral("Exportado com sucesso !\r\nCaminho: ") + arquivo);
  });
}

void TfrmProdutoConsulta::doImportarPlanilha() {
  const QString arquivo = fEscolhePlanilha();
  if (arquivo.isEmpty()) return;
  // A failure can arrive while the wait window is open, so the catch closes it before showing the
  // error.
  try {
    const int n = TPlanilhaProduto::doImportar(
        arquivo, [](const QString &t) { TfrmAguarde::AguardeProcessamento(t); });
    TfrmAguarde::Fechar();
    TfrmWindowsAlert::doExibeDialogSuccess(
        QStringLiteral("FINALIZADO COM SUCESSO !"),
        QStringLiteral("Foram atualizados %1 registros.").arg(n));
    // The refresh is still inside the try, so an error while searching again is reported by the
    // same catch, even after the success message.
    doPesquisar();
  } catch (const std::exception &e) {
    TfrmAguarde::Fechar();
    TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDaExcecao(e));
  }
}

VELARIX_FORMULARIO("frmProdutoConsulta",
                   [](QWidget *aDono) { return new TfrmProdutoConsulta(aDono); });
