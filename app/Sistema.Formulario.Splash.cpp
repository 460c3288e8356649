/*
 * Draws the start-up window and runs the loading steps behind its progress bar, and also opens the
 * database and explains a failure to the user. doCarregar advances a position in tens and hands
 * each value to doPasso, whose false result ends the start with the collected status texts written
 * to the log. Steps report through doStatus, which feeds both the label and that history, and
 * doPausa keeps events flowing while a text stays readable. The steps work on the shared data
 * module, filling its issuer and IBPT datasets and choosing the issuing company.
 */
#include "app/Sistema.Formulario.Splash.h"

#include "core/Helper.Sinais.h"

#include "core/Helper.Constantes.h"
#include "core/Helper.Excecao.h"
#include "core/Helper.System.h"
#include "db/Conexao.Espera.h"
#include "db/DataModule.Dados.h"
#include "db/Dataset.Factory.h"
#include "registers/Service.CstCClassTrib.h"
#include "registers/Service.Ibpt.h"
#include "update/Sistema.Atualizacao.h"
#include "widgets/DataModule.Principal.h"
#include "widgets/Dialog.WindowsAlert.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <QVBoxLayout>
#include <cstdio>

TfrmSplash::TfrmSplash(QWidget *aPai)
    : QWidget(aPai, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("frmSplash"));
  // Without this attribute a QWidget subclass does not paint the background colour its style sheet
  // sets.
  setAttribute(Qt::WA_StyledBackground);
  setFixedSize(560, 320);
  setStyleSheet(QStringLiteral(
      "#frmSplash { background-color: #143A74; }"
      "#lblTitulo { color: white; font-size: 30pt; font-weight: bold; }"
      "#lblSubtitulo { color: #C9D6EA; font-size: 11pt; }"
      "#lblVersao { color: #C9D6EA; font-size: 9pt; }"
      "QProgressBar { background-color: #0E2C59; border: none; border-radius: 4px; height: 10px; }"
      "QProgressBar::chunk { background-color: #FAB66B; border-radius: 4px; }"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(36, 36, 36, 24);
  auto *titulo = new QLabel(QStringLiteral("Velarix"), this);
  titulo->setObjectName(QStringLiteral("lblTitulo"));
  auto *subtitulo = new QLabel(QStringLiteral("Emissor de NF-e"), this);
  subtitulo->setObjectName(QStringLiteral("lblSubtitulo"));
  layout->addWidget(titulo);
  layout->addWidget(subtitulo);
  layout->addStretch(1);
  lblStatus = new QLabel(this);
  lblStatus->setObjectName(QStringLiteral("lblStatus"));
  // The window's sheet has no rule for this label because doStatus replaces the label's own sheet
  // on every call.
  lblStatus->setStyleSheet(QStringLiteral("color: white; font-size: 10pt;"));
  layout->addWidget(lblStatus);
  pbProgresso = new QProgressBar(this);
  pbProgresso->setObjectName(QStringLiteral("pbProgresso"));
  // The last pass of doCarregar sets 110, not 100, so the bar is full only with this maximum.
  pbProgresso->setRange(0, 110);
  pbProgresso->setValue(0);
  pbProgresso->setTextVisible(false);
  layout->addWidget(pbProgresso);
  lblVersao = new QLabel(QStringLiteral("Versão: ") + THelperSystem::doGetBuildInfo(), this);
  lblVersao->setObjectName(QStringLiteral("lblVersao"));
  lblVersao->setAlignment(Qt::AlignRight);
  layout->addWidget(lblVersao);
}

namespace {
// Start-up events into Log/logInicio.txt; a log that cannot be written never stops the start.
void doGravaLogInicio(const QString &aTexto) {
  try {
    THelperSystem::doGravaLog(QStringLiteral("logInicio.txt"), aTexto);
  } catch (const std::exception &) {
  }
}
} // namespace

// Looks at the disk on every call and tests only that the path exists, not what it holds.
bool TfrmSplash::IsIniPresente() {
  return QFileInfo::exists(QDir(THelperSystem::doPastaPrograma()).filePath(Constantes::ARQUIVO_INI));
}

QString TfrmSplash::doExplicaFalhaBanco(const QString &aDatabase, const QString &aDetalhe) {
  // A blank or spaces-only path gets the hint about the missing key; any other path is shown in
  // quotes.
  const QString arquivo = aDatabase.trimmed().isEmpty()
                              ? QStringLiteral("(nenhum banco indicado em %1, seção CONEXAO, chave Database)")
                                    .arg(Constantes::ARQUIVO_INI)
                              : QStringLiteral("\"%1\"").arg(aDatabase);
  // The three texts go into one arg() call, so a "%2" inside a path or an error detail stays
  // literal instead of being filled by the next argument.
  return QStringLiteral("Não foi possível abrir o banco de dados %1.\r\n\r\n"
                        "Confira o caminho e a senha em \"Configurações\" (arquivo %2 da pasta do "
                        "programa) ou crie um banco novo, na pasta do programa, com o comando:\r\n"
                        "    velarix db init\r\n\r\n"
                        "Detalhe: %3")
      .arg(arquivo, Constantes::ARQUIVO_INI, aDetalhe.trimmed());
}

bool TfrmSplash::doAbreBanco(
    std::function<void(const QString &aTitulo, const QString &aTexto)> aMostra) {
  // Returns false silently; the message about the missing settings file comes from step 60 of
  // doPasso.
  if (!IsIniPresente()) return false;
  // Taken outside the try because the last handler still needs it to name the database.
  const iConexaoPtr conexao = dmDados()->fConexao;
  try {
    conexao->Conectar();
    if (conexao->isConectado()) return true;
    // A Conectar() that returns without a connection is turned into an exception, so it gets the
    // same explanation and log line as one that throws.
    throw EVelarix(QStringLiteral("conexão não aberta"));
  } catch (const EEncerramento &) {
    // This handler and the next must stay ahead of the std::exception one, which would otherwise
    // report them as an unavailable database.
    return false; // logout or Ctrl+C while waiting: nothing to explain
  } catch (const EBancoEmUso &e) {
    // Another Velarix keeps the database: no "db init" advice, the database is fine. Said on
    // the standard error too, for whoever started the program from a terminal or a script.
    std::fprintf(stderr, "%s\n", e.Mensagem().toLocal8Bit().constData());
    if (aMostra)
      aMostra(QStringLiteral("BANCO DE DADOS EM USO"), e.Mensagem());
    else
      TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("BANCO DE DADOS EM USO"), e.Mensagem());
    return false;
  } catch (const std::exception &e) {
    const QString texto = doExplicaFalhaBanco(conexao->ValorDataBase(), MensagemDaExcecao(e));
    // Line breaks become spaces so the whole explanation takes a single log line.
    doGravaLogInicio(QString(texto).replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
    if (aMostra)
      aMostra(QStringLiteral("BANCO DE DADOS INDISPONÍVEL"), texto);
    else
      TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("BANCO DE DADOS INDISPONÍVEL"), texto);
    return false;
  }
}

