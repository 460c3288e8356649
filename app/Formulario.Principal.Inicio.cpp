// The main window's start-up information: company selector, dashboard counters,
// certificate-expiry label, version label with the pending-update notice, computer-clock
// check.
#include "app/Formulario.Principal.h"

#include "issuing/DataModule.Nfe.h"
#include "issuing/Service.Nfe.h"
#include "issuing/Service.NfeEvento.h"
#include "core/Helper.Constantes.h"
#include "core/Helper.Excecao.h"
#include "core/Helper.Ini.h"
#include "core/Helper.Segredo.h"
#include "core/Helper.System.h"
#include "db/DataModule.Dados.h"
#include "widgets/DataModule.Principal.h"
#include "widgets/Dialog.WindowsAlert.h"
#include "widgets/Formulario.Registro.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {
// Turns the exception of dmDados() into a null pointer, so the callers that run from a timer or
// while the window is being built can treat a missing data module as "no company chosen" instead
// of failing. The result must be tested before use.
TdmDados *DadosOuNulo() {
  try {
    return dmDados();
  } catch (const std::exception &) {
    return nullptr;
  }
}

// Clicks on a label, without a signal of its own.
class TCliqueLabel : public QObject {
public:
  // The object is a child of the label it watches, so it dies with that label and the caller need
  // not keep the pointer it gets from new.
  TCliqueLabel(QLabel *aLabel, std::function<void()> aAcao)
      : QObject(aLabel), fAcao(std::move(aAcao)) {
    aLabel->installEventFilter(this);
    aLabel->setCursor(Qt::PointingHandCursor);
  }
  // The cast to QMouseEvent is valid only because the event type is tested first. A left release
  // is consumed here, and other events go on to the label.
  bool eventFilter(QObject *, QEvent *aEvento) override {
    if (aEvento->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(aEvento)->button() == Qt::LeftButton) {
      // The action runs from the event loop, after the release has been handled, because it may
      // open a modal window that stays open for long. With this as context the call is dropped if
      // the label is destroyed before then.
      QTimer::singleShot(0, this, [this] { fAcao(); });
      return true;
    }
    return false;
  }

private:
  std::function<void()> fAcao;
};

// Builds one card in row 0 of the grid and returns just the value label, which doAjustaDashboard
// rewrites later. The card starts without a parent: it gets one when the grid is added to the
// dashboard's layout, so a grid that is never added would leave its cards without an owner.
QLabel *doCriaContador(QGridLayout *aGrade, int aColuna, const QString &aNome,
                       const QString &aLegenda, const QString &aCor) {
  auto *cartao = new QWidget();
  cartao->setObjectName(QStringLiteral("pnl") + aNome);
  cartao->setAttribute(Qt::WA_StyledBackground);
  // The selector names the card by its object name, e.g. "#pnlQtdeAutorizadas", so the border and
  // the background do not spread to the two labels inside it.
  cartao->setStyleSheet(QStringLiteral("#pnl%1 { background-color: white; border-radius: 8px;"
                                       " border-top: 5px solid %2; }")
                            .arg(aNome, aCor));
  cartao->setMinimumSize(210, 120);
  auto *layout = new QVBoxLayout(cartao);
  layout->setContentsMargins(18, 14, 18, 14);
  auto *legenda = new QLabel(aLegenda, cartao);
  legenda->setObjectName(QStringLiteral("lblLegenda") + aNome);
  legenda->setStyleSheet(QStringLiteral("color: #383838; font-size: 11pt;"));
  auto *valor = new QLabel(QStringLiteral("0"), cartao);
  valor->setObjectName(QStringLiteral("lbl") + aNome);
  valor->setStyleSheet(QStringLiteral("color: %1; font-size: 28pt; font-weight: bold;").arg(aCor));
  layout->addWidget(legenda);
  layout->addWidget(valor);
  layout->addStretch(1);
  aGrade->addWidget(cartao, 0, aColuna);
  return valor;
}
} // namespace

