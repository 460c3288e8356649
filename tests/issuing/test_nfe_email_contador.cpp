// The accountant window offscreen, in this process, on a Firebird database with invoices
// authorized, cancelled and voided through the SEFAZ stand-in: the proposed period, the
// monthly and annual sends arriving at a real SMTP server with their zips and listings, the
// checks that stop a send, the listing previews, and "ATUALIZAR CONFIGURAÇÕES SMTP" storing
// the makers' service settings with the password encrypted at rest.
#include "tests/core/json/ApiSim.h"
#include "tests/core/mail/ServidorSmtpTeste.h"
#include "tests/issuing/ApoioNfe.h"
#include "tests/widgets/AmbienteQt.h"

#include "core/Helper.Ini.h"
#include "core/Helper.Segredo.h"
#include "db/DataModule.Dados.h"
#include "engine/report/Report.Engine.h"
#include "issuing/DataModule.Nfe.h"
#include "issuing/Service.Nfe.h"
#include "issuing/ui/Formulario.NfeEmailContador.h"
#include "issuing/ui/Formulario.NfeMensagemStatus.h"
#include "widgets/DataModule.Principal.h"
#include "widgets/Dialog.WindowsAlert.h"
#include "widgets/Formulario.Registro.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <zip.h>

namespace {

// Joins the alert history as "title / message", one alert per line in the order shown. Tests
// compare the whole text, so an extra alert fails them just as a missing one does, and an empty
// string means no alert since the last doLimpaHistorico.
std::string Alertas() {
  QStringList r;
  for (const TAlertaExibido &a : TfrmWindowsAlert::doHistorico()) r << a.Titulo + " / " + a.Mensagem;
  return r.join("\n").toStdString();
}

// Names of the files inside a zip received as bytes.
QStringList NomesNoZip(const QByteArray &aZip) {
  QStringList nomes;
  zip_error_t erro;
  zip_error_init(&erro);
  // The 0 tells libzip not to free the buffer, and the bytes are read in place, so aZip must stay
  // alive until zip_close.
  zip_source_t *fonte = zip_source_buffer_create(aZip.constData(), zip_uint64_t(aZip.size()), 0, &erro);
  if (!fonte) return nomes;
  zip_t *z = zip_open_from_source(fonte, ZIP_RDONLY, &erro);
  if (!z) {
    // A failed open leaves the source with the caller, so it is freed here. After a successful
    // open the archive owns it and zip_close releases it.
    zip_source_free(fonte);
    return nomes;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    if (zip_stat_index(z, zip_uint64_t(i), 0, &st) == 0) {
      nomes << QString::fromUtf8(st.name);
      // Besides listing names, the helper requires each entry to be deflated, not merely stored.
      // The failure is non-fatal, so the remaining entries are still listed.
      EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE) << st.name;
    }
  }
  // The names were copied into QStrings above because st.name points into memory owned by the
  // archive, which ends here.
  zip_close(z);
  return nomes;
}

// Keeps the parts in message order and leaves out containers and nameless parts such as the body,
// so comparing the result with a list checks the attachment order as well as the names.
QStringList Anexos(const TServidorSmtpTeste::TMensagemRecebida &aMsg) {
  QStringList r;
  for (const auto &p : aMsg.Partes)
    if (!p.Multipart && !p.Nome.isEmpty()) r << p.Nome;
  return r;
}

