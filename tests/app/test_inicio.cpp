// Start-up offscreen: the splash's loading steps against a real SQLite database in a
// scratch program folder, the explanation of a database that does not open, the default
// emitter and the company selector, the dashboard counters, the certificate-expiry label,
// the settings window.
#include "tests/widgets/AmbienteQt.h"

#include "app/Formulario.Configuracao.h"
#include "app/Formulario.Principal.h"
#include "app/Sistema.Formulario.Splash.h"
#include "core/Helper.Ini.h"
#include "core/Helper.Segredo.h"
#include "core/Helper.System.h"
#include "db/Banco.Criacao.h"
#include "db/Conexao.Factory.h"
#include "db/DataModule.Dados.h"
#include "db/Dataset.Factory.h"
#include "issuing/DataModule.Nfe.h"
#include "issuing/Helper.EnderecosSefaz.h"
#include "tests/engine/ssl/CertificadosTeste.h"
#include "widgets/DataModule.Principal.h"
#include "widgets/Dialog.WindowsAlert.h"
#include "widgets/Formulario.Registro.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <memory>

namespace {

// Exercises program start-up end to end, each test in its own temporary program folder. The
// helpers build on one another: the settings name the database, the database is created from them,
// the global data modules open it, rows go in through their connection, the splash loads them and
// the main window shows the result. SQL helpers therefore work only once the data modules exist,
// and rows the splash must see go in before it loads. The program folder, alert history, data
// modules and form registry are global, so SetUp and TearDown reset them around each test.
class InicioTest : public ::testing::Test {
protected:
  QTemporaryDir fPasta;

  void SetUp() override {
    // Settings, log and relative paths all resolve from the program folder, so it is set before
    // anything else runs; the current directory follows it.
    THelperSystem::doDefinePastaPrograma(fPasta.path());
    QDir::setCurrent(fPasta.path());
    TfrmWindowsAlert::doLimpaGanchos();
    // The alert history is static: without this, alerts left by an earlier test would be counted
    // by the checks on its size and on its being empty.
    TfrmWindowsAlert::doLimpaHistorico();
  }
  void TearDown() override {
    // Destroyed here and not with the fixture, whose members go after TearDown: by then the data
    // modules the window works on would already be released.
    fPrincipal.reset();
    // Removes the names doAbrePrincipal added itself; forms registered by someone else stay
    // registered.
    for (const QString &nome : fRegistrados)
      TRegistroFormularios::doRemover(nome);
    TfrmWindowsAlert::doLimpaGanchos();
    // The modules go in the reverse of the order doIniciaModulos creates them, with the
    // connection's owner, TdmDados, last.
    TdmNFe::doLibera();
    Tdm::doLibera();
    TdmDados::doLibera();
    THelperSystem::doDefinePastaPrograma(QString());
  }