// Needs the header, the menu and the dashboard panel to exist already: it adds to the layouts of
// fPnlEmpresa and fPnlMenu and looks up the layout around fPnlDashboard. The constructor therefore
// calls it after those parts are built.
void TfrmPrincipal::doMontaPainelInicio() {
  fCbxEmpresa = new QComboBox(fPnlEmpresa);
  fCbxEmpresa->setObjectName(QStringLiteral("cbxEmpresa"));
  fCbxEmpresa->setMaxVisibleItems(20);
  fCbxEmpresa->setMinimumWidth(360);
  fCbxEmpresa->setPlaceholderText(QStringLiteral("Selecione a empresa emissora"));
  fPnlEmpresa->layout()->addWidget(fCbxEmpresa);
  // QComboBox emits activated for a choice made by the user and not for setCurrentIndex, so
  // doSelecionaEmpresa and doCarregaSeletorEmpresa can move the selector without coming back here.
  // A negative index is passed on as company 0, which means none.
  connect(fCbxEmpresa, &QComboBox::activated, this, [this](int aIndice) {
    doSelecionaEmpresa(aIndice < 0 ? 0 : fCbxEmpresa->itemData(aIndice).toInt());
  });
  // An emitter saved, deleted or inactivated reloads cdsEmissores: the selector follows at
  // once, so a company registered on the first day can be chosen without a restart.
  if (TdmDados *dados = DadosOuNulo()) {
    const auto recarrega = [this] { doCarregaSeletorEmpresa(); };
    connect(dados->cdsEmissores, &TTabelaMemoria::DadosAlterados, this, recarrega);
    connect(dados->cdsEmissores, &TTabelaMemoria::EstruturaAlterada, this, recarrega);
  }

  // Stays hidden until doAlertaValidadeCertificado has an expiry date to show.
  fLblCertificado = new QLabel(fPnlEmpresa);
  fLblCertificado->setObjectName(QStringLiteral("lblCertificado"));
  fLblCertificado->hide();
  fPnlEmpresa->layout()->addWidget(fLblCertificado);

  fLblContingencia = new QLabel(fPnlEmpresa);
  fLblContingencia->setObjectName(QStringLiteral("lblContingencia"));
  fLblContingencia->setStyleSheet(QStringLiteral(
      "color: white; background-color: #C62828; font-weight: bold; padding: 2px 10px;"));
  fLblContingencia->setAlignment(Qt::AlignCenter);
  fLblContingencia->hide();
  fPnlEmpresa->layout()->addWidget(fLblContingencia);
  // The callback holds this window's pointer, so the destructor must clear it. It passes false to
  // read and show the state again without starting a new return check from inside the
  // notification.
  if (TdmNFe::IsCriado())
    dmNFe().ContingenciaMudou = [this](const TEstadoContingencia &) {
      doAtualizaContingencia(false);
    };

  fLblVersao = new QLabel(fPnlMenu);
  fLblVersao->setObjectName(QStringLiteral("lblVersao"));
  fLblVersao->setAlignment(Qt::AlignCenter);
  fLblVersao->setWordWrap(true);
  fLblVersao->setText(QStringLiteral("Versão: [ %1 ]").arg(THelperSystem::doGetBuildInfo()));
  fLblVersao->setStyleSheet(QStringLiteral("color: white; text-decoration: underline;"));
  fLayoutMenu->addWidget(fLblVersao);
  // No pointer is kept because the label owns the object. The false tells the update window that a
  // person opened it.
  new TCliqueLabel(fLblVersao, [this] { doAbreCentralAtualizacao(false); });

  // With no company chosen the first tab says what to do first.
  fLblPrimeiroPasso = new QLabel(
      QStringLiteral("Nenhuma empresa emissora selecionada.\n\n"
                     "1. Cadastre a sua empresa em \"Emissores\", no menu ao lado.\n"
                     "2. Escolha-a em \"EMPRESA EMISSORA\", no alto da janela.\n\n"
                     "Depois disso os menus de clientes, produtos e NF-e ficam disponíveis."),
      fPnlDashboard->parentWidget());
  fLblPrimeiroPasso->setObjectName(QStringLiteral("lblPrimeiroPasso"));
  fLblPrimeiroPasso->setWordWrap(true);
  fLblPrimeiroPasso->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  fLblPrimeiroPasso->setStyleSheet(
      QStringLiteral("color: #143A74; font-size: 13pt; padding: 28px;"));
  // Index 0 places the text above the dashboard in the same tab. doAjustaDashboard shows the text
  // when the company is 0 and the dashboard only when it is not, so the two are not on screen
  // together.
  if (auto *l = qobject_cast<QBoxLayout *>(fPnlDashboard->parentWidget()->layout()))
    l->insertWidget(0, fLblPrimeiroPasso);
  fLblPrimeiroPasso->hide();

  auto *layout = new QVBoxLayout(fPnlDashboard);
  layout->setContentsMargins(28, 24, 28, 24);
  auto *titulo = new QLabel(QStringLiteral("Resumo da Empresa"), fPnlDashboard);
  titulo->setObjectName(QStringLiteral("lblTituloDashboard"));
  titulo->setStyleSheet(QStringLiteral("color: #143A74; font-size: 15pt; font-weight: bold;"));
  layout->addWidget(titulo);
  // The grid has no parent while the cards are added; addLayout below hands the grid and its cards
  // to fPnlDashboard.
  auto *grade = new QGridLayout();
  grade->setSpacing(18);
  fLblAutorizadas = doCriaContador(grade, 0, QStringLiteral("QtdeAutorizadas"),
                                   QStringLiteral("NF-e Autorizadas"), QStringLiteral("#16A085"));
  fLblCanceladas = doCriaContador(grade, 1, QStringLiteral("QtdeCanceladas"),
                                  QStringLiteral("NF-e Canceladas"), QStringLiteral("#C0392B"));
  fLblDigitacao = doCriaContador(grade, 2, QStringLiteral("QtdeDigitacao"),
                                 QStringLiteral("Em Digitação"), QStringLiteral("#DF7102"));
  fLblInutilizacoes = doCriaContador(grade, 3, QStringLiteral("QtdeInutilizacoes"),
                                     QStringLiteral("Inutilizações"), QStringLiteral("#143A74"));
  layout->addLayout(grade);
  layout->addStretch(1);
  fPnlDashboard->hide();
}