// The servers, the database and the invoices are built once and shared by the tests. Messages
// therefore pile up on the mail server, and tests that send compare against a count taken
// beforehand.
class NfeEmailContador : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // Child processes first: the embedded Firebird engine must not be open when they fork.
    fApi = new TApiSim();
    if (!fApi->doIniciar()) {
      // A failed step stores its reason and returns, leaving the later pointers null. SetUp then
      // reports that reason for each test, and the teardown can still delete the null pointers.
      fFalha = "api-sim: " + fApi->Erro();
      return;
    }
    fSmtp = new TServidorSmtpTeste();
    if (!fSmtp->doIniciar(TServidorSmtpTeste::TModo::StartTls)) {
      fFalha = "smtp: " + fSmtp->Erro();
      return;
    }
    fAmb = new TAmbienteNfe();
    if (!fAmb->Iniciar()) {
      fFalha = fAmb->Falha();
      return;
    }
    // The program folder variable and the current directory both point at the fixture's folder,
    // which is where the monthly test later looks for the listing PDF.
    qputenv("VELARIX_PASTA_PROGRAMA", fAmb->Pasta.path().toUtf8());
    QDir::setCurrent(fAmb->Pasta.path());
    THelperIni::doGravaString("PARAMETROS", "URL_API", fApi->Url());
    // The web probe points at the API simulator while the invoices are being authorized. It is
    // redirected to a closed port at the end of this setup and restored by the SMTP update test.
    THelperIni::doGravaString("PARAMETROS", "URL_TESTE_INTERNET", fApi->Url());
    // The relay rule gives the mails a real sender address.
    THelperIni::doGravaString("PARAMETROS", "SMTP_RELAY_HOST", "127.0.0.1");
    THelperIni::doGravaString("PARAMETROS", "SMTP_REMETENTE", "nfe@velarix.com.br");

    TdmDados::doCria(fAmb->Banco->doNovaConexao());
    dmDados()->fIdEmpresaEmissora = 1;
    dmDados()->doCarregaEmissores();
    dmDados()->doLocalizaEmissor(1);
    Tdm::doCria(false);
    TdmNFe &m = TdmNFe::doCria();
    doInstalaDialogosNfe(m);
    m.ArquivoServicos = fAmb->Sim.Servicos();
    m.ArquivoCAExtra = fAmb->Sim.Certificados().Ca;
    m.PastaDocumentos = fAmb->Documentos();
    m.PastaBase = QFileInfo(QStringLiteral(VELARIX_CLI)).absolutePath();
    // The mail server has its own CA, separate from the one of the simulated tax services, and it
    // runs in STARTTLS mode.
    m.ArquivoCAExtraSmtp = fSmtp->ArquivoCA();
    try {
      // 1 authorized, 2 authorized then cancelled, 10..12 voided: every kind of the month.
      for (int i = 0; i < 2; ++i) {
        // The returned number goes straight into the authorization. The cancellation below and the
        // key lookups in the tests use the fixed numbers 1 and 2, so they depend on the new
        // database numbering these invoices in that order.
        const int n = TServiceNfe::doSalvarNovaNfe(fAmb->NfeJson(), {fAmb->ItemJson()});
        m.doPreparaAutorizaNFe(n, 1, "H", 1);
      }
      // Must come after the loop: invoice 2 has to be authorized before it can be cancelled.
      m.doAutorizarCancelamento(2, 1, "H", "Cancelamento por erro na digitacao do pedido");
      // The year is passed with two digits: 2026 % 100 gives 26.
      m.doAutorizarInutilizacao(1, QDate::currentDate().year() % 100,
                                "Falha na sequencia de numeracao do sistema", "H", 12, 10);
    } catch (const std::exception &e) {
      fFalha = QString::fromUtf8(e.what());
      return;
    }
    // The listing tests tell the invoices apart by status, so exactly one E and one C must exist.
    // Anything else stops the suite here instead of surfacing later as a confusing listing
    // mismatch.
    if (fAmb->Valor("SELECT COUNT(*) FROM TB_NFE WHERE SITUACAO = 'E'").toInt() != 1 ||
        fAmb->Valor("SELECT COUNT(*) FROM TB_NFE WHERE SITUACAO = 'C'").toInt() != 1) {
      fFalha = "invoices not in E and C";
      return;
    }
    const TConfigEnvioSmtp c = fSmtp->Config();
    // The two-argument arg() fills %2 and %3 in a single pass, so a user name that happened to
    // contain "%3" would not be overwritten by the password. SMTP_TLS = 'T' with SMTP_SSL = 'F'
    // matches the server's STARTTLS mode.
    fAmb->doExecuta(QStringLiteral("UPDATE TB_EMPRESA SET SMTP_SERVIDOR = '127.0.0.1', SMTP_PORTA = "
                                   "'%1', SMTP_USUARIO = '%2', SMTP_SENHA = '%3', SMTP_SSL = 'F', "
                                   "SMTP_TLS = 'T', EMAIL = 'faturamento@martigran.example', "
                                   "EMAIL_CONTADOR = 'contador@escritorio.example'")
                        .arg(c.Porta)
                        .arg(c.Usuario, c.Senha));
    // The web probe address answers nothing: the sends below still go out, because the check
    // tries the emitter's SMTP server (a real connection attempt, the default hook).
    QTcpServer livre;
    // Port 0 lets the system pick a free port, which can only be read while the socket is
    // listening. The socket closes when this function returns, so connections made by the tests
    // find no listener there.
    livre.listen(QHostAddress::LocalHost, 0);
    THelperIni::doGravaString("PARAMETROS", "URL_TESTE_INTERNET",
                              QStringLiteral("http://127.0.0.1:%1/").arg(livre.serverPort()));
    // The invoices are from today: the window proposes the month before "today".
    TfrmNfeEmailContador::Hoje = [] { return QDate::currentDate().addMonths(1); };
  }
  static void TearDownTestSuite() {
    // Releases the modules in reverse order of creation, and only then deletes the environment
    // whose database connection they were given. The IsCriado checks cover a setup that stopped
    // before creating them.
    if (TdmNFe::IsCriado()) TdmNFe::doLibera();
    if (Tdm::IsCriado()) Tdm::doLibera();
    TdmDados::doLibera();
    delete fAmb;
    delete fSmtp;
    delete fApi;
  }
  void SetUp() override {
    // A fatal failure in SetUp makes the test framework skip the test body, so no test runs on a
    // half-built environment.
    ASSERT_TRUE(fFalha.isEmpty()) << fFalha.toStdString();
    TfrmWindowsAlert::doLimpaHistorico();
  }

  // Two digits, as in the attachment names: in March 2026, Mm() is "03" and Yyyy() is "2026". The
  // current date serves because the invoices were issued during this run.
  static QString Mm() { return QDate::currentDate().toString("MM"); }
  static QString Yyyy() { return QDate::currentDate().toString("yyyy"); }

  // Static because the framework creates a new fixture object for each test, while these must last
  // for the whole suite.
  static TApiSim *fApi;
  static TServidorSmtpTeste *fSmtp;
  static TAmbienteNfe *fAmb;
  static QString fFalha;
};
TApiSim *NfeEmailContador::fApi = nullptr;
TServidorSmtpTeste *NfeEmailContador::fSmtp = nullptr;
TAmbienteNfe *NfeEmailContador::fAmb = nullptr;
QString NfeEmailContador::fFalha;

