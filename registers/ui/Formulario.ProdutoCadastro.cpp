/*
 * Builds the product edit window in code and moves a product between its controls and the record.
 * Most editors are tied to a field through Vinculos(); the two ICMS modality lists, the company
 * list and the tax reform descriptions are not, so doAoCarregar fills them and doValidar or
 * doGravarRegistro takes the values that are saved. The two tax reform codes are checked by the
 * same methods when the user leaves an editor and again before saving. The quick look-up window is
 * another way to fill those codes, together with their texts and reductions.
 */
#include "registers/ui/Formulario.ProdutoCadastro.h"

#include "core/Helper.Excecao.h"
#include "db/DataModule.Dados.h"
#include "db/Tabela.Memoria.h"
#include "registers/Service.CstCClassTrib.h"
#include "registers/Service.Produto.h"
#include "registers/ui/Formulario.CstCClassTribRapida.h"
#include "widgets/Dialog.WindowsAlert.h"
#include "widgets/Helper.Vinculo.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QToolButton>

namespace {
// Creates the grid on first use, so the helpers below can be given a bare widget and called in
// whatever order the page needs.
QGridLayout *Grade(QWidget *aPagina) {
  auto *g = qobject_cast<QGridLayout *>(aPagina->layout());
  if (!g) g = new QGridLayout(aPagina);
  return g;
}

void Rotulado(QWidget *aPagina, QWidget *aEditor, const QString &aRotulo, int aLinha, int aColuna,
              int aColunas) {
  auto *g = Grade(aPagina);
  auto *r = new QLabel(aRotulo, aPagina);
  g->addWidget(r, aLinha * 2, aColuna, 1, aColunas);
  g->addWidget(aEditor, aLinha * 2 + 1, aColuna, 1, aColunas);
}

QWidget *Grupo(QWidget *aPagina, const QString &aTitulo, int aLinha, int aColuna, int aColunas) {
  auto *g = new QGroupBox(aTitulo, aPagina);
  Grade(aPagina)->addWidget(g, aLinha, aColuna, 1, aColunas);
  return g;
}
} // namespace

QLineEdit *TfrmProdutoCadastro::Campo(QWidget *aPagina, const QString &aNome,
                                      const QString &aRotulo, const QString &aCampo, int aLinha,
                                      int aColuna, int aColunas) {
  auto *e = new QLineEdit(aPagina);
  e->setObjectName(aNome);
  Rotulado(aPagina, e, aRotulo, aLinha, aColuna, aColunas);
  // An empty field name leaves the editor unbound, which suits texts that are shown but not saved
  // from here.
  if (!aCampo.isEmpty()) Vinculos().doVincula(e, aCampo);
  return e;
}

// Fills the list from a code table, with column 0 as the item's data whatever text is shown. The
// text is the ROTULO column when the table has one; otherwise code "5" with "ABC" in column 1
// shows as "5 - ABC". A null table gives an empty list.
QComboBox *TfrmProdutoCadastro::Lista(QWidget *aPagina, const QString &aNome,
                                      const QString &aRotulo, const QString &aCampo,
                                      TTabelaMemoria *aCodigos, int aLinha, int aColuna,
                                      int aColunas) {
  auto *c = new QComboBox(aPagina);
  c->setObjectName(aNome);
  if (aCodigos) {
    const TCampo *rotulo = aCodigos->FindField(QStringLiteral("ROTULO"));
    for (int i = 0; i < aCodigos->RecordCount(); ++i) {
      const QString codigo = aCodigos->ValorLinha(i, 0).toString();
      const QString texto = rotulo ? aCodigos->ValorLinha(i, rotulo->Indice()).toString()
                                   : codigo + " - " + aCodigos->ValorLinha(i, 1).toString();
      c->addItem(texto, codigo);
    }
  }
  Rotulado(aPagina, c, aRotulo, aLinha, aColuna, aColunas);
  if (!aCampo.isEmpty()) Vinculos().doVincula(c, aCampo);
  return c;
}

