// `velarix cadastro` and `velarix cliente importar-xml` on a Firebird embedded database made
// by `velarix db init` in a throw-away folder, driven as a user would.
#include "registers/Service.Emissor.h"
#include "tests/engine/ssl/CertificadosTeste.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Runs the built program as a child process and judges it by exit code, standard output and
// standard error, which TResultado carries back. The CliCadastro fixture keeps one folder and one
// database for the whole suite, so rows saved by one test are still there for the next. The first
// test expects an empty emitente register and therefore has to run before the second, which stores
// one. Arquivo writes the input files, Executar runs a command and Lista reads a register back as
// JSON. The last test starts no process: it calls the certificate check directly with a fixed
// date.
struct TResultado {
  int Codigo = -1;
  QString Saida, Erro;
};

// The members are static because gtest calls SetUpTestSuite before any fixture object exists.
class CliCadastro : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // Created before the first Executar, which uses this folder both as working directory and as
    // program folder.
    sPasta = new QTemporaryDir();
    const TResultado r = Executar({"db", "init", "--recursos", VELARIX_PROGRAM_DIR});
    ASSERT_EQ(r.Codigo, 0) << r.Erro.toStdString();
  }
  static void TearDownTestSuite() {
    // Deleting the QTemporaryDir also removes the folder and the database in it from the disk.
    delete sPasta;
    sPasta = nullptr;
  }

  // Waits up to 120 seconds. A program that does not start or finish leaves Codigo at -1 with both
  // texts empty; since -1 also passes a "not 0" check, the refusal cases test the message as well.
  static TResultado Executar(const QStringList &aArgs) {
    QProcess p;
    p.setWorkingDirectory(sPasta->path());
    // Starts from the system environment so that PATH and library settings survive; only the
    // program folder is redirected.
    QProcessEnvironment amb = QProcessEnvironment::systemEnvironment();
    amb.insert("VELARIX_PASTA_PROGRAMA", sPasta->path());
    p.setProcessEnvironment(amb);
    p.start(QStringLiteral(VELARIX_CLI), aArgs);
    TResultado r;
    if (!p.waitForFinished(120000)) return r;
    r.Codigo = p.exitCode();
    r.Saida = QString::fromUtf8(p.readAllStandardOutput());
    r.Erro = QString::fromUtf8(p.readAllStandardError());
    return r;
  }

  // The file is flushed and closed when f goes out of scope, before the caller passes the path on.
  // An existing name is overwritten, which the ruim.json cases rely on.
  static QString Arquivo(const QString &aNome, const QByteArray &aConteudo) {
    const QString caminho = sPasta->filePath(aNome);
    QFile f(caminho);
    f.open(QIODevice::WriteOnly);
    f.write(aConteudo);
    return caminho;
  }

  // Output that is not JSON parses to an empty array, the same as an empty register, so the exit
  // code is checked here too. It uses EXPECT because ASSERT cannot be used in a function that
  // returns a value.
  static QJsonArray Lista(const QString &aRegistro, const QStringList &aExtra = {}) {
    const TResultado r = Executar(QStringList{"cadastro", "listar", aRegistro, "--json"} + aExtra);
    EXPECT_EQ(r.Codigo, 0) << r.Erro.toStdString();
    return QJsonDocument::fromJson(r.Saida.toUtf8()).array();
  }

  static QTemporaryDir *sPasta;
};
QTemporaryDir *CliCadastro::sPasta = nullptr;
} // namespace

