// The first start without settings or database: the window that says what is missing,
// creating the embedded Firebird database from it (with its progress) after which the start
// goes on, the same window for settings that name a missing file, the way through
// "Configurações", a failed creation, and the log. The program itself is driven from an
// empty program folder: offscreen it ends and logs why; on a real X server (this program
// also runs under Xvfb with the xcb platform) a key press creates the database and the
// program reaches its main window.
//
// With VELARIX_CAPTURAS_PASTA set, pictures of the window and of its progress go there.
#include "tests/widgets/AmbienteQt.h"

#include "app/Formulario.Configuracao.h"
#include "app/Formulario.PrimeiroInicio.h"
#include "app/Sistema.Formulario.Splash.h"
#include "core/Helper.Ini.h"
#include "core/Helper.System.h"
#include "db/Banco.Criacao.h"
#include "db/Conexao.Factory.h"
#include "db/DataModule.Dados.h"
#include "widgets/DataModule.Principal.h"
#include "widgets/Dialog.WindowsAlert.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {
using TFalta = TCriacaoBanco::TFaltaBanco;

void doCaptura(QWidget *aJanela, const QString &aNome) {
  const QString pasta = qEnvironmentVariable("VELARIX_CAPTURAS_PASTA");
  if (pasta.isEmpty()) return;
  aJanela->grab().save(QDir(pasta).filePath(aNome + ".png"));
}

// Runs aAcao once a visible top-level window named aNome is up (a modal one opened by the
// code under test); gives up after about 10 s of event-loop turns.
void doQuandoAparecer(const QString &aNome, std::function<void(QWidget *)> aAcao,
                      int aTentativas = 1000) {
  QTimer::singleShot(10, [=] {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w->objectName() == aNome && w->isVisible()) {
        aAcao(w);
        return;
      }
    if (aTentativas > 0)
      doQuandoAparecer(aNome, aAcao, aTentativas - 1);
    else
      ADD_FAILURE() << aNome.toStdString() << " did not appear";
  });
}

class PrimeiroInicio : public ::testing::Test {
protected:
  QTemporaryDir fPasta;