TfrmProdutoCadastro::TfrmProdutoCadastro(QWidget *aPai) : TfrmPadraoCadastro(aPai) {
  setObjectName(QStringLiteral("frmProdutoCadastro"));
  doDefineTitulo(QStringLiteral("PRODUTO"));
  doDefineTabela(QStringLiteral("TB_PRODUTO"), QStringLiteral("ID_PRODUTO"),
                 TRegraChave::rcProximoNumero);
  resize(980, 640);
  // A failed load does not keep the window from opening; the lists below are then built from
  // whatever the datasets hold.
  try {
    dmDados()->doCarregaCodigosFiscais();
  } catch (...) {
  }
  TdmDados *d = dmDados();
  QWidget *c = pnlConteudo();
  auto *edtCodigo = Campo(c, "edtCodigo", "Cód. Interno", "CODIGO", 0, 0);
  // Made by hand because Lista reads its items from a code table and these are fixed texts.
  auto *cbxEscala = new QComboBox(c);
  cbxEscala->setObjectName("cbxEscalaRelevante");
  cbxEscala->addItems({"NENHUM", "SIM", "NAO"});
  Rotulado(c, cbxEscala, "Escala Relevante", 0, 1, 1);
  Vinculos().doVincula(cbxEscala, "ESCALA_RELEVANTE");
  Campo(c, "edtCnpjFabricante", "CNPJ Fabricante", "CNPJ_FABRICANTE", 0, 2);
  Campo(c, "edtGtin", "Código de Barra", "GTIN", 0, 3);
  Campo(c, "edtDescricao", "Descrição do Produto", "DESCRICAO", 1, 0, 3);
  Campo(c, "edtVlUnitario", "Valor Unitário", "VL_UNITARIO", 1, 3);
  Campo(c, "edtNcm", "NCM", "NCM", 2, 0);
  Campo(c, "edtExtipi", "EXTIPI", "EXTIPI", 2, 1);
  Campo(c, "edtCest", "CEST", "CEST", 2, 2);
  Campo(c, "edtQtdeTributavel", "Qtde Tributável", "QUANTIDADE_TRIBUTAVEL", 2, 3);
  Lista(c, "cbxUnd", "Und de Venda", "UND", d->cdsUnidade, 3, 0);
  Lista(c, "cbxUndTributavel", "Und Tributável", "UND_TRIBUTAVEL", d->cdsUnidadeTributavel, 3, 1);
  // Not bound to a field: each item carries the company's ID as data, which doAoCarregar searches
  // for and doGravarRegistro passes on.
  cbxEmpresa = new QComboBox(c);
  cbxEmpresa->setObjectName("cbxEmpresa");
  for (int i = 0; i < d->cdsEmissores->RecordCount(); ++i) {
    const TCampo *id = d->cdsEmissores->FindField("ID_EMPRESA");
    const TCampo *nome = d->cdsEmissores->FindField("RAZAO_SOCIAL");
    if (id && nome)
      cbxEmpresa->addItem(d->cdsEmissores->ValorLinha(i, nome->Indice()).toString(),
                          d->cdsEmissores->ValorLinha(i, id->Indice()));
  }
  Rotulado(c, cbxEmpresa, "Empresa Emissora", 3, 2, 2);
  Q_UNUSED(edtCodigo);

  pgcPaginas = new QTabWidget(c);
  pgcPaginas->setObjectName("pgcPaginas");
  // The four labelled lines above take rows 0 to 7, so the tabs start in row 8.
  GradeConteudo()->addWidget(pgcPaginas, 8, 0, 1, 4);

  // ICMS
  auto *icms = new QWidget;
  icms->setObjectName("tabIcms");
  Lista(icms, "cbxOrigem", "Origem da Mercadoria", "ORIGEM", d->cdsOrigem, 0, 0, 2);
  Lista(icms, "cbxCstCsosn", "CST/CSOSN", "CST", d->cdsCstCsosn, 0, 2, 2);
  QWidget *g = Grupo(icms, "ICMS Próprio", 2, 0, 2);
  Campo(g, "edtIcmsBase", "% B.C.", "ICMS_BASE", 0, 0);
  Campo(g, "edtIcmsAliquota", "% ICMS", "ICMS_ALIQUOTA", 0, 1);
  Campo(g, "edtReducaoBcIcms", "% Red. B.C.", "REDUCAO_BC_ICMS", 0, 2);
  // The position in this list is the value stored in MODALIDADE_ICMS, so reordering or inserting
  // entries in MODALIDADES_ICMS would change the meaning of saved products. The ST list below
  // works the same way.
  cbxModalidadeIcms = new QComboBox(g);
  cbxModalidadeIcms->setObjectName("cbxModalidadeIcms");
  cbxModalidadeIcms->addItems(TServiceProduto::MODALIDADES_ICMS);
  Rotulado(g, cbxModalidadeIcms, "Modalidade", 1, 0, 3);
  g = Grupo(icms, "ICMS Substituição Tributária", 2, 2, 2);
  Campo(g, "edtIcmsStBase", "% B.C.", "ICMSST_BASE", 0, 0);
  Campo(g, "edtIcmsStAliquota", "% ICMS", "ICMSST_ALIQUOTA", 0, 1);
  Campo(g, "edtIcmsStMva", "% MVA", "ICMSST_MVA", 0, 2);
  Campo(g, "edtReducaoBcIcmsSt", "% Red. B.C.", "REDUCAO_BC_ICMS_ST", 0, 3);
  cbxModalidadeIcmsSt = new QComboBox(g);
  cbxModalidadeIcmsSt->setObjectName("cbxModalidadeIcmsSt");
  cbxModalidadeIcmsSt->addItems(TServiceProduto::MODALIDADES_ICMS_ST);
  Rotulado(g, cbxModalidadeIcmsSt, "Modalidade", 1, 0, 4);
  g = Grupo(icms, "ICMS S.T. Retido", 3, 0, 2);
  Campo(g, "edtStRetBase", "B.C.", "ICMSST_RETVALOR_BASE", 0, 0);
  Campo(g, "edtStRetAliquota", "% ST Retido", "ICMSST_RETALIQUOTA", 0, 1);
  Campo(g, "edtStRetValor", "VL. ST Retido", "ICMSST_RETIDO_ANTERIORMENTE", 0, 2);
  Campo(g, "edtStSubstituto", "VL. ICMS Pago", "ICMSST_SUBSTITUTO", 0, 3);
  g = Grupo(icms, "Outros Impostos", 3, 2, 1);
  Campo(g, "edtFcpAliquota", "% FCP", "FCP_ALIQUOTA", 0, 0);
  g = Grupo(icms, "cBenef (por UF)", 3, 3, 1);
  Campo(g, "edtCBenef", "Código", "C_BENEF", 0, 0);
  pgcPaginas->addTab(icms, "ICMS");

  // CFOP
  auto *cfop = new QWidget;
  cfop->setObjectName("tabCfop");
  g = Grupo(cfop, "Venda", 0, 0, 1);
  Campo(g, "edtVendaDentro", "Dentro do Estado", "VENDA_CFOP_DENTRO", 0, 0);
  Campo(g, "edtVendaFora", "Fora do Estado", "VENDA_CFOP_FORA", 0, 1);
  g = Grupo(cfop, "Devolução", 0, 1, 1);
  Campo(g, "edtDevolFora", "Fora do Estado", "DEVOL_CFOP_FORA", 0, 0);
  Campo(g, "edtDevolDentro", "Dentro do Estado", "DEVOL_CFOP_DENTRO", 0, 1);
  Grade(cfop)->setRowStretch(1, 1);
  pgcPaginas->addTab(cfop, "CFOP");

  // PIS, COFINS
  auto *pis = new QWidget;
  pis->setObjectName("tabPis");
  Lista(pis, "cbxPis", "PIS", "ID_CSTPIS", d->cdsPis, 0, 0, 3);
  Campo(pis, "edtPisBase", "% B.C.", "PIS_BASE", 1, 0);
  Campo(pis, "edtPisAliquota", "% PIS", "PIS_ALIQUOTA", 1, 1);
  Campo(pis, "edtPisAliquotaSt", "% PIS ST", "PIS_ALIQUOTAST", 1, 2);
  Grade(pis)->setRowStretch(4, 1);
  pgcPaginas->addTab(pis, "PIS");
  auto *cofins = new QWidget;
  cofins->setObjectName("tabCofins");
  Lista(cofins, "cbxCofins", "COFINS", "ID_CSTCOFINS", d->cdsCofins, 0, 0, 3);
  Campo(cofins, "edtCofinsBase", "% B.C.", "COFINS_BASE", 1, 0);
  Campo(cofins, "edtCofinsAliquota", "% COFINS", "COFINS_ALIQUOTA", 1, 1);
  Campo(cofins, "edtCofinsAliquotaSt", "% COFINS ST", "COFINS_ALIQUOTAST", 1, 2);
  Grade(cofins)->setRowStretch(4, 1);
  pgcPaginas->addTab(cofins, "COFINS");

  // IPI
  auto *ipi = new QWidget;
  ipi->setObjectName("tabIpi");
  Lista(ipi, "cbxIpi", "IPI", "ID_CSTIPI", d->cdsIpi, 0, 0, 4);
  Campo(ipi, "edtIpiAliquota", "% IPI", "IPI_ALIQUOTA", 1, 0);
  Campo(ipi, "edtIpiBase", "% B.C.", "IPI_BASE", 1, 1);
  Campo(ipi, "edtIpiEnq", "Enq.", "IPI_ENQUADRAMENTO", 1, 2);
  Campo(ipi, "edtIpiClasse", "Classe", "IPI_CLASSE", 1, 3);
  Campo(ipi, "edtIpiSelo", "Selo", "IPI_SELO", 2, 0);
  Campo(ipi, "edtIpiSeloQt", "Qtde Selos", "IPI_SELOQT", 2, 1);
  Campo(ipi, "edtIpiCnpjProduto", "CNPJ Produto", "IPI_CNPJPRODUTO", 2, 2, 2);
  Grade(ipi)->setRowStretch(6, 1);
  pgcPaginas->addTab(ipi, "IPI");

  // Fuel
  auto *comb = new QWidget;
  comb->setObjectName("tabCombustivel");
  Campo(comb, "edtAnp", "Cód. ANP", "ANP", 0, 0);
  Campo(comb, "edtDescricaoAnp", "Descrição do Produto conforme ANP", "DESCRICAO_ANP", 0, 1, 3);
  g = Grupo(comb, "% GLP", 2, 0, 3);
  Campo(g, "edtGlp", "% GLP", "PORCENTAGEM_GLP", 0, 0);
  Campo(g, "edtGnn", "% GLGNn", "PORCENTAGEM_GNN", 0, 1);
  Campo(g, "edtGni", "% GNi", "PORCENTAGEM_GNI", 0, 2);
  Campo(comb, "edtValorPartida", "VL. Partida ICMS", "VALOR_PARTIDA", 2, 3);
  Campo(comb, "edtAdRem", "% admICMSMonoRet", "ALIQUOTA_ADREM_ICMS_RET", 3, 3);
  Grade(comb)->setRowStretch(8, 1);
  pgcPaginas->addTab(comb, "Combustível");

  // Product information
  auto *info = new QWidget;
  info->setObjectName("tabInfoProduto");
  auto *mmInfo = new QPlainTextEdit(info);
  mmInfo->setObjectName("mmInfoProduto");
  Grade(info)->addWidget(mmInfo, 0, 0);
  Vinculos().doVincula(mmInfo, "INFO_PRODUTO");
  pgcPaginas->addTab(info, "Info. Produto");

  // Tax reform
  auto *reforma = new QWidget;
  // doFalhaReforma finds the page by this name to bring it forward.
  reforma->setObjectName("tabReforma");
  edtRefCst = Campo(reforma, "edtRefCst", "Cód. CST", "REF_CST", 0, 0);
  edtRefCClasstrib = Campo(reforma, "edtRefCClasstrib", "Cód. CClassTrib", "REF_CCLASSTRIB", 0, 2);
  // Allows up to three digits while typing, and the zero minimum lets the user clear the field.
  // The code below it works the same way with six.
  edtRefCst->setValidator(
      new QRegularExpressionValidator(QRegularExpression("[0-9]{0,3}"), edtRefCst));
  edtRefCClasstrib->setValidator(
      new QRegularExpressionValidator(QRegularExpression("[0-9]{0,6}"), edtRefCClasstrib));
  btnPesquisaCst = new QToolButton(reforma);
  btnPesquisaCst->setObjectName("btnPesquisaCst");
  btnPesquisaCst->setText("...");
  Grade(reforma)->addWidget(btnPesquisaCst, 1, 1);
  btnPesquisaCClasstrib = new QToolButton(reforma);
  btnPesquisaCClasstrib->setObjectName("btnPesquisaCClasstrib");
  btnPesquisaCClasstrib->setText("...");
  Grade(reforma)->addWidget(btnPesquisaCClasstrib, 1, 3);
  // The descriptive texts have no field name, so they stay out of the bindings; they are filled on
  // load, after a successful check and from the look-up.
  edtDescricaoCst = Campo(reforma, "edtDescricaoCst", "Descrição CST", QString(), 1, 0, 2);
  edtNomeCClasstrib = Campo(reforma, "edtNomeCClasstrib", "Nome CClassTrib", QString(), 1, 2, 2);
  edtDescricaoCst->setReadOnly(true);
  edtNomeCClasstrib->setReadOnly(true);
  mmDescricaoCClasstrib = new QPlainTextEdit(reforma);
  mmDescricaoCClasstrib->setObjectName("mmDescricaoCClasstrib");
  mmDescricaoCClasstrib->setReadOnly(true);
  mmDescricaoCClasstrib->setMaximumHeight(60);
  Rotulado(reforma, mmDescricaoCClasstrib, "Descrição CClassTrib", 2, 0, 4);
  mmRedacaoLc = new QPlainTextEdit(reforma);
  mmRedacaoLc->setObjectName("mmRedacaoLc");
  mmRedacaoLc->setReadOnly(true);
  mmRedacaoLc->setMaximumHeight(60);
  Rotulado(reforma, mmRedacaoLc, "Redação L.C.", 3, 0, 4);
  auto *internas = new QTabWidget(reforma);
  internas->setObjectName("pgcReforma");
  auto *aliq = new QWidget;
  Campo(aliq, "edtAliqIbsMun", "% IBS Mun.", "REF_ALIQ_IBS_MUN", 0, 0);
  Campo(aliq, "edtAliqIbsUf", "% IBS UF", "REF_ALIQ_IBS_UF", 0, 1);
  Campo(aliq, "edtAliqCbs", "% CBS", "REF_ALIQ_CBS", 0, 2);
  // A reminder for the user; these rates are not copied into the editors.
  auto *nota =
      new QLabel("Em 2026:\r\nIBS Mun.: 0,0 %\r\nIBS UF..: 0,1 %\r\nCBS.....: 0,9 %", aliq);
  nota->setObjectName("lblNota2026");
  nota->setStyleSheet("font-family: monospace; color: #b00000;");
  Grade(aliq)->addWidget(nota, 0, 3, 2, 1);
  internas->addTab(aliq, "Alíquotas");
  auto *red = new QWidget;
  // doPesquisaCClasstrib looks up the two reduction editors by object name and skips one it cannot
  // find, so a rename here would silently stop them being filled.
  Campo(red, "edtRedIbs", "% Red. IBS", "REF_RED_IBS", 0, 0);
  Campo(red, "edtRedCbs", "% Red. CBS", "REF_RED_CBS", 0, 1);
  internas->addTab(red, "Redução de Alíquotas");
  auto *dif = new QWidget;
  Campo(dif, "edtDifIbs", "% Difer. IBS", "REF_DIF_IBS", 0, 0);
  Campo(dif, "edtDifCbs", "% Difer. CBS", "REF_DIF_CBS", 0, 1);
  internas->addTab(dif, "% de Diferimento");
  Grade(reforma)->addWidget(internas, 8, 0, 1, 4);
  pgcPaginas->addTab(reforma, "Reforma Tributária");

  // The filter lets eventFilter check each code as the focus leaves its editor.
  edtRefCst->installEventFilter(this);
  edtRefCClasstrib->installEventFilter(this);
  connect(btnPesquisaCst, &QToolButton::clicked, this, [this] { doPesquisaCClasstrib(false); });
  connect(btnPesquisaCClasstrib, &QToolButton::clicked, this,
          [this] { doPesquisaCClasstrib(true); });
  // The look-up window is run through this function object, and its result is compared with
  // QDialog::Accepted.
  fExecutaConsultaRapida = [](TfrmConsultaRapidaCClasstrib &j) { return j.exec(); };
}

