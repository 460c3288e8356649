/*
 * Runs a modal dialog that mails a monthly or annual invoice package to the emitter's accountant
 * and previews invoice listings. The first show proposes a period and fills address, subject and
 * body from the emitter's record. Either send then tries the SMTP server, requires a month, has
 * TContadorNfe build the attachments and hands them to doEnviar. Packaging and sending are called
 * directly from the button handlers, with progress passing through doStatus into the label.
 * Helpers let exceptions through, and the action handlers turn them into dialogs.
 */
#include "issuing/ui/Formulario.NfeEmailContador.h"

#include "core/Helper.Excecao.h"
#include "core/Mail.Smtp.h"
#include "db/Tabela.Memoria.h"
#include "engine/report/Report.Engine.h"
#include "engine/report/ui/Report.Preview.h"
#include "issuing/Contador.Nfe.h"
#include "issuing/DataModule.Nfe.h"
#include "widgets/Dialog.WindowsAlert.h"
#include "widgets/Formulario.Registro.h"

#include <QAction>
#include <QApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

std::function<QDate()> TfrmNfeEmailContador::Hoje = [] { return QDate::currentDate(); };
// An empty function counts as an unreachable server: IsOnline then shows the error dialog and
// returns false.
std::function<bool(const TConfigEnvioSmtp &)> TfrmNfeEmailContador::VerificaServidorSmtp =
    [](const TConfigEnvioSmtp &aConfig) { return TMailSmtp::IsServidorAcessivel(aConfig); };
std::function<void(const TReport &, const QString &)> TfrmNfeEmailContador::MostraRelatorio =
    [](const TReport &aReport, const QString &aTitulo) {
      TReportOpcoesImpressao opcoes;
      opcoes.NomeDocumento = aTitulo;
      // The preview is a local object, so the window and its references to the report last only
      // until doExibe returns.
      TfrmReportPreview janela(aReport, opcoes, QApplication::activeWindow());
      janela.setWindowTitle(aTitulo);
      janela.doExibe();
    };

namespace {

// The hover colour is derived from aCor, which must therefore be a string QColor can parse.
// darker(115) divides the HSV value by 1.15: for "#10AC84" the strongest channel drops from 172 to
// about 149.
QPushButton *Botao(const char *aNome, const QString &aTexto, const QString &aCor, QWidget *aPai) {
  auto *b = new QPushButton(aTexto, aPai);
  b->setObjectName(QString::fromLatin1(aNome));
  b->setMinimumHeight(38);
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-weight: bold;"
                                  " border: none; border-radius: 4px; padding: 0 14px; }"
                                  "QPushButton:hover { background: %2; }")
                       .arg(aCor, QColor(aCor).darker(115).name()));
  return b;
}

QLineEdit *Campo(const char *aNome, QWidget *aPai) {
  auto *e = new QLineEdit(aPai);
  e->setObjectName(QString::fromLatin1(aNome));
  e->setMinimumHeight(30);
  return e;
}

} // namespace