  void SetUp() override {
    ASSERT_TRUE(fPasta.isValid());
    THelperSystem::doDefinePastaPrograma(fPasta.path());
    QDir::setCurrent(fPasta.path());
    TfrmWindowsAlert::doLimpaGanchos();
    TfrmWindowsAlert::doLimpaHistorico();
    TfrmPrimeiroInicio::doLimpaGanchos();
  }
  void TearDown() override {
    TfrmPrimeiroInicio::doLimpaGanchos();
    TfrmWindowsAlert::doLimpaGanchos();
    Tdm::doLibera();
    TdmDados::doLibera();
    THelperSystem::doDefinePastaPrograma(QString());
  }
  // The shipped files beside the program, as an installation has them.
  void doInstalaRecursos() {
    for (const char *pasta : {"db", "tabelas"})
      ASSERT_TRUE(
          QFile::link(QStringLiteral(VELARIX_RESOURCES_DIR "/") + pasta, fPasta.filePath(pasta)));
  }
  QString Log() const {
    QFile f(fPasta.filePath("Log/logInicio.txt"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  // Runs the start's check with aGancho driving the window; false when no window came.
  bool doExecuta(const TfrmPrimeiroInicio::TGanchoExibicao &aGancho, bool *aContinua) {
    bool exibida = false;
    TfrmPrimeiroInicio::doDefineGanchoExibicao([&](TfrmPrimeiroInicio &j) {
      exibida = true;
      aGancho(j);
      // Whatever the hook did, the window must not stay open and hang the test.
      if (j.isVisible() && j.result() == 0)
        QTimer::singleShot(0, &j, [&j] { j.done(QDialog::Rejected); });
    });
    *aContinua = TfrmPrimeiroInicio::doExecuta();
    return exibida;
  }
  qlonglong Cidades() {
    const TCriacaoBanco::TInformacao info =
        TCriacaoBanco::doVerifica(TFactoryConexao::New(), VELARIX_RESOURCES_DIR);
    EXPECT_TRUE(info.Faltas.isEmpty()) << info.Faltas.join(" | ").toStdString();
    for (const auto &[tabela, n] : info.Contagens)
      if (tabela == "TB_CIDADE") return n;
    return -1;
  }
};

TEST_F(PrimeiroInicio, PastaVaziaJanelaCriaOBancoEOInicioContinua) {
  doInstalaRecursos();
  const QString banco = fPasta.filePath("velarix.fdb");
  QStringList vistos;
  int maximo = -1, valor = -2;
  bool continua = false;
  ASSERT_TRUE(doExecuta(
      [&](TfrmPrimeiroInicio &j) {
        EXPECT_EQ(j.objectName(), "frmPrimeiroInicio");
        EXPECT_EQ(j.lblTitulo->text().toStdString(), "ARQUIVO DE CONFIGURAÇÃO NÃO ENCONTRADO");
        EXPECT_TRUE(j.lblMensagem->text().startsWith(
            "O arquivo String_Conexao.ini não existe na pasta do programa (" +
            QDir::toNativeSeparators(fPasta.path()) + ")"))
            << j.lblMensagem->text().toStdString();
        EXPECT_TRUE(j.lblCriarBanco->text().contains("Firebird embarcado " +
                                                     QDir::toNativeSeparators(banco)))
            << j.lblCriarBanco->text().toStdString();
        EXPECT_FALSE(j.pbProgresso->isVisible()) << "no progress before the choice";
        doCaptura(&j, "primeiro-inicio");
        QObject::connect(j.pbProgresso, &QProgressBar::valueChanged, &j, [&j](int v) {
          if (v == 8) doCaptura(&j, "primeiro-inicio-progresso");
        });
        j.btnCriarBanco->click();
        vistos = j.Progresso();
        maximo = j.pbProgresso->maximum();
        valor = j.pbProgresso->value();
        EXPECT_EQ(j.memProgresso->toPlainText().split('\n'), vistos);
      },
      &continua));
  EXPECT_TRUE(continua);
  EXPECT_EQ(valor, maximo);
  EXPECT_GT(maximo, 10);
  ASSERT_FALSE(vistos.isEmpty());
  EXPECT_TRUE(vistos.last().startsWith("Banco de dados criado (Firebird: " + banco + ")"))
      << vistos.last().toStdString();
  EXPECT_TRUE(TfrmWindowsAlert::doHistorico().isEmpty());

  // Settings written (the database relative to their folder), the database there and seeded.
  EXPECT_EQ(THelperIni::doLeString("CONEXAO", "Database"), "velarix.fdb");
  EXPECT_EQ(Cidades(), 5572);
  const QString log = Log();
  EXPECT_TRUE(log.contains("ARQUIVO DE CONFIGURAÇÃO NÃO ENCONTRADO: O arquivo String_Conexao.ini"))
      << log.toStdString();
  EXPECT_TRUE(log.contains("Gravando TB_CIDADE (5572 linhas)")) << log.toStdString();
  EXPECT_TRUE(log.contains("Banco de dados criado (Firebird: " + banco)) << log.toStdString();

  // The next start finds nothing missing and shows no window.
  EXPECT_FALSE(doExecuta([](TfrmPrimeiroInicio &) {}, &continua));
  EXPECT_TRUE(continua);

  // The start sequence goes on over the new database: it opens and the splash loads.
  THelperIni::doGravaString("PARAMETROS", "URL_TESTE_INTERNET", "http://127.0.0.1:9/");
  THelperIni::doGravaString("PARAMETROS", "URL_API", "http://127.0.0.1:9");
  TdmDados::doCria(TFactoryConexao::New());
  ASSERT_TRUE(TfrmSplash::doAbreBanco([](const QString &t, const QString &m) {
    ADD_FAILURE() << t.toStdString() << ": " << m.toStdString();
  }));
  Tdm::doCria(true);
  TfrmSplash splash;
  splash.show();
  EXPECT_TRUE(splash.doCarregar()) << splash.Historico().join(" | ").toStdString();
  EXPECT_EQ(dmDados()->cdsEmissores->RecordCount(), 0);
  dmDados()->fConexao->Desconectar();
}

TEST_F(PrimeiroInicio, ArquivoIndicadoQueNaoExisteMesmaJanelaPeloTeclado) {
  doInstalaRecursos();
  const QString banco = fPasta.filePath("dados/loja.fdb");
  THelperIni::doGravaString("CONEXAO", "Database", banco);
  bool continua = false;
  QString foco1, foco2;
  ASSERT_TRUE(doExecuta(
      [&](TfrmPrimeiroInicio &j) {
        EXPECT_EQ(j.lblTitulo->text().toStdString(), "BANCO DE DADOS NÃO ENCONTRADO");
        EXPECT_TRUE(j.lblMensagem->text().contains("não existe:\n" + banco))
            << j.lblMensagem->text().toStdString();
        EXPECT_FALSE(j.lblCriarBanco->text().contains("grava em"))
            << "the settings stay as they are";
        // Tab walks the three buttons; Enter presses the one in focus.
        QWidget *foco = j.focusWidget();
        foco1 = foco ? foco->objectName() : QString();
        QTest::keyClick(foco ? foco : &j, Qt::Key_Tab);
        foco = j.focusWidget();
        foco2 = foco ? foco->objectName() : QString();
        QTest::keyClick(foco ? foco : &j, Qt::Key_Backtab);
        QTest::keyClick(j.focusWidget() ? j.focusWidget() : &j, Qt::Key_Return);
      },
      &continua));
  EXPECT_EQ(foco1, "btnCriarBanco");
  EXPECT_EQ(foco2, "btnConfiguracoes");
  EXPECT_TRUE(continua);
  EXPECT_TRUE(QFile::exists(banco));
  EXPECT_FALSE(QFile::exists(fPasta.filePath("velarix.fdb")));
  EXPECT_EQ(THelperIni::doLeString("CONEXAO", "Database"), banco);
  EXPECT_EQ(Cidades(), 5572);
  EXPECT_TRUE(Log().contains("BANCO DE DADOS NÃO ENCONTRADO: O banco de dados indicado"))
      << Log().toStdString();
}

TEST_F(PrimeiroInicio, ConfiguracoesApontamUmServidorEOInicioContinua) {
  bool continua = false;
  QStringList titulos;
  ASSERT_TRUE(doExecuta(
      [&](TfrmPrimeiroInicio &j) {
        // Closed without saving: the window stays and still says what is missing.
        doQuandoAparecer("frmConfiguracao",
                         [](QWidget *w) { qobject_cast<QDialog *>(w)->reject(); });
        j.btnConfiguracoes->click();
        titulos << j.lblTitulo->text();
        EXPECT_EQ(j.result(), 0) << "the window must still be open";
        // Saved with a server: the start goes on with it.
        doQuandoAparecer("frmConfiguracao", [](QWidget *w) {
          auto *c = qobject_cast<TfrmConfiguracao *>(w);
          ASSERT_NE(c, nullptr);
          c->edtServidor->setText("srv01");
          c->edtBanco->setText("/dados/velarix.fdb");
          c->findChild<QPushButton *>("btnGravar")->click();
          c->reject();
        });
        j.btnConfiguracoes->click();
      },
      &continua));
  EXPECT_EQ(titulos, QStringList{"ARQUIVO DE CONFIGURAÇÃO NÃO ENCONTRADO"});
  EXPECT_TRUE(continua);
  EXPECT_EQ(THelperIni::doLeString("CONEXAO", "Servidor"), "srv01");
  EXPECT_EQ(int(TCriacaoBanco::doSituacao().Falta), int(TFalta::fbNenhuma));
  EXPECT_FALSE(QFile::exists(fPasta.filePath("velarix.fdb"))) << "nothing created";
  EXPECT_TRUE(TfrmWindowsAlert::doHistorico().isEmpty());
  EXPECT_TRUE(Log().contains("Configurações gravadas")) << Log().toStdString();
}

TEST_F(PrimeiroInicio, CriacaoQueFalhaMostraOErroESairEncerra) {
  // No shipped files beside the program: the creation cannot read its script.
  bool continua = true;
  QString progresso;
  bool habilitado = false;
  TfrmWindowsAlert::doDefineProximaResposta(mrOk);
  ASSERT_TRUE(doExecuta(
      [&](TfrmPrimeiroInicio &j) {
        j.btnCriarBanco->click();
        progresso = j.lblProgresso->text();
        habilitado = j.btnCriarBanco->isEnabled() && j.btnSair->isEnabled();
        j.btnSair->click();
      },
      &continua));
  EXPECT_FALSE(continua);
  EXPECT_EQ(progresso, "Erro ao criar o banco de dados.");
  EXPECT_TRUE(habilitado) << "the choices come back after the failure";
  ASSERT_EQ(TfrmWindowsAlert::doHistorico().size(), 1);
  EXPECT_EQ(TfrmWindowsAlert::doHistorico().first().Titulo, "ERRO");
  EXPECT_TRUE(TfrmWindowsAlert::doHistorico().first().Mensagem.contains("Criacao.sql"));
  EXPECT_FALSE(QFile::exists(fPasta.filePath("String_Conexao.ini")))
      << "the settings written for it are gone";
  EXPECT_FALSE(QFile::exists(fPasta.filePath("velarix.fdb")));
  const QString log = Log();
  EXPECT_TRUE(log.contains("Erro ao criar o banco de dados: ")) << log.toStdString();
  EXPECT_TRUE(log.contains("Programa encerrado na janela de início, sem banco de dados"))
      << log.toStdString();
}

// The program itself from an empty program folder.
class ProgramaPrimeiroInicio : public PrimeiroInicio {
protected:
  QProcessEnvironment Ambiente(const QString &aPlataforma) const {
    QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
    ambiente.insert("VELARIX_PASTA_PROGRAMA", fPasta.path());
    ambiente.insert("QT_QPA_PLATFORM", aPlataforma);
    ambiente.insert("VELARIX_MEDIR_INICIO", "1"); // ends once the main window is on screen
    return ambiente;
  }
  // xdotool with a bound on its run.
  QString Xdotool(const QStringList &aArgs, int aMs = 30000) {
    QProcess x;
    x.start("xdotool", aArgs);
    if (!x.waitForFinished(aMs)) {
      x.kill();
      x.waitForFinished(5000);
      return QString();
    }
    return QString::fromUtf8(x.readAllStandardOutput()).trimmed();
  }
};

TEST_F(ProgramaPrimeiroInicio, OffscreenSemNinguemOProgramaTerminaEDizPorQue) {
  QProcess programa;
  programa.setWorkingDirectory(fPasta.path());
  programa.setProcessEnvironment(Ambiente("offscreen"));
  programa.start(QStringLiteral(VELARIX_PROGRAM_DIR "/VovoRoziderure"), {});
  ASSERT_TRUE(programa.waitForFinished(60000));
  EXPECT_EQ(programa.exitCode(), 1);
  EXPECT_FALSE(programa.readAllStandardOutput().contains("JANELA_PRINCIPAL_EXIBIDA"));
  EXPECT_FALSE(QFile::exists(fPasta.filePath("String_Conexao.ini")));
  const QString log = Log();
  EXPECT_TRUE(log.contains("ARQUIVO DE CONFIGURAÇÃO NÃO ENCONTRADO")) << log.toStdString();
  EXPECT_TRUE(log.contains("programa encerrado")) << log.toStdString();
}

TEST_F(ProgramaPrimeiroInicio, TelaRealEnterCriaOBancoEAbreAJanelaPrincipal) {
  if (QGuiApplication::platformName() != "xcb" || qEnvironmentVariableIsEmpty("DISPLAY"))
    GTEST_SKIP() << "needs a real X server (run under Xvfb with QT_QPA_PLATFORM=xcb)";
  if (QStandardPaths::findExecutable("xdotool").isEmpty())
    GTEST_SKIP() << "xdotool is not installed";
  QProcess programa;
  programa.setWorkingDirectory(fPasta.path());
  programa.setProcessEnvironment(Ambiente("xcb"));
  programa.start(QStringLiteral(VELARIX_PROGRAM_DIR "/VovoRoziderure"), {});
  ASSERT_TRUE(programa.waitForStarted(10000));
  const QString janela = Xdotool({"search", "--sync", "--onlyvisible", "--name",
                                  "Velarix - ARQUIVO DE CONFIGURAÇÃO NÃO ENCONTRADO"})
                             .section('\n', 0, 0);
  if (janela.isEmpty()) {
    programa.kill();
    programa.waitForFinished(5000);
    FAIL() << "the first-start window did not appear: "
           << programa.readAllStandardError().constData();
  }
  Xdotool({"windowfocus", "--sync", janela});
  Xdotool({"key", "--clearmodifiers", "Return"});
  const bool terminou = programa.waitForFinished(180000);
  if (!terminou) programa.kill();
  ASSERT_TRUE(terminou) << "the program did not reach its main window";
  const QByteArray saida = programa.readAllStandardOutput();
  EXPECT_EQ(programa.exitCode(), 0) << programa.readAllStandardError().constData();
  EXPECT_TRUE(saida.contains("JANELA_PRINCIPAL_EXIBIDA")) << saida.constData();

  // An independent check of the new database, as a user would run it.
  QProcess check;
  check.setWorkingDirectory(fPasta.path());
  QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
  ambiente.insert("VELARIX_PASTA_PROGRAMA", fPasta.path());
  check.setProcessEnvironment(ambiente);
  check.start(QStringLiteral(VELARIX_PROGRAM_DIR "/velarix"), {"db", "check"});
  ASSERT_TRUE(check.waitForFinished(60000));
  const QString relatorio = QString::fromUtf8(check.readAllStandardOutput());
  EXPECT_EQ(check.exitCode(), 0) << relatorio.toStdString()
                                 << check.readAllStandardError().constData();
  EXPECT_TRUE(relatorio.contains(QRegularExpression("TB_CIDADE\\s+5572")))
      << relatorio.toStdString();
  EXPECT_TRUE(Log().contains("Banco de dados criado (Firebird: " + fPasta.filePath("velarix.fdb")))
      << Log().toStdString();
}
} // namespace