// The steps build on each other: the company's id is used to save a client, that client's id to
// update and later delete it, and the client count is carried through the import.
TEST_F(CliCadastro, EmitenteComCertificadoClientesEImportacao) {
  EXPECT_EQ(Executar({"cadastro", "--help"}).Codigo, 0);
  TFabricaCertificados fabrica;
  const TCertificadoTeste cert = fabrica.Gerar("EMPRESA CLI LTDA", "11222333000181", "senha-pfx");
  const QString pfx = Arquivo("a1.pfx", cert.PFX);

  // A failing check prints its message, exits non-zero and writes nothing.
  const QString ruim = Arquivo("ruim.json", R"({"RAZAO_SOCIAL":"X","CNPJ":"123"})");
  TResultado r = Executar({"cadastro", "salvar", "emitente", ruim});
  EXPECT_NE(r.Codigo, 0);
  EXPECT_TRUE(r.Erro.contains("CNPJ/CPF deve possuir 14 ou 11 dígitos !")) << r.Erro.toStdString();
  EXPECT_TRUE(Lista("emitente").isEmpty());

  const QString emitente = Arquivo("emitente.json", R"({"RAZAO_SOCIAL":"EMPRESA CLI LTDA","CNPJ":"11222333000181",
    "CRT":1,"CIDADE":3550308,"ENDERECO":"RUA UM","UF":"SP","EMISSOR_PADRAO":1,"SMTP_SENHA":"smtp-123"})");
  r = Executar({"cadastro", "salvar", "emitente", emitente, "--pfx", pfx, "--senha", "senha-pfx"});
  // Fatal on failure, because the checks below index the first row of the list.
  ASSERT_EQ(r.Codigo, 0) << r.Erro.toStdString();
  const QJsonArray emitentes = Lista("emitente");
  ASSERT_EQ(emitentes.size(), 1);
  const QJsonObject e = emitentes[0].toObject();
  // The JSON carried no certificate number: the program took it from the PFX file.
  EXPECT_EQ(e["CERTIFICADO_NUMERO"].toString().toUpper(), cert.NumeroSerie);
  EXPECT_EQ(e["TIPO_CERTIFICADO"].toString(), "A1");
  EXPECT_EQ(e["SMTP_SENHA"].toString(), "********") << "never shown";
  EXPECT_EQ(e["CERTIFICADO_SENHA"].toString(), "********");
  // r still holds the result of the save, as Lista keeps its own, so this checks that the save did
  // not echo the password.
  EXPECT_FALSE(r.Saida.contains("senha-pfx") || r.Erro.contains("senha-pfx"));
  const int id = e["ID_EMPRESA"].toInt();
  r = Executar({"cadastro", "listar", "emitente"});
  EXPECT_TRUE(r.Saida.contains("ATIVOS: 1 | INATIVOS: 0")) << r.Saida.toStdString();

  // Clients: a whole file or nothing; the contributor warning does not stop the save.
  const QString clientes = Arquivo("clientes.json", R"([
    {"NOME":"CLIENTE UM","CNPJ_CPF":"45678901000155","CEP":"01001000","ENDERECO":"RUA","NUMERO":"1",
     "CIDADE":3550308,"MUNICIPIO":"SAO PAULO","BAIRRO":"CENTRO","CONTRIBUINTE":"S"},
    {"NOME":"CLIENTE DOIS","CNPJ_CPF":"52998224725","CEP":"0100100"}])");
  // The second CEP has seven digits instead of eight, so the file fails only after its first row
  // was accepted.
  r = Executar({"cadastro", "salvar", "cliente", clientes});
  EXPECT_NE(r.Codigo, 0);
  EXPECT_TRUE(r.Erro.contains("Informe o CEP !")) << r.Erro.toStdString();
  EXPECT_TRUE(Lista("cliente").isEmpty()) << "the first row was rolled back";
  const QString um = Arquivo("um.json", R"({"NOME":"CLIENTE UM","CNPJ_CPF":"45678901000155","CEP":"01001000",
    "ENDERECO":"RUA","NUMERO":"1","CIDADE":3550308,"MUNICIPIO":"SAO PAULO","BAIRRO":"CENTRO","CONTRIBUINTE":"S"})");
  r = Executar({"cadastro", "salvar", "cliente", um, "--emitente", QString::number(id)});
  ASSERT_EQ(r.Codigo, 0) << r.Erro.toStdString();
  // The client is marked as contributor but has no state registration. The warning goes to
  // standard error while the exit code stays 0.
  EXPECT_TRUE(r.Erro.contains("Cliente contribuinte de ICMS faltando Inscrição Estadual !"));
  QJsonArray lista = Lista("cliente", {"--busca", "cliente"});
  ASSERT_EQ(lista.size(), 1) << "the search is upper-cased as the search field does";
  const int cliente = lista[0].toObject()["ID_PESSOA"].toInt();
  EXPECT_EQ(lista[0].toObject()["ID_EMPRESA"].toInt(), id);

  // With the key the row is updated.
  const QString alt = Arquivo("alt.json", QString(R"({"ID_PESSOA":%1,"FONE":"1133334444"})").arg(cliente).toUtf8());
  r = Executar({"cadastro", "salvar", "cliente", alt});
  ASSERT_EQ(r.Codigo, 0) << r.Erro.toStdString();
  lista = Lista("cliente");
  ASSERT_EQ(lista.size(), 1);
  EXPECT_EQ(lista[0].toObject()["FONE"].toString(), "1133334444");

  // Import from the samples: a second run counts every recipient as existing.
  QDir amostras(VELARIX_SOURCE_DIR "/tests/fixtures/samples");
  QStringList xmls;
  // Names with "Evento" are left out, since the number of files read that the import prints must
  // equal the size of this list.
  for (const QString &f : amostras.entryList({"*NFe.xml", "*nfe.xml"}, QDir::Files, QDir::Name))
    if (!f.contains("Evento")) xmls << amostras.filePath(f);
  // Without samples the import checks below would prove nothing.
  ASSERT_FALSE(xmls.isEmpty());
  r = Executar(QStringList{"cliente", "importar-xml"} + xmls);
  EXPECT_EQ(r.Codigo, 0) << r.Erro.toStdString();
  EXPECT_TRUE(r.Saida.contains(QString("XML(s) Lido(s): %1").arg(xmls.size()))) << r.Saida.toStdString();
  const int depois = int(Lista("cliente").size());
  // One client was already saved above, so more than one means that the import inserted at least
  // one.
  EXPECT_GT(depois, 1);
  r = Executar(QStringList{"cliente", "importar-xml"} + xmls);
  EXPECT_TRUE(r.Saida.contains("Registro(s) inserido(s): 0")) << r.Saida.toStdString();
  EXPECT_EQ(Lista("cliente").size(), depois);

  // Small registers and deletion rules.
  const QString unidade = Arquivo("un.json", R"({"ID_UNIDADE":"CXA12","UNIDADE":"CAIXA COM 12"})");
  ASSERT_EQ(Executar({"cadastro", "salvar", "unidade", unidade}).Codigo, 0);
  r = Executar({"cadastro", "listar", "unidade", "--busca", "CXA12"});
  EXPECT_TRUE(r.Saida.contains("CAIXA COM 12")) << r.Saida.toStdString();
  ASSERT_EQ(Executar({"cadastro", "excluir", "unidade", "CXA12"}).Codigo, 0);
  r = Executar({"cadastro", "listar", "unidade", "--busca", "CXA12"});
  EXPECT_TRUE(r.Saida.contains("Não existem registros"));
  ASSERT_EQ(Executar({"cadastro", "excluir", "cliente", QString::number(cliente)}).Codigo, 0);
  EXPECT_EQ(Lista("cliente").size(), depois - 1);
  // The file is the valid unit from above, so only the register's name can cause the refusal.
  r = Executar({"cadastro", "salvar", "desconhecido", unidade});
  EXPECT_NE(r.Codigo, 0);
  EXPECT_TRUE(r.Erro.contains("Cadastro desconhecido"));

  // Products: the numbers of --json are the decimals the NUMERIC columns hold, not the
  // driver's scaled doubles (76000 x 0.0001 = 7.6000000000000005).
  const QString produto =
      Arquivo("produto.json", R"({"DESCRICAO":"PARAFUSO SEXTAVADO","NCM":"73181500",
    "UND":"UN","VL_UNITARIO":7.6,"ICMS_ALIQUOTA":18,"REDUCAO_BC_ICMS":33.33,
    "QUANTIDADE_TRIBUTAVEL":123456789.12,"PIS_ALIQUOTA":0.65,"ORIGEM":0,"CST":"102"})");
  r = Executar({"cadastro", "salvar", "produto", produto});
  ASSERT_EQ(r.Codigo, 0) << r.Erro.toStdString();
  r = Executar({"cadastro", "listar", "produto", "--json"});
  ASSERT_EQ(r.Codigo, 0) << r.Erro.toStdString();
  // The digits are searched in the raw output, because parsing the JSON into doubles would lose
  // the way they were printed.
  const struct {
    const char *Coluna, *Texto;
  } numeros[] = {{"VL_UNITARIO", "7.6"},
                 {"ICMS_ALIQUOTA", "18"},
                 {"REDUCAO_BC_ICMS", "33.33"},
                 {"QUANTIDADE_TRIBUTAVEL", "123456789.12"},
                 {"PIS_ALIQUOTA", "0.65"}};
  // The value must be followed by a comma or a line end, so 18 does not match 18.5 or 180. The
  // escape makes the point literal: without it 33.33 would also accept 33x33.
  for (const auto &n : numeros)
    EXPECT_TRUE(r.Saida.contains(QRegularExpression(
        QStringLiteral("\"%1\": %2[,\\r\\n]")
            .arg(QString::fromLatin1(n.Coluna), QRegularExpression::escape(n.Texto)))))
        << n.Coluna << "\n"
        << r.Saida.toStdString();
  // Covers the remaining columns too: 7.6000000000000005 has 16 digits after the point and would
  // be caught.
  EXPECT_FALSE(r.Saida.contains(QRegularExpression("\\d\\.\\d{15,}"))) << r.Saida.toStdString();

  // Integer columns take whole numbers inside their range only: a wrapped or rounded value
  // is refused naming the column, and nothing is written.
  const int antes = Lista("produto").size();
  // 4294967296 is 2 to the power 32 and would wrap to 0 in 32 bits, a value the valid product
  // above uses for ORIGEM. 1.5 would have to be rounded, and 1e300 fits no integer type.
  const struct {
    const char *nome, *json;
  } ruins[] = {{"origem_2_32", R"({"DESCRICAO":"ARRUELA","UND":"UN","ORIGEM":4294967296})"},
               {"origem_fracao", R"({"DESCRICAO":"ARRUELA","UND":"UN","ORIGEM":1.5})"},
               {"origem_1e300", R"({"DESCRICAO":"ARRUELA","UND":"UN","ORIGEM":1e300})"}};
  for (const auto &c : ruins) {
    r = Executar({"cadastro", "salvar", "produto", Arquivo("ruim.json", c.json)});
    EXPECT_NE(r.Codigo, 0) << c.nome;
    EXPECT_TRUE(r.Erro.contains("ORIGEM") && r.Erro.contains("inteiro")) << c.nome << ": "
                                                                         << r.Erro.toStdString();
  }
  EXPECT_EQ(Lista("produto").size(), antes) << "a refused product was stored";
}

