// The documents of an invoice leave the program through `velarix nfe` and `velarix contador`
// as the invoice list and the accountant window send them: invoices authorized, corrected,
// cancelled and voided through the SEFAZ stand-in on a real Firebird database; the client mail
// received by a real SMTP server in its three modes with its attachments byte-equal to the
// files on disk; a server that refuses every attempt leaving a log line and a notice; the
// DANFE by status; the XML export; the accountant package of the month with its zips and
// listings.
#include "tests/core/json/ApiSim.h"
#include "tests/core/mail/ServidorSmtpTeste.h"
#include "tests/engine/report/Report.TestUtil.h"
#include "tests/issuing/ApoioNfe.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <gtest/gtest.h>

namespace {

// The account that each SMTP server in these tests is started with; doSmtp copies it into the
// emitter's row from the server's own settings.
const QString kUsuario = QStringLiteral("envio@martigran.example");

// A file that cannot be opened reads as empty, so callers need another check to tell a missing
// file from an empty one.
QByteArray Le(const QString &aArquivo) {
  QFile f(aArquivo);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns the first match in directory order, so the name has to be unique below the root. No
// match gives an empty path, which Le then reads as empty bytes.
QString Achar(const QString &aRaiz, const QString &aNome) {
  QDirIterator it(aRaiz, {aNome}, QDir::Files, QDirIterator::Subdirectories);
  return it.hasNext() ? it.next() : QString();
}

// Invoice 1 authorized; invoice 2 authorized, corrected twice and cancelled; numbers 10-12
// voided; all in this month. Built once for the suite.
class NfeDocumentos : public ::testing::Test {
protected:
  // Problems are gathered in fFalha instead of asserted, and SetUp turns them into a failure of
  // each test. The steps depend on their order: an invoice must be authorized before it can be
  // corrected or cancelled.
  static void SetUpTestSuite() {
    fAmb = new TAmbienteNfe();
    if (!fAmb->Iniciar()) {
      fFalha = fAmb->Falha();
      return;
    }
    // The tests look for these two addresses later: the first as copy and reply-to of the client
    // mail, the second as the sole recipient of the accountant's package.
    fAmb->doExecuta(QStringLiteral(
        "UPDATE TB_EMPRESA SET EMAIL = 'faturamento@martigran.example', EMAIL_CONTADOR = "
        "'contador@escritorio.example'"));
    // A failed step does not stop the ones after it; its arguments and output are appended, so the
    // message shows the first failure along with its consequences.
    auto passo = [](const QStringList &aArgs) {
      const TResultadoCli r = fAmb->Nfe(aArgs);
      if (r.Codigo != 0) fFalha += aArgs.join(' ') + ": " + QString::fromStdString(r.Texto());
    };
    // The saves must return 1 and then 2, because the commands below and the tests refer to the
    // invoices by those fixed numbers.
    for (int i = 0; i < 2; ++i)
      if (fAmb->doSalvaNfe() != i + 1) fFalha += QStringLiteral("salvar %1 ").arg(i + 1);
    passo({"autorizar", "--numero", "1", "--serie", "1"});
    passo({"autorizar", "--numero", "2", "--serie", "1"});
    // Two letters are sent so that sequences 1 and 2 both exist; the mail's attachment names and
    // the file count in the CCe folder rely on it.
    passo({"cce", "--numero", "2", "--serie", "1", "--correcao",
           "Correcao do endereco de entrega da mercadoria"});
    passo({"cce", "--numero", "2", "--serie", "1", "--correcao",
           "Correcao do volume transportado pela transportadora"});
    passo({"cancelar", "--numero", "2", "--serie", "1", "--justificativa",
           "Cancelamento por erro na digitacao do pedido"});
    // The range starts above the two numbers in use, so voiding it cannot touch an issued invoice.
    passo({"inutilizar", "--serie", "1", "--inicial", "10", "--final", "12", "--justificativa",
           "Falha na sequencia de numeracao do sistema"});
  }
  static void TearDownTestSuite() {
    delete fAmb;
    fAmb = nullptr;
  }
  // A fatal failure here makes gtest skip the test body, so no test runs on a half-built
  // environment or a null fAmb.
  void SetUp() override { ASSERT_TRUE(fFalha.isEmpty()) << fFalha.toStdString(); }

  // Points the emitter's row at the given server. A non-empty aSenha replaces the server's real
  // password, which is how a test provokes a refused login. The row keeps these values after the
  // test, so a test that sends must call this again for its own server.
  static void doSmtp(const TServidorSmtpTeste &aServidor, const QString &aSenha = QString()) {
    const TConfigEnvioSmtp c = aServidor.Config();
    // The port fills %1 first; the four strings then go in through one call, which replaces %2 to
    // %5 in a single pass, so a percent sign inside a password is not taken for a placeholder.
    fAmb->doExecuta(QStringLiteral("UPDATE TB_EMPRESA SET SMTP_SERVIDOR = '127.0.0.1', "
                                   "SMTP_PORTA = '%1', SMTP_USUARIO = '%2', SMTP_SENHA = '%3', "
                                   "SMTP_SSL = '%4', SMTP_TLS = '%5'")
                        .arg(c.Porta)
                        .arg(c.Usuario, aSenha.isEmpty() ? c.Senha : aSenha,
                             c.SSL ? "T" : "F", c.TLS ? "T" : "F"));
  }

  // Runs the command inside the environment's folder, so relative paths and the connection file
  // resolve there. The shared documents folder is appended to every call, so a test needing
  // another folder must start the process itself.
  static TResultadoCli Contador(QStringList aArgs) {
    QProcess p;
    p.setWorkingDirectory(fAmb->Pasta.path());
    p.start(QStringLiteral(VELARIX_CLI),
            QStringList{"contador"} + aArgs + QStringList{"--documentos", fAmb->Documentos()});
    p.waitForFinished(180000);
    return LerResultado(p);
  }

  // Filters by number alone, which is enough because the suite issues its invoices in a single
  // series. The column name goes into the SQL text as it is, so it must be a literal from the
  // test.
  static QString Coluna(int aNumero, const QString &aColuna) {
    return fAmb->Valor(QStringLiteral("SELECT %1 FROM TB_NFE WHERE NUMERO = %2").arg(aColuna).arg(aNumero))
        .toString();
  }

  // The form that --mes takes, for example 2026-03; its first four characters serve as the year.
  static QString Mes() { return QDate::currentDate().toString(QStringLiteral("yyyy-MM")); }

  static TAmbienteNfe *fAmb;
  static QString fFalha;
};
TAmbienteNfe *NfeDocumentos::fAmb = nullptr;
QString NfeDocumentos::fFalha;

TEST_F(NfeDocumentos, ClientMailCarriesXmlDanfeAndEventPrintOutsInEveryTlsMode) {
  // Invoice 2 is used because it has both letters and a cancellation. The length check matters
  // because an empty key would still build plausible file names such as "-nfe.xml".
  const QString chave = Coluna(2, "CHAVE_ACESSO");
  ASSERT_EQ(chave.size(), 44);
  const struct {
    TServidorSmtpTeste::TModo Modo;
    const char *Nome;
  } modos[] = {{TServidorSmtpTeste::TModo::Simples, "simples"},
               {TServidorSmtpTeste::TModo::StartTls, "starttls"},
               {TServidorSmtpTeste::TModo::TlsImplicito, "ssl"}};
  // A new server for each mode starts with no messages, so exactly one received message can be
  // asserted every time.
  for (const auto &modo : modos) {
    SCOPED_TRACE(modo.Nome);
    TServidorSmtpTeste servidor;
    ASSERT_TRUE(servidor.doIniciar(modo.Modo, kUsuario)) << servidor.Erro().toStdString();
    doSmtp(servidor);
    const TResultadoCli r = fAmb->Nfe({"email", "--numero", "2", "--serie", "1", "--ca-smtp",
                                       servidor.ArquivoCA()});
    ASSERT_EQ(r.Codigo, 0) << r.Texto();
    EXPECT_TRUE(r.Saida.contains(U("E-mail enviado com sucesso !"))) << r.Texto();

    const auto recebidas = servidor.doMensagens();
    ASSERT_EQ(recebidas.size(), 1);
    const auto &m = recebidas.first();
    EXPECT_EQ(m.Tls, modo.Modo != TServidorSmtpTeste::TModo::Simples);
    // The client's address, the emitter's as copy and reply-to.
    EXPECT_EQ(QSet<QString>(m.Destinatarios.begin(), m.Destinatarios.end()),
              (QSet<QString>{"cliente@example.com", "faturamento@martigran.example"}));
    EXPECT_TRUE(m.Cabecalho("Reply-To").contains("faturamento@martigran.example"));
    // The number is padded to nine digits and the series to three, so invoice 2 of series 1 reads
    // 000000002/001.
    EXPECT_EQ(m.Cabecalho("Subject"),
              U("Nota Eletrônica 000000002/001 - Martigran Industria de Alimentos Ltda"));

    const auto *corpo = m.Parte("text/plain");
    ASSERT_NE(corpo, nullptr);
    // Splitting on CRLF also proves the body's line endings: with bare line feeds there would be a
    // single line and the size check would stop the test before the indexes below, which go up to
    // 25.
    const QStringList linhas = QString::fromUtf8(corpo->Dados).split(QStringLiteral("\r\n"));
    ASSERT_GE(linhas.size(), 27) << corpo->Dados.toStdString();
    EXPECT_EQ(linhas[0], "Prezados,");
    EXPECT_EQ(linhas[1], "");
    // The texts are matched exactly, including the missing blank after "Número:", which the series
    // line does have.
    EXPECT_EQ(linhas[3], U("Número:000000002"));
    EXPECT_EQ(linhas[4], U("Série: 001"));
    EXPECT_EQ(linhas[6], U("Emitente: Martigran Industria de Alimentos Ltda"));
    EXPECT_EQ(linhas[10], U("Número do protocolo: ") + Coluna(2, "NPROT"));
    EXPECT_EQ(linhas[11], U("Chave de acesso: ") + chave);
    EXPECT_EQ(linhas[22], "Atenciosamente,");
    EXPECT_EQ(linhas[25], U("Sao Paulo/SP"));

    // The XML named by the key, the DANFE, the cancellation and the two letters, byte-equal
    // to what lies on disk.
    QStringList nomes;
    // The body part has no file name, so this filter leaves just the attachments.
    for (const auto &p : m.Partes)
      if (!p.Nome.isEmpty()) nomes << p.Nome;
    // A list comparison fixes the order too: XML, DANFE, letters by sequence, then the
    // cancellation.
    EXPECT_EQ(nomes, (QStringList{chave + "-nfe.xml", chave + "-nfe.pdf",
                                  U("Carta_Correção_Seq_1.pdf"), U("Carta_Correção_Seq_2.pdf"),
                                  "Cancelamento.pdf"}));
    const auto *xml = m.Arquivo(chave + "-nfe.xml");
    ASSERT_NE(xml, nullptr);
    // The XML is held against the database column, whereas the PDFs below are held against files
    // on disk.
    EXPECT_EQ(xml->Dados, Coluna(2, "XML").toUtf8());
    const QString pdfs = fAmb->Documentos() + "/PDF";
    for (const QString &nome : {chave + "-nfe.pdf", U("Carta_Correção_Seq_1.pdf"),
                                U("Carta_Correção_Seq_2.pdf"), QStringLiteral("Cancelamento.pdf")}) {
      const auto *anexo = m.Arquivo(nome);
      ASSERT_NE(anexo, nullptr) << nome.toStdString();
      // This check keeps the next one honest: a PDF missing on disk reads as empty and would
      // otherwise match an empty attachment.
      EXPECT_TRUE(anexo->Dados.startsWith("%PDF")) << nome.toStdString();
      EXPECT_EQ(anexo->Dados, Le(Achar(pdfs, nome))) << nome.toStdString();
    }
  }
}

TEST_F(NfeDocumentos, RefusedThreeTimesLeavesALogLineAndANotice) {
  TServidorSmtpTeste servidor;
  ASSERT_TRUE(servidor.doIniciar(TServidorSmtpTeste::TModo::Simples, kUsuario));
  // The wrong password makes the server refuse the login, so no attempt can succeed.
  doSmtp(servidor, QStringLiteral("senha-errada"));
  // The process id makes the address specific to this run, so finding it in the log proves that
  // this command wrote the line.
  const QString para = QStringLiteral("recusa-%1@example.com").arg(QCoreApplication::applicationPid());
  const TResultadoCli r =
      fAmb->Nfe({"email", "--numero", "1", "--serie", "1", "--para", para, "--copia", ""});
  EXPECT_EQ(r.Codigo, 1) << r.Texto();
  EXPECT_TRUE(r.Erro.contains(U("não foi enviado após 3 tentativas"))) << r.Texto();
  EXPECT_TRUE(r.Erro.contains(para)) << r.Texto();
  EXPECT_TRUE(servidor.doMensagens().isEmpty());

  // The log has one file per day, named by day, month and year: 18 December 2026 gives
  // Log-email-18122026.txt.
  const QString log = fAmb->Pasta.path() + // the folder the command worked in
                      QStringLiteral("/Log/email/Log-email-") +
                      QDate::currentDate().toString(QStringLiteral("ddMMyyyy")) + ".txt";
  const QString texto = QString::fromUtf8(Le(log));
  EXPECT_TRUE(texto.contains(para)) << log.toStdString();
  EXPECT_TRUE(texto.contains(U("NF-e 000000001/001"))) << texto.right(400).toStdString();
}

TEST_F(NfeDocumentos, DanfeByStatusAndXmlExport) {
  const QString saida = fAmb->Pasta.filePath("saida");
  // Authorized: the stored document; cancelled: with the watermark, the cancellation after.
  const TResultadoCli e = fAmb->Nfe({"danfe", "--numero", "1", "--serie", "1", "--pdf", saida + "/e.pdf"});
  ASSERT_EQ(e.Codigo, 0) << e.Texto();
  const TResultadoCli c = fAmb->Nfe({"danfe", "--numero", "2", "--serie", "1", "--pdf", saida + "/c.pdf"});
  ASSERT_EQ(c.Codigo, 0) << c.Texto();
  const QStringList paginasE = PaginasPdf(saida + "/e.pdf");
  const QStringList paginasC = PaginasPdf(saida + "/c.pdf");
  ASSERT_EQ(paginasE.size(), 1);
  ASSERT_EQ(paginasC.size(), 2);
  EXPECT_FALSE(paginasE[0].contains("CANCELADA"));
  EXPECT_TRUE(paginasC[0].contains("CANCELADA"));
  // Only the first four digits are searched for, so the check holds even if the page prints the
  // key in groups.
  EXPECT_TRUE(paginasC[1].contains(Coluna(2, "CHAVE_ACESSO").left(4)));

  // A denied invoice is not printed.
  fAmb->doExecuta("UPDATE TB_NFE SET SITUACAO = 'D' WHERE NUMERO = 1");
  const TResultadoCli d = fAmb->Nfe({"danfe", "--numero", "1", "--serie", "1", "--pdf", saida + "/d.pdf"});
  // The status goes back before the first check on the result, because the later tests share this
  // invoice and expect it to be authorized.
  fAmb->doExecuta("UPDATE TB_NFE SET SITUACAO = 'E' WHERE NUMERO = 1");
  EXPECT_EQ(d.Codigo, 1);
  EXPECT_TRUE(d.Erro.contains(U("NOTA FISCAL DENEGADA NÃO PODE SER IMPRESSA !"))) << d.Texto();
  EXPECT_FALSE(QFile::exists(saida + "/d.pdf"));

  // Export: the stored authorized document as it is.
  const TResultadoCli x = fAmb->Nfe({"xml", "--numero", "1", "--serie", "1", "--pasta", saida,
                                     "--documentos", fAmb->Documentos()});
  ASSERT_EQ(x.Codigo, 0) << x.Texto();
  EXPECT_TRUE(x.Saida.contains(U("XML GRAVADO COM SUCESSO !")));
  // The export names the file by the invoice number padded to six digits: 1 becomes 000001.xml.
  const QByteArray exportado = Le(saida + "/000001.xml");
  EXPECT_TRUE(exportado.contains("<nfeProc"));
  // The protocol number is given on authorization, so its presence shows that the exported
  // document includes the authorizer's answer.
  EXPECT_TRUE(exportado.contains(Coluna(1, "NPROT").toUtf8()));
}

TEST_F(NfeDocumentos, AccountantPackageOfTheMonthZipsEachKindAndListsThePeriod) {
  const QString saida = fAmb->Pasta.filePath("contador");
  const TResultadoCli r = Contador({"pacote", "--mes", Mes(), "--pasta", saida});
  ASSERT_EQ(r.Codigo, 0) << r.Texto();
  const QDate hoje = QDate::currentDate();
  // The same month is written in three ways: for March 2026 the listings end in 032026, the zips
  // in 03_2026 and the documents folder is 202603.
  const QString mmyyyy = hoje.toString("MM") + hoje.toString("yyyy");
  const QString sufixo = hoje.toString("MM") + "_" + hoje.toString("yyyy");
  const QString mesPasta = fAmb->Documentos() + "/ARQUIVOS/03645616000108/NFe/" + hoje.toString("yyyyMM");
  // Each zip is paired with the folder whose XML files it must contain, no more and no fewer.
  const struct {
    QString Zip, Pasta;
  } zips[] = {{"Nfe_" + sufixo + ".zip", mesPasta + "/NFe"},
              {"NfeCancelada_" + sufixo + ".zip", mesPasta + "/Evento/Cancelamento"},
              {"NfeCartaCorrecao_" + sufixo + ".zip", mesPasta + "/Evento/CCe"},
              {"NfeInutilizacao_" + sufixo + ".zip", mesPasta + "/Inu"}};
  for (const auto &z : zips) {
    SCOPED_TRACE(z.Zip.toStdString());
    const QString zip = saida + "/" + z.Zip;
    ASSERT_TRUE(QFile::exists(zip));
    QProcess teste;
    // "unzip -t" checks every entry's checksum. The tool has to be on the PATH; if it cannot
    // start, waitForFinished returns false and the test fails.
    teste.start("unzip", {"-t", zip});
    ASSERT_TRUE(teste.waitForFinished(60000));
    EXPECT_EQ(teste.exitCode(), 0) << teste.readAll().toStdString();
    QProcess lista;
    // "-Z1" prints bare entry names, one to a line. They are compared with plain file names, so an
    // entry stored with a folder in front would fail.
    lista.start("unzip", {"-Z1", zip});
    ASSERT_TRUE(lista.waitForFinished(60000));
    QStringList dentro = QString::fromUtf8(lista.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // Both lists are sorted, so the order in which entries were packed does not matter.
    dentro.sort();
    const QStringList noDisco = QDir(z.Pasta).entryList({"*.xml"}, QDir::Files, QDir::Name);
    // Without this, an empty zip would match an empty folder and the comparison would prove
    // nothing.
    EXPECT_FALSE(noDisco.isEmpty());
    EXPECT_EQ(dentro, noDisco);
    QProcess metodo;
    metodo.start("unzip", {"-v", zip});
    metodo.waitForFinished(60000);
    EXPECT_TRUE(metodo.readAllStandardOutput().contains("Defl")) << "deflate";
  }
  EXPECT_EQ(QDir(mesPasta + "/Evento/CCe").entryList({"*.xml"}, QDir::Files).size(), 2);

  const QString autorizadas = TextoPdf(saida + "/AutorizadasDoPeriodo_" + mmyyyy + ".pdf");
  EXPECT_TRUE(autorizadas.contains("NOTAS FISCAIS AUTORIZADAS"));
  EXPECT_TRUE(autorizadas.contains(Coluna(1, "CHAVE_ACESSO")));
  // A cancelled invoice must leave the authorized listing and appear only in the cancelled one.
  EXPECT_FALSE(autorizadas.contains(Coluna(2, "CHAVE_ACESSO")));
  const QString canceladas = TextoPdf(saida + "/CanceladasDoPeriodo_" + mmyyyy + ".pdf");
  EXPECT_TRUE(canceladas.contains("NOTAS FISCAIS CANCELADAS"));
  EXPECT_TRUE(canceladas.contains(Coluna(2, "CHAVE_ACESSO")));
  const QString inutilizacoes = TextoPdf(saida + U("/InutilizaçãoDoPeriodo_") + mmyyyy + ".pdf");
  EXPECT_TRUE(inutilizacoes.contains(U("INUTILIZAÇÕES - ")));
  EXPECT_TRUE(inutilizacoes.contains("Falha na sequencia de numeracao do sistema"));
  // Four zips and three listings make seven; a stray temporary file would break the count.
  EXPECT_EQ(QDir(saida).entryList(QDir::Files).size(), 7);

  // Sent to the accountant: the seven files, inline.
  TServidorSmtpTeste servidor;
  ASSERT_TRUE(servidor.doIniciar(TServidorSmtpTeste::TModo::StartTls, kUsuario));
  doSmtp(servidor);
  // This run builds the package again in the same folder, so the attachments are compared below
  // with the files it leaves there, and their number must still be seven.
  const TResultadoCli envio = Contador({"pacote", "--mes", Mes(), "--pasta", saida, "--enviar",
                                        "--ca-smtp", servidor.ArquivoCA()});
  ASSERT_EQ(envio.Codigo, 0) << envio.Texto();
  EXPECT_TRUE(envio.Saida.contains("Enviado com sucesso!")) << envio.Texto();
  const auto recebidas = servidor.doMensagens();
  ASSERT_EQ(recebidas.size(), 1);
  EXPECT_EQ(recebidas[0].Destinatarios, QStringList{"contador@escritorio.example"});
  EXPECT_TRUE(recebidas[0].Cabecalho("Subject").startsWith("XML NF-e | "));
  int anexos = 0;
  for (const auto &p : recebidas[0].Partes)
    if (!p.Nome.isEmpty()) {
      ++anexos;
      EXPECT_EQ(p.Disposicao, "inline") << p.Nome.toStdString();
      EXPECT_EQ(p.Dados, Le(saida + "/" + p.Nome)) << p.Nome.toStdString();
    }
  EXPECT_EQ(anexos, 7);

  // The emitter's SMTP server not answering: the command names it and builds nothing.
  quint16 fechada = 0;
  {
    // Port 0 lets the system choose a free port. The listener closes at the end of the block,
    // leaving a port number on which nothing answers.
    QTcpServer livre;
    ASSERT_TRUE(livre.listen(QHostAddress::LocalHost, 0));
    fechada = livre.serverPort();
  }
  fAmb->doExecuta(QStringLiteral("UPDATE TB_EMPRESA SET SMTP_PORTA = '%1'").arg(fechada));
  const QString semServidor = fAmb->Pasta.filePath("sem-servidor");
  const TResultadoCli recusado = Contador({"pacote", "--mes", Mes(), "--pasta", semServidor,
                                           "--enviar", "--ca-smtp", servidor.ArquivoCA()});
  // The working settings return before the checks, so the shared row does not keep the closed
  // port.
  doSmtp(servidor);
  EXPECT_EQ(recusado.Codigo, 1) << recusado.Texto();
  EXPECT_TRUE(recusado.Erro.contains(
      QStringLiteral("Sem conexão com o servidor SMTP 127.0.0.1 na porta %1 !").arg(fechada)))
      << recusado.Texto();
  // QDir::isEmpty is also true for a folder that does not exist, so this holds whether or not the
  // command created it.
  EXPECT_TRUE(QDir(semServidor).isEmpty()) << "nothing was packed";
  // The server keeps its messages, so the count of one is the package sent earlier and shows that
  // the failed run delivered nothing.
  EXPECT_EQ(servidor.doMensagens().size(), 1);
}

TEST_F(NfeDocumentos, PeriodWithoutFilesOrDataFails) {
  // A month before anything was issued: no authorized invoice.
  const TResultadoCli vazio = Contador({"pacote", "--mes", "2001-01", "--pasta", fAmb->Pasta.filePath("v")});
  EXPECT_EQ(vazio.Codigo, 1);
  EXPECT_TRUE(vazio.Erro.contains(U("Não existem dados para o período !"))) << vazio.Texto();

  // Authorized invoices in the database but no folder on disk.
  const QString doc = fAmb->Pasta.filePath("documentos-vazios");
  QDir().mkpath(doc);
  // The process is started directly because Contador would append the shared documents folder, and
  // this case needs the empty one.
  QProcess p;
  p.setWorkingDirectory(fAmb->Pasta.path());
  p.start(QStringLiteral(VELARIX_CLI), {"contador", "pacote", "--mes", Mes(), "--pasta",
                                        fAmb->Pasta.filePath("w"), "--documentos", doc});
  p.waitForFinished(120000);
  const TResultadoCli semArquivos = LerResultado(p);
  EXPECT_EQ(semArquivos.Codigo, 1);
  EXPECT_TRUE(semArquivos.Erro.contains(U("Não existem arquivos para o período !")))
      << semArquivos.Texto();

  // A well-formed month outside 1 to 12 is refused with its own message and exit code 1.
  const TResultadoCli uso = Contador({"pacote", "--mes", "2026-13", "--pasta", "x"});
  EXPECT_EQ(uso.Codigo, 1);
  EXPECT_TRUE(uso.Erro.contains(U("Mês inválido")));
}

// The accountant window's report menu and "ATUALIZAR CONFIGURAÇÕES SMTP" through the command.
TEST_F(NfeDocumentos, ListingAndSmtpSettingsThroughTheCommand) {
  const struct {
    const char *Tipo;
    QString Titulo, Contem;
  } casos[] = {{"C", "NOTAS FISCAIS CANCELADAS", Coluna(2, "CHAVE_ACESSO")},
               {"A", U("RELATÓRIO ANUAL - NOTAS FISCAIS AUTORIZADAS"), Coluna(1, "CHAVE_ACESSO")}};
  for (const auto &c : casos) {
    const QString pdf = fAmb->Pasta.filePath(QStringLiteral("listagem-%1.pdf").arg(c.Tipo));
    // Both --mes and --ano are given for both types, although the title expected for "A" is that
    // of an annual report.
    const TResultadoCli r = Contador({"listagem", "--tipo", c.Tipo, "--mes", Mes(), "--ano",
                                      Mes().left(4), "--pdf", pdf});
    ASSERT_EQ(r.Codigo, 0) << r.Texto();
    const QString texto = TextoPdf(pdf);
    EXPECT_TRUE(texto.contains(c.Titulo)) << c.Tipo;
    EXPECT_TRUE(texto.contains(c.Contem)) << c.Tipo;
  }
  // An unknown type exits with 2, unlike the failures with code 1 such as a period without data.
  EXPECT_EQ(Contador({"listagem", "--tipo", "X", "--mes", Mes(), "--pdf", "x.pdf"}).Codigo, 2);
  const TResultadoCli vazio =
      Contador({"listagem", "--tipo", "I", "--mes", "2001-01", "--pdf", fAmb->Pasta.filePath("i.pdf")});
  EXPECT_EQ(vazio.Codigo, 1);
  EXPECT_TRUE(vazio.Erro.contains(U("Não existem inutilizações para o período !"))) << vazio.Texto();

  TApiSim api;
  ASSERT_TRUE(api.doIniciar()) << api.Erro().toStdString();
  QFile ini(fAmb->Pasta.filePath("String_Conexao.ini"));
  ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
  // The original bytes are kept so that the shared connection file can be restored exactly after
  // the command.
  const QByteArray original = ini.readAll();
  ini.close();
  QByteArray alterado = original;
  // The two addresses go in directly below the section header, so they belong to that section. If
  // the header were not found followed by a line feed, nothing would be inserted and the command
  // would not reach the simulated service.
  alterado.replace("[PARAMETROS]\n", "[PARAMETROS]\nURL_API=" + api.Url().toUtf8() +
                                         "\nURL_TESTE_INTERNET=" + api.Url().toUtf8() + "\n");
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ini.write(alterado);
  ini.close();
  const TResultadoCli smtp = Contador({"smtp"});
  // The file is restored before the exit code is asserted, because a fatal assertion returns at
  // once and would leave the later tests with the changed settings.
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ini.write(original);
  ini.close();
  ASSERT_EQ(smtp.Codigo, 0) << smtp.Texto();
  EXPECT_TRUE(smtp.Saida.contains(U("Configurações atualizadas com sucesso !")));
  auto coluna = [](const char *c) {
    return fAmb->Valor(QStringLiteral("SELECT %1 FROM TB_EMPRESA").arg(c)).toString();
  };
  EXPECT_EQ(coluna("SMTP_SERVIDOR"), "smtp.exemplo.com.br");
  EXPECT_EQ(coluna("SMTP_USUARIO"), "usuario-teste");
  EXPECT_EQ(coluna("SMTP_TLS"), "T");
  // The prefix marks the stored form, and the next check makes sure the clear password does not
  // appear beside it.
  EXPECT_TRUE(coluna("SMTP_SENHA").startsWith("ENC1:")) << "encrypted at rest";
  EXPECT_FALSE(coluna("SMTP_SENHA").contains("senha-de-teste"));
}

} // namespace

namespace {

// Runs last: it changes invoice 1. The support adjustment needs the stored access code (kept
// as a salted hash, never in clear), refuses a wrong one, and writes each adjustment to the
// log with the old and new status, code and key.
TEST_F(NfeDocumentos, SupportAdjustmentNeedsTheStoredCodeAndIsLogged) {
  // The child process inherits the environment, so the code reaches the command without appearing
  // among its arguments.
  qputenv("VELARIX_SENHA_SUPORTE", "Cod-Suporte-8841");
  const TResultadoCli senha = fAmb->Nfe({"senha-suporte"});
  ASSERT_EQ(senha.Codigo, 0) << senha.Texto();
  const QString ini = QString::fromUtf8(Le(fAmb->Pasta.filePath("String_Conexao.ini")));
  EXPECT_TRUE(ini.contains("SUPORTE_SENHA_HASH")) << ini.toStdString();
  EXPECT_FALSE(ini.contains("Cod-Suporte-8841"));

  const QString chave = Coluna(1, "CHAVE_ACESSO");
  qputenv("VELARIX_SENHA_SUPORTE", "outra-senha");
  const TResultadoCli errada = fAmb->Nfe({"ajuste", "--numero", "1", "--serie", "1",
                                          "--situacao-nova", "T", "--cstat", "0"});
  EXPECT_EQ(errada.Codigo, 1);
  EXPECT_TRUE(errada.Erro.contains(U("Senha informada está incorreta."))) << errada.Texto();
  EXPECT_EQ(Coluna(1, "SITUACAO"), "E");

  qputenv("VELARIX_SENHA_SUPORTE", "Cod-Suporte-8841");
  // An empty status is refused even with the right code, while "0" is accepted below: zero is a
  // value, not a missing field.
  const TResultadoCli semStatus = fAmb->Nfe({"ajuste", "--numero", "1", "--serie", "1",
                                             "--situacao-nova", "T", "--cstat", ""});
  EXPECT_EQ(semStatus.Codigo, 1);
  EXPECT_TRUE(semStatus.Erro.contains(U("Preencha o campo \"Status SEFAZ\"."))) << semStatus.Texto();

  const TResultadoCli ok = fAmb->Nfe({"ajuste", "--numero", "1", "--serie", "1",
                                      "--situacao-nova", "T", "--cstat", "0"});
  // The variable is removed before the assertion, so an early return cannot leave the code in this
  // process's environment.
  qunsetenv("VELARIX_SENHA_SUPORTE");
  ASSERT_EQ(ok.Codigo, 0) << ok.Texto();
  EXPECT_EQ(Coluna(1, "SITUACAO"), "T");
  // The adjustment leaves the key alone, which is why the log line below shows the same key on
  // both sides of the arrow.
  EXPECT_EQ(Coluna(1, "CHAVE_ACESSO"), chave);

  const QString log = fAmb->Pasta.path() + // the folder the command worked in
                      QStringLiteral("/Log/suporte/Log-suporte-") +
                      QDate::currentDate().toString(QStringLiteral("ddMMyyyy")) + ".txt";
  const QString texto = QString::fromUtf8(Le(log));
  // The line needs the old status and code next to the new ones, here E to T and 100 to 0. Number
  // and series are not padded, unlike the 000000001/001 of the mail log.
  EXPECT_TRUE(texto.contains(U("NF-e 1/1: situação E -> T, cStat 100 -> 0, chave ") + chave +
                             " -> " + chave))
      << texto.right(300).toStdString();
}

} // namespace