// Reads the contingency state of the chosen company and shows or hides the label from it. With
// aVerificarRetorno it may also ask the service whether normal issuing is back, and reads the
// state again when that check returns true. With no company the state keeps its default values.
void TfrmPrincipal::doAtualizaContingencia(bool aVerificarRetorno) {
  TdmDados *dados = DadosOuNulo();
  const int empresa = dados ? dados->fIdEmpresaEmissora : 0;
  TEstadoContingencia estado;
  try {
    if (empresa != 0) {
      estado = TContingenciaNfe::doLer(empresa);
      // The state's service is asked at the set interval; a 107 ends the contingency. Never
      // in the middle of another NF-e operation (its progress window disables this one) or
      // under a modal dialog.
      if (estado.IsAtiva() && aVerificarRetorno && TdmNFe::IsCriado() && isEnabled() &&
          !QApplication::activeModalWidget() &&
          dmNFe().doVerificaRetornoContingencia(false))
        estado = TContingenciaNfe::doLer(empresa);
    }
  } catch (const std::exception &e) {
    // This runs every minute, so a failure goes to the log and not to a dialog. If the return
    // check is what failed, estado still holds what was read before it and the label follows that.
    TContingenciaNfe::doLog(MensagemDaExcecao(e));
  }
  fLblContingencia->setVisible(estado.IsAtiva());
  if (!estado.IsAtiva()) return;
  // Two short lines, never squeezed by the company selector beside it.
  fLblContingencia->setText(
      QStringLiteral("CONTINGÊNCIA %1\nentrada em %2")
          .arg(estado.Modalidade,
               estado.Entrada.toString(QStringLiteral("dd/MM/yyyy HH:mm"))));
  // The width hint depends on the text, so it is taken after setText.
  fLblContingencia->setMinimumWidth(fLblContingencia->sizeHint().width());
  fLblContingencia->setToolTip(QStringLiteral("Justificativa: ") + estado.Justificativa);
}