// Only builds and connects the widgets; period and texts stay unset until the first showEvent.
// Everything is parented to the dialog, directly or through a group box, so Qt deletes it along
// with the dialog.
TfrmNfeEmailContador::TfrmNfeEmailContador(QWidget *aPai) : QDialog(aPai) {
  setObjectName(QStringLiteral("frmNfeEmailContador"));
  setWindowTitle(QStringLiteral("ENVIAR XML PARA CONTABILIDADE"));
  setModal(true);
  resize(900, 560);

  auto *layout = new QVBoxLayout(this);
  auto *titulo = new QLabel(windowTitle(), this);
  titulo->setObjectName(QStringLiteral("lblTitulo"));
  titulo->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 14pt; color: #143A74;"));
  layout->addWidget(titulo);

  auto *meio = new QHBoxLayout;
  auto *periodo = new QGroupBox(QStringLiteral("PERÍODO"), this);
  periodo->setObjectName(QStringLiteral("grpPeriodo"));
  auto *layoutPeriodo = new QVBoxLayout(periodo);
  lstMeses = new QListWidget(periodo);
  lstMeses->setObjectName(QStringLiteral("lstMeses"));
  // Rows must stay in calendar order with nothing before January: Mes() and doPreencher convert
  // between row and month by adding or subtracting 1.
  for (int m = 1; m <= 12; ++m) lstMeses->addItem(TContadorNfe::NomeMes(m));
  lstMeses->setMinimumWidth(170);
  lstMeses->setStyleSheet(QStringLiteral("QListWidget::item { padding: 4px 6px; }"));
  lstMeses->setSelectionMode(QAbstractItemView::SingleSelection);
  layoutPeriodo->addWidget(lstMeses, 1);
  edtAno = new QSpinBox(periodo);
  edtAno->setObjectName(QStringLiteral("edtAno"));
  // The range has to be set before doPreencher sets the year, because a spin box clamps values and
  // its default maximum is 99.
  edtAno->setRange(2000, 9999);
  edtAno->setMinimumHeight(30);
  edtAno->setPrefix(QStringLiteral("Ano: "));
  layoutPeriodo->addWidget(edtAno);
  meio->addWidget(periodo);

  auto *form = new QFormLayout;
  form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
  edtEmailContabilidade = Campo("edtEmailContabilidade", this);
  edtCopia = Campo("edtCopia", this);
  edtAssunto = Campo("edtAssunto", this);
  mmoCorpo = new QPlainTextEdit(this);
  mmoCorpo->setObjectName(QStringLiteral("mmoCorpo"));
  mmoCorpo->setMinimumHeight(180);
  form->addRow(QStringLiteral("E-mail Contabilidade"), edtEmailContabilidade);
  form->addRow(QStringLiteral("Cópia"), edtCopia);
  form->addRow(QStringLiteral("Assunto"), edtAssunto);
  form->addRow(QStringLiteral("Corpo do E-mail"), mmoCorpo);
  meio->addLayout(form, 1);
  layout->addLayout(meio, 1);

  lblStatus = new QLabel(this);
  lblStatus->setObjectName(QStringLiteral("lblStatus"));
  lblStatus->setMinimumHeight(24);
  lblStatus->setStyleSheet(QStringLiteral("color: #143A74; font-weight: bold;"));
  layout->addWidget(lblStatus);

  auto *botoes = new QHBoxLayout;
  btnEnviarMensal = Botao("btnEnviarMensal", QStringLiteral("ENVIAR MENSAL"), "#10AC84", this);
  btnEnviarAnual = Botao("btnEnviarAnual", QStringLiteral("ENVIAR RELATÓRIO ANUAL"), "#16A085", this);
  btnRelatorio = Botao("btnRelatorio", QStringLiteral("RELATÓRIO NF-e"), "#2980B9", this);
  btnAtualizarSmtp = Botao("btnAtualizarSmtp", QStringLiteral("ATUALIZAR CONFIGURAÇÕES SMTP"),
                           "#143A74", this);
  for (QPushButton *b : {btnEnviarMensal, btnEnviarAnual, btnRelatorio, btnAtualizarSmtp})
    botoes->addWidget(b);
  layout->addLayout(botoes);

  mnuRelatorio = new QMenu(this);
  mnuRelatorio->setObjectName(QStringLiteral("mnuRelatorio"));
  // aTipo is captured by value because the connection outlives this constructor call. The letter
  // is what doRelatorio passes on to select the listing, and "A" is also the one it accepts
  // without a month.
  auto item = [this](const char *aNome, const QString &aTexto, const QString &aTipo) {
    QAction *a = mnuRelatorio->addAction(aTexto);
    a->setObjectName(QString::fromLatin1(aNome));
    connect(a, &QAction::triggered, this, [this, aTipo] { doRelatorio(aTipo); });
    return a;
  };
  actNfeAutorizadas = item("actNfeAutorizadas", QStringLiteral("NF-e Autorizadas"), QStringLiteral("E"));
  actNfeCanceladas = item("actNfeCanceladas", QStringLiteral("NF-e Canceladas"), QStringLiteral("C"));
  actInutilizacoes = item("actInutilizacoes", QStringLiteral("Inutilizações"), QStringLiteral("I"));
  actRelatorioAnual = item("actRelatorioAnual", QStringLiteral("Relatório Anual"), QStringLiteral("A"));
  connect(btnRelatorio, &QPushButton::clicked, this, [this] {
    mnuRelatorio->popup(btnRelatorio->mapToGlobal(QPoint(0, btnRelatorio->height())));
  });
  connect(btnEnviarMensal, &QPushButton::clicked, this, [this] { doEnviarMensal(); });
  connect(btnEnviarAnual, &QPushButton::clicked, this, [this] { doEnviarAnual(); });
  connect(btnAtualizarSmtp, &QPushButton::clicked, this, [this] { doAtualizarSmtp(); });
}