  QString Banco() const { return fPasta.filePath("velarix.sqlite"); }
  // Settings of a SQLite database in the program folder; the connectivity probe and the
  // makers' service point at a closed local port, so no check leaves the machine.
  void doGravaIni() {
    THelperIni::doGravaInteger("CONEXAO", "TIPO_BANCO", 2);
    THelperIni::doGravaString("CONEXAO", "Database", Banco());
    THelperIni::doGravaString("PARAMETROS", "URL_TESTE_INTERNET", "http://127.0.0.1:9/");
    THelperIni::doGravaString("PARAMETROS", "URL_API", "http://127.0.0.1:9");
  }
  // The settings are written first because the factory builds its connection from them. That
  // connection serves the creation alone; dmDados gets another one in doIniciaModulos.
  void doCriaBanco() {
    doGravaIni();
    TCriacaoBanco::doInit(TFactoryConexao::New(), VELARIX_RESOURCES_DIR);
  }
  // Runs on the connection held by dmDados, so TdmDados::doCria must come first. The text goes to
  // the database as it is, with values already placed in it by the caller.
  void doExecuta(const QString &aSql) {
    TFactoryDataset::New()->Connection(dmDados()->fConexao)->Sql(aSql)->ExecSQL();
  }
  // Two companies (ids 1 and 2); aPadrao is the one with EMISSOR_PADRAO = 1 (0: none).
  void doEmpresas(int aPadrao) {
    // No ID_EMPRESA is given: ids 1 and 2 come from the insertion order into an empty table, so
    // this is called once per test, before any other company is inserted.
    doExecuta(QStringLiteral("INSERT INTO TB_EMPRESA (RAZAO_SOCIAL, CNPJ, EMISSOR_PADRAO) VALUES "
                             "('ALFA COMERCIO LTDA', '11111111000191', %1)")
                  .arg(aPadrao == 1 ? 1 : 0));
    doExecuta(QStringLiteral("INSERT INTO TB_EMPRESA (RAZAO_SOCIAL, CNPJ, EMISSOR_PADRAO) VALUES "
                             "('BETA INDUSTRIA SA', '22222222000191', %1)")
                  .arg(aPadrao == 2 ? 1 : 0));
  }
  // aNumero carries the last number used from call to call and is raised before each insert, so
  // notes never share a number. Starting at 0, a call for 3 notes uses 1 to 3 and the next, for 1
  // note, uses 4.
  void doNotas(int aEmpresa, const QString &aSituacao, int aQtde, int &aNumero) {
    for (int i = 0; i < aQtde; ++i)
      doExecuta(QStringLiteral("INSERT INTO TB_NFE (ID_EMPRESA, SERIE, NUMERO, AMBIENTE, SITUACAO) "
                               "VALUES (%1, 1, %2, 'H', '%3')")
                    .arg(aEmpresa)
                    .arg(++aNumero)
                    .arg(aSituacao));
  }
  void doIniciaModulos() {
    // dmDados must exist before doAbreBanco, which opens its connection; the outcome of that
    // opening is then handed to Tdm.
    TdmDados::doCria(TFactoryConexao::New());
    Tdm::doCria(TfrmSplash::doAbreBanco());
    TdmNFe::doCria();
  }
  void doAbrePrincipal() {
    // The names of the forms behind the main window's menus. Each one not yet registered gets a
    // blank QWidget, so the window can be built without the real forms; a form already registered
    // is left alone and not noted for removal.
    for (const QString &nome : {QStringLiteral("frmClientesConsulta"), QStringLiteral("frmProdutoConsulta"),
                                QStringLiteral("frmNfeConsulta"), QStringLiteral("frmEmissoresConsulta")}) {
      if (TRegistroFormularios::IsRegistrado(nome)) continue;
      TRegistroFormularios::doRegistrar(nome, [](QWidget *aDono) { return new QWidget(aDono); });
      fRegistrados << nome;
    }
    fPrincipal = std::make_unique<TfrmPrincipal>();
    fPrincipal->resize(1366, 768);
    fPrincipal->show();
    // Lets Qt deliver the pending show and layout events, so that visibility and sizes can be
    // checked right after this returns.
    QCoreApplication::processEvents();
  }
  // A missing label yields a marker text instead of a null dereference, so the comparison fails
  // with a readable message.
  QString Contador(const QString &aNome) const {
    auto *l = fPrincipal->findChild<QLabel *>(QStringLiteral("lbl") + aNome);
    return l ? l->text() : QStringLiteral("<sem label>");
  }
  QStringList Titulos() const {
    QStringList t;
    for (const TAlertaExibido &a : TfrmWindowsAlert::doHistorico())
      t << a.Titulo;
    return t;
  }