// A certificate given with --pfx is checked before it is stored: one that has expired, or that
// belongs to another company, is refused with the reason and nothing is written.
TEST_F(CliCadastro, CertificadoVencidoOuDeOutraEmpresaERecusadoAoGravar) {
  TFabricaCertificados fabrica;
  // The same company data goes with each certificate, so the certificate alone decides between
  // refusal and save.
  const QString emitente = Arquivo("emitente-cert.json", R"({"RAZAO_SOCIAL":"EMPRESA CERT LTDA",
    "CNPJ":"45678901000155","CRT":3,"CIDADE":3550308,"ENDERECO":"RUA DO CERTIFICADO","UF":"SP"})");
  // Each case breaks one rule: the first certificate has the right CNPJ but ended two days ago,
  // the second is in date but has another CNPJ root. The first expected text stops before the
  // date, which changes with the day of the run.
  const struct {
    const char *nome;
    TCertificadoTeste cert;
    const char *erro;
  } casos[] = {
      {"vencido", fabrica.Gerar("EMPRESA CERT LTDA", "45678901000155", "s1", -400, -2),
       "Certificado recusado: O certificado digital venceu em "},
      {"outra_empresa", fabrica.Gerar("OUTRA EMPRESA LTDA", "11222333000181", "s1"),
       "Certificado recusado: O CNPJ do certificado digital (11222333000181) não é da empresa do "
       "emissor (45678901000155)"},
  };
  // Lists the register again on each call, so it sees what the last command left in the database.
  const auto existe = [] {
    for (const QJsonValue &e : Lista("emitente"))
      if (e.toObject()["CNPJ"].toString() == "45678901000155") return true;
    return false;
  };
  for (const auto &c : casos) {
    const QString pfx = Arquivo(QStringLiteral("%1.pfx").arg(c.nome), c.cert.PFX);
    const TResultado r =
        Executar({"cadastro", "salvar", "emitente", emitente, "--pfx", pfx, "--senha", "s1"});
    EXPECT_NE(r.Codigo, 0) << c.nome;
    EXPECT_TRUE(r.Erro.contains(QString::fromUtf8(c.erro)))
        << c.nome << ": " << r.Erro.toStdString();
    EXPECT_FALSE(existe()) << c.nome;
  }
  // The company's own valid certificate (another branch of the same root) is stored.
  const QString filial =
      Arquivo("filial.pfx", fabrica.Gerar("EMPRESA CERT LTDA", "45678901000236", "s1").PFX);
  // The first eight digits, 45678901, match the company's; only the branch part differs, 0002
  // against 0001.
  const TResultado r =
      Executar({"cadastro", "salvar", "emitente", emitente, "--pfx", filial, "--senha", "s1"});
  EXPECT_EQ(r.Codigo, 0) << r.Erro.toStdString();
  EXPECT_TRUE(existe());
}