// Brings the first tab in line with the chosen company. It runs on the first show, each minute,
// after a company is chosen and after the settings window closes, so it must bear being repeated.
void TfrmPrincipal::doAjustaDashboard() {
  TdmDados *dados = DadosOuNulo();
  const int empresa = dados ? dados->fIdEmpresaEmissora : 0;
  // Comes before the early return below, so the contingency label is kept up to date even when the
  // settings switch the dashboard off.
  doAtualizaContingencia(true);
  const bool visivel =
      empresa != 0 && THelperIni::doLeBoolean(Constantes::SECAO_PARAMETROS,
                                              QStringLiteral("EXIBE_DASHBOARD"), true);
  fPnlDashboard->setVisible(visivel);
  // Depends on the company alone: with a company chosen and EXIBE_DASHBOARD false, neither the
  // first steps nor the counters are shown.
  fLblPrimeiroPasso->setVisible(empresa == 0);
  if (!visivel) return;
  // The four counts succeed or fail together on screen. If the third query throws, the two numbers
  // already written are replaced by "-" as well, so old and new values are not mixed.
  try {
    fLblAutorizadas->setText(QString::number(TServiceNfe::doQtdeNfeAutorizada()));
    fLblCanceladas->setText(QString::number(TServiceNfe::doQtdeNfeCancelada()));
    fLblDigitacao->setText(QString::number(TServiceNfe::doQtdeNfeEmDigitacao()));
    fLblInutilizacoes->setText(QString::number(TServiceNfeInutilizacao::doQtdeNfeInutilizacao()));
  } catch (const std::exception &e) {
    // Refreshed every minute: a failure shows in the counters, not in a dialog each time.
    for (QLabel *l : {fLblAutorizadas, fLblCanceladas, fLblDigitacao, fLblInutilizacoes})
      l->setText(QStringLiteral("-"));
    THelperSystem::doGravaLog(QStringLiteral("logDashboard.txt"), MensagemDaExcecao(e));
  }
}

// Rebuilds the selector from cdsEmissores, with the label as text and the company id as item data.
// It changes no selection in the data module: it only moves the selector to the company already
// set there.
void TfrmPrincipal::doCarregaSeletorEmpresa() {
  fCbxEmpresa->clear();
  TdmDados *dados = DadosOuNulo();
  if (!dados) return;
  TTabelaMemoria *emissores = dados->cdsEmissores;
  // Both columns must be present before their positions are asked for; otherwise the list stays
  // empty.
  if (emissores->FindField(QStringLiteral("ID_EMPRESA")) &&
      emissores->FindField(QStringLiteral("LABEL"))) {
    const int campoId = emissores->FieldByName(QStringLiteral("ID_EMPRESA"))->Indice();
    const int campoLabel = emissores->FieldByName(QStringLiteral("LABEL"))->Indice();
    for (int i = 0; i < emissores->QtdeTotalLinhas(); ++i)
      fCbxEmpresa->addItem(emissores->ValorLinha(i, campoLabel).toString(),
                           emissores->ValorLinha(i, campoId).toInt());
  }
  // findData gives -1 for an id that is not in the list, and index -1 makes the combo box show its
  // placeholder text.
  fCbxEmpresa->setCurrentIndex(fCbxEmpresa->findData(dados->fIdEmpresaEmissora));
}