TfrmNfeEmailContador::~TfrmNfeEmailContador() = default;

// Returns 1 to 12, or 0 when no row is current (currentRow() is -1). Callers test for Mes() <= 0
// before using the month.
int TfrmNfeEmailContador::Mes() const {
  const int linha = lstMeses->currentRow();
  return linha < 0 ? 0 : linha + 1;
}

int TfrmNfeEmailContador::Ano() const { return edtAno->value(); }

void TfrmNfeEmailContador::showEvent(QShowEvent *aEvento) {
  QDialog::showEvent(aEvento);
  // Qt sends a show event each time the dialog is shown again; without the flag a later show would
  // overwrite what the user has typed.
  if (fPreenchido) return;
  fPreenchido = true;
  doPreencher();
}

void TfrmNfeEmailContador::doPreencher() {
  const QDate proposto = TContadorNfe::doMesProposto(Hoje ? Hoje() : QDate::currentDate());
  // Months count from 1 and rows from 0, so March (3) selects row 2. The period is set outside the
  // try block, so it remains selected even if loading the emitter fails.
  lstMeses->setCurrentRow(proposto.month() - 1);
  edtAno->setValue(proposto.year());
  try {
    TdmNFe &m = dmNFe();
    m.doCarregaEmissor();
    const QString razao = m.cdsEmissor->FieldByName(QStringLiteral("RAZAO_SOCIAL"))->AsString();
    edtEmailContabilidade->setText(
        m.cdsEmissor->FieldByName(QStringLiteral("EMAIL_CONTADOR"))->AsString().trimmed());
    edtAssunto->setText(TContadorNfe::AssuntoPadrao(razao));
    // The memo keeps line feeds; the mail turns each line end into "<br>".
    mmoCorpo->setPlainText(QString(TContadorNfe::CorpoPadrao(razao)).remove(QLatin1Char('\r')));
  } catch (const std::exception &e) {
    // The exception is stopped here because this runs inside showEvent, and Qt does not support
    // exceptions leaving an event handler.
    TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDaExcecao(e));
  }
}