// The dates cover a step back across the year end (January 2027 gives December 2026), an ordinary
// month, and 31 March, whose day does not exist in February.
TEST_F(NfeEmailContador, OpensFromTheMenuNameWithThePreviousMonthAndTheEmittersFields) {
  const struct {
    QDate Hoje;
    const char *Mes;
    int Ano;
  } casos[] = {{QDate(2027, 1, 10), "DEZEMBRO", 2026}, {QDate(2026, 12, 15), "NOVEMBRO", 2026},
               {QDate(2026, 3, 31), "FEVEREIRO", 2026}};
  const auto hoje = TfrmNfeEmailContador::Hoje;
  for (const auto &c : casos) {
    TfrmNfeEmailContador::Hoje = [&c] { return c.Hoje; };
    // Created by its registered name, without a parent, so the unique_ptr is the sole owner. The
    // cast gives null if the name yields no window or one of another class.
    std::unique_ptr<QWidget> w(TRegistroFormularios::doCriar("frmNfeEmailContador", nullptr));
    auto *janela = qobject_cast<TfrmNfeEmailContador *>(w.get());
    ASSERT_NE(janela, nullptr) << "the main window opens it as a dialog";
    janela->show();
    EXPECT_EQ(janela->lstMeses->currentItem()->text(), c.Mes) << c.Hoje.toString().toStdString();
    EXPECT_EQ(janela->edtAno->value(), c.Ano);
    EXPECT_EQ(janela->edtEmailContabilidade->text(), "contador@escritorio.example");
    EXPECT_TRUE(janela->edtAssunto->text().startsWith("XML NF-e | "));
    EXPECT_TRUE(janela->mmoCorpo->toPlainText().startsWith("Olá, \n\nSegue em anexo"));
  }
  // Puts back the suite's date, one month ahead of today, which the other tests need for the
  // window to propose the month holding the invoices.
  TfrmNfeEmailContador::Hoje = hoje;
  EXPECT_EQ(Alertas(), "") << Alertas();
}

