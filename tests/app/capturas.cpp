// Writes pictures of the shell windows into a folder, for docs/screenshots:
//   velarix_ui_capturas <pasta> [largura altura]
// Run it under Xvfb (or the offscreen platform) with the screen size to check. Every menu
// entry is given a stand-in window so the whole menu shows. The register window bases are
// shown through the tests' small register on a throw-away SQLite file.
#include "app/Formulario.Principal.h"
#include "db/Conexao.Qt.h"
#include "db/DataModule.Dados.h"
#include "tests/widgets/RegistroTeste.h"
#include "widgets/DataModule.Principal.h"
#include "widgets/Dialog.WindowsAlert.h"
#include "widgets/Formulario.Registro.h"
#include "widgets/Sistema.Formulario.Aguarde.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Shows the shell, alert, register and wait windows one after another and saves a PNG of each.
// Dialogs are photographed from a display hook, set before the dialog opens, which grabs it and
// then closes it so that the calling code can go on. main sets the folder and the name suffix
// before the first picture and registers the menu's windows before the shell is built.
// doCapturaCadastro borrows the running shell and adds a working register over a temporary
// database, which it releases again at the end.
QString gPasta;
// Holds the screen size, such as "-1366x768", so runs at several sizes can share one folder
// without overwriting each other.
QString gSufixo;

// grab() renders the widget with its children, not the screen, so a separate window lying over it
// does not appear and needs a picture of its own.
void doGrava(QWidget *aJanela, const QString &aNome) {
  const QString arquivo = QDir(gPasta).filePath(aNome + gSufixo + ".png");
  aJanela->grab().save(arquivo);
  QTextStream(stdout) << arquivo << "\n";
}