// The program's own update of the reference table (tests replace it).
TfrmSplash::TAtualizacaoCClassTrib &TfrmSplash::AtualizacaoCClassTrib() {
  // Built on the first call and returned by reference, so a replacement stays in force for later
  // calls in the process. Leaving either function empty makes step 80 skip the update.
  static TAtualizacaoCClassTrib gancho{[] { return TServiceCstCClassTrib::PodeAtualizar(); },
                                       [] { TServiceCstCClassTrib::doAtualizarDoServico(); }};
  return gancho;
}

// Loading runs on the window's own thread, so the text would not appear during a long step without
// the repaint and event processing here. Events handled here can run other code before the call
// returns.
void TfrmSplash::doStatus(const QString &aTexto, bool aErro) {
  lblStatus->setText(aTexto);
  lblStatus->setStyleSheet(aErro ? QStringLiteral("color: #FF5A5A; font-size: 10pt; font-weight: bold;")
                                 : QStringLiteral("color: white; font-size: 10pt;"));
  fHistorico << aTexto;
  repaint();
  QCoreApplication::processEvents();
}

void TfrmSplash::doPausa(int aMs) {
  QElapsedTimer relogio;
  relogio.start();
  // The body runs before the time is checked, so even a zero pause processes events once. The
  // one-millisecond sleep keeps the wait from occupying the processor.
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  } while (relogio.elapsed() < aMs);
}

