// Pictures of the register windows for docs/screenshots:
//   velarix_capturas_cadastros <pasta>
// Run under Xvfb with the screen size to check (docs/screenshots/capturas-cadastros.sh runs
// it at 1366x768 and 1920x1080). A Firebird embedded database in a temporary folder gets a
// few rows (emitters, clients from the NF-e samples, a carrier, units, CFOP, natures,
// messages); each list window fills the screen, each edit window is shown on its row.
#include "core/Helper.Excecao.h"
#include "db/Banco.Criacao.h"
#include "db/Conexao.Qt.h"
#include "db/DataModule.Dados.h"
#include "db/Dataset.Factory.h"
#include "db/Tabela.Memoria.h"
#include "registers/Service.Cliente.h"
#include "registers/Service.Emissor.h"
#include "registers/ui/Formulario.CertificadoDigital.h"
#include "registers/ui/Formulario.Clientes.h"
#include "registers/ui/Formulario.Emissores.h"
#include "registers/ui/Formulario.RegistrosAuxiliares.h"
#include "widgets/DataModule.Principal.h"
#include "widgets/Dialog.WindowsAlert.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

namespace {
// Fills a throw-away database, then shows the register windows one after another and saves a PNG
// of each. main sets the output folder and the size suffix first, because doGrava builds its file
// names from these two globals. The connection and the data modules come next, since Sql and the
// windows work on the data object's connection. doCaptura then handles one pair of list and edit
// windows per call, and the certificate window is filled by hand at the end. A standard exception
// on the way ends the run with code 1.
QString gPasta, gSufixo;

// Waits inside a nested event loop, so that paint and layout events are still handled; a plain
// sleep would hold them back.
void doEspera(int aMs) {
  QEventLoop laco;
  QTimer::singleShot(aMs, &laco, &QEventLoop::quit);
  laco.exec();
}

void doGrava(QWidget *aJanela, const QString &aNome) {
  // A window just shown has not been laid out and painted yet; the pause lets that happen before
  // the grab. With aNome "clientes-lista" on a 1366x768 screen the file is
  // clientes-lista-1366x768.png.
  doEspera(150);
  const QString arquivo = QDir(gPasta).filePath(aNome + gSufixo + ".png");
  aJanela->grab().save(arquivo);
  QTextStream(stdout) << arquivo << "\n";
}

// Needs TdmDados::doCria to have run, since the connection is taken from dmDados().
void Sql(const QString &aSql) {
  TFactoryDataset::New()->Connection(dmDados()->fConexao)->Sql(aSql)->ExecSQL();
}

// The list window over the whole screen, then its edit window on the first row.
template <class TLista, class TCadastro>
void doCaptura(const QString &aNome, const std::function<void(TCadastro &)> &aPrepara = {}) {
  const QRect tela = QGuiApplication::primaryScreen()->geometry();
  TLista lista;
  lista.resize(tela.size());
  lista.show();
  doGrava(&lista, aNome + "-lista");
  // An empty list gives only the list picture: there is no row to put in edit mode.
  if (lista.cdsRegistro->IsVazia()) return;
  lista.cdsRegistro->First();
  lista.cdsRegistro->Edit();
  // Declared after lista, so it is destroyed first, while the list it was given still exists.
  TCadastro cadastro(&lista);
  cadastro.doVinculaRegistro(lista.cdsRegistro, TModoCadastro::Edicao);
  cadastro.show();
  // A given aPrepara replaces the standard edit picture, so it has to call doGrava itself.
  if (aPrepara)
    aPrepara(cadastro);
  else
    doGrava(&cadastro, aNome + "-cadastro");
  cadastro.hide();
  // Pairs with the Edit above, so the row does not stay in edit mode after its picture.
  lista.cdsRegistro->Cancel();
}
} // namespace

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  gPasta = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  QDir().mkpath(gPasta);
  const QRect tela = QGuiApplication::primaryScreen()->geometry();
  gSufixo = QStringLiteral("-%1x%2").arg(tela.width()).arg(tela.height());
  try {
    QTemporaryDir trabalho;
    QDir::setCurrent(trabalho.path());
    // The working folder and this variable are set before the database and the modules are
    // created, so that what they look up by program folder falls in the temporary one.
    qputenv("VELARIX_PASTA_PROGRAMA", trabalho.path().toUtf8());
    iConexaoPtr conexao = TConexaoQt::New(TTipoBanco::tbFirebird)
                              ->DataBase(trabalho.filePath("capturas.fdb"))
                              ->User("SYSDBA")
                              ->Driver(QString())
                              ->LerParametros();
    TCriacaoBanco::doInit(conexao, QStringLiteral(VELARIX_RESOURCES_DIR));
    TdmDados::doCria(conexao);
    Tdm &modulo = Tdm::doCria();
    // Set on the application before the first window is built, so it covers each window pictured
    // below.
    app.setStyleSheet(modulo.doEstiloEditores());

    Sql("INSERT INTO TB_EMPRESA (RAZAO_SOCIAL, NOME_FANTASIA, CNPJ, IE, CEP, ENDERECO, NUMERO, BAIRRO, CIDADE, "
        "DESC_CIDADE, UF, FONE, EMAIL, CRT, EMISSOR_PADRAO, SMTP_SERVIDOR, SMTP_PORTA, SMTP_USUARIO, SMTP_TLS, "
        "SMTP_SSL) VALUES ('PADARIA SÃO JOÃO LTDA', 'PÃO QUENTE', '11222333000181', '111222333444', '01415000', "
        "'RUA DAS ACÁCIAS', '1250', 'JARDIM AMÉRICA', 3550308, 'SÃO PAULO', 'SP', '1133334444', "
        "'contato@paoquente.com.br', 1, 1, 'smtp.exemplo.com.br', '587', 'nfe@paoquente.com.br', 'T', 'F')");
    Sql("INSERT INTO TB_EMPRESA (STATUS, RAZAO_SOCIAL, CNPJ, IE, CIDADE, UF, EMAIL, CRT) VALUES ('INATIVO', "
        "'METALÚRGICA AVENIDA S.A.', '12345678000195', '123456789', 3304557, 'RJ', 'fiscal@avenida.com.br', 3)");
    // Has to follow the inserts, which mark the first emitter with EMISSOR_PADRAO 1; the XML
    // import below is given this id.
    dmDados()->fIdEmpresaEmissora = TServiceEmissor::doEmissorPadrao();
    dmDados()->doCarregaEmissores();
    QDir amostras(QStringLiteral(VELARIX_SOURCE_DIR "/tests/fixtures/samples"));
    QStringList xmls;
    // Sorted by name, so the files are imported in the same order on each run.
    for (const QString &n : amostras.entryList({"*.xml"}, QDir::Files, QDir::Name))
      xmls << amostras.filePath(n);
    TServiceCliente::doImportarXml(xmls, dmDados()->fIdEmpresaEmissora);
    Sql("INSERT INTO TB_TRANSPORTADORA (ID_TRANSPORTADORA, RAZAO_SOCIAL, CNPJ_CPF, IE_RG, FONE, CEP, ENDERECO, "
        "NUMERO, BAIRRO, CIDADE, EMAIL) VALUES (1, 'TRANSPORTES RÁPIDO SUL LTDA', '32165498000139', '987654321', "
        "'4133221100', '80010000', 'RUA XV DE NOVEMBRO', '100', 'CENTRO', 4106902, 'logistica@rapidosul.com.br')");
    Sql("INSERT INTO TB_NATOPERACAO (ID_NATOPERACAO, DESCRICAO) VALUES (1, 'VENDA DE MERCADORIA')");
    Sql("INSERT INTO TB_NATOPERACAO (ID_NATOPERACAO, DESCRICAO) VALUES (2, 'DEVOLUÇÃO DE COMPRA')");
    Sql("INSERT INTO TB_MENSAGEM_ADICIONAL (ID_MENSAGEM, DESCRICAO, MENSAGEM_PADRAO) VALUES (1, "
        "'DOCUMENTO EMITIDO POR ME OU EPP OPTANTE PELO SIMPLES NACIONAL.', 1)");

    // The emitter window has tabs, so each page gets its own picture: index 0 becomes
    // emissores-cadastro-pagina1.
    doCaptura<TfrmEmissoresConsulta, TfrmEmissoresCadastro>("emissores", [](TfrmEmissoresCadastro &c) {
      for (int p = 0; p < c.pgcPrincipal()->count(); ++p) {
        c.pgcPrincipal()->setCurrentIndex(p);
        doGrava(&c, QStringLiteral("emissores-cadastro-pagina%1").arg(p + 1));
      }
    });
    doCaptura<TfrmClientesConsulta, TfrmClienteCadastro>("clientes");
    doCaptura<TfrmTransportadoraConsulta, TfrmTransportadoraCadastro>("transportadoras");
    doCaptura<TfrmUnidadeMedidaConsulta, TfrmUnidadeMedidaCadastro>("unidades");
    doCaptura<TfrmCfopConsulta, TfrmCfopCadastro>("cfop");
    doCaptura<TfrmNaturezaOperacaoConsulta, TfrmNaturezaOperacaoCadastro>("naturezas");
    doCaptura<TfrmMensagemRodapeConsulta, TfrmMensagemRodapeCadastro>("mensagens");

    TfrmCertificadoDigital certificados;
    const QDate hoje = QDate::currentDate();
    // The rows are made here, so the picture does not depend on the certificates installed on the
    // machine. Dates count from today to keep the three cases on any day: 200 days left, last day
    // today, and expired 40 days ago.
    certificados.doCarregar(QList<TCertificadoInstalado>{
        {"5A3F0C11D2", "PADARIA SAO JOAO LTDA:11222333000181", "11222333000181", hoje.addDays(200), "AC TESTE RFB"},
        {"0B77E41A09", "METALURGICA AVENIDA SA:12345678000195", "12345678000195", hoje, "AC TESTE RFB"},
        {"77C0D3E5F1", "EMPRESA ANTIGA LTDA:32165498000139", "32165498000139", hoje.addDays(-40), "AC TESTE SERASA"}});
    certificados.show();
    certificados.grdCertificados()->clearSelection();
    doGrava(&certificados, "certificados");
    // Comes before the releases, because the connection is reached through dmDados(), which
    // TdmDados::doLibera takes down.
    dmDados()->fConexao->Desconectar();
    Tdm::doLibera();
    TdmDados::doLibera();
  } catch (const std::exception &e) {
    QTextStream(stderr) << MensagemDaExcecao(e) << "\n";
    return 1;
  }
  return 0;
}
