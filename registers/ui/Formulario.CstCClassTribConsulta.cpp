/*
 * Shows the classification table in a list window and lets the user refill it from the online
 * service. The constructor turns the inherited list into a read-only one: two buttons go, the
 * include button gets another caption, and the columns and row colours are set. Searches pass
 * through doConsultar to the service class, while the renamed button runs doIncluir, which
 * downloads first and then calls doPesquisar so that the grid shows the new rows.
 */
#include "registers/ui/Formulario.CstCClassTribConsulta.h"

#include "core/Helper.Excecao.h"
#include "core/Helper.System.h"
#include "registers/Service.CstCClassTrib.h"
#include "widgets/Dialog.WindowsAlert.h"
#include "widgets/Formulario.Registro.h"
#include "widgets/Sistema.Formulario.Aguarde.h"

#include <QPushButton>

TfrmCstCClassTribConsulta::TfrmCstCClassTribConsulta(QWidget *aPai) : TfrmPadraoConsulta(aPai) {
  setObjectName(QStringLiteral("frmCstCClassTribConsulta"));
  doDefineTitulo(QStringLiteral("CONSULTA - CST x CClassTrib"));
  doDefineDicaPesquisa(QStringLiteral("DIGITE O CST, CCLASSTRIB, DESCRIÇÃO OU REDAÇÃO"));
  doRemoveBotao(QStringLiteral("Editar"));
  doRemoveBotao(QStringLiteral("Excluir"));
  // Only the caption changes; the button still leads to doIncluir, which this class overrides with
  // the download.
  btnIncluir()->setText(QStringLiteral("BAIXAR TABELA"));
  const auto centro = Qt::AlignCenter;
  const auto direita = Qt::AlignRight | Qt::AlignVCenter;
  doAdicionaColuna({"IND_NFE", "NF-e", 50, centro});
  doAdicionaColuna({"IND_NFCE", "NFC-e", 50, centro});
  doAdicionaColuna({"CST", "CST", 50});
  doAdicionaColuna({"DESCRICAO_CST", "Descrição CST", 200});
  doAdicionaColuna({"CCLASSTRIB", "CClassTrib", 80});
  doAdicionaColuna({"DESCRICAO_CCLASSTRIB", "Descrição CClassTrib", 320});
  doAdicionaColuna({"ARTIGO_LC", "Artigo L.C.", 110});
  doAdicionaColuna({"REDACAO_LC", "Redação L.C.", 320});
  doAdicionaColuna({"TIPO_ALIQUOTA", "Tipo Alíquota", 110});
  doAdicionaColuna({"P_RED_IBS", "% Redução Alíq. IBS", 130, direita, "% #0.00"});
  doAdicionaColuna({"P_RED_CBS", "% Redução Alíq. CBS", 130, direita, "% #0.00"});
  doAdicionaColuna({"IND_GIBS_CBS", "Grupo IBS/CBS", 100, centro});
  doAdicionaColuna({"IND_GRED", "Grupo Red. Aliq.", 110, centro});
  doAdicionaColuna({"IND_GDIF", "Grupo Diferimento", 120, centro});
  doAdicionaColuna({"IND_GMONO_PADRAO", "Grupo Mon.", 90, centro});
  doAdicionaColuna({"IND_GMONO_RETENCAO", "Grupo Mon. Retenção", 130, centro});
  doAdicionaColuna({"IND_GMONO_RETIDO", "Grupo Mon. Retido", 120, centro});
  doAdicionaColuna({"IND_GMONO_DIF", "Grupo Mon. Diferimento", 150, centro});
  doAdicionaColuna({"DATA_ATUALIZACAO", "Atualizado em", 140});
  // The style is worked out per row from STATUS, found by name, so a result without that field
  // leaves the rows uncoloured. A STATUS of 0 gives the red background; the default QColor is an
  // invalid colour, standing for "no colour of its own".
  Modelo()->doDefineEstiloLinha([](TTabelaMemoria *t, int aLinha) -> std::pair<QColor, QColor> {
    const TCampo *status = t->FindField(QStringLiteral("STATUS"));
    if (status && t->ValorLinha(aLinha, status->Indice()).toInt() == 0)
      return {QColor(255, 205, 205), QColor()};
    return {QColor(), QColor()};
  });
}

void TfrmCstCClassTribConsulta::doConsultar(const QString &aTermo, TTabelaMemoria *aCDS) {
  TServiceCstCClassTrib::doConsultar(aTermo, aCDS);
}

// Connection and consent are tested before anything is fetched, so leaving at either point keeps
// the table as it was.
void TfrmCstCClassTribConsulta::doIncluir() {
  if (!THelperSystem::IsPossuiInternet(THelperSystem::doUrlApi())) {
    TfrmWindowsAlert::doExibeDialogWarning(QStringLiteral("ALERTA"),
                                           QStringLiteral("Não existe conexão com a internet !"));
    return;
  }
  if (TfrmWindowsAlert::doExibeConfirmation(
          QStringLiteral("CONFIRMAÇÃO"),
          QStringLiteral("Deseja baixar dados do servidor online ?")) != mrYes)
    return;
  try {
    TfrmAguarde::AguardeProcessamento(QStringLiteral("Baixando dados ..."));
    // The callback passes each progress text to the wait window while the download runs.
    TServiceCstCClassTrib::doAtualizarDoServico(
        [](const QString &t) { TfrmAguarde::AguardeProcessamento(t); });
    // The wait window is closed before the search and the message, and again in the catch, so that
    // it does not stay open behind a dialog on either path.
    TfrmAguarde::Fechar();
    doPesquisar();
    TfrmWindowsAlert::doExibeDialogSuccess(QStringLiteral("MENSAGEM"),
                                           QStringLiteral("Importação finalizada !"));
  } catch (const std::exception &e) {
    TfrmAguarde::Fechar();
    TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDaExcecao(e));
  }
}

VELARIX_FORMULARIO("frmCstCClassTribConsulta",
                   [](QWidget *aDono) { return new TfrmCstCClassTribConsulta(aDono); });