// Makes aIdEmpresa the current company. The id is stored first because the dashboard, the
// contingency label and the certificate check below all read it from the data module.
void TfrmPrincipal::doSelecionaEmpresa(int aIdEmpresa) {
  dmDados()->fIdEmpresaEmissora = aIdEmpresa;
  const int indice = fCbxEmpresa->findData(aIdEmpresa);
  if (fCbxEmpresa->currentIndex() != indice) fCbxEmpresa->setCurrentIndex(indice);
  doAjustaDashboard();
  // Open lists of the company's data reload as if their "ATUALIZAR" button were pressed.
  for (const QString &nome : {QStringLiteral("frmProdutoConsulta"),
                              QStringLiteral("frmClientesConsulta"), QStringLiteral("frmNfeConsulta")}) {
    // The list holds guarded pointers, which turn null when a window is destroyed, so each one is
    // tested before its name is read.
    for (const auto &janela : fListaFormularios) {
      if (!janela || janela->objectName() != nome) continue;
      for (QAbstractButton *b : janela->findChildren<QAbstractButton *>())
        if (b->objectName() == QLatin1String("btnAtualizar") ||
            b->text().compare(QStringLiteral("ATUALIZAR"), Qt::CaseInsensitive) == 0) {
          // One click per window is enough, so the search stops at the first button that matches
          // by object name or by text.
          b->click();
          break;
        }
    }
  }
  doAlertaValidadeCertificado();
}

// Shows when the certificate of the chosen company expires. The label is hidden first, so each
// early return below leaves no date of a previously chosen company on screen.
void TfrmPrincipal::doAlertaValidadeCertificado() {
  fLblCertificado->hide();
  try {
    TdmDados *dados = DadosOuNulo();
    if (!dados) return;
    if (dados->cdsEmissores->IsVazia()) return;
    // No company chosen: there is no certificate to tell about.
    if (dados->fIdEmpresaEmissora == 0) return;
    // The fields below are read from cdsEmissores after this search has found the company; a
    // company that is not found goes to the error dialog.
    if (!dados->doLocalizaEmissor(dados->fIdEmpresaEmissora))
      throw EVelarix(QStringLiteral("Emissor não encontrado !"));
    TTabelaMemoria *e = dados->cdsEmissores;
    const QString tipo = e->FieldByName(QStringLiteral("TIPO_CERTIFICADO"))->AsString().trimmed().toUpper();
    if (tipo != QLatin1String("A1") && tipo != QLatin1String("A3")) return;
    if (!TdmNFe::IsCriado()) return;
    TDFeSSL &ssl = dmNFe().OvraNFe.SSL;
    // Before the engine is first set up for an emitter it has no crypto back end yet.
    if (ssl.SSLCryptLib() == TSSLCryptLib::cryNone) ssl.SetSSLLib(TSSLLib::libOpenSSL);
    // The loaded certificate and all four sources are cleared before new ones are set, so the
    // serial number, file or password of another company cannot be mixed with this one's.
    ssl.DescarregarCertificado();
    ssl.SetNumeroSerie(QString());
    ssl.SetDadosPFX(QByteArray());
    ssl.SetArquivoPFX(QString());
    ssl.SetSenha(QString());
    QDateTime vencimento;
    if (tipo == QLatin1String("A1")) {
      const QString pastaChave = QFileInfo(THelperIni::doCaminhoArquivo(QString())).absolutePath();
      ssl.SetSenha(THelperSegredo::doDecifra(
          e->FieldByName(QStringLiteral("CERTIFICADO_SENHA"))->AsString(), pastaChave));
      const QByteArray pfx = e->FieldByName(QStringLiteral("CERTIFICADO"))->AsBytes();
      if (!pfx.isEmpty()) {
        ssl.SetDadosPFX(pfx);
      } else {
        // For A1 this field holds the path of a file, used when no certificate bytes are stored in
        // the table. For A3 the same field holds the serial number.
        const QString caminho = e->FieldByName(QStringLiteral("CERTIFICADO_NUMERO"))->AsString();
        if (!QFile::exists(caminho))
          throw EVelarix(QStringLiteral("Certificado não encontrado: \r\n") + caminho);
        ssl.SetArquivoPFX(caminho);
      }
      vencimento = ssl.GetCertDataVenc();
    } else {
      // A3: the token's certificate by its serial number; a token that is not plugged in
      // is no error here, the label just stays hidden.
      const QString serie = e->FieldByName(QStringLiteral("CERTIFICADO_NUMERO"))->AsString().trimmed();
      if (serie.isEmpty()) return;
      try {
        ssl.SetNumeroSerie(serie);
        vencimento = ssl.GetCertDataVenc();
      } catch (const std::exception &) {
        return;
      }
    }
    // The expiry is turned into local time before its day is taken, so both dates follow this
    // computer's calendar. For example, 02:00 UTC on the 10th counts as the 9th at UTC-3.
    const QDate data = vencimento.toLocalTime().date();
    const qint64 dias = QDate::currentDate().daysTo(data);
    const QString texto = data.toString(QStringLiteral("dd/MM/yyyy"));
    // 31 days left gives the plain text and 30 gives the highlighted one. On the last day dias is
    // 0 and the text is still "vencendo"; the day after it is -1 and the text becomes "vencido".
    if (dias > 30) {
      fLblCertificado->setText(QStringLiteral("Certificado vence em ") + texto);
      fLblCertificado->setStyleSheet(QStringLiteral(
          "color: white; font-weight: normal; background-color: #143A74; padding: 4px 10px;"
          " border-radius: 4px;"));
    } else {
      fLblCertificado->setText((dias >= 0 ? QStringLiteral("Certificado vencendo ")
                                          : QStringLiteral("* Certificado vencido ")) +
                               texto);
      fLblCertificado->setStyleSheet(QStringLiteral(
          "color: #E6E600; font-weight: bold; background-color: #143A74; padding: 4px 10px;"
          " border-radius: 4px;"));
    }
    fLblCertificado->show();
  } catch (const std::exception &e) {
    fLblCertificado->hide();
    TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO AO LER CERTIFICADO DIGITAL"),
                                          MensagemDaExcecao(e));
  }
}