// Fills the controls that have no binding from the loaded record and returns to the first tab.
void TfrmProdutoCadastro::doAoCarregar() {
  TTabelaMemoria *t = Registro();
  pgcPaginas->setCurrentIndex(0);
  const TCampo *mod = t->FindField("MODALIDADE_ICMS");
  const TCampo *modSt = t->FindField("MODALIDADE_ICMS_ST");
  // A missing or null modality selects index 3 here and index 6 for ST; a stored 1 selects index
  // 1. doValidar writes the index back, so saving an old record with a null modality stores these
  // defaults.
  cbxModalidadeIcms->setCurrentIndex(mod && !mod->IsNulo() ? mod->AsInteger() : 3);
  cbxModalidadeIcmsSt->setCurrentIndex(modSt && !modSt->IsNulo() ? modSt->AsInteger() : 6);
  // A record without a company falls back to the current one.
  const int empresa = t->FindField("ID_EMPRESA") && !t->FieldByName("ID_EMPRESA")->IsNulo()
                          ? t->FieldByName("ID_EMPRESA")->AsInteger()
                          : TServiceProduto::IdEmpresaAtual();
  // findData gives -1 for a company that is not in the list, and qMax turns that into the first
  // entry.
  cbxEmpresa->setCurrentIndex(qMax(0, cbxEmpresa->findData(empresa)));
  // The company can be changed just when duplicating; in the other modes the list only shows it.
  cbxEmpresa->setEnabled(Modo() == TModoCadastro::Duplicacao);
  const auto texto = [t](const char *aCampo) {
    const TCampo *c = t->FindField(QString::fromLatin1(aCampo));
    // A record that lacks the column shows a blank text instead of failing.
    return c ? c->AsString() : QString();
  };
  edtDescricaoCst->setText(texto("DESCRICAO_CST"));
  edtNomeCClasstrib->setText(texto("NOME_CCLASSTRIB"));
  mmDescricaoCClasstrib->setPlainText(texto("DESCRICAO_CCLASSTRIB"));
  mmRedacaoLc->setPlainText(texto("REDACAO_LC"));
}