// User input is held back while events are processed, so a second click cannot start another send
// in the middle of this one. Qt keeps those events and delivers them later.
void TfrmNfeEmailContador::doStatus(const QString &aTexto) {
  lblStatus->setText(aTexto);
  // The send runs on this thread: let the label paint between the steps.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// The package goes to the emitter's SMTP server, which may be a relay on the office network:
// that server is what is tried, not a web address.
bool TfrmNfeEmailContador::IsOnline() {
  // There are two ways to fail: a blank server name throws, for the caller's catch to show, while
  // an unreachable server is reported here and gives false. Callers therefore return on false
  // without a message of their own.
  TdmNFe &m = dmNFe();
  m.doCarregaEmissor();
  const TConfigEnvioSmtp config = m.doConfigSmtp();
  if (config.Servidor.isEmpty())
    throw EVelarix(QStringLiteral("Informe o endereço do servidor SMTP !"));
  if (VerificaServidorSmtp && VerificaServidorSmtp(config)) return true;
  TfrmWindowsAlert::doExibeDialogDanger(
      QStringLiteral("ERRO"),
      TMailSmtp::TextoServidorInacessivel(config.Servidor, TMailSmtp::PortaEfetiva(config)));
  return false;
}

// Has no catch, so a failure skips the success status and dialog and reaches the calling handler.
// toPlainText() gives bare LFs, so "a\nb" becomes "a\r\nb" with no doubled CR.
void TfrmNfeEmailContador::doEnviar(const QStringList &aArquivos) {
  // The memo separates lines with LF; the mail's HTML body wants a "<br>" at every CR.
  const QString corpo = mmoCorpo->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  const TMensagemEmail msg = TContadorNfe::doMensagem(
      edtEmailContabilidade->text(), edtCopia->text(), edtAssunto->text(), corpo, aArquivos);
  TdmNFe &m = dmNFe();
  m.doCarregaEmissor();
  TContadorNfe::doEnviar(m.doConfigSmtp(), msg, [this](const QString &s) { doStatus(s); });
  doStatus(QStringLiteral("Enviado com sucesso!"));
  TfrmWindowsAlert::doExibeDialogSuccess(QStringLiteral("MENSAGEM DO SISTEMA"),
                                         QStringLiteral("E-mail enviado com sucesso !"));
}

void TfrmNfeEmailContador::doEnviarMensal() {
  try {
    // The server is tried before the package is built, so an unreachable one ends the action
    // without that work.
    if (!IsOnline()) return;
    if (Mes() <= 0) throw EVelarix(QStringLiteral("Selecione o MÊS !"));
    // Clears the text of an earlier run, such as "Enviado com sucesso!", before new progress
    // arrives.
    doStatus(QString());
    const QStringList arquivos = TContadorNfe::doMontaPacoteMensal(
        Ano(), Mes(), QString(), [this](const QString &s) { doStatus(s); });
    doEnviar(arquivos);
  } catch (const std::exception &e) {
    // Exceptions that IsAbortSilencioso recognises end the action without a dialog.
    if (IsAbortSilencioso(e)) return;
    TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDaExcecao(e));
  }
}

// Follows the same steps as doEnviarMensal with another package builder. A month is required here
// too, since doMontaPacoteAnual receives it along with the year; the annual listing in doRelatorio
// has no such check.
void TfrmNfeEmailContador::doEnviarAnual() {
  try {
    if (!IsOnline()) return;
    if (Mes() <= 0) throw EVelarix(QStringLiteral("Selecione o MÊS !"));
    doStatus(QString());
    const QStringList arquivos = TContadorNfe::doMontaPacoteAnual(
        Ano(), Mes(), QString(), [this](const QString &s) { doStatus(s); });
    doEnviar(arquivos);
  } catch (const std::exception &e) {
    if (IsAbortSilencioso(e)) return;
    TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDaExcecao(e));
  }
}

void TfrmNfeEmailContador::doRelatorio(const QString &aTipo) {
  try {
    // For "A" the month may be 0, and that 0 is passed on to both doPreparaListagem and
    // TituloListagem.
    if (Mes() <= 0 && aTipo != QLatin1String("A")) throw EVelarix(QStringLiteral("Selecione o MÊS !"));
    TReport r;
    TContadorNfe::doPreparaListagem(aTipo, Ano(), Mes(), r);
    // The report is a local passed by reference, so a replacement for MostraRelatorio must not
    // keep it after returning. With an empty function the listing is still prepared, and errors
    // still show, but nothing is displayed.
    if (MostraRelatorio) MostraRelatorio(r, TContadorNfe::TituloListagem(aTipo, Ano(), Mes()));
  } catch (const std::exception &e) {
    TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDaExcecao(e));
  }
}

void TfrmNfeEmailContador::doAtualizarSmtp() {
  try {
    doStatus(QStringLiteral("Consultando dados ..."));
    TContadorNfe::doAtualizaConfigSmtp();
    // The label is cleared before the dialog opens, here and in the catch, so "Consultando dados
    // ..." does not linger behind the result.
    doStatus(QString());
    TfrmWindowsAlert::doExibeDialogSuccess(QStringLiteral("MENSAGEM"),
                                           QStringLiteral("Configurações atualizadas com sucesso !"));
  } catch (const std::exception &e) {
    doStatus(QString());
    TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDaExcecao(e));
  }
}

// The name matches the object name set in the constructor. The factory returns a plain pointer,
// which the parent d deletes when there is one.
VELARIX_FORMULARIO("frmNfeEmailContador",
                   [](QWidget *d) -> QWidget * { return new TfrmNfeEmailContador(d); });