// Sets the version label for either case. With an update pending it also opens the update window,
// which is modal, so this call returns after that window is closed.
void TfrmPrincipal::doAvisoAtualizacao() {
  const bool pendente = Tdm::IsCriado() && dm().FIsPossuiAtualizacao;
  if (pendente) {
    fLblVersao->setText(QStringLiteral("Nova Versão disponível, clique aqui !"));
    fLblVersao->setStyleSheet(
        QStringLiteral("color: yellow; font-weight: bold; text-decoration: underline;"));
    doAbreCentralAtualizacao(true);
  } else {
    fLblVersao->setText(QStringLiteral("Versão: [ %1 ]").arg(THelperSystem::doGetBuildInfo()));
    fLblVersao->setStyleSheet(QStringLiteral("color: white; text-decoration: underline;"));
  }
}

// Does nothing when the update window is not registered. The unique_ptr destroys the window on
// every way out, and Qt then takes it off this window's list of children, so it is not deleted
// twice.
void TfrmPrincipal::doAbreCentralAtualizacao(bool aAutomatica) {
  const QString nome = QStringLiteral("frmAtualizacaoAutomatica");
  if (!TRegistroFormularios::IsRegistrado(nome)) return;
  try {
    std::unique_ptr<QWidget> janela(TRegistroFormularios::doCriar(nome, this));
    auto *dialogo = qobject_cast<QDialog *>(janela.get());
    if (!dialogo) return;
    dialogo->setProperty("FAutomatica", aAutomatica);
    // The search runs once the window is on screen, so its progress can be followed.
    QTimer::singleShot(0, dialogo, [dialogo] {
      // The method is called by name, so this code does not depend on the dialog's class. The
      // timer fires inside the event loop that exec() starts below.
      QMetaObject::invokeMethod(dialogo, "ProcurarAtualizacao", Qt::DirectConnection);
    });
    dialogo->exec();
  } catch (const std::exception &e) {
    TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDaExcecao(e));
  }
}

// A failed query gets a dialog with a fixed text instead of the exception's message, and the start
// goes on after it.
void TfrmPrincipal::doVerificaDataComputador() {
  try {
    if (THelperSystem::doDataInternetDiferente())
      TfrmWindowsAlert::doExibeDialogDanger(
          QStringLiteral("DATA DO COMPUTADOR ERRADA"),
          QStringLiteral("A Data do seu Computador pode estar errada e causar problemas: ") +
              QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
  } catch (const std::exception &) {
    TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO AO CONSULTAR DATA VIA INTERNET"),
                                          QStringLiteral("Clique no botão \"OK\" para continuar."));
  }
}