// Runs a nested event loop; a plain sleep would hold up the painting and the timers the pictures
// depend on.
void doEspera(int aMs) {
  QEventLoop laco;
  QTimer::singleShot(aMs, &laco, &QEventLoop::quit);
  laco.exec();
}
// The test register's list window in a tab (with rows, then with none) and its edit
// window for a new row and for an existing one.
void doCapturaCadastro(TfrmPrincipal &aPrincipal) {
  QTemporaryDir pasta;
  const QString arquivo = pasta.filePath(QStringLiteral("capturas.sqlite"));
  // Leaves an empty file behind, which SQLite accepts as an empty database.
  QFile(arquivo).open(QIODevice::WriteOnly);
  iConexaoPtr conexao =
      TConexaoQt::New(TTipoBanco::tbSQLite)->DataBase(arquivo)->Driver(QString())->LerParametros();
  // The data module gets the connection before the list window opens; doLibera at the end of this
  // function is its counterpart.
  TdmDados::doCria(conexao);
  TFactoryDataset::New()->Connection(conexao)->Sql(SQL_TB_TESTE)->ExecSQL();
  const struct {
    const char *Descricao, *Sigla;
    double Valor;
  } linhas[] = {
      {"PARAFUSO SEXTAVADO 1/4 X 2", "UN", 0.85}, {"CAIXA D'AGUA 500 LITROS", "UN", 389.9},
      {"ARRUELA LISA 8 MM", "PC", 0.12},          {"PORCA SEXTAVADA M8", "PC", 0.35},
      {"CIMENTO CP II 50 KG", "SC", 36.5},        {"TINTA ACRILICA BRANCA 18 L", "LT", 289},
      {"TUBO PVC SOLDAVEL 25 MM", "BR", 21.9},    {"JOELHO PVC 90 GRAUS 25 MM", "UN", 1.75},
      {"ARGAMASSA AC-II 20 KG", "SC", 24.9},      {"FITA VEDA ROSCA 18 MM X 25 M", "RL", 6.5},
      {"LUVA DE RASPA CANO LONGO", "PR", 18},     {"REGISTRO DE GAVETA 3/4", "UN", 74.9}};
  int id = 0;
  // Ids run from 1 to 12 and the dates are two days apart: id 1 falls 2 days after the base date,
  // id 12 falls 24 days after it.
  for (const auto &l : linhas)
    TFactoryDataset::New()
        ->Connection(conexao)
        ->Sql(QStringLiteral("INSERT INTO TB_TESTE (ID, DESCRICAO, SIGLA, ATIVO, VALOR, "
                             "DATA_CADASTRO) VALUES (:ID, :DESCRICAO, :SIGLA, 'S', :VALOR, :DATA)"))
        ->ParamInteger(QStringLiteral("ID"), ++id)
        ->ParamString(QStringLiteral("DESCRICAO"), QString::fromUtf8(l.Descricao))
        ->ParamString(QStringLiteral("SIGLA"), QString::fromUtf8(l.Sigla))
        ->ParamFloat(QStringLiteral("VALOR"), l.Valor)
        ->ParamDate(QStringLiteral("DATA"), QDate(2026, 11, 3).addDays(id * 2))
        ->ExecSQL();

  // The shell opens windows by registered name, so the factory must be in place before
  // doAbreFormulario asks for it.
  TRegistroFormularios::doRegistrar(QStringLiteral("frmTesteConsulta"), [](QWidget *aDono) {
    return static_cast<QWidget *>(new TfrmTesteConsulta(aDono));
  });
  auto *lista = dynamic_cast<TfrmTesteConsulta *>(
      aPrincipal.doAbreFormulario(QStringLiteral("frmTesteConsulta"), QStringLiteral("Teste")));
  lista->grdRegistro()->setFocus();
  // Indexes count from zero: this is the third row and the fourth column.
  lista->grdRegistro()->setCurrentIndex(lista->Modelo()->index(2, 3));
  doEspera(200);
  doGrava(&aPrincipal, QStringLiteral("cadastro-consulta"));

  // Must be set before the signal below opens the window. reject() closes it without accepting the
  // edit.
  TfrmPadraoCadastro::doDefineGanchoExibicao([](TfrmPadraoCadastro &c) {
    doEspera(150);
    doGrava(&c, QStringLiteral("cadastro-edicao"));
    c.reject();
  });
  // Raises the grid's button signal directly in place of a mouse click on the row's button.
  emit lista->grdRegistro()->BotaoAcionado(0, 2);
  TfrmPadraoCadastro::doDefineGanchoExibicao([](TfrmPadraoCadastro &c) {
    c.findChild<QLineEdit *>(QStringLiteral("edtDescricao"))->setText(QStringLiteral("BROCA"));
    doEspera(150);
    doGrava(&c, QStringLiteral("cadastro-inclusao"));
    c.reject();
  });
  lista->btnIncluir()->click();
  // Without this, edit windows opened later would still be filled, photographed and closed by the
  // last hook.
  TfrmPadraoCadastro::doDefineGanchoExibicao(nullptr);

  // One description begins with PARAFUSO but none holds the whole phrase, which gives the empty
  // list for the picture.
  lista->edtPesquisar()->setText(QStringLiteral("PARAFUSO DE OURO"));
  lista->edtPesquisar()->setFocus();
  doEspera(200);
  doGrava(&aPrincipal, QStringLiteral("cadastro-consulta-vazia"));
  aPrincipal.doRemoveFormulario(QStringLiteral("frmTesteConsulta"));
  // Gives the event loop a turn for clean-up left by the removed tab, before the data module goes.
  doEspera(50);
  TdmDados::doLibera();
}
} // namespace

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  gPasta = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  QDir().mkpath(gPasta);
  const QRect tela = QGuiApplication::primaryScreen()->geometry();
  gSufixo = QStringLiteral("-%1x%2").arg(tela.width()).arg(tela.height());

  // No database here: the start-up upgrade's error alert is answered at once.
  TfrmWindowsAlert::doDefineProximaResposta(mrOk);
  Tdm &modulo = Tdm::doCria();
  app.setStyleSheet(modulo.doEstiloEditores());
  for (const TItemMenu &item : TfrmPrincipal::doItensMenu()) {
    // Entries without a form name have no window to stand in for.
    if (item.Formulario.isEmpty()) continue;
    const QString legenda = item.LegendaAba;
    // The factory runs later, when the entry is opened, so it keeps its own copy of the caption
    // and not a reference to the loop's item.
    TRegistroFormularios::doRegistrar(item.Formulario, [legenda](QWidget *aDono) -> QWidget * {
      // An entry without a tab caption gets a dialog; the others get a page for a tab.
      if (legenda.isEmpty()) return new QDialog(aDono);
      auto *janela = new QWidget(aDono);
      auto *layout = new QVBoxLayout(janela);
      layout->addWidget(new QLabel(legenda, janela), 0, Qt::AlignCenter);
      return janela;
    });
  }

  {
    // Lives in an inner block so that the shell is destroyed before the modules are released
    // below.
    TfrmPrincipal principal;
    principal.setGeometry(tela);
    principal.show();
    principal.findChild<QToolButton *>("btnEmissores")->click();
    principal.findChild<QToolButton *>("btnTransportadoras")->click();
    doEspera(200);
    doGrava(&principal, QStringLiteral("principal-menu-largo"));
    principal.doAlternaMenu();
    doEspera(200);
    doGrava(&principal, QStringLiteral("principal-menu-estreito"));
    // The same call toggles both ways: the first narrowed the menu, this one widens it again for
    // the next picture.
    principal.doAlternaMenu();
    principal.doExibeSubMenu(true);
    doEspera(200);
    doGrava(&principal, QStringLiteral("principal-cadastros-auxiliares"));
    principal.doExibeSubMenu(false);

    // Indexed by the message type itself, so the order must follow the enum from tmDanger at 0 to
    // tmQuestionSuccess at 7.
    const char *nomes[] = {"danger",   "success",          "warning",         "information",
                           "question", "question-warning", "question-danger", "question-success"};
    for (int tipo = tmDanger; tipo <= tmQuestionSuccess; ++tipo) {
      const QString nome = QStringLiteral("alerta-") + nomes[tipo];
      // Replaced on each turn, with its own copy of the name. done() closes the alert and lets the
      // loop reach the next type.
      TfrmWindowsAlert::doDefineGanchoExibicao([nome](TfrmWindowsAlert &dlg) {
        doEspera(100);
        doGrava(&dlg, nome);
        dlg.done(mrCancel);
      });
      TfrmWindowsAlert::doExibeDialog(TipoMensagem(tipo), QStringLiteral("ALERTA"), 0,
                                      QStringLiteral("Selecione uma Empresa Emissora !"));
    }
    TfrmWindowsAlert::doDefineGanchoExibicao([](TfrmWindowsAlert &dlg) {
      doEspera(100);
      doGrava(&dlg, QStringLiteral("alerta-cinco-linhas"));
      dlg.done(mrCancel);
    });
    TfrmWindowsAlert::doExibeDialog(
        tmDanger, QStringLiteral("ERRO"), 0,
        QStringLiteral("[CONFIGURAÇÃO NF-E]\r\n[ERRO AO CONSULTAR EMPRESA]\r\nRejeição: "
                       "Certificado digital vencido.\r\nVerifique o cadastro do emissor.\r\n"
                       "Código 280."));
    TfrmWindowsAlert::doDefineGanchoExibicao([](TfrmWindowsAlert &dlg) {
      // Runs the timer's handler once by hand, so the picture does not depend on a tick arriving
      // within the 100 ms wait.
      dlg.tmrTempoTimer();
      doEspera(100);
      doGrava(&dlg, QStringLiteral("alerta-temporizado"));
      dlg.done(mrCancel);
    });
    TfrmWindowsAlert::doExibeDialog(tmInformation, QStringLiteral("STATUS DO SERVIÇO"), 20,
                                    QStringLiteral("107 - Serviço em Operação"));
    TfrmWindowsAlert::doDefineGanchoExibicao(nullptr);

    doCapturaCadastro(principal);

    TfrmAguarde::AguardeProcessamento(QStringLiteral("Importando clientes ..."));
    doEspera(200);
    doGrava(TfrmAguarde::Instancia(), QStringLiteral("aguarde"));
    TfrmAguarde::Fechar();
  }
  TfrmAguarde::doLibera();
  Tdm::doLibera();
  return 0;
}
