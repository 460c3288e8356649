// `velarix cep` against the stand-in playing ViaCEP/OpenCEP, and `velarix email testar`
// against a real local SMTP server, through the options or through the emitters of a
// SQLite database made by `velarix db init` (one password stored encrypted, one plain). The
// web probe address points at a closed port throughout: the check before the send tries the
// SMTP server, so a relay on the office network is enough.
#include "tests/core/json/ApiSim.h"
#include "tests/core/mail/ServidorSmtpTeste.h"

#include "core/Helper.Segredo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs the velarix tool as a child process and judges it by its exit code, its two output streams
// and the messages that reach the local mail servers. A test starts its servers first, because
// their ports and addresses go into the ini text, the arguments or the database rows. It then
// writes the settings with Ini and calls Executar, which starts the tool in the same temporary
// folder and hands back a TResultado. That folder is the state the steps share: settings, database
// and certificates lie there, so a later run in one test sees what earlier steps left.
struct TResultado {
  // Stays -1 when the tool is killed at the time limit, so a hung run cannot pass for exit code 0.
  int Codigo = -1;
  QString Saida, Erro;
  std::string Texto() const { return (Saida + "\n--- stderr ---\n" + Erro).toStdString(); }
};

// GoogleTest builds a new fixture for each test, so settings and databases do not pass from one
// test to the next.
class CliServicos : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(fPasta.isValid()); }

  // Runs the tool to its end and collects what it printed. The SMTP password travels in the
  // environment and not in aArgs; an empty aSenha leaves the variable unset, which is how the
  // missing password case is made.
  TResultado Executar(const QStringList &aArgs, const QString &aSenha = QString()) {
    QProcess p;
    p.setWorkingDirectory(fPasta.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both variables are dropped from the inherited environment, or a value set on the developer's
    // machine would reach the tool and change the results.
    env.remove(QStringLiteral("VELARIX_SMTP_SENHA"));
    env.remove(QStringLiteral("VELARIX_CHAVE_SEGREDOS"));
    if (!aSenha.isEmpty()) env.insert(QStringLiteral("VELARIX_SMTP_SENHA"), aSenha);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VELARIX_CLI), aArgs);
    TResultado r;
    // This wait blocks the test's thread without running its event loop, so a server started by
    // the test has to answer without relying on that loop.
    if (!p.waitForFinished(120000)) {
      p.kill();
      p.waitForFinished();
      return r;
    }
    // exitCode() has no meaning after a crash, so an abnormal end is given its own value, -2.
    r.Codigo = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.Saida = QString::fromUtf8(p.readAllStandardOutput());
    r.Erro = QString::fromUtf8(p.readAllStandardError());
    return r;
  }

  // Replaces the whole settings file, so a call must carry every section the next run needs. It
  // returns void because ASSERT_TRUE cannot be used in a function that returns a value.
  void Ini(const QByteArray &aTexto) {
    QFile ini(fPasta.filePath(QStringLiteral("String_Conexao.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(aTexto);
  }

  static QString PortaFechada() {
    QTcpServer livre;
    livre.listen(QHostAddress::LocalHost, 0);
    return QStringLiteral("http://127.0.0.1:%1/").arg(livre.serverPort());
  }

  QTemporaryDir fPasta;
};

TEST_F(CliServicos, CepMostraOEnderecoOuAMensagem) {
  TApiSim sim;
  ASSERT_TRUE(sim.doIniciar()) << sim.Erro().toStdString();
  Ini("[PARAMETROS]\r\nURL_VIACEP=" + sim.Url().toUtf8() +
      "/ws/\r\nURL_OPENCEP=" + sim.Url().toUtf8() + "/v1/\r\n");

  const TResultado achado = Executar({"cep", "01001-000"});
  EXPECT_EQ(achado.Codigo, 0) << achado.Texto();
  EXPECT_EQ(achado.Saida, QStringLiteral("CEP: 01001-000\nLogradouro: Praça da Sé\nBairro: Sé\n"
                                         "Município: São Paulo\nCódigo IBGE: 3550308\nUF: SP\n"));

  const TResultado ausente = Executar({"cep", "99999999"});
  EXPECT_NE(ausente.Codigo, 0);
  EXPECT_TRUE(ausente.Erro.contains(QStringLiteral("CEP \"99999999\" não encontrado !")))
      << ausente.Texto();
  // A failed lookup writes its message to stderr alone, so a script reading stdout gets no partial
  // address.
  EXPECT_TRUE(ausente.Saida.isEmpty());

  const TResultado vazio = Executar({"cep"});
  EXPECT_NE(vazio.Codigo, 0);
  EXPECT_TRUE(vazio.Erro.contains(QStringLiteral("Informe o CEP !")));
  EXPECT_EQ(Executar({"cep", "--help"}).Codigo, 0);
}

TEST_F(CliServicos, EmailTestarPelasOpcoes) {
  TServidorSmtpTeste servidor;
  ASSERT_TRUE(servidor.doIniciar(TServidorSmtpTeste::TModo::StartTls, "conta@empresa.com.br",
                                 "senha ç secreta"))
      << servidor.Erro().toStdString();
  // An office whose relay is on its own network: the web probe address answers nothing, and
  // the test message still goes out, because the check tries the SMTP server itself.
  const QByteArray semWeb = "URL_TESTE_INTERNET=" + PortaFechada().toUtf8() + "\r\n";
  Ini("[PARAMETROS]\r\n" + semWeb);
  const QStringList base{"email",
                         "testar",
                         "--para",
                         "teste@cliente.com.br",
                         "--servidor",
                         "127.0.0.1",
                         "--porta",
                         QString::number(servidor.Porta()),
                         "--usuario",
                         "conta@empresa.com.br",
                         "--tls",
                         "--ca",
                         servidor.ArquivoCA()};

  const TResultado ok = Executar(base, "senha ç secreta");
  EXPECT_EQ(ok.Codigo, 0) << ok.Texto();
  EXPECT_TRUE(ok.Saida.startsWith(QStringLiteral("Iniciando processo de envio ...\n")))
      << ok.Texto();
  EXPECT_TRUE(ok.Saida.contains(QStringLiteral("Logando no servidor de e-mail ...\n")));
  EXPECT_TRUE(
      ok.Saida.endsWith(QStringLiteral("Enviado com sucesso!\nE-mail enviado com sucesso!\n")));
  // Searches both streams for the last word of the password, which must not be echoed even though
  // the login succeeded.
  EXPECT_FALSE((ok.Saida + ok.Erro).contains(QStringLiteral("secreta")));

  const auto recebidas = servidor.doMensagens();
  ASSERT_EQ(recebidas.size(), 1);
  const auto &m = recebidas[0];
  EXPECT_TRUE(m.Tls);
  EXPECT_EQ(m.Login, QStringLiteral("conta@empresa.com.br"));
  EXPECT_EQ(m.Destinatarios, QStringList{"teste@cliente.com.br"});
  EXPECT_EQ(m.Cabecalho("Subject"), QStringLiteral("Teste configuração de E-mail NF-e"));
  EXPECT_EQ(m.Cabecalho("From"), QStringLiteral("Velarix NF-e <conta@empresa.com.br>"));
  const auto *html = m.Parte("text/html");
  ASSERT_NE(html, nullptr);
  EXPECT_EQ(html->Dados, QByteArray("<h1>Mensagem de Teste enviada pelo Sistema</h1>"));

  // The register's checks, and the failures of the send, end with a message and a non-zero code.
  struct TCaso {
    const char *Nome;
    QStringList Args;
    QString Senha;
    QByteArray IniExtra;
    QString Mensagem;
  };
  QStringList semPara = base;
  // The same index is removed twice on purpose: once "--para" is gone, its value moves into
  // position 2.
  semPara.removeAt(2);
  semPara.removeAt(2);
  QStringList semCa = base;
  // Works from the end, so "--ca" and its file must remain the last two items of base.
  semCa.removeLast();
  semCa.removeLast();
  QStringList portaFechada = base;
  const QString fechada = PortaFechada().section(':', 2).chopped(1);
  portaFechada[portaFechada.indexOf("--porta") + 1] = fechada;
  const TCaso casos[] = {
      {"sem senha", base, {}, {}, "Informe a senha da conta de e-mail!"},
      {"sem destinatario", semPara, "x", {}, "Informe a e-mail de teste !"},
      {"servidor SMTP inacessivel",
       portaFechada,
       "x",
       {},
       "Sem conexão com o servidor SMTP 127.0.0.1 na porta " + fechada + " !"},
      {"senha errada", base, "errada", {}, "Falha na autenticação no servidor SMTP"},
      {"certificado nao confiavel", semCa, "senha ç secreta", {}, "Falha na conexão segura"},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.Nome);
    Ini("[PARAMETROS]\r\n" + (caso.IniExtra.isEmpty() ? semWeb : caso.IniExtra));
    const TResultado r = Executar(caso.Args, caso.Senha);
    EXPECT_NE(r.Codigo, 0) << r.Texto();
    EXPECT_TRUE(r.Erro.contains(caso.Mensagem)) << r.Texto();
  }
  // The count is still the one from the successful send, so none of the refused cases delivered a
  // message.
  EXPECT_EQ(servidor.doMensagens().size(), 1);
}

// Each emitter has its own server, with its own account and TLS mode, so the server that receives
// a message shows which row the tool used.
TEST_F(CliServicos, EmailTestarPeloEmitenteDoBanco) {
  TServidorSmtpTeste padrao, outro;
  ASSERT_TRUE(
      padrao.doIniciar(TServidorSmtpTeste::TModo::StartTls, "padrao@empresa.com.br", "cifrada"))
      << padrao.Erro().toStdString();
  ASSERT_TRUE(
      outro.doIniciar(TServidorSmtpTeste::TModo::TlsImplicito, "outro@empresa.com.br", "plana"))
      << outro.Erro().toStdString();
  const QString banco = fPasta.filePath(QStringLiteral("velarix.db"));
  Ini("[CONEXAO]\r\nTIPO_BANCO=2\r\nDatabase=" + banco.toUtf8() +
      "\r\n[PARAMETROS]\r\nURL_TESTE_INTERNET=" + PortaFechada().toUtf8() + "\r\n");
  const TResultado init = Executar({"db", "init"});
  ASSERT_EQ(init.Codigo, 0) << init.Texto();

  {
    // A named connection keeps this separate from Qt's default one. The inner block destroys db
    // and q before removeDatabase below, which would otherwise warn that the connection is still
    // in use.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("teste"));
    db.setDatabaseName(banco);
    ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
    QSqlQuery q(db);
    ASSERT_TRUE(q.prepare(QStringLiteral("INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, "
                                         "EMISSOR_PADRAO, SMTP_SERVIDOR, SMTP_PORTA, "
                                         "SMTP_USUARIO, SMTP_SENHA, SMTP_SSL, SMTP_TLS) VALUES (?, "
                                         "?, ?, '127.0.0.1', ?, ?, ?, ?, ?)")));
    // Values follow the order of the eight placeholders; the server address is fixed in the SQL.
    // Row 1 has a plain password and SMTP_SSL for the implicit TLS server. Row 2 is the default
    // emitter, with SMTP_TLS for the StartTls server and a password encrypted using the folder the
    // tool will run in.
    const QVariantList linhas[] = {
        {1, "Outro", 0, outro.Porta(), "outro@empresa.com.br", "plana", "T", "F"},
        {2, "Padrão", 1, padrao.Porta(), "padrao@empresa.com.br",
         THelperSegredo::doCifra(QStringLiteral("cifrada"), fPasta.path()), "F", "T"},
    };
    for (const auto &l : linhas) {
      // Positions count from 0, and each pass rebinds all eight, so nothing of the first row
      // remains in the second.
      for (int i = 0; i < l.size(); ++i)
        q.bindValue(i, l[i]);
      ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("teste"));

  // The CA file covers both servers: each made its own certificate.
  QFile ca(fPasta.filePath(QStringLiteral("ca.pem")));
  ASSERT_TRUE(ca.open(QIODevice::WriteOnly));
  for (const QString &arquivo : {padrao.ArquivoCA(), outro.ArquivoCA()}) {
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    ca.write(f.readAll());
  }
  // Closing flushes the buffered certificates to disk before the tool, another process, opens the
  // file.
  ca.close();

  // Without "--emitente" the row with EMISSOR_PADRAO 1 is expected, although it was inserted
  // second and has the higher id.
  const TResultado r1 =
      Executar({"email", "testar", "--para", "a@cliente.com.br", "--ca", ca.fileName()});
  EXPECT_EQ(r1.Codigo, 0) << r1.Texto();
  const TResultado r2 = Executar(
      {"email", "testar", "--para", "b@cliente.com.br", "--emitente", "1", "--ca", ca.fileName()});
  EXPECT_EQ(r2.Codigo, 0) << r2.Texto();
  // The table holds only ids 1 and 2, so 9 must fail by name and not fall back to the default
  // emitter.
  const TResultado r3 = Executar(
      {"email", "testar", "--para", "b@cliente.com.br", "--emitente", "9", "--ca", ca.fileName()});
  EXPECT_NE(r3.Codigo, 0);
  EXPECT_TRUE(r3.Erro.contains(QStringLiteral("Emitente 9 não encontrado !"))) << r3.Texto();

  // Checked after all three runs: one message on each server means that the unknown emitter sent
  // nothing.
  ASSERT_EQ(padrao.doMensagens().size(), 1);
  EXPECT_EQ(padrao.doMensagens()[0].Login, QStringLiteral("padrao@empresa.com.br"));
  EXPECT_EQ(padrao.doMensagens()[0].Destinatarios, QStringList{"a@cliente.com.br"});
  ASSERT_EQ(outro.doMensagens().size(), 1);
  EXPECT_TRUE(outro.doMensagens()[0].Tls);
  EXPECT_EQ(outro.doMensagens()[0].Destinatarios, QStringList{"b@cliente.com.br"});
}

} // namespace

// The application object must exist before the tests use Qt's sockets, processes and SQL drivers
// in this process, and it lives until the last test has ended.
int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