// Returns false in all cases, so a check can report and fail in one statement. The page is brought
// forward before the focus is set, because the editor may be on a tab that is not showing when
// saving.
bool TfrmProdutoCadastro::doFalhaReforma(const QString &aTitulo, const QString &aMensagem,
                                         QWidget *aFoco) {
  TfrmWindowsAlert::doExibeDialogDanger(aTitulo, aMensagem);
  pgcPaginas->setCurrentWidget(pgcPaginas->findChild<QWidget *>("tabReforma"));
  aFoco->setFocus();
  return false;
}

bool TfrmProdutoCadastro::doVerificaCst() {
  const QString cst = edtRefCst->text().trimmed();
  // The code is optional, so an empty one passes without a query.
  if (cst.isEmpty()) return true;
  if (const auto f = TServiceProduto::doVerificaReforma(cst, QString()))
    return doFalhaReforma(f->Titulo, f->Mensagem, edtRefCst);
  // Reached after the check has accepted the code, so a refused CST leaves the previous
  // description in place.
  edtDescricaoCst->setText(TServiceCstCClassTrib::ProcurarDescricaoCST(cst));
  return true;
}

// Checks the classification together with the CST, so its result depends on both editors. The
// three texts are collected in locals and shown after success, which keeps a refused code from
// changing the screen.
bool TfrmProdutoCadastro::doVerificaCClasstrib() {
  const QString cc = edtRefCClasstrib->text().trimmed();
  if (cc.isEmpty()) return true;
  QString nome, descricao, redacao;
  // The focus goes to the CST when that is what is missing. This is recognised by the exact
  // message text, so rewording it in TServiceProduto without changing it here would send the focus
  // to the classification instead.
  if (const auto f = TServiceProduto::doVerificaReforma(edtRefCst->text(), cc, nullptr, &nome,
                                                        &descricao, &redacao))
    return doFalhaReforma(
        f->Titulo, f->Mensagem,
        f->Mensagem == QLatin1String("Informe primeiro o CST.") ? edtRefCst : edtRefCClasstrib);
  edtNomeCClasstrib->setText(nome);
  mmDescricaoCClasstrib->setPlainText(descricao);
  mmRedacaoLc->setPlainText(redacao);
  return true;
}

