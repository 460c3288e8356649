/*
 * Shows the installed certificates in a grid and hands the chosen one back to the caller. The list
 * comes from TServiceEmissor, or from the caller, and is stored as text rows in cdsCertificados; a
 * proxy model over that table adds the expiry colours. Moving in the grid moves the table's
 * current row, and Serie and Escolhido read that row, so the two must stay in step. If nothing was
 * loaded beforehand, the first show loads the list.
 */
#include "registers/ui/Formulario.CertificadoDigital.h"

#include "core/Helper.Excecao.h"
#include "registers/Service.Emissor.h"
#include "widgets/Dialog.WindowsAlert.h"
#include "widgets/Formulario.Registro.h"

#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {
// Colours rows by expiry; the selection keeps the view's own colours.
class TModeloCertificados : public QIdentityProxyModel {
public:
  TModeloCertificados(TTabelaMemoria *aTabela, QObject *aPai) : QIdentityProxyModel(aPai), fTabela(aTabela) {}
  // Answers the two colour roles from the expiry and leaves the other roles to the source model.
  // An identity proxy keeps the row order, so the row number can be used directly on the table.
  QVariant data(const QModelIndex &aIndice, int aPapel) const override {
    if (aPapel == Qt::BackgroundRole || aPapel == Qt::ForegroundRole) {
      const TCampo *venc = fTabela->FindField(QStringLiteral("VENCIMENTO"));
      if (venc) {
        // The expiry is stored as text and parsed back here; text that does not match the format
        // gives an invalid date and therefore no colour.
        const QDate data =
            QDate::fromString(fTabela->ValorLinha(aIndice.row(), venc->Indice()).toString(), QStringLiteral("dd/MM/yyyy"));
        const auto [fundo, texto] = TfrmCertificadoDigital::doCoresVencimento(data);
        const QColor cor = aPapel == Qt::BackgroundRole ? fundo : texto;
        // An invalid colour means no expiry colouring, and the request falls through to the source
        // model.
        if (cor.isValid()) return cor;
      }
    }
    return QIdentityProxyModel::data(aIndice, aPapel);
  }

private:
  TTabelaMemoria *fTabela;
};
} // namespace

TfrmCertificadoDigital::TfrmCertificadoDigital(QWidget *aPai)
    : QDialog(aPai), cdsCertificados(new TTabelaMemoria(this)) {
  setObjectName(QStringLiteral("frmCertificadoDigital"));
  setWindowTitle(QStringLiteral("CERTIFICADOS DIGITAIS INSTALADOS"));
  setModal(true);
  resize(900, 420);
  cdsCertificados->setObjectName(QStringLiteral("cdsCertificados"));
  // The order of these fields is the order in which doCarregar lists the values of a row; change
  // both together.
  const struct {
    const char *Nome;
    int Tamanho;
    const char *Titulo;
  } campos[] = {{"SERIE", 50, "Nº DE SÉRIE"},
                {"RAZAO_SOCIAL", 200, "RAZÃO SOCIAL"},
                {"CNPJ", 20, "CNPJ"},
                {"VENCIMENTO", 15, "VALIDADE"},
                {"CERTIFICADORA", 100, "CERTIFICADORA"}};
  for (const auto &c : campos)
    cdsCertificados->doAdicionaCampo(QString::fromLatin1(c.Nome), QMetaType::QString, c.Tamanho)->Titulo =
        QString::fromUtf8(c.Titulo);

  auto *layout = new QVBoxLayout(this);
  fLblTitulo = new QLabel(QStringLiteral("CERTIFICADOS DIGITAIS INSTALADOS"), this);
  fLblTitulo->setObjectName(QStringLiteral("lblTitulo"));
  fLblTitulo->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 14pt; color: #143A74;"));
  layout->addWidget(fLblTitulo);
  fGrade = new QTableView(this);
  fGrade->setObjectName(QStringLiteral("grdCertificados"));
  auto *fonte = new TModeloTabela(cdsCertificados, this);
  auto *modelo = new TModeloCertificados(cdsCertificados, this);
  modelo->setSourceModel(fonte);
  fGrade->setModel(modelo);
  fGrade->setSelectionBehavior(QAbstractItemView::SelectRows);
  fGrade->setSelectionMode(QAbstractItemView::SingleSelection);
  fGrade->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fGrade->horizontalHeader()->setStretchLastSection(true);
  fGrade->verticalHeader()->hide();
  layout->addWidget(fGrade, 1);
  fBtnOK = new QPushButton(QStringLiteral("OK"), this);
  fBtnOK->setObjectName(QStringLiteral("btnOK"));
  fBtnOK->setDefault(true);
  auto *rodape = new QHBoxLayout;
  rodape->addStretch(1);
  rodape->addWidget(fBtnOK);
  layout->addLayout(rodape);

  // Carries the grid's current row over to the table. An invalid index, as when no row is current,
  // leaves the table where it is.
  const auto posiciona = [this](const QModelIndex &i) {
    if (i.isValid()) cdsCertificados->doPosiciona(i.row());
  };
  // The selection model is created by setModel, so this connection must come after it.
  connect(fGrade->selectionModel(), &QItemSelectionModel::currentRowChanged, this, posiciona);
  connect(fGrade, &QTableView::doubleClicked, this, [this, posiciona](const QModelIndex &i) {
    // Positions the table before closing, so that the caller reads the row that was
    // double-clicked.
    posiciona(i);
    accept();
  });
  connect(fBtnOK, &QPushButton::clicked, this, &QDialog::accept);
}

