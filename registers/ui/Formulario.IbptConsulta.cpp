/*
 * Sets up the standard list for reading and hands the include action to a separate download
 * window. The base class drives the searches through doConsultar, which passes the term and the
 * target dataset straight to TServiceIbpt. After a download that ends in OK, doIncluir runs the
 * same search again.
 */
#include "registers/ui/Formulario.IbptConsulta.h"

#include "registers/Service.Ibpt.h"
#include "registers/ui/Formulario.IbptDownload.h"
#include "widgets/Dialog.WindowsAlert.h"
#include "widgets/Formulario.Registro.h"

#include <QPushButton>

TfrmIbptConsulta::TfrmIbptConsulta(QWidget *aPai) : TfrmPadraoConsulta(aPai) {
  setObjectName(QStringLiteral("frmIbptConsulta"));
  doDefineTitulo(QStringLiteral("TABELA IBPT"));
  doDefineDicaPesquisa(QStringLiteral("DIGITE O NCM OU A DESCRIÇÃO"));
  doRemoveBotao(QStringLiteral("Editar"));
  doRemoveBotao(QStringLiteral("Excluir"));
  btnIncluir()->setText(QStringLiteral("BAIXAR TABELA"));
  const auto direita = Qt::AlignRight | Qt::AlignVCenter;
  doAdicionaColuna({"ID_CODIGO", "NCM", 90});
  doAdicionaColuna({"DESCRICAO", "Descrição", 420});
  doAdicionaColuna({"ALIQ_NACIONAL", "% Nacional", 90, direita, "% #0.00"});
  doAdicionaColuna({"ALIQ_ESTADUAL", "% Estadual", 90, direita, "% #0.00"});
  doAdicionaColuna({"ALIQ_MUNICIPAL", "% Municipal", 90, direita, "% #0.00"});
  doAdicionaColuna({"ALIQ_IMPORTADO", "% Importado", 90, direita, "% #0.00"});
  doAdicionaColuna({"VERSAO", "Versão", 70});
  doAdicionaColuna({"DATA_INICIO", "Início", 90});
  doAdicionaColuna({"DATA_FIM", "Fim", 90});
  fFabricaDownload = [](QWidget *aDono) { return new TfrmIbptDownload(aDono); };
}

void TfrmIbptConsulta::doConsultar(const QString &aTermo, TTabelaMemoria *aCDS) {
  TServiceIbpt::doConsultar(aTermo, aCDS);
}

void TfrmIbptConsulta::doIncluir() {
  if (TfrmWindowsAlert::doExibeConfirmation(
          QStringLiteral("CONFIRMAÇÃO"),
          QStringLiteral("Essa operação pode demorar alguns MINUTOS !\r\nDeseja continuar ?")) !=
      mrYes)
    return;
  TfrmIbptDownload *janela = fFabricaDownload(this);
  // Must be set before exec(), because the window writes this count into its label when it is
  // first shown.
  janela->fQtdeAtual = cdsRegistro->RecordCount();
  const int resultado = janela->exec();
  // The list is the window's parent, so without this delete each download would leave a window in
  // memory until the list closes.
  delete janela;
  // A cancelled or failed download returns another result and leaves the rows on screen as they
  // are.
  if (resultado == QDialog::Accepted) doPesquisar();
}

VELARIX_FORMULARIO("frmIbptConsulta", [](QWidget *aDono) { return new TfrmIbptConsulta(aDono); });