  std::unique_ptr<TfrmPrincipal> fPrincipal;
  QStringList fRegistrados;
};

// doGravaIni is deliberately not called here, so neither the connection nor the splash finds any
// settings.
TEST_F(InicioTest, SemArquivoIniOProgramaTerminaDepoisDoPassoDosEmissores) {
  // No settings file: the connection points nowhere. Nothing is explained twice and no
  // raw driver text reaches the user: the splash ends the program at its settings step.
  TdmDados::doCria(TFactoryConexao::New());
  EXPECT_FALSE(TfrmSplash::doAbreBanco());
  // Receives false, the same result doAbreBanco has just given, as the start-up sequence would
  // pass it on.
  Tdm::doCria(false);
  TfrmSplash splash;
  splash.show();
  EXPECT_FALSE(splash.doCarregar());
  const QStringList h = splash.Historico();
  // value() returns an empty string past the end, so a history that is too short fails the
  // comparison instead of crashing.
  EXPECT_EQ(h.value(0), "Carregando Emissores ...");
  EXPECT_EQ(h.value(1), "Erro ao carregar Emissores ...");
  EXPECT_TRUE(h.contains("Carregando arquivo INI..."));
  // The last two entries are compared as a pair: nothing may be loaded after the settings file is
  // found missing.
  EXPECT_EQ(h.mid(h.size() - 2), (QStringList{"Arquivo INI não encontrado ...", "Finalizando programa..."}));
  EXPECT_FALSE(h.contains("Carregando Tabela IBPT ..."));
  // The bar stays where loading stopped; a complete load ends at 110.
  EXPECT_EQ(splash.pbProgresso->value(), 60);
  EXPECT_TRUE(TfrmWindowsAlert::doHistorico().isEmpty()) << Titulos().join(", ").toStdString();
  // The log keeps why the program ended.
  QFile log(fPasta.filePath("Log/logInicio.txt"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString linhas = QString::fromUtf8(log.readAll());
  // The log line joins the first two steps with " | ", so the failed step can be read beside the
  // one that started it.
  EXPECT_TRUE(linhas.contains(
      "Carregamento interrompido: Carregando Emissores ... | Erro ao carregar Emissores"))
      << linhas.toStdString();
  EXPECT_TRUE(linhas.contains("Arquivo INI não encontrado ...")) << linhas.toStdString();

  // The program itself (no one to answer its first-start window offscreen): ends with a
  // failure code, without a main window.
  QProcess programa;
  // The child process does not share this process's static program folder, so the folder reaches
  // it through the environment.
  programa.setWorkingDirectory(fPasta.path());
  QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
  ambiente.insert("VELARIX_PASTA_PROGRAMA", fPasta.path());
  ambiente.insert("QT_QPA_PLATFORM", "offscreen");
  programa.setProcessEnvironment(ambiente);
  programa.start(QStringLiteral(VELARIX_PROGRAM_DIR "/VovoRoziderure"), {});
  ASSERT_TRUE(programa.waitForFinished(60000));
  EXPECT_EQ(programa.exitCode(), 1) << programa.readAllStandardError().constData();
}

TEST_F(InicioTest, BancoQueNaoAbreEExplicadoEmPortugues) {
  struct TCaso {
    QString Database;
    QString Arquivo;
  };
  // SQLite can create a missing file but not a missing folder, so the first path is sure to fail.
  // The second case names no database, and its expected text is a prefix, hence the unclosed
  // parenthesis.
  for (const TCaso &c : {TCaso{fPasta.filePath("nao-existe/velarix.sqlite"), "\"" + fPasta.filePath("nao-existe/velarix.sqlite") + "\""},
                         TCaso{QString(), "(nenhum banco indicado em String_Conexao.ini"}}) {
    doGravaIni();
    // Must follow doGravaIni, which has just written the valid path under the same key.
    THelperIni::doGravaString("CONEXAO", "Database", c.Database);
    TdmDados::doCria(TFactoryConexao::New());
    QString titulo, texto;
    EXPECT_FALSE(TfrmSplash::doAbreBanco([&](const QString &t, const QString &m) {
      titulo = t;
      texto = m;
    }));
    EXPECT_EQ(titulo, "BANCO DE DADOS INDISPONÍVEL");
    EXPECT_TRUE(texto.startsWith("Não foi possível abrir o banco de dados " + c.Arquivo)) << texto.toStdString();
    EXPECT_TRUE(texto.contains("velarix db init")) << texto.toStdString();
    EXPECT_TRUE(texto.contains("\r\n\r\nDetalhe: ")) << texto.toStdString();
    QFile log(fPasta.filePath("Log/logInicio.txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // Both rounds write to the same log, but their expected texts differ, so the second cannot
    // pass on the entry of the first.
    EXPECT_TRUE(QString::fromUtf8(log.readAll())
                    .contains("Não foi possível abrir o banco de dados " + c.Arquivo));
    // Released in every round, so the next one builds its connection from the new settings.
    TdmDados::doLibera();
  }
}

TEST_F(InicioTest, SemEmissorPadraoNenhumaEmpresaEOsMenusProtegidosRecusam) {
  doCriaBanco();
  doIniciaModulos();
  doEmpresas(0);
  TfrmSplash splash;
  splash.show();
  ASSERT_TRUE(splash.doCarregar()) << splash.Historico().join(" | ").toStdString();
  EXPECT_EQ(splash.pbProgresso->value(), 110);
  EXPECT_EQ(splash.Historico().last(), "Inicializando o programa...");
  EXPECT_EQ(dmDados()->cdsEmissores->RecordCount(), 2);
  // 0 means that no company is chosen, although both were loaded.
  EXPECT_EQ(dmDados()->fIdEmpresaEmissora, 0);

  doAbrePrincipal();
  EXPECT_FALSE(fPrincipal->pnlDashboard()->isVisible());
  EXPECT_EQ(fPrincipal->cbxEmpresa()->count(), 2);
  // The list is filled, but nothing is preselected: -1 is Qt's index for no selection.
  EXPECT_EQ(fPrincipal->cbxEmpresa()->currentIndex(), -1);
  EXPECT_FALSE(fPrincipal->lblCertificado()->isVisible());
  for (const QString &botao : {QStringLiteral("btnClientes"), QStringLiteral("btnProdutos"),
                               QStringLiteral("btnEmitirNfe")}) {
    // Cleared for each button, so the single alert expected below is the one raised by this click.
    TfrmWindowsAlert::doLimpaHistorico();
    auto *b = fPrincipal->findChild<QToolButton *>(botao);
    ASSERT_NE(b, nullptr) << botao.toStdString();
    b->click();
    ASSERT_EQ(TfrmWindowsAlert::doHistorico().size(), 1) << botao.toStdString();
    EXPECT_EQ(TfrmWindowsAlert::doHistorico().first().Mensagem, "Selecione uma Empresa Emissora !");
    EXPECT_EQ(fPrincipal->ListaFormularios().size(), 0);
  }
}

TEST_F(InicioTest, EmissorGravadoApareceNoSeletorSemReiniciar) {
  doCriaBanco();
  doIniciaModulos();
  TfrmSplash splash;
  splash.show();
  // The company table is still empty here, and loading must succeed all the same.
  ASSERT_TRUE(splash.doCarregar()) << splash.Historico().join(" | ").toStdString();
  doAbrePrincipal();
  EXPECT_EQ(fPrincipal->cbxEmpresa()->count(), 0);
  // The first tab tells what to do first while no company is chosen.
  auto *primeiroPasso = fPrincipal->findChild<QLabel *>("lblPrimeiroPasso");
  ASSERT_NE(primeiroPasso, nullptr);
  EXPECT_TRUE(primeiroPasso->isVisible());
  EXPECT_TRUE(primeiroPasso->text().contains("\"Emissores\""))
      << primeiroPasso->text().toStdString();

  // The emitter register reloads the list after saving, as here.
  doEmpresas(0);
  // Only the data module is told to reload; the open window has to refresh its selector by itself.
  dmDados()->doCarregaEmissores();
  ASSERT_EQ(fPrincipal->cbxEmpresa()->count(), 2);
  EXPECT_EQ(fPrincipal->cbxEmpresa()->itemText(0), "ALFA COMERCIO LTDA - 11111111000191");
  EXPECT_EQ(fPrincipal->cbxEmpresa()->currentIndex(), -1);

  // Choosing it as the clerk does opens the menus that need a company.
  emit fPrincipal->cbxEmpresa()->activated(1);
  // QComboBox emits activated on a user's choice and not on setCurrentIndex, hence the signal
  // emitted by hand. Index 1 is the second row, BETA, whose company id is 2.
  EXPECT_EQ(dmDados()->fIdEmpresaEmissora, 2);
  EXPECT_FALSE(primeiroPasso->isVisible());
  // Removing company 1 moves BETA from index 1 to index 0, so the selection survives only if it is
  // kept by company id and not by position.
  doExecuta("DELETE FROM TB_EMPRESA WHERE ID_EMPRESA = 1");
  dmDados()->doCarregaEmissores();
  ASSERT_EQ(fPrincipal->cbxEmpresa()->count(), 1);
  EXPECT_EQ(fPrincipal->cbxEmpresa()->currentText(), "BETA INDUSTRIA SA - 22222222000191");
}

TEST_F(InicioTest, EmissorPadraoSelecionadoEPainelContaAsNotasDaEmpresa) {
  doCriaBanco();
  doIniciaModulos();
  doEmpresas(2);
  int numero = 0;
  doNotas(2, "E", 3, numero);
  doNotas(2, "C", 1, numero);
  doNotas(2, "A", 2, numero);
  // Notes of the other company: counting without the company filter would show 8 authorised
  // instead of 3.
  doNotas(1, "E", 5, numero);
  // One row covering the numbers 10 to 12. The counter is expected to show 1, as it counts rows
  // and not the numbers in the range.
  doExecuta("INSERT INTO TB_NFE_INUTILIZACAO (ID_EMPRESA, ANO, NUM_INICIAL, NUM_FINAL, SERIE) "
            "VALUES (2, 26, 10, 12, 1)");
  // Inserted before the splash runs, because its loading step fills cdsIBPT.
  doExecuta("INSERT INTO TB_IBPT (ID_CODIGO, EXTIPI, TIPO, DESCRICAO) VALUES ('01012100', '', 0, 'x')");
  TfrmSplash splash;
  splash.show();
  ASSERT_TRUE(splash.doCarregar()) << splash.Historico().join(" | ").toStdString();
  EXPECT_EQ(dmDados()->fIdEmpresaEmissora, 2);
  EXPECT_EQ(dmDados()->cdsIBPT->RecordCount(), 1);

  doAbrePrincipal();
  EXPECT_TRUE(fPrincipal->pnlDashboard()->isVisible());
  EXPECT_EQ(fPrincipal->cbxEmpresa()->currentText(), "BETA INDUSTRIA SA - 22222222000191");
  EXPECT_EQ(Contador("QtdeAutorizadas"), "3");
  EXPECT_EQ(Contador("QtdeCanceladas"), "1");
  EXPECT_EQ(Contador("QtdeDigitacao"), "2");
  EXPECT_EQ(Contador("QtdeInutilizacoes"), "1");

  // The selector's choice switches company and counters.
  fPrincipal->doSelecionaEmpresa(1);
  // The argument of doSelecionaEmpresa is a company id, not a list index: 1 selects ALFA, which
  // sits at index 0.
  EXPECT_EQ(dmDados()->fIdEmpresaEmissora, 1);
  EXPECT_EQ(fPrincipal->cbxEmpresa()->currentText(), "ALFA COMERCIO LTDA - 11111111000191");
  EXPECT_EQ(Contador("QtdeAutorizadas"), "5");
  EXPECT_EQ(Contador("QtdeInutilizacoes"), "0");

  // The dashboard switch of the settings hides it.
  THelperIni::doGravaBoolean("PARAMETROS", "EXIBE_DASHBOARD", false);
  // The window reads the switch when the dashboard is adjusted, so the new value shows without
  // reopening it.
  fPrincipal->doAjustaDashboard();
  EXPECT_FALSE(fPrincipal->pnlDashboard()->isVisible());
  EXPECT_TRUE(TfrmWindowsAlert::doHistorico().isEmpty()) << Titulos().join(", ").toStdString();
}

// The SVC contingency label follows the state stored for the selected company: another
// operator's entry or return shows at the next refresh.
TEST_F(InicioTest, EtiquetaDeContingenciaSegueOEstadoDoEmitenteNoBanco) {
  doCriaBanco();
  doIniciaModulos();
  doEmpresas(2);
  TfrmSplash splash;
  splash.show();
  ASSERT_TRUE(splash.doCarregar()) << splash.Historico().join(" | ").toStdString();
  doAbrePrincipal();
  QLabel *etiqueta = fPrincipal->lblContingencia();
  ASSERT_NE(etiqueta, nullptr);
  EXPECT_FALSE(etiqueta->isVisible());

  // Kept in a variable because the same instant is stored and later formatted for the expected
  // text; reading the clock twice could cross a minute.
  const QDateTime entrada = QDateTime::currentDateTime().addSecs(-60);
  TFactoryDataset::New()
      ->Connection(dmDados()->fConexao)
      ->Sql("INSERT INTO TB_CONTINGENCIA (ID_EMPRESA, MODALIDADE, DTHR_ENTRADA, JUSTIFICATIVA, "
            "ORIGEM, FALHAS_SEGUIDAS) VALUES (2, 'SVC-RS', :E, 'SEFAZ de origem indisponivel', "
            "'OPERADOR', 0)")
      ->ParamDateTime("E", entrada)
      ->ExecSQL();
  // The row was written behind the window's back, and this refresh is what makes the label appear.
  fPrincipal->doAjustaDashboard();
  EXPECT_TRUE(etiqueta->isVisible());
  EXPECT_EQ(etiqueta->text(), "CONTINGÊNCIA SVC-RS\nentrada em " +
                                  entrada.toString("dd/MM/yyyy HH:mm"));
  EXPECT_TRUE(etiqueta->toolTip().contains("SEFAZ de origem indisponivel"));
  EXPECT_GE(etiqueta->width(), etiqueta->sizeHint().width()) << "the text is not cut";

  // Per company: the other one issues normally.
  fPrincipal->doSelecionaEmpresa(1);
  EXPECT_FALSE(etiqueta->isVisible());
  fPrincipal->doSelecionaEmpresa(2);
  EXPECT_TRUE(etiqueta->isVisible());

  // Someone else left contingency.
  doExecuta("UPDATE TB_CONTINGENCIA SET MODALIDADE = NULL WHERE ID_EMPRESA = 2");
  // The row remains with a null MODALIDADE, which must count as not being in contingency.
  fPrincipal->doAjustaDashboard();
  EXPECT_FALSE(etiqueta->isVisible());
  EXPECT_TRUE(TfrmWindowsAlert::doHistorico().isEmpty()) << Titulos().join(", ").toStdString();
}

TEST_F(InicioTest, EtiquetaDeValidadeDoCertificadoA1) {
  doCriaBanco();
  doIniciaModulos();
  doEmpresas(1);
  TFabricaCertificados fabrica;
  struct TCaso {
    int Dias;
    QString Inicio;
    bool Negrito;
  };
  // The cases sit on the limits: with 30 days left the warning style begins, with 31 it is still
  // plain, on the last day it counts as expiring, and past the date it counts as expired.
  const QList<TCaso> casos{{30, "Certificado vencendo ", true},
                           {31, "Certificado vence em ", false},
                           {0, "Certificado vencendo ", true},
                           {-2, "* Certificado vencido ", true}};
  // Set by hand because this test never runs the splash, which would pick the default company.
  dmDados()->fIdEmpresaEmissora = 1;
  doAbrePrincipal();
  for (const TCaso &c : casos) {
    // The start lies 400 days before the end in each case: 30 gives a validity from 370 days ago
    // to 30 days ahead, and -2 one that ended two days ago.
    const TCertificadoTeste cert = fabrica.Gerar("ALFA COMERCIO LTDA", "11111111000191", "senha123",
                                                 c.Dias - 400, c.Dias);
    TFactoryDataset::New()
        ->Connection(dmDados()->fConexao)
        ->Sql("UPDATE TB_EMPRESA SET TIPO_CERTIFICADO = 'A1', CERTIFICADO = :CERT, "
              "CERTIFICADO_SENHA = :SENHA WHERE ID_EMPRESA = 1")
        ->ParamBloby("CERT", cert.PFX)
        ->ParamString("SENHA", THelperSegredo::doCifra("senha123", fPasta.path()))
        ->ExecSQL();
    // The label is worked out from the loaded company data, so the reload must come between the
    // update and the check.
    dmDados()->doCarregaEmissores();
    TfrmWindowsAlert::doLimpaHistorico();
    fPrincipal->doAlertaValidadeCertificado();
    const QString data =
        QDate::currentDate().addDays(c.Dias).toString(QStringLiteral("dd/MM/yyyy"));
    // Even an expired certificate is reported through the label alone, without an alert.
    EXPECT_TRUE(TfrmWindowsAlert::doHistorico().isEmpty()) << Titulos().join(", ").toStdString();
    EXPECT_TRUE(fPrincipal->lblCertificado()->isVisible()) << c.Dias;
    EXPECT_EQ(fPrincipal->lblCertificado()->text(), c.Inicio + data) << c.Dias;
    EXPECT_EQ(fPrincipal->lblCertificado()->styleSheet().contains("font-weight: bold"), c.Negrito);
    EXPECT_EQ(fPrincipal->lblCertificado()->styleSheet().contains("#E6E600"), c.Negrito);
  }

  // A1 kept as a file path that is gone: the error is shown and the label stays hidden.
  doExecuta("UPDATE TB_EMPRESA SET CERTIFICADO = NULL, CERTIFICADO_NUMERO = '/nao/existe.pfx' "
            "WHERE ID_EMPRESA = 1");
  // With CERTIFICADO null, an A1 certificate is looked up by the path in CERTIFICADO_NUMERO.
  dmDados()->doCarregaEmissores();
  TfrmWindowsAlert::doLimpaHistorico();
  fPrincipal->doAlertaValidadeCertificado();
  EXPECT_FALSE(fPrincipal->lblCertificado()->isVisible());
  // ASSERT, because first() on an empty history would be invalid.
  ASSERT_EQ(Titulos(), QStringList{"ERRO AO LER CERTIFICADO DIGITAL"});
  EXPECT_EQ(TfrmWindowsAlert::doHistorico().first().Mensagem,
            "Certificado não encontrado: \r\n/nao/existe.pfx");

  // A3 without a token at hand: no label and no error.
  doExecuta("UPDATE TB_EMPRESA SET TIPO_CERTIFICADO = 'A3', CERTIFICADO_NUMERO = '0A1B' "
            "WHERE ID_EMPRESA = 1");
  dmDados()->doCarregaEmissores();
  TfrmWindowsAlert::doLimpaHistorico();
  fPrincipal->doAlertaValidadeCertificado();
  EXPECT_FALSE(fPrincipal->lblCertificado()->isVisible());
  EXPECT_TRUE(TfrmWindowsAlert::doHistorico().isEmpty()) << Titulos().join(", ").toStdString();
}

TEST_F(InicioTest, JanelaDeConfiguracoesPadroesGravacaoETesteDosValoresDigitados) {
  {
    // Built in its own scope before any settings exist, so it shows the defaults; SYSDBA and 3050
    // are the usual Firebird user and port.
    TfrmConfiguracao janela;
    EXPECT_EQ(janela.edtUsuario->text(), "SYSDBA");
    EXPECT_EQ(janela.edtPorta->value(), 3050);
    EXPECT_TRUE(janela.edtSenha->text().isEmpty());
    EXPECT_EQ(janela.edtSenha->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(janela.ckbExibeDashboard->isChecked());
    for (QCheckBox *c : {janela.ckbLogSQL, janela.ckbGravaLogEnvioParametros, janela.ckbExigeResponsavelTecnico,
                         janela.ckbModoSincrono, janela.ckbReformaTributaria})
      EXPECT_FALSE(c->isChecked()) << c->objectName().toStdString();
    EXPECT_TRUE(janela.ckbDanfeQuadroPagamento->isChecked()) << "the DANFE payment block is on";
  }
  doCriaBanco();
  TdmDados::doCria(TFactoryConexao::New());
  // Remembered to show below that testing typed values does not repoint the program's own
  // connection.
  const QString bancoPrograma = dmDados()->fConexao->ValorDataBase();

  TfrmConfiguracao janela;
  EXPECT_EQ(janela.edtBanco->text(), Banco());
  // Typed, not saved: the test uses what is on screen and leaves everything else alone.
  janela.edtBanco->setText(fPasta.filePath("outro.sqlite"));
  // The folder exists but the file does not. SQLite would normally create it on opening, so the
  // test has to report failure for a missing file.
  EXPECT_FALSE(janela.doTestarConexao());
  ASSERT_EQ(Titulos(), QStringList{"AVISO"});
  EXPECT_TRUE(TfrmWindowsAlert::doHistorico().first().Mensagem.startsWith("Não foi possível conectar !"));
  janela.edtBanco->setText(Banco());
  EXPECT_TRUE(janela.doTestarConexao());
  EXPECT_EQ(dmDados()->fConexao->ValorDataBase(), bancoPrograma);
  EXPECT_EQ(THelperIni::doLeString("CONEXAO", "Database"), Banco());

  janela.edtSenha->setText("s3gr3d0");
  janela.edtServidor->setText("srv01");
  janela.ckbExibeDashboard->setChecked(false);
  janela.ckbModoSincrono->setChecked(true);
  janela.ckbDanfeQuadroPagamento->setChecked(false);
  janela.doGravarParametros();
  EXPECT_EQ(THelperIni::doLeString("CONEXAO", "Servidor"), "srv01");
  EXPECT_EQ(THelperIni::doLeString("CONEXAO", "Password"), "s3gr3d0");
  // doLeString gives the password back in plain form, while the raw read shows what is in the
  // file, marked by the ENC1: prefix.
  EXPECT_TRUE(THelperIni::doLeStringBruta("CONEXAO", "Password").startsWith("ENC1:"));
  // An unticked box is written as an explicit 0 and not left out.
  EXPECT_EQ(THelperIni::doLeStringBruta("PARAMETROS", "RPA_REFORMA_TRIBUTARIA"), "0");
  // In these three reads the default is the opposite of the expected value, so a key that was
  // never written would fail the check.
  EXPECT_FALSE(THelperIni::doLeBoolean("PARAMETROS", "EXIBE_DASHBOARD", true));
  EXPECT_TRUE(THelperIni::doLeBoolean("PARAMETROS", "MODO_SINCRONO", false));
  EXPECT_FALSE(THelperIni::doLeBoolean("PARAMETROS", "DANFE_QUADRO_PAGAMENTO", true));
  EXPECT_EQ(THelperIni::doLeString("CONEXAO", "Porta"), "3050");

  // The SEFAZ addresses and the extra CA: stored, shown again, and resolved for the engine
  // as `velarix` resolves them (a value on the command line first; a relative path from the
  // settings folder).
  EXPECT_TRUE(THelperEnderecosSefaz::doArquivoServicos().isEmpty());
  EXPECT_TRUE(THelperEnderecosSefaz::doArquivoCAExtra().isEmpty());
  janela.edtArquivoServicos->setText("sim/NFeServicos.ini");
  janela.edtArquivoCA->setText(fPasta.filePath("proxy-ca.pem"));
  janela.doGravarParametros();
  // The file keeps the relative path as typed; the helper makes it absolute on reading, while an
  // absolute path comes back unchanged.
  EXPECT_EQ(THelperIni::doLeString("PARAMETROS", "ARQUIVO_SERVICOS_NFE"), "sim/NFeServicos.ini");
  EXPECT_EQ(THelperEnderecosSefaz::doArquivoServicos(),
            QDir(fPasta.path()).filePath("sim/NFeServicos.ini"));
  EXPECT_EQ(THelperEnderecosSefaz::doArquivoCAExtra(), fPasta.filePath("proxy-ca.pem"));
  EXPECT_EQ(THelperEnderecosSefaz::doArquivoServicos("/outro/NFeServicos.ini"),
            "/outro/NFeServicos.ini");
  // A second window reads the file anew, so the texts it shows come from what was saved and not
  // from the first window's fields.
  TfrmConfiguracao reaberta;
  EXPECT_EQ(reaberta.edtArquivoServicos->text(), "sim/NFeServicos.ini");
  EXPECT_EQ(reaberta.edtArquivoCA->text(), fPasta.filePath("proxy-ca.pem"));

  // Recording the running version in the version log.
  TfrmWindowsAlert::doLimpaHistorico();
  janela.doGravarVersaoAtual();
  ASSERT_EQ(Titulos(), QStringList{"AVISO"});
  EXPECT_EQ(TfrmWindowsAlert::doHistorico().first().Mensagem,
            "Versão " + THelperSystem::doGetBuildInfo() + " gravada com sucesso !");
}

} // namespace