// Compares whole days: with aHoje at 10/05, an expiry of 09/05 counts as past, 10/05 as today, and
// 11/05 gets the pair of invalid colours that means no colouring.
std::pair<QColor, QColor> TfrmCertificadoDigital::doCoresVencimento(const QDate &aVencimento, const QDate &aHoje) {
  if (!aVencimento.isValid()) return {};
  if (aVencimento < aHoje) return {QColor(0xFF, 0x82, 0x82), QColor(0x38, 0x38, 0x38)};
  if (aVencimento == aHoje) return {QColor(0x80, 0x80, 0x00), Qt::white};
  return {};
}

// Replaces the whole list, so calling it again does not pile up rows.
void TfrmCertificadoDigital::doCarregar(const QList<TCertificadoInstalado> &aLista) {
  cdsCertificados->doLimpa();
  for (const TCertificadoInstalado &c : aLista)
    cdsCertificados->doAdicionaLinha({c.Serie, c.RazaoSocial, c.CNPJ, c.Vencimento.toString(QStringLiteral("dd/MM/yyyy")),
                                      c.Certificadora});
  cdsCertificados->First();
  // Tells showEvent that the list is in place, even when it is empty; otherwise showing the window
  // would replace a list supplied by the caller.
  fCarregado = true;
  // Selecting the first row gives the user a valid choice for OK straight away.
  if (!cdsCertificados->IsVazia()) fGrade->selectRow(0);
  fGrade->resizeColumnsToContents();
}

// If the listing throws, the other overload is not reached, so the previous rows and fCarregado
// stay as they were.
void TfrmCertificadoDigital::doCarregar(const QString &aModulo) {
  doCarregar(TServiceEmissor::doListarCertificados(aModulo));
}

QString TfrmCertificadoDigital::Serie() const {
  if (cdsCertificados->IsVazia()) return QString();
  return cdsCertificados->FieldByName(QStringLiteral("SERIE"))->AsString();
}

// Rebuilds the certificate data from the current row's text; with an empty list it returns a
// default-constructed value. The date must be parsed with the same format that doCarregar wrote.
TInfoCertificado TfrmCertificadoDigital::Escolhido() const {
  TInfoCertificado info;
  if (cdsCertificados->IsVazia()) return info;
  const auto texto = [this](const char *aCampo) {
    return cdsCertificados->FieldByName(QString::fromLatin1(aCampo))->AsString();
  };
  info.NumeroSerie = texto("SERIE");
  info.RazaoSocial = texto("RAZAO_SOCIAL");
  info.CNPJ = texto("CNPJ");
  info.Validade = QDate::fromString(texto("VENCIMENTO"), QStringLiteral("dd/MM/yyyy"));
  info.Certificadora = texto("CERTIFICADORA");
  return info;
}

// Loads on the first show only, and not at all when the caller has already filled the list.
void TfrmCertificadoDigital::showEvent(QShowEvent *aEvento) {
  QDialog::showEvent(aEvento);
  if (fCarregado) return;
  try {
    doCarregar();
  } catch (const std::exception &e) {
    // Set after a failure as well, so that showing the window again does not repeat the attempt
    // and its error message.
    fCarregado = true;
    TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDaExcecao(e));
  }
}

// Ties the form name to a function that creates the dialog with aDono as its Qt parent.
VELARIX_FORMULARIO("frmCertificadoDigital", [](QWidget *aDono) -> QWidget * { return new TfrmCertificadoDigital(aDono); });