// The two reasons, alone or together, and what the check leaves alone.
TEST(ProblemaCertificado, VencimentoERaizDoCnpj) {
  const QDate hoje(2026, 12, 18);
  // Fills the two fields the cases vary and leaves the rest of the structure at its defaults.
  const auto info = [](const char *aCnpj, QDate aValidade) {
    TInfoCertificado i;
    i.CNPJ = QString::fromLatin1(aCnpj);
    i.Validade = aValidade;
    return i;
  };
  // A certificate is still good on its last day, and punctuation in the issuer's CNPJ is ignored.
  // One day before 18/12/2026 gives 17/12/2026 and ten days give 08/12/2026. When both reasons
  // apply, expiry comes first and a CRLF joins them. An issuer with an 11-digit CPF, or a
  // certificate without CNPJ, gives no root to compare and so no complaint.
  const struct {
    const char *nome;
    TInfoCertificado cert;
    const char *emissor;
    QString esperado;
  } casos[] = {
      {"valido_mesma_empresa", info("45678901000155", hoje), "45.678.901/0001-55", QString()},
      {"filial_mesma_raiz", info("45678901000236", hoje.addDays(30)), "45678901000155", QString()},
      {"vencido_ontem", info("45678901000155", hoje.addDays(-1)), "45678901000155",
       "O certificado digital venceu em 17/12/2026."},
      {"outra_raiz", info("11222333000181", hoje), "45678901000155",
       "O CNPJ do certificado digital (11222333000181) não é da empresa do emissor "
       "(45678901000155): a SEFAZ recusaria as notas assinadas com ele."},
      {"vencido_e_outra_raiz", info("11222333000181", hoje.addDays(-10)), "45678901000155",
       "O certificado digital venceu em 08/12/2026.\r\nO CNPJ do certificado digital "
       "(11222333000181) não é da empresa do emissor (45678901000155): a SEFAZ recusaria as "
       "notas assinadas com ele."},
      {"emissor_cpf", info("11222333000181", hoje), "12345678909", QString()},
      {"certificado_sem_cnpj", info("", hoje), "45678901000155", QString()},
  };
  // Both sides become std::string so that gtest prints readable text when they differ.
  for (const auto &c : casos)
    EXPECT_EQ(TServiceEmissor::doProblemaCertificado(c.cert, QString::fromLatin1(c.emissor), hoje)
                  .toStdString(),
              c.esperado.toStdString())
        << c.nome;
}