// Serves both search buttons: the CST one opens the look-up unfiltered, the classification one
// limits it to the CST already typed and so refuses to open without it.
void TfrmProdutoCadastro::doPesquisaCClasstrib(bool aFiltrarCst) {
  if (aFiltrarCst && edtRefCst->text().trimmed().isEmpty()) {
    TfrmWindowsAlert::doExibeDialogWarning("ALERTA !", "Informe primeiro o CST.");
    edtRefCst->setFocus();
    return;
  }
  TfrmConsultaRapidaCClasstrib janela(this);
  if (aFiltrarCst) janela.doDefineCst(edtRefCst->text().trimmed(), true);
  // Cancelling leaves all the editors as they were.
  if (fExecutaConsultaRapida(janela) != QDialog::Accepted) return;
  // The chosen row belongs to the window, which is destroyed when this method returns, so its
  // values are copied out here. Both codes are replaced, even when the search was filtered by CST,
  // which keeps them a matching pair.
  TTabelaMemoria *e = janela.cdsConsulta;
  edtRefCst->setText(e->FieldByName("CST")->AsString());
  edtRefCClasstrib->setText(e->FieldByName("CCLASSTRIB")->AsString());
  // Choosing a classification also replaces any reduction percentages typed before.
  if (QLineEdit *r = findChild<QLineEdit *>("edtRedIbs"))
    r->setText(e->FieldByName("P_RED_IBS")->AsString());
  if (QLineEdit *r = findChild<QLineEdit *>("edtRedCbs"))
    r->setText(e->FieldByName("P_RED_CBS")->AsString());
  edtDescricaoCst->setText(e->FieldByName("DESCRICAO_CST")->AsString());
  edtNomeCClasstrib->setText(e->FieldByName("NOME_CCLASSTRIB")->AsString());
  mmDescricaoCClasstrib->setPlainText(e->FieldByName("DESCRICAO_CCLASSTRIB")->AsString());
  mmRedacaoLc->setPlainText(e->FieldByName("REDACAO_LC")->AsString());
}