// Returns whether loading may go on. Failures in steps 50 and 80 are shown and passed over, while
// a missing settings file at 60 or a failed IBPT load at 90 stops the start.
bool TfrmSplash::doPasso(int aPosicao) {
  switch (aPosicao) {
  case 10:
    doStatus(QStringLiteral("Carregando Emissores ..."));
    try {
      dmDados()->doCarregaEmissores();
    } catch (const std::exception &e) {
      // Kept apart from the status texts so that doCarregar can add the cause to its log line.
      fErroEmissores = MensagemDaExcecao(e);
      doStatus(QStringLiteral("Erro ao carregar Emissores ..."), true);
      doPausa(150);
      // Without a settings file the connection points nowhere: the settings-file step
      // below ends the program with the message that says so.
      return !IsIniPresente();
    }
    return true;
  case 40: {
    doStatus(QStringLiteral("Verificando Emissor Padrão ..."));
    TdmDados *dados = dmDados();
    // Cleared first, so 0 remains when no issuer is marked as default. The field is looked up
    // before Locate because the dataset may lack it after a failed step 10.
    dados->fIdEmpresaEmissora = 0;
    TTabelaMemoria *e = dados->cdsEmissores;
    if (e->FindField(QStringLiteral("EMISSOR_PADRAO")) &&
        e->Locate(QStringLiteral("EMISSOR_PADRAO"), {1}))
      dados->fIdEmpresaEmissora = e->FieldByName(QStringLiteral("ID_EMPRESA"))->AsInteger();
    return true;
  }
  case 50:
    doStatus(QStringLiteral("Verificando Atualizações Online ..."));
    try {
      if (THelperSystem::IsPossuiInternet()) {
        auto motor = TSistemaAtualizacao::New(Constantes::EXECUTAVEL_INSTALADO);
        motor->ExistemAtualizacoesPendentes(true);
        motor->SetVersaoBanco(TSistemaAtualizacao::UltimaVersaoNoBanco(dmDados()->fConexao));
        // Only this second answer is kept, asked once the database version has been set. Offline,
        // or after an exception, the flag keeps its earlier value.
        dm().FIsPossuiAtualizacao = motor->ExistemAtualizacoesPendentes(false);
      }
    } catch (const std::exception &) {
      doStatus(QStringLiteral("Erro ao verificar atualizações ..."), true);
      doPausa(150);
    }
    return true;
  case 60:
    doStatus(QStringLiteral("Carregando arquivo INI..."));
    if (!IsIniPresente()) {
      doStatus(QStringLiteral("Arquivo INI não encontrado ..."), true);
      doPausa(150);
      return false;
    }
    return true;
  case 80: {
    doStatus(QStringLiteral("Verificando Tabela CClassTrib ..."));
    const TAtualizacaoCClassTrib &cc = AtualizacaoCClassTrib();
    try {
      if (cc.PodeAtualizar && cc.Atualizar && cc.PodeAtualizar()) {
        doStatus(QStringLiteral("Atualizando Tabela CClassTrib ..."));
        cc.Atualizar();
      }
    } catch (const std::exception &) {
      doStatus(QStringLiteral("Erro ao atualizar CClassTrib ..."), true);
      doPausa(150);
    }
    return true;
  }
  case 90:
    try {
      doStatus(QStringLiteral("Carregando Tabela IBPT ..."));
      TServiceIbpt::doConsultar(QString(), dmDados()->cdsIBPT);
    } catch (const std::exception &) {
      doStatus(QStringLiteral("Erro ao carregar Tabela IBPT ..."), true);
      doPausa(150);
      return false;
    }
    return true;
  // Positions 20, 30, 70, 100 and 110 have no work and only move the bar.
  default:
    return true;
  }
}

bool TfrmSplash::doCarregar() {
  fHistorico.clear();
  fErroEmissores.clear();
  pbProgresso->setValue(0);
  int posicao = 0;
  // The increment comes before the step, so the passes run from 10 to 110: at 100 the test still
  // holds and one more pass follows.
  while (posicao <= 100) {
    posicao += 10;
    pbProgresso->setValue(posicao);
    const bool ok = doPasso(posicao);
    repaint();
    QCoreApplication::processEvents();
    if (!ok) {
      // The program ends without a main window: the log keeps why.
      doGravaLogInicio(
          QStringLiteral("Carregamento interrompido: ") + fHistorico.join(QStringLiteral(" | ")) +
          (fErroEmissores.isEmpty() ? QString()
                                    : QStringLiteral(" (emissores: %1)").arg(fErroEmissores)));
      // Comes after the log is written, so the logged history ends with the failed step's own
      // texts.
      doStatus(QStringLiteral("Finalizando programa..."), true);
      doPausa(50);
      return false;
    }
    // Called only after a step succeeds, with that step's position.
    if (fAoAvancar) fAoAvancar(posicao);
    // Eleven pauses of 16 ms plus the final 300 ms keep the window up for at least 476 ms, even
    // when the steps take no time.
    doPausa(16);
  }
  doStatus(QStringLiteral("Inicializando o programa..."));
  doPausa(300);
  return true;
}