TEST_F(NfeEmailContador, MonthlySendArrivesWithEveryZipAndListing) {
  TfrmNfeEmailContador janela;
  janela.show();
  ASSERT_EQ(janela.Mes(), QDate::currentDate().month());
  janela.edtCopia->setText("socio@martigran.example");
  const int antes = int(fSmtp->doMensagens().size());
  // The answer is set before the click because the alert appears while click() is still running.
  TfrmWindowsAlert::doDefineProximaResposta(mrOk);
  janela.btnEnviarMensal->click();
  ASSERT_EQ(Alertas(), "MENSAGEM DO SISTEMA / E-mail enviado com sucesso !");
  EXPECT_EQ(janela.lblStatus->text(), "Enviado com sucesso!");

  const auto recebidas = fSmtp->doMensagens();
  // Fatal, because last() below needs the new message to exist.
  ASSERT_EQ(recebidas.size(), antes + 1);
  const auto &msg = recebidas.last();
  EXPECT_TRUE(msg.Tls);
  EXPECT_EQ(msg.Destinatarios,
            (QStringList{"contador@escritorio.example", "socio@martigran.example"}));
  EXPECT_TRUE(msg.Cabecalho("Subject").startsWith("XML NF-e | "));
  const auto *html = msg.Parte("text/html");
  ASSERT_NE(html, nullptr);
  // The body is typed as plain text, so its line break after the greeting must arrive as <br>.
  EXPECT_TRUE(QString::fromUtf8(html->Dados).contains("Olá, <br>")) << html->Dados.toStdString();

  const QString mm = Mm(), yyyy = Yyyy();
  // Each kind sends its zip followed by its listing. The zip names separate month and year with an
  // underscore while the PDF names do not: Nfe_03_2026.zip, but AutorizadasDoPeriodo_032026.pdf.
  // The accented name also checks that non-ASCII file names survive the mail headers.
  EXPECT_EQ(Anexos(msg), (QStringList{"Nfe_" + mm + "_" + yyyy + ".zip",
                                      "AutorizadasDoPeriodo_" + mm + yyyy + ".pdf",
                                      "NfeCancelada_" + mm + "_" + yyyy + ".zip",
                                      "CanceladasDoPeriodo_" + mm + yyyy + ".pdf",
                                      "NfeInutilizacao_" + mm + "_" + yyyy + ".zip",
                                      "InutilizaçãoDoPeriodo_" + mm + yyyy + ".pdf"}));
  for (const auto &p : msg.Partes)
    if (!p.Nome.isEmpty()) EXPECT_EQ(p.Disposicao, "inline") << p.Nome.toStdString();
  // The month's authorized documents, named by their keys, are in the first zip.
  const QString chave1 = fAmb->Valor("SELECT CHAVE_ACESSO FROM TB_NFE WHERE NUMERO = 1").toString();
  const QStringList nfe = NomesNoZip(msg.Arquivo("Nfe_" + mm + "_" + yyyy + ".zip")->Dados);
  EXPECT_FALSE(nfe.filter(chave1).isEmpty()) << nfe.join(", ").toStdString();
  for (const QString &n : nfe) EXPECT_TRUE(n.endsWith(".xml")) << n.toStdString();
  EXPECT_FALSE(NomesNoZip(msg.Arquivo("NfeCancelada_" + mm + "_" + yyyy + ".zip")->Dados).isEmpty());
  EXPECT_FALSE(NomesNoZip(msg.Arquivo("NfeInutilizacao_" + mm + "_" + yyyy + ".zip")->Dados).isEmpty());
  EXPECT_TRUE(msg.Arquivo("AutorizadasDoPeriodo_" + mm + yyyy + ".pdf")->Dados.startsWith("%PDF"));
  // The zips are left in the month folder, the listings in the program folder.
  EXPECT_TRUE(QFileInfo::exists(fAmb->Pasta.filePath("AutorizadasDoPeriodo_" + mm + yyyy + ".pdf")));
}

TEST_F(NfeEmailContador, AnnualSendCarriesTheYearsListing) {
  TfrmNfeEmailContador janela;
  janela.show();
  const int antes = int(fSmtp->doMensagens().size());
  TfrmWindowsAlert::doDefineProximaResposta(mrOk);
  janela.btnEnviarAnual->click();
  ASSERT_EQ(Alertas(), "MENSAGEM DO SISTEMA / E-mail enviado com sucesso !");
  const auto recebidas = fSmtp->doMensagens();
  ASSERT_EQ(recebidas.size(), antes + 1);
  // The annual send carries the PDF alone, with no zips. No copy address was typed, so the
  // accountant is the sole recipient.
  EXPECT_EQ(Anexos(recebidas.last()), QStringList{"RelatorioAnualAutorizadas_" + Yyyy() + ".pdf"});
  EXPECT_EQ(recebidas.last().Destinatarios, QStringList{"contador@escritorio.example"});
}