bool TfrmProdutoCadastro::eventFilter(QObject *aObjeto, QEvent *aEvento) {
  // The visibility test keeps a focus change in a hidden window from raising an alert. The result
  // of the check is ignored, so the user can still move on with a wrong code; doValidar is what
  // stops the save. The event goes on to the base class either way.
  if (aEvento->type() == QEvent::FocusOut && isVisible()) {
    if (aObjeto == edtRefCst)
      doVerificaCst();
    else if (aObjeto == edtRefCClasstrib)
      doVerificaCClasstrib();
  }
  return TfrmPadraoCadastro::eventFilter(aObjeto, aEvento);
}

void TfrmProdutoCadastro::doValidar() {
  // The CST is checked first because the classification depends on it, and the second check is
  // skipped if the first fails, so one alert appears at a time. That alert has already told the
  // user the reason, hence the silent abort.
  if (!doVerificaCst() || !doVerificaCClasstrib()) throw EAbortSilencioso();
  TTabelaMemoria *t = Registro();
  // The modality lists are not bound, so their positions are written to the record before the
  // service validates it.
  t->FieldByName("MODALIDADE_ICMS")->doAtribui(cbxModalidadeIcms->currentIndex());
  t->FieldByName("MODALIDADE_ICMS_ST")->doAtribui(cbxModalidadeIcmsSt->currentIndex());
  TServiceProduto::doValidar(t);
}

void TfrmProdutoCadastro::doGravarRegistro() {
  // The selected company counts for a new record; for an existing one 0 is passed in its place.
  TServiceProduto::doGravar(Registro(), IsNovoRegistro() ? cbxEmpresa->currentData().toInt() : 0);
}
