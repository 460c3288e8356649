// Pictures of the start-up and settings windows for docs/screenshots, with real data: a
// SQLite database with two companies and their invoices, a certificate close to expiry,
// and the update-server stand-in offering a few components.
//   velarix_ui_capturas_inicio <pasta>
// Run it under Xvfb (xvfb-run -s "-screen 0 1366x768x24").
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
#include "tests/engine/ssl/CertificadosTeste.h"
#include "tests/update/AmbienteAtualizacao.h"
#include "update/ui/Formulario.Atualizacao.h"
#include "update/ui/Formulario.AtualizacaoAutomatica.h"
#include "widgets/DataModule.Principal.h"
#include "widgets/Dialog.WindowsAlert.h"
#include "widgets/Formulario.Registro.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScreen>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Prepares a scratch program folder with settings, a filled SQLite database and a local update
// server, then walks through the splash, main, settings and update windows and saves a PNG of
// each. The order counts: settings come before the first connection, the schema before the data
// modules, and the rows before the splash loads. The main window then stays open as parent of the
// later windows, each of which lives in its own block and is gone before the next.
QString gPasta;

// Takes a finished image, so a caller can pass one window's picture or the whole screen.
void doGrava(const QPixmap &aImagem, const QString &aNome) {
  const QString arquivo = QDir(gPasta).filePath(aNome + ".png");
  aImagem.save(arquivo);
  QTextStream(stdout) << arquivo << "\n";
}

void doEspera(int aMs) {
  QEventLoop laco;
  QTimer::singleShot(aMs, &laco, &QEventLoop::quit);
  laco.exec();
}

