/*
 * Holds the single Tdm instance and the services built on it. doCria must run before dm() is used,
 * and doLibera ends the instance's life. The rest turns the shared colours into style sheets or
 * hands requests to helpers, and doVerificaPermissao stops an action by throwing.
 */
#include "widgets/DataModule.Principal.h"

#include "core/Helper.Excecao.h"
#include "core/Helper.RequestPadrao.h"
#include "db/Atualizacao.Banco.h"
#include "db/DataModule.Dados.h"
#include "widgets/Dialog.WindowsAlert.h"

#include <QAbstractItemView>
#include <memory>

namespace {
// Sole owner of the instance; references from dm() are valid only until it is reset.
std::unique_ptr<Tdm> gDm;
}

Tdm &Tdm::doCria(bool aAtualizaBanco) {
  if (gDm) return *gDm;
  // Stored before the upgrade runs, so dm() already works during it and a failed upgrade still
  // leaves a usable instance. Plain new is needed because the constructor is private.
  gDm.reset(new Tdm());
  try {
    if (aAtualizaBanco) doExecutaAtualizacoes();
  } catch (const std::exception &e) {
    TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO AO ATUALIZAR BANCO !"),
                                          MensagemDaExcecao(e));
  }
  gDm->FIsPossuiAtualizacao = false;
  return *gDm;
}

void Tdm::doExecutaAtualizacoes() {
  try {
    TAtualizacaoBanco::doAtualizacaoVersao3000();
  } catch (const std::exception &e) {
    throw EVelarix(MensagemDaExcecao(e));
  }
}

void Tdm::doLibera() {
  gDm.reset();
}

bool Tdm::IsCriado() {
  return gDm != nullptr;
}

Tdm &dm() {
  if (!gDm) throw EVelarix(QStringLiteral("O módulo principal do sistema não foi iniciado."));
  return *gDm;
}

// Only editable combo boxes get the input colours; the popup rule covers them all.
QString Tdm::doEstiloEditores() const {
  // Drop-down lists open below their field, not over it around the current item.
  return QStringLiteral("QLineEdit, QAbstractSpinBox, QComboBox[editable=\"true\"], QTextEdit,"
                        " QPlainTextEdit { background-color: %1; color: %2; }"
                        " QComboBox { combobox-popup: 0; }")
      .arg(cxStyleEditor.Fundo.name(), cxStyleEditor.Texto.name());
}

// A null grid is ignored. The normal row background is not set, since cxStyleConteudo has no valid
// one.
void Tdm::doAplicaEstiloGrade(QAbstractItemView *aGrade) const {
  if (!aGrade) return;
  aGrade->setAlternatingRowColors(true);
  aGrade->setStyleSheet(
      QStringLiteral("QAbstractItemView { color: %1; alternate-background-color: %2;"
                     " selection-background-color: %3; selection-color: %4; }"
                     "QHeaderView::section { background-color: %5; color: %6;"
                     " border: none; border-right: 1px solid white; padding: 4px; }")
          .arg(cxStyleConteudo.Texto.name(), cxStyleZebraCinza.Fundo.name(),
               cxStyleSelecao.Fundo.name(), cxStyleSelecao.Texto.name(),
               cxStyleHeaderAzul.Fundo.name(), cxStyleHeaderAzul.Texto.name()));
}

Cep::TEndereco Tdm::DoConsultaCEP(const QString &acep) const {
  return TConsultaCep::doConsultar(acep);
}

std::unique_ptr<TConfigSmtp> Tdm::doRequestSmtp() const {
  return THelperRequestPadrao::RequestSmtpApi();
}

// Call it before writing anything: the throw unwinds the caller's action. A missing table, row or
// STATUS field lets the action go on, and the comparison is case-sensitive.
void Tdm::doVerificaPermissao() const {
  TTabelaMemoria *emissores = dmDados()->cdsEmissores;
  if (!emissores || emissores->IsVazia()) return;
  const TCampo *status = emissores->FindField(QStringLiteral("STATUS"));
  if (!status || status->AsString() != QLatin1String("INATIVO")) return;
  TfrmWindowsAlert::doExibeDialogDanger(
      QStringLiteral("ALERTA !"),
      QStringLiteral("Emissor selecionado está INATIVO.\r\n\r\nOs dados desse emissor ficam "
                     "disponíveis apenas para consulta !"));
  throw EAbortSilencioso();
}