TEST_F(NfeEmailContador, ChecksStopTheSendBeforeAnythingLeaves) {
  QString tentado; // host:port the reachability check was given
  const auto verifica = TfrmNfeEmailContador::VerificaServidorSmtp;
  // Each case spoils one thing in an otherwise ready window, so the alert can be traced to that
  // check. The accountant case uses blanks, which must count as empty.
  const struct {
    const char *Nome;
    std::function<void(TfrmNfeEmailContador &)> Prepara;
    QString Alerta;
  } casos[] = {
      {"SMTP server unreachable",
       [&tentado](TfrmNfeEmailContador &) {
         // Replaces the real connection attempt with one that records the address it was given and
         // reports failure.
         TfrmNfeEmailContador::VerificaServidorSmtp = [&tentado](const TConfigEnvioSmtp &c) {
           tentado = QStringLiteral("%1:%2").arg(c.Servidor).arg(c.Porta);
           return false;
         };
       },
       QStringLiteral("ERRO / Sem conexão com o servidor SMTP 127.0.0.1 na porta %1 !")
           .arg(fSmtp->Porta())},
      {"month without invoices", [](TfrmNfeEmailContador &j) { j.edtAno->setValue(2001); },
       "ERRO / Não existem dados para o período !"},
      {"no accountant", [](TfrmNfeEmailContador &j) { j.edtEmailContabilidade->setText("  "); },
       "ERRO / Informe o e-mail da CONTABILIDADE !"},
      {"no subject", [](TfrmNfeEmailContador &j) { j.edtAssunto->clear(); },
       "ERRO / Informe o ASSUNTO !"},
      {"no body", [](TfrmNfeEmailContador &j) { j.mmoCorpo->clear(); },
       "ERRO / Informe o CORPO DO E-MAIL !"},
  };
  const int antes = int(fSmtp->doMensagens().size());
  for (const auto &c : casos) {
    TfrmWindowsAlert::doLimpaHistorico();
    // A new window for each case keeps one case's edits from reaching the next.
    TfrmNfeEmailContador janela;
    janela.show();
    c.Prepara(janela);
    TfrmWindowsAlert::doDefineProximaResposta(mrOk);
    janela.btnEnviarMensal->click();
    // Restored right after the click, so the following cases pass the real connection check and
    // stop at their own condition.
    TfrmNfeEmailContador::VerificaServidorSmtp = verifica;
    EXPECT_EQ(Alertas(), c.Alerta.toStdString()) << c.Nome;
  }
  // Only the first case installs the recording check, so this is the address taken from the
  // emitter's stored settings.
  EXPECT_EQ(tentado, QStringLiteral("127.0.0.1:%1").arg(fSmtp->Porta()));
  EXPECT_EQ(fSmtp->doMensagens().size(), antes) << "nothing was mailed";
}