// Uses the data module's connection, so it works only after TdmDados::doCria. The text is run as
// given, without parameters.
void doSql(const QString &aSql) {
  TFactoryDataset::New()->Connection(dmDados()->fConexao)->Sql(aSql)->ExecSQL();
}
} // namespace

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  // Made absolute here because the next object changes the current folder; a relative path would
  // then point into the scratch folder.
  gPasta = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".")).absolutePath();
  QDir().mkpath(gPasta);

  TAmbienteAtualizacao servidor; // also moves into its scratch program folder
  // The program folder, the database file and the password cipher below all use this same folder.
  THelperSystem::doDefinePastaPrograma(servidor.Pasta.path());
  THelperIni::doGravaInteger("CONEXAO", "TIPO_BANCO", 2);
  THelperIni::doGravaString("CONEXAO", "Database", servidor.Pasta.filePath("velarix.sqlite"));
  THelperIni::doGravaString("PARAMETROS", "URL_TESTE_INTERNET", "http://127.0.0.1:9/");
  THelperIni::doGravaString("PARAMETROS", "URL_API", "http://127.0.0.1:9");
  THelperIni::doGravaString("PARAMETROS", "URL_ATUALIZACAO", servidor.Url);
  THelperIni::doGravaString("PARAMETROS", "CHAVE_PUBLICA_ATUALIZACAO",
                            TAmbienteAtualizacao::ChavePublicaTeste());
  // This connection serves to create the schema; the data module below gets another one to keep.
  TCriacaoBanco::doInit(TFactoryConexao::New(), VELARIX_RESOURCES_DIR);
  TdmDados::doCria(TFactoryConexao::New());
  // The argument is evaluated first, so the database is opened before the module is created, and
  // the module is told the result.
  Tdm &modulo = Tdm::doCria(TfrmSplash::doAbreBanco());
  TdmNFe::doCria();
  app.setStyleSheet(modulo.doEstiloEditores());
  TfrmWindowsAlert::doDefineProximaResposta(mrOk);

  doSql("INSERT INTO TB_EMPRESA (RAZAO_SOCIAL, CNPJ, EMISSOR_PADRAO) VALUES ('ALFA COMERCIO DE "
        "ALIMENTOS LTDA', '11222333000181', 0)");
  // The only company marked as default. Being inserted second, it is expected to have id 2, which
  // the invoices, certificate and contingency rows below use.
  doSql("INSERT INTO TB_EMPRESA (RAZAO_SOCIAL, CNPJ, EMISSOR_PADRAO) VALUES ('BETA INDUSTRIA E "
        "COMERCIO SA', '44555666000172', 1)");
  doSql("INSERT INTO TB_EMPRESA (RAZAO_SOCIAL, CNPJ, EMISSOR_PADRAO) VALUES ('GAMA SERVICOS "
        "GERAIS ME', '77888999000163', 0)");
  // One letter per invoice: the position plus one is the number, and the loop stops at the
  // string's closing zero. The last five invoices get A.
  const char *situacoes = "EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEECCCAAAAA";
  for (int i = 0; situacoes[i]; ++i)
    doSql(QStringLiteral("INSERT INTO TB_NFE (ID_EMPRESA, SERIE, NUMERO, AMBIENTE, SITUACAO) "
                         "VALUES (2, 1, %1, 'H', '%2')")
              .arg(i + 1)
              .arg(QChar::fromLatin1(situacoes[i])));
  doSql("INSERT INTO TB_NFE_INUTILIZACAO (ID_EMPRESA, ANO, NUM_INICIAL, NUM_FINAL, SERIE) VALUES "
        "(2, 26, 60, 64, 1)");
  TFabricaCertificados fabrica;
  // Issued with the name and CNPJ of company 2, the row that receives it.
  const TCertificadoTeste cert =
      fabrica.Gerar("BETA INDUSTRIA E COMERCIO SA", "44555666000172", "1234", -335, 21);
  // The file goes in as a blob parameter and the password is stored enciphered. It has to be the
  // one the certificate was made with, and the cipher also takes the program folder.
  TFactoryDataset::New()
      ->Connection(dmDados()->fConexao)
      ->Sql("UPDATE TB_EMPRESA SET TIPO_CERTIFICADO = 'A1', CERTIFICADO = :C, CERTIFICADO_SENHA = "
            ":S WHERE ID_EMPRESA = 2")
      ->ParamBloby("C", cert.PFX)
      ->ParamString("S", THelperSegredo::doCifra("1234", servidor.Pasta.path()))
      ->ExecSQL();

  for (const TItemMenu &item : TfrmPrincipal::doItensMenu()) {
    if (item.Formulario.isEmpty() || TRegistroFormularios::IsRegistrado(item.Formulario)) continue;
    const QString legenda = item.LegendaAba;
    TRegistroFormularios::doRegistrar(item.Formulario, [legenda](QWidget *aDono) -> QWidget * {
      if (legenda.isEmpty()) return new QDialog(aDono);
      auto *janela = new QWidget(aDono);
      (new QVBoxLayout(janela))->addWidget(new QLabel(legenda, janela), 0, Qt::AlignCenter);
      return janela;
    });
  }

  {
    TfrmSplash splash;
    splash.move(QGuiApplication::primaryScreen()->geometry().center() - splash.rect().center());
    splash.show();
    // Set before loading starts. Only a report of exactly 50 is photographed; a bar that jumped
    // past it would leave no picture.
    splash.fAoAvancar = [&splash](int aPosicao) {
      if (aPosicao == 50) doGrava(splash.grab(), QStringLiteral("splash-carregando"));
    };
    // The later pictures need the loaded program, so a failed start prints the splash's history
    // and ends with code 1.
    if (!splash.doCarregar()) {
      QTextStream(stderr) << splash.Historico().join(" | ") << "\n";
      return 1;
    }
  }

  const QRect tela = QGuiApplication::primaryScreen()->geometry();
  TfrmPrincipal principal;
  principal.setGeometry(tela);
  principal.show();
  doEspera(300);
  doGrava(principal.grab(), QStringLiteral("principal-dashboard"));
  principal.cbxEmpresa()->showPopup();
  doEspera(300);
  // The open list is a window of its own and would be missing from principal.grab(), so the screen
  // is taken.
  doGrava(QGuiApplication::primaryScreen()->grabWindow(0), QStringLiteral("principal-seletor-empresa"));
  principal.cbxEmpresa()->hidePopup();

  // The selected company in SVC contingency: the state label beside the company selector.
  doSql("INSERT INTO TB_CONTINGENCIA (ID_EMPRESA, MODALIDADE, DTHR_ENTRADA, JUSTIFICATIVA, "
        "ORIGEM, FALHAS_SEGUIDAS) VALUES (2, 'SVC-AN', CURRENT_TIMESTAMP, 'SEFAZ de origem "
        "indisponivel', 'OPERADOR', 0)");
  principal.doAtualizaContingencia(false);
  doEspera(300);
  doGrava(principal.grab(), QStringLiteral("principal-contingencia"));
  // Removes the row and refreshes the label, so the contingency state does not show in later
  // pictures.
  doSql("DELETE FROM TB_CONTINGENCIA");
  principal.doAtualizaContingencia(false);

  {
    TfrmConfiguracao janela(&principal);
    janela.show();
    doEspera(300);
    doGrava(janela.grab(), QStringLiteral("configuracoes"));
  }

  // The stand-in offers a newer schema and report-layout package.
  const QByteArray zip = TAmbienteAtualizacao::doZip({{"NFe/a.xsd", "<a/>"}});
  servidor.doPublica("Schemas.zip", zip);
  servidor.doPublica("Report.zip", zip);
  // %1 is the running build's own version, so only the two components are offered as newer; %2
  // fills both hash entries.
  servidor.doPublicaDescritor(
      QStringLiteral("[Atualizacao]\nVersao=%1\n[SCHEMAS]\nVERSAO=2026.1.0.0\nURL=Schemas.zip\n"
                     "SHA256=%2\nDESTINO=Schemas\n[DANFE]\nVERSAO=2026.1.0.3\nURL=Report.zip\n"
                     "SHA256=%2\nDESTINO=Report\n")
          .arg(THelperSystem::doGetBuildInfo(), TAmbienteAtualizacao::Sha256(zip)));
  {
    TfrmAtualizacaoAutomatica janela(&principal);
    janela.show();
    // Needs the descriptor published above; the wait after it lets the window show what was found.
    janela.ProcurarAtualizacao();
    doEspera(300);
    doGrava(janela.grab(), QStringLiteral("atualizacao-central"));
  }
  {
    TfrmAtualizacao janela(&principal);
    janela.show();
    janela.doProgressoDownload(0, 0);
    // 3355443 of 5242880 is just under 64 percent, which leaves the bar partly filled.
    janela.doProgressoDownload(3355443, 5242880);
    doEspera(300);
    doGrava(janela.grab(), QStringLiteral("atualizacao-ferramenta"));
  }
  // Released in the reverse order of creation, with the data module that holds the connection
  // last.
  TdmNFe::doLibera();
  Tdm::doLibera();
  TdmDados::doLibera();
  return 0;
}