TEST_F(NfeEmailContador, ReportMenuPreviewsEachListing) {
  QString titulo, texto;
  const auto mostra = TfrmNfeEmailContador::MostraRelatorio;
  // Captures the report instead of opening a preview. A report with no pages gives empty text, so
  // the content check fails without reading page 0.
  TfrmNfeEmailContador::MostraRelatorio = [&](const TReport &r, const QString &t) {
    titulo = t;
    texto = r.Paginas() > 0 ? r.TextoDaPagina(0) : QString();
  };
  TfrmNfeEmailContador janela;
  janela.show();
  const QString chave1 = fAmb->Valor("SELECT CHAVE_ACESSO FROM TB_NFE WHERE NUMERO = 1").toString();
  const QString chave2 = fAmb->Valor("SELECT CHAVE_ACESSO FROM TB_NFE WHERE NUMERO = 2").toString();
  const QString mes = janela.lstMeses->currentItem()->text();
  // Each listing must show its own entry and leave out another kind's. Authorized and annual have
  // key 1 but not 2, cancelled the reverse, and the voided range is recognized by the start of its
  // justification.
  const struct {
    QAction *Acao;
    QString Titulo, Contem, NaoContem;
  } casos[] = {
      {janela.actNfeAutorizadas, "NOTAS FISCAIS AUTORIZADAS", chave1, chave2},
      {janela.actNfeCanceladas, "NOTAS FISCAIS CANCELADAS", chave2, chave1},
      {janela.actInutilizacoes, "INUTILIZAÇÕES - " + mes + " / " + Yyyy(), "Falha na sequencia", chave1},
      {janela.actRelatorioAnual, "RELATÓRIO ANUAL - NOTAS FISCAIS AUTORIZADAS", chave1, chave2},
  };
  for (const auto &c : casos) {
    // Cleared each time, so an action that shows nothing cannot pass on the previous listing's
    // text.
    titulo.clear();
    texto.clear();
    c.Acao->trigger();
    EXPECT_EQ(titulo, c.Titulo);
    EXPECT_TRUE(texto.contains(c.Contem)) << c.Titulo.toStdString() << "\n" << texto.toStdString();
    EXPECT_FALSE(texto.contains(c.NaoContem)) << c.Titulo.toStdString();
  }
  EXPECT_EQ(Alertas(), "") << Alertas();

  // A month with nothing: the listing is refused with its own message.
  janela.edtAno->setValue(2001);
  titulo.clear();
  TfrmWindowsAlert::doDefineProximaResposta(mrOk);
  janela.actInutilizacoes->trigger();
  // Each refusal raises its own alert, so each trigger gets its own answer beforehand.
  TfrmWindowsAlert::doDefineProximaResposta(mrOk);
  janela.actNfeAutorizadas->trigger();
  // Still empty, which shows that neither action reached the preview.
  EXPECT_TRUE(titulo.isEmpty());
  EXPECT_EQ(Alertas(), "ERRO / Não existem inutilizações para o período !\n"
                       "ERRO / Não existem dados para o período !");
  TfrmNfeEmailContador::MostraRelatorio = mostra;
}

// Last: it replaces the SMTP settings the sends above use.
TEST_F(NfeEmailContador, UpdateSmtpStoresTheServiceSettingsWithTheEncryptedPassword) {
  // The makers' service is on the Internet: its request keeps the web probe, which the sends
  // above did without.
  THelperIni::doGravaString("PARAMETROS", "URL_TESTE_INTERNET", fApi->Url());
  TfrmNfeEmailContador janela;
  janela.show();
  TfrmWindowsAlert::doDefineProximaResposta(mrOk);
  janela.btnAtualizarSmtp->click();
  ASSERT_EQ(Alertas(), "MENSAGEM / Configurações atualizadas com sucesso !");
  QString pedido;
  // The simulator may have logged other requests first, so up to five lines are read until the
  // settings request turns up. If it never does, the comparison below fails with the last line
  // read.
  for (int i = 0; i < 5 && !pedido.contains("/config/smtp"); ++i) pedido = fApi->doLinha();
  EXPECT_EQ(pedido, "pedido GET /config/smtp");

  auto coluna = [](const char *c) {
    return fAmb->Valor(QStringLiteral("SELECT %1 FROM TB_EMPRESA WHERE ID_EMPRESA = 1").arg(c)).toString();
  };
  EXPECT_EQ(coluna("SMTP_SERVIDOR"), "smtp.exemplo.com.br");
  EXPECT_EQ(coluna("SMTP_USUARIO"), "usuario-teste");
  // Trimmed so that padding blanks in the column do not affect the comparison.
  EXPECT_EQ(coluna("SMTP_PORTA").trimmed(), "587");
  EXPECT_EQ(coluna("SMTP_TLS"), "T");
  EXPECT_EQ(coluna("SMTP_SSL"), "F");
  const QString senha = coluna("SMTP_SENHA");
  // Three checks work together: the value is marked as encrypted, the plain password does not
  // appear inside it, and decrypting it with the key folder gives the password back.
  EXPECT_TRUE(THelperSegredo::IsCifrado(senha)) << senha.toStdString();
  EXPECT_FALSE(senha.contains("senha-de-teste"));
  EXPECT_EQ(THelperSegredo::doDecifra(senha, TdmDados::doPastaChaveSegredos()), "senha-de-teste");
  // What the next send uses.
  dmNFe().doCarregaEmissor();
  // Read after the emitter is reloaded, so it reflects the new row. Here the password comes back
  // decrypted, ready for use, although the column holds it encrypted.
  const TConfigEnvioSmtp c = dmNFe().doConfigSmtp();
  EXPECT_EQ(c.Servidor, "smtp.exemplo.com.br");
  EXPECT_EQ(c.Senha, "senha-de-teste");
  EXPECT_TRUE(c.TLS);
  EXPECT_FALSE(c.SSL);
}

} // namespace
