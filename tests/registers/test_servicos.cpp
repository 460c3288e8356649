// The register services on Firebird embedded and PostgreSQL: the save checks in order, the
// key rules, the searches (terms bound, quotes harmless), the emitter's deletion and
// inactivation rules, the passwords encrypted at rest, the A1 certificate read, client
// duplication and the import of recipients from the NF-e samples.
#include "core/Helper.Excecao.h"
#include "core/Helper.Segredo.h"
#include "db/Banco.Criacao.h"
#include "db/DataModule.Dados.h"
#include "db/Dataset.Factory.h"
#include "db/Tabela.Memoria.h"
#include "engine/model/NFe.Classes.h"
#include "registers/Service.Cfop.h"
#include "registers/Service.Cliente.h"
#include "registers/Service.Emissor.h"
#include "registers/Service.MensagemRodape.h"
#include "registers/Service.NaturezaOperacao.h"
#include "registers/Service.Transportadora.h"
#include "registers/Service.UnidadeMedida.h"
#include "tests/db/BancoTeste.h"
#include "tests/engine/ssl/CertificadosTeste.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace {
// Gives a test run its own program folder. Pasta is built before the constructor body runs, so its
// path already exists when the current directory and the environment variable are pointed at it.
// The folder is deleted with the object, so the object has to outlive whatever works in it.
struct TPastaTrabalho {
  QTemporaryDir Pasta;
  TPastaTrabalho() {
    QDir::setCurrent(Pasta.path());
    qputenv("VELARIX_PASTA_PROGRAMA", Pasta.path().toUtf8());
  }
};

// One database per type, kept for the whole run, because creating and seeding one is done once and
// not per test. BancoSemeado fills an entry on first use; the tests share it and rely on SetUp to
// empty the tables they write to.
std::map<TTipoBanco, std::unique_ptr<TBancoTeste>> gBancos;

// The databases go before the process ends, while Qt's database layer still exists.
class TAmbienteBancos : public ::testing::Environment {
public:
  void TearDown() override { gBancos.clear(); }
};
// googletest takes ownership of the environment and calls its TearDown after the last test. The
// variable is there so that the registration runs during static initialisation, before the tests
// start.
const auto *gAmbienteBancos = ::testing::AddGlobalTestEnvironment(new TAmbienteBancos);

// Returns the database of a type, creating and seeding it on the first request. The static folder
// comes first, so the working directory is already the temporary one when a database is made, and
// it lasts until the process exits.
TBancoTeste &BancoSemeado(TTipoBanco aTipo) {
  static TPastaTrabalho pasta;
  // For a type not seen yet, the map inserts a null pointer. Since b is a reference, the
  // assignment below fills the map's own entry, and later calls skip the creation.
  auto &b = gBancos[aTipo];
  if (!b) {
    b = std::make_unique<TBancoTeste>(aTipo);
    TCriacaoBanco::doInit(b->Conexao, PastaRecursos());
  }
  return *b;
}

// Turns an action's outcome into text, so one EXPECT_EQ can check either a refusal or a success.
// An exception derived from std::exception gives its message; a normal return gives "<sem erro>".
// An exception of another type would pass through and fail the test.
QString Erro(const std::function<void()> &aAcao) {
  try {
    aAcao();
  } catch (const std::exception &e) {
    return MensagemDaExcecao(e);
  }
  return QStringLiteral("<sem erro>");
}

// Counts rows through the connection of dmDados(), so it works only between SetUp and TearDown.
// The condition goes into the SQL as written, without parameters; left out, the whole table is
// counted.
qlonglong Conta(const QString &aTabela, const QString &aWhere = QString()) {
  return TFactoryDataset::New()
      ->Connection(dmDados()->fConexao)
      ->Select("COUNT(*)")
      ->From(aTabela)
      ->Where(aWhere)
      ->ToResultInteger();
}

// Reads a single value with plain SQL, going round the services. The tests use it to see what is
// really stored, such as an encrypted password or an upper-cased text, rather than what a service
// hands back.
QString Bruto(const QString &aSql) {
  return TFactoryDataset::New()->Connection(dmDados()->fConexao)->Sql(aSql)->ToResultString();
}

// Assigns the values in alphabetical order of the field names, as std::map iterates, not in the
// order written at the call. Callers append the row first, and a second call overrides the fields
// it shares with the first.
void Atribui(TTabelaMemoria &t, const std::map<QString, QVariant> &aValores) {
  for (const auto &[campo, valor] : aValores)
    t.FieldByName(campo)->doAtribui(valor);
}

// Runs each TEST_P once per database type. The databases survive from one test to the next, so a
// test may count rows exactly only in the tables that SetUp empties; in the other tables it has to
// look for its own keys and remove them.
class Cadastros : public ::testing::TestWithParam<TTipoBanco> {
protected:
  void SetUp() override {
    // The throw-away PostgreSQL cluster is started first: a process forked while the
    // embedded Firebird engine holds its files confuses the engine's locks.
    BancoSemeado(TTipoBanco::tbPostgreSQL);
    TBancoTeste &b = BancoSemeado(GetParam());
    // From here on dmDados() exists and carries this test's connection, which Conta, Bruto and the
    // direct SQL in the tests depend on.
    TdmDados::doCria(b.Conexao);
    // Invoices and clients carry the key of an emitter, so they are deleted before TB_EMPRESA.
    // TB_CFOP and TB_UNIDADE are left alone because they are not emptied between tests: the CFOP
    // search below counts on finding 5102 already there.
    for (const char *t : {"TB_NFE", "TB_PESSOA", "TB_EMPRESA", "TB_TRANSPORTADORA", "TB_NATOPERACAO",
                          "TB_MENSAGEM_ADICIONAL"})
      TFactoryDataset::New()->Connection(b.Conexao)->Sql(QString("DELETE FROM ") + t)->ExecSQL();
  }
  void TearDown() override {
    // The connection is reached through dmDados(), so it has to be closed before doLibera releases
    // the data module.
    dmDados()->fConexao->Desconectar();
    TdmDados::doLibera();
  }

  // A new emitter row that passes every check.
  int NovoEmissor(const QString &aRazao, const QString &aCnpj, const QString &aRua,
                  const std::map<QString, QVariant> &aExtra = {}) {
    // Goes through the same steps as a new record on screen: load the columns, append, apply the
    // defaults, fill in, save. The result is the key given to the emitter.
    TTabelaMemoria t;
    TServiceEmissor::doCarregaCampos(&t);
    t.Append();
    TServiceEmissor::doNovoRegistro(&t);
    Atribui(t, {{"RAZAO_SOCIAL", aRazao}, {"CNPJ", aCnpj}, {"CRT", 1}, {"CIDADE", 3550308}, {"ENDERECO", aRua}});
    // Applied last, so a test can add fields or replace the basic values above.
    Atribui(t, aExtra);
    return TServiceEmissor::doGravar(&t);
  }
};
} // namespace

TEST_P(Cadastros, EmissorVerificacoesNaOrdemEDuplicidadePorEndereco) {
  // Each case satisfies the checks before the one it targets, so the message shows which check
  // comes next. The numbers with 12 and 13 digits are refused for length; "11.222.333/0001-81" has
  // 14 digits once the punctuation is dropped and gets as far as the CRT; the 11 digits of a CPF
  // also pass, leaving the IBGE code as the first thing missing.
  const struct {
    std::map<QString, QVariant> Valores;
    QString Mensagem;
  } casos[] = {
      {{{"CNPJ", "11222333000181"}}, "Informe a RAZAO SOCIAL !"},
      {{{"RAZAO_SOCIAL", "X"}, {"CNPJ", "112223330001"}}, "CNPJ/CPF deve possuir 14 ou 11 dígitos !"},
      {{{"RAZAO_SOCIAL", "X"}, {"CNPJ", "1122233300018"}}, "CNPJ/CPF deve possuir 14 ou 11 dígitos !"},
      {{{"RAZAO_SOCIAL", "X"}, {"CNPJ", "11.222.333/0001-81"}}, "Informe o CRT do Emissor !"},
      {{{"RAZAO_SOCIAL", "X"}, {"CNPJ", "12345678909"}, {"CRT", 3}}, "Informe o código IBGE !"},
  };
  for (const auto &c : casos) {
    TTabelaMemoria t;
    TServiceEmissor::doCarregaCampos(&t);
    t.Append();
    // doNovoRegistro is not called here, so no default value can fill a field that the case means
    // to leave empty.
    Atribui(t, c.Valores);
    EXPECT_EQ(Erro([&] { TServiceEmissor::doGravar(&t); }), c.Mensagem);
    EXPECT_TRUE(t.IsInserindo()) << "a refused save keeps the typed row";
  }
  // SetUp emptied the table, so zero proves that none of the refused rows was written.
  EXPECT_EQ(Conta("TB_EMPRESA"), 0);

  const int a = NovoEmissor("EMPRESA A", "11222333000181", "RUA UM");
  EXPECT_GT(a, 0);
  const int filial = NovoEmissor("EMPRESA A FILIAL", "11222333000181", "RUA DOIS");
  EXPECT_GT(filial, a) << "same CNPJ, other street";
  EXPECT_EQ(Erro([&] { NovoEmissor("EMPRESA A DE NOVO", "11222333000181", "RUA UM"); }),
            "CNPJ/CPF e Endereço já existe como Emissor \"ATIVO\" !");
  // The refusal above came from emitter a, which has the same CNPJ and street. Once a is inactive,
  // the same pair is accepted, so the duplicate check looks at active emitters only.
  TServiceEmissor::doInativarEmissor(a);
  EXPECT_GT(NovoEmissor("EMPRESA A NOVA", "11222333000181", "RUA UM"), 0) << "an inactive namesake does not block";
  EXPECT_GT(NovoEmissor("PESSOA FISICA", "12345678909", "RUA TRES"), 0) << "a CPF is accepted";

  // Editing an emitter does not collide with itself.
  TTabelaMemoria t;
  TServiceEmissor::doCarregaEmissor(filial, &t);
  t.Edit();
  t.FieldByName("NOME_FANTASIA")->doAtribui("FANTASIA");
  // An update returns the key of the edited row, not a new one. The duplicate check has to leave
  // out the row being saved, or its own CNPJ and street would be found and every edit refused.
  EXPECT_EQ(TServiceEmissor::doGravar(&t), filial);
  EXPECT_EQ(Bruto(QString("SELECT NOME_FANTASIA FROM TB_EMPRESA WHERE ID_EMPRESA = %1").arg(filial)), "FANTASIA");
  EXPECT_EQ(Erro([] { TTabelaMemoria x; TServiceEmissor::doCarregaEmissor(999999, &x); }), "Emissor não encontrado !");
}

// Uses two emitters, one with a quote in its name, to follow the search, the totals, the
// inactivation and the deletion rule. The invoices are written by direct SQL, since only their
// state matters here.
TEST_P(Cadastros, EmissorPesquisaTotaisInativacaoEExclusao) {
  const int a = NovoEmissor("ALFA COMERCIO", "11222333000181", "RUA UM");
  const int b = NovoEmissor("BETA O'BRIEN", "99887766000105", "RUA DOIS");
  TTabelaMemoria t;
  TServiceEmissor::doConsultar("", &t);
  ASSERT_EQ(t.RecordCount(), 2);
  EXPECT_EQ(t.FieldByName("RAZAO_SOCIAL")->AsString(), "ALFA COMERCIO") << "ordered by name";
  // Longer than 14 characters: the CNPJ is compared with the first 14 only.
  TServiceEmissor::doConsultar("99887766000105XYZ", &t);
  EXPECT_EQ(t.RecordCount(), 1);
  TServiceEmissor::doConsultar("O'BRIEN", &t);
  ASSERT_EQ(t.RecordCount(), 1) << "a quote in the term is just a character";
  EXPECT_EQ(t.FieldByName("ID_EMPRESA")->AsInteger(), b);
  // Were the term pasted into the SQL, the OR would make the condition true for both emitters.
  // Bound as a parameter it is only text that no row contains, hence zero rows.
  TServiceEmissor::doConsultar("' OR 1=1 --", &t);
  EXPECT_EQ(t.RecordCount(), 0);

  EXPECT_EQ(TServiceEmissor::doTotalizaEmissores(), "ATIVOS: 2 | INATIVOS: 0");
  TServiceEmissor::doInativarEmissor(a);
  EXPECT_EQ(TServiceEmissor::doTotalizaEmissores(), "ATIVOS: 1 | INATIVOS: 1");
  // The row is read again after the inactivation, so that the check receives the emitter's present
  // state and not the one loaded by the last search.
  TServiceEmissor::doCarregaEmissor(a, &t);
  EXPECT_EQ(Erro([&] { TServiceEmissor::doVerificaInativacao(&t); }), "Esse emissor já esta inativado !");

  // Invoices only in other states do not block the deletion; one in 'E', 'C' or 'D' does.
  const auto nota = [](int aEmpresa, int aNumero, const char *aSituacao) {
    // Writes a bare invoice with series 1. The number comes from the caller and must differ
    // between invoices of the same emitter that exist together.
    TFactoryDataset::New()
        ->Connection(dmDados()->fConexao)
        ->Sql("INSERT INTO TB_NFE (ID_EMPRESA, SERIE, NUMERO, AMBIENTE, SITUACAO) VALUES (:E, 1, :N, 'H', :S)")
        ->ParamInteger("E", aEmpresa)
        ->ParamInteger("N", aNumero)
        ->ParamString("S", aSituacao)
        ->ExecSQL();
  };
  nota(b, 1, "A");
  nota(b, 2, "R");
  EXPECT_EQ(Erro([&] { TServiceEmissor::doVerificaExclusao(b); }), "<sem erro>");
  for (const char *s : {"E", "C", "D"}) {
    // The state's own character code serves as the invoice number: 'E' gives 69, 'C' 67 and 'D'
    // 68.
    nota(a, QByteArray(s)[0], s);
    EXPECT_EQ(Erro([&] { TServiceEmissor::doVerificaExclusao(a); }),
              "Esse emissor possui NF-e gravada e não pode ser excluído !");
    // The invoice is removed before the next state is tried, so each of the three letters has to
    // block the deletion by itself.
    TFactoryDataset::New()->Connection(dmDados()->fConexao)->Sql("DELETE FROM TB_NFE WHERE ID_EMPRESA = :E")->ParamInteger("E", a)->ExecSQL();
  }
  TServiceEmissor::doExcluir(b);
  // Only emitter a is left, and it was inactivated above, so this count includes inactive
  // emitters.
  EXPECT_EQ(TServiceEmissor::ToCountEmissores(), 1);
}

// Compares the two views of a password: Bruto shows the encrypted text in the column, while
// loading through the service or the shared list gives the plain text.
TEST_P(Cadastros, SenhasCifradasNoBancoELidasEmClaro) {
  const int a = NovoEmissor("CIFRA LTDA", "11222333000181", "RUA UM",
                            {{"SMTP_SENHA", "smtp-segredo"}, {"CERTIFICADO_SENHA", "pfx-segredo"}});
  const QString smtp = Bruto(QString("SELECT SMTP_SENHA FROM TB_EMPRESA WHERE ID_EMPRESA = %1").arg(a));
  const QString pfx = Bruto(QString("SELECT CERTIFICADO_SENHA FROM TB_EMPRESA WHERE ID_EMPRESA = %1").arg(a));
  EXPECT_TRUE(THelperSegredo::IsCifrado(smtp)) << smtp.toStdString();
  EXPECT_TRUE(THelperSegredo::IsCifrado(pfx));
  EXPECT_FALSE(smtp.contains("smtp-segredo"));

  TTabelaMemoria t;
  TServiceEmissor::doCarregaEmissor(a, &t);
  EXPECT_EQ(t.FieldByName("SMTP_SENHA")->AsString(), "smtp-segredo");
  EXPECT_EQ(t.FieldByName("CERTIFICADO_SENHA")->AsString(), "pfx-segredo");

  // Saving without touching the passwords keeps them encrypted.
  t.Edit();
  // Only the phone changes, yet the loaded row holds the passwords in plain text. The save has to
  // encrypt them again, or this edit would write them to the table as they are.
  t.FieldByName("FONE")->doAtribui("1133334444");
  TServiceEmissor::doGravar(&t);
  const QString depois = Bruto(QString("SELECT SMTP_SENHA FROM TB_EMPRESA WHERE ID_EMPRESA = %1").arg(a));
  EXPECT_TRUE(THelperSegredo::IsCifrado(depois)) << depois.toStdString();
  EXPECT_EQ(TServiceEmissor::doDecifraSegredo(depois), "smtp-segredo");
  EXPECT_EQ(t.FieldByName("SMTP_SENHA")->AsString(), "smtp-segredo") << "the row keeps the plain value";

  // A plain value of an older database reads as it stands, and the shared list decrypts too.
  TFactoryDataset::New()->Connection(dmDados()->fConexao)->Sql("UPDATE TB_EMPRESA SET SMTP_SENHA = 'antiga' WHERE ID_EMPRESA = :ID")->ParamInteger("ID", a)->ExecSQL();
  // cdsEmissores is a list in memory, so the direct UPDATE shows up in it only after a reload.
  dmDados()->doCarregaEmissores();
  // Moves the list to the emitter's row, which the three reads below depend on; the ASSERT stops
  // the test if the row is not found.
  ASSERT_TRUE(dmDados()->doLocalizaEmissor(a));
  EXPECT_EQ(dmDados()->cdsEmissores->FieldByName("SMTP_SENHA")->AsString(), "antiga");
  EXPECT_EQ(dmDados()->cdsEmissores->FieldByName("CERTIFICADO_SENHA")->AsString(), "pfx-segredo");
  EXPECT_EQ(dmDados()->cdsEmissores->FieldByName("LABEL")->AsString(), "CIFRA LTDA - 11222333000181");
}

TEST_P(Cadastros, CertificadoA1GuardadoComNumeroDeSerie) {
  TFabricaCertificados fabrica;
  // The certificate's password is "1234", and the last argument sets its expiry 200 days from
  // today, which is compared with Validade further down.
  const TCertificadoTeste cert = fabrica.Gerar("EMPRESA CERT LTDA", "11222333000181", "1234", -1, 200);
  TTabelaMemoria t;
  TServiceEmissor::doCarregaCampos(&t);
  t.Append();
  TServiceEmissor::doNovoRegistro(&t);
  Atribui(t, {{"RAZAO_SOCIAL", "EMPRESA CERT LTDA"}, {"CNPJ", "11222333000181"}, {"CRT", 3}, {"CIDADE", 3550308},
              {"ENDERECO", "RUA"}, {"CERTIFICADO_SENHA", "errada"}});
  // A wrong password: the bytes stay, the serial number is emptied and the error raised.
  EXPECT_NE(Erro([&] { TServiceEmissor::doCarregaCertificadoA1(&t, cert.PFX); }), "<sem erro>");
  EXPECT_TRUE(t.FieldByName("CERTIFICADO_NUMERO")->AsString().isEmpty());
  EXPECT_EQ(t.FieldByName("CERTIFICADO")->AsBytes(), cert.PFX);

  // The row is still being inserted after the failed read, so correcting the password and loading
  // the same bytes again is enough to recover.
  t.FieldByName("CERTIFICADO_SENHA")->doAtribui("1234");
  TServiceEmissor::doCarregaCertificadoA1(&t, cert.PFX);
  // The serial number is upper-cased before comparing, so the case of its hexadecimal letters does
  // not matter.
  EXPECT_EQ(t.FieldByName("CERTIFICADO_NUMERO")->AsString().toUpper(), cert.NumeroSerie);
  const TInfoCertificado info = TServiceEmissor::doTestarCertificado(&t);
  EXPECT_EQ(info.CNPJ, "11222333000181");
  EXPECT_EQ(info.Validade, QDate::currentDate().addDays(200));
  EXPECT_TRUE(info.Texto().startsWith("Razão Social: EMPRESA CERT LTDA\rCNPJ: 11222333000181\rValidade: "));
  const int id = TServiceEmissor::doGravar(&t);

  // A second table is loaded from the database, so the checks below see what was stored and not
  // values left over in the row just saved. Reading the certificate again also needs the password
  // to come back decrypted.
  TTabelaMemoria lida;
  TServiceEmissor::doCarregaEmissor(id, &lida);
  EXPECT_EQ(lida.FieldByName("CERTIFICADO")->AsBytes(), cert.PFX) << "the file's bytes are stored";
  EXPECT_EQ(lida.FieldByName("TIPO_CERTIFICADO")->AsString(), "A1");
  EXPECT_EQ(TServiceEmissor::doTestarCertificado(&lida).NumeroSerie.toUpper(), cert.NumeroSerie);

  // A row without defaults, so password and type both start empty. The messages show the order of
  // the checks: the password is asked for first, and the type only once a password is there.
  TTabelaMemoria semSenha;
  TServiceEmissor::doCarregaCampos(&semSenha);
  semSenha.Append();
  semSenha.FieldByName("CERTIFICADO_NUMERO")->doAtribui("123");
  EXPECT_EQ(Erro([&] { TServiceEmissor::doTestarCertificado(&semSenha); }), "Informe o SENHA do certificado !");
  semSenha.FieldByName("CERTIFICADO_SENHA")->doAtribui("x");
  EXPECT_EQ(Erro([&] { TServiceEmissor::doTestarCertificado(&semSenha); }), "Informe o Tipo do Certificado Digital !");
}

// Covers the life of a client: required fields, document check, keys, searches, copy to another
// emitter, edit and deletion. The steps build on one another, since the keys c1 and c2 and the
// table t are reused down to the end.
TEST_P(Cadastros, ClienteVerificacoesChavesPesquisaEDuplicacao) {
  const int e1 = NovoEmissor("EMISSOR UM", "11222333000181", "RUA UM");
  const int e2 = NovoEmissor("EMISSOR DOIS", "99887766000105", "RUA DOIS");
  // Makes e1 the current emitter before the calls below that name no emitter.
  dmDados()->fIdEmpresaEmissora = e1;
  const std::map<QString, QVariant> completo{{"NOME", "CLIENTE 123"}, {"CNPJ_CPF", "45678901000155"}, {"CEP", "01001000"},
                                             {"ENDERECO", "RUA A"}, {"NUMERO", "10"}, {"CIDADE", 3550308},
                                             {"MUNICIPIO", "SAO PAULO"}, {"BAIRRO", "CENTRO"}};
  // The reverse of the emitter's cases: each one takes a complete row and empties a single field,
  // so the message can only come from the check on that field.
  const struct {
    QString Vazio;
    QString Mensagem;
  } casos[] = {{"NOME", "Informe a RAZÃO SOCIAL !"},    {"CNPJ_CPF", "Informe a CNPJ/CPF !"},
               {"CEP", "Informe o CEP !"},              {"ENDERECO", "Informe a RUA !"},
               {"NUMERO", "Informe o NÚMERO !"},        {"CIDADE", "Informe o CÓDIGO IBGE !"},
               {"MUNICIPIO", "Informe o CIDADE !"},     {"BAIRRO", "Informe o BAIRRO !"}};
  for (const auto &c : casos) {
    TTabelaMemoria t;
    TServiceCliente::doCarregaCampos(&t);
    t.Append();
    TServiceCliente::doNovoRegistro(&t, e1);
    Atribui(t, completo);
    t.FieldByName(c.Vazio)->doLimpaValor();
    EXPECT_EQ(Erro([&] { TServiceCliente::doValidar(&t); }), c.Mensagem);
  }
  TTabelaMemoria t;
  TServiceCliente::doCarregaCampos(&t);
  t.Append();
  TServiceCliente::doNovoRegistro(&t, e1);
  Atribui(t, completo);
  t.FieldByName("CEP")->doAtribui("0100100");
  EXPECT_EQ(Erro([&] { TServiceCliente::doValidar(&t); }), "Informe o CEP !") << "7 characters";
  t.FieldByName("CEP")->doAtribui("01001000");
  // A person's number with a wrong check digit is refused; the right one passes.
  t.FieldByName("CNPJ_CPF")->doAtribui("529.982.247-24");
  EXPECT_EQ(Erro([&] { TServiceCliente::doValidar(&t); }), "CPF inválido !");
  t.FieldByName("CNPJ_CPF")->doAtribui("52998224725");
  EXPECT_EQ(Erro([&] { TServiceCliente::doValidar(&t); }), "<sem erro>");
  t.FieldByName("CNPJ_CPF")->doAtribui("45678901000155");
  t.FieldByName("CONTRIBUINTE")->doAtribui("S");
  // A taxpayer without a state registration is only a warning: doValidar returns it in the list
  // instead of raising an error, and the save that follows still goes through.
  EXPECT_EQ(TServiceCliente::doValidar(&t),
            QStringList{"Cliente contribuinte de ICMS faltando Inscrição Estadual !"});
  const int c1 = TServiceCliente::doGravar(&t);
  t.Append();
  TServiceCliente::doNovoRegistro(&t, e1);
  Atribui(t, completo);
  // Replaces part of the complete row. The 123 now appears only in the e-mail, which lets the
  // search below prove that it looks at more than the name.
  Atribui(t, {{"NOME", "OUTRO"}, {"CNPJ_CPF", "99999999000191"}, {"EMAIL", "x123@y.com"}, {"ATIVO", "N"}});
  const int c2 = TServiceCliente::doGravar(&t);
  EXPECT_EQ(c2, c1 + 1) << "consecutive keys";

  // Client c2 is inactive and is still found here; only the auto-complete search further down
  // leaves inactive clients out.
  TServiceCliente::doConsultarClientes("123", &t);
  EXPECT_EQ(t.RecordCount(), 2) << "name of one, e-mail of the other";
  TServiceCliente::doConsultarClientes("9999", &t);
  EXPECT_EQ(t.RecordCount(), 1);
  TServiceCliente::doPesquisaAutoComplete("", &t);
  ASSERT_EQ(t.RecordCount(), 1) << "an inactive client is not offered";
  EXPECT_EQ(t.FieldByName("ID_PESSOA")->AsInteger(), c1);
  EXPECT_TRUE(TServiceCliente::IsDocumentoJaExiste("45678901000155"));
  // The same document exists for e1 but not for e2, so uniqueness is judged per emitter. That is
  // what allows the copy below.
  EXPECT_FALSE(TServiceCliente::IsDocumentoJaExiste("45678901000155", e2));

  // Duplicate to the other emitter: a new id, the source untouched.
  TServiceCliente::doConsultarClientes("", &t);
  // Leaves the copy in t as a row not yet stored, so the emitter can be changed before doGravar
  // gives it its own key.
  TServiceCliente::doDuplicar(c1, &t);
  t.FieldByName("ID_EMPRESA")->doAtribui(e2);
  const int copia = TServiceCliente::doGravar(&t);
  EXPECT_EQ(copia, c2 + 1);
  EXPECT_EQ(Conta("TB_PESSOA", QString("ID_EMPRESA = %1 AND CNPJ_CPF = '45678901000155'").arg(e2)), 1);
  EXPECT_EQ(Conta("TB_PESSOA", QString("ID_PESSOA = %1 AND ID_EMPRESA = %2").arg(c1).arg(e1)), 1);

  // Editing keeps the emitter even when another one is given.
  TServiceCliente::doConsultarPorId(c1, &t);
  t.Edit();
  t.FieldByName("ID_EMPRESA")->doAtribui(e2);
  t.FieldByName("FONE")->doAtribui("119");
  TServiceCliente::doGravar(&t);
  // The condition asks for the new phone and the old emitter together: the update was carried out,
  // and only the change of emitter was ignored.
  EXPECT_EQ(Conta("TB_PESSOA", QString("ID_PESSOA = %1 AND ID_EMPRESA = %2 AND FONE = '119'").arg(c1).arg(e1)), 1);
  TServiceCliente::doExcluir(c2);
  // Client c1 and the copy remain after c2 is deleted.
  EXPECT_EQ(Conta("TB_PESSOA"), 2);
}

// Imports the sample files twice, to check first the inserts and then that a repeat adds nothing,
// and finally imports a recipient built in memory to check how each field is converted.
TEST_P(Cadastros, ClientesImportadosDasNotas) {
  const int e1 = NovoEmissor("EMISSOR UM", "11222333000181", "RUA UM");
  // The source folder is a constant of the build, so the samples are found even though the current
  // directory is now a temporary one.
  QDir amostras(VELARIX_SOURCE_DIR "/tests/fixtures/samples");
  QStringList arquivos;
  for (const QString &f : amostras.entryList({"*.xml"}, QDir::Files, QDir::Name))
    arquivos << amostras.filePath(f);
  QStringList progresso;
  const TResultadoImportacao r1 =
      TServiceCliente::doImportarXml(arquivos, e1, [&](const QString &t) { progresso << t; });
  EXPECT_EQ(r1.Lidos, arquivos.size());
  // The text counts files from 1.
  EXPECT_EQ(progresso.first(), QString("Lendo 1 de %1 XMLs ...").arg(arquivos.size()));
  // Two files hold the same recipient (the signed NF-e and its processed copy); the event
  // files hold no NF-e and are reported, not counted.
  const qlonglong pessoas = Conta("TB_PESSOA");
  EXPECT_EQ(r1.Inseridos, pessoas);
  EXPECT_GE(r1.Duplicados, 1);
  EXPECT_EQ(r1.Erros.size(), 2) << r1.Erros.join("\n").toStdString();
  // Each file ends in exactly one of the three results: inserted, duplicate or error.
  EXPECT_EQ(r1.Inseridos + r1.Duplicados + r1.Erros.size(), arquivos.size());

  // The progress callback is optional and left out this time.
  const TResultadoImportacao r2 = TServiceCliente::doImportarXml(arquivos, e1);
  EXPECT_EQ(r2.Inseridos, 0);
  // A file that was inserted or a duplicate in the first run is a duplicate now. The two files
  // with errors fail again and stay outside this count.
  EXPECT_EQ(r2.Duplicados, r1.Inseridos + r1.Duplicados) << "every recipient now exists";
  EXPECT_EQ(Conta("TB_PESSOA"), pessoas);
  EXPECT_EQ(r2.Texto(), QString("XML(s) Lido(s): %1\r\nRegistro(s) inserido(s): 0\r\nRegistro(s) duplicado(s): %2")
                            .arg(arquivos.size())
                            .arg(r2.Duplicados));

  TTabelaMemoria t;
  TServiceCliente::doConsultarClientes("01611823000116", &t, e1);
  ASSERT_EQ(t.RecordCount(), 1);
  EXPECT_EQ(t.FieldByName("CEP")->AsString(), "13573400");
  EXPECT_EQ(t.FieldByName("TIPO_PESSOA")->AsString(), "J");
  EXPECT_EQ(t.FieldByName("CONTRIBUINTE")->AsString(), "S");
  EXPECT_EQ(t.FieldByName("CEP_ENTREGA")->AsString(), "0") << "no delivery place";
  TServiceCliente::doConsultarClientes("60806735333", &t, e1);
  ASSERT_EQ(t.RecordCount(), 1);
  EXPECT_EQ(t.FieldByName("TIPO_PESSOA")->AsString(), "F");

  // One recipient built in memory: leading zero of the postal code, cases, delivery group.
  TNFe nfe;
  nfe.Dest.CNPJCPF = "12345678909";
  nfe.Dest.xNome = "joão da silva";
  nfe.Dest.email = "Joao@Exemplo.COM";
  nfe.Dest.EnderDest.xLgr = "rua das flores";
  nfe.Dest.EnderDest.nro = "s/n";
  // The model holds the postal code as a number, so 01001000 loses its leading zero. The import
  // has to pad it back to 8 digits, as is checked below.
  nfe.Dest.EnderDest.CEP = 1001000;
  nfe.Dest.EnderDest.cMun = 3550308;
  nfe.Dest.EnderDest.xMun = "são paulo";
  nfe.Dest.EnderDest.UF = "sp";
  nfe.Ide.indFinal = cfConsumidorFinal;
  nfe.Entrega.xLgr = "av entrega";
  nfe.Entrega.nro = "2a";
  nfe.Entrega.CEP = 2002000;
  nfe.Entrega.cMun = 3304557;
  nfe.Entrega.xMun = "rio";
  nfe.Entrega.UF = "rj";
  EXPECT_TRUE(TServiceCliente::doImportarDestinatario(nfe, e1));
  // The result tells whether a client was inserted. The second call finds the document already
  // registered for e1 and returns false without raising an error.
  EXPECT_FALSE(TServiceCliente::doImportarDestinatario(nfe, e1));
  TServiceCliente::doConsultarClientes("12345678909", &t, e1);
  ASSERT_EQ(t.RecordCount(), 1);
  EXPECT_EQ(t.FieldByName("NOME")->AsString(), "JOÃO DA SILVA");
  EXPECT_EQ(t.FieldByName("CEP")->AsString(), "01001000");
  // The e-mail goes to lower case while name and municipality go to upper case, accented letters
  // included.
  EXPECT_EQ(t.FieldByName("EMAIL")->AsString(), "joao@exemplo.com");
  EXPECT_EQ(t.FieldByName("MUNICIPIO")->AsString(), "SÃO PAULO");
  EXPECT_EQ(t.FieldByName("CONTRIBUINTE")->AsString(), "N");
  EXPECT_EQ(t.FieldByName("CONSUMIDOR_FINAL")->AsInteger(), 1);
  EXPECT_EQ(t.FieldByName("CEP_ENTREGA")->AsString(), "02002000");
  EXPECT_EQ(t.FieldByName("UF_ENTREGA")->AsString(), "RJ");
  // The delivery number keeps its lower-case letter, unlike the state next to it, which became
  // "RJ".
  EXPECT_EQ(t.FieldByName("NUMERO_ENTREGA")->AsString(), "2a");
}

TEST_P(Cadastros, CadastrosAuxiliaresVerificacoesEChaves) {
  using TNovo = std::function<void(TTabelaMemoria &)>;
  using TGrava = std::function<void(TTabelaMemoria &)>;
  // The services are separate classes, so each case brings its own functions to load the columns
  // and to save. A single loop can then run them all.
  const struct {
    const char *Nome;
    TNovo Campos;
    std::map<QString, QVariant> Valores;
    QString Mensagem;
    TGrava Gravar;
  } casos[] = {
      {"transportadora", [](auto &t) { TServiceTransportadora::doCarregaCampos(&t); },
       {{"CNPJ_CPF", "1"}}, "Informe a RAZÃO SOCIAL !", [](auto &t) { TServiceTransportadora::doGravar(&t); }},
      {"transportadora", [](auto &t) { TServiceTransportadora::doCarregaCampos(&t); },
       {{"RAZAO_SOCIAL", "T"}}, "Informe a CNPJ/CPF !", [](auto &t) { TServiceTransportadora::doGravar(&t); }},
      {"transportadora", [](auto &t) { TServiceTransportadora::doCarregaCampos(&t); },
       {{"RAZAO_SOCIAL", "T"}, {"CNPJ_CPF", "1"}, {"CEP", "1234567"}}, "Informe o CEP !",
       [](auto &t) { TServiceTransportadora::doGravar(&t); }},
      {"transportadora", [](auto &t) { TServiceTransportadora::doCarregaCampos(&t); },
       {{"RAZAO_SOCIAL", "T"}, {"CNPJ_CPF", "1"}, {"CEP", "12345678"}}, "Informe a RUA !",
       [](auto &t) { TServiceTransportadora::doGravar(&t); }},
      {"transportadora", [](auto &t) { TServiceTransportadora::doCarregaCampos(&t); },
       {{"RAZAO_SOCIAL", "T"}, {"CNPJ_CPF", "1"}, {"CEP", "12345678"}, {"ENDERECO", "R"}}, "Informe o BAIRRO !",
       [](auto &t) { TServiceTransportadora::doGravar(&t); }},
      {"unidade", [](auto &t) { TServiceUnidadeMedida::doCarregaCampos(&t); }, {{"UNIDADE", "X"}},
       "Informe a SIGLA !", [](auto &t) { TServiceUnidadeMedida::doGravar(&t); }},
      {"unidade", [](auto &t) { TServiceUnidadeMedida::doCarregaCampos(&t); },
       {{"ID_UNIDADE", "SETELET"}, {"UNIDADE", "X"}}, "SIGLA deve possuir no máximo 6 letras !",
       [](auto &t) { TServiceUnidadeMedida::doGravar(&t); }},
      {"unidade", [](auto &t) { TServiceUnidadeMedida::doCarregaCampos(&t); }, {{"ID_UNIDADE", "SEISLT"}},
       "Informe a Descrição da UNIDADE DE MEDIDA !", [](auto &t) { TServiceUnidadeMedida::doGravar(&t); }},
      {"cfop", [](auto &t) { TServiceCfop::doCarregaCampos(&t); }, {{"DESCRICAO", "X"}}, "Informe o CFOP !",
       [](auto &t) { TServiceCfop::doGravar(&t); }},
      {"cfop", [](auto &t) { TServiceCfop::doCarregaCampos(&t); }, {{"CFOP", 510}, {"DESCRICAO", "X"}},
       "CFOP deve possuir 4 dígitos !", [](auto &t) { TServiceCfop::doGravar(&t); }},
      {"cfop", [](auto &t) { TServiceCfop::doCarregaCampos(&t); }, {{"CFOP", 5999}}, "Informe a DESCRIÇÃO DO CFOP !",
       [](auto &t) { TServiceCfop::doGravar(&t); }},
      {"natureza", [](auto &t) { TServiceNaturezaOperacao::doCarregaCampos(&t); }, {}, "Informe a DESCRIÇÃO !",
       [](auto &t) { TServiceNaturezaOperacao::doGravar(&t); }},
      {"mensagem", [](auto &t) { TServiceMensagemRodape::doCarregaCampos(&t); }, {}, "Informe a MENSAGEM !",
       [](auto &t) { TServiceMensagemRodape::doGravar(&t); }},
  };
  for (const auto &c : casos) {
    TTabelaMemoria t;
    c.Campos(t);
    t.Append();
    Atribui(t, c.Valores);
    // Several cases share a service, so the name and the message together tell which one failed.
    EXPECT_EQ(Erro([&] { c.Gravar(t); }), c.Mensagem) << c.Nome;
  }
  // Counts cannot be negative, so a sum of zero means that each table is empty.
  EXPECT_EQ(Conta("TB_TRANSPORTADORA") + Conta("TB_NATOPERACAO") + Conta("TB_MENSAGEM_ADICIONAL"), 0);
  // These two tables are not emptied by SetUp, so only the keys used in the cases are counted.
  EXPECT_EQ(Conta("TB_UNIDADE", "ID_UNIDADE = 'SEISLT'") + Conta("TB_CFOP", "CFOP = 5999"), 0);

  // Carrier: number and municipality may stay empty; the joined columns are never written.
  TTabelaMemoria tr;
  // The search is used here to load the columns, because it also brings the joined ones, such as
  // ID_UF and DESCRICAO, which the steps below read and change.
  TServiceTransportadora::doConsultar("", &tr);
  tr.Append();
  Atribui(tr, {{"RAZAO_SOCIAL", "TRANSPORTES O'HARA"}, {"CNPJ_CPF", "11222333000181"}, {"CEP", "01001000"},
               {"ENDERECO", "RUA"}, {"BAIRRO", "CENTRO"}});
  const int t1 = TServiceTransportadora::doGravar(&tr);
  tr.Append();
  Atribui(tr, {{"RAZAO_SOCIAL", "RAPIDO"}, {"CNPJ_CPF", "99887766000105"}, {"CEP", "01001000"}, {"ENDERECO", "RUA"},
               {"BAIRRO", "CENTRO"}, {"CIDADE", 3550308}});
  EXPECT_EQ(TServiceTransportadora::doGravar(&tr), t1 + 1);
  TServiceTransportadora::doConsultar("RAPIDO", &tr);
  ASSERT_EQ(tr.RecordCount(), 1);
  // The test never assigns the state; it comes from the municipality 3550308 through the join.
  EXPECT_EQ(tr.FieldByName("ID_UF")->AsString(), "SP");
  tr.Edit();
  tr.FieldByName("DESCRICAO")->doAtribui("NAO GRAVA");
  tr.FieldByName("FONE")->doAtribui("11");
  TServiceTransportadora::doGravar(&tr);
  TServiceTransportadora::doConsultar("O'HARA", &tr);
  // This carrier was saved without a municipality and is still listed, so the join must not drop
  // rows that have none.
  EXPECT_EQ(tr.RecordCount(), 1);

  // Unit search: symbols by the first 3 characters, descriptions by the whole term.
  TTabelaMemoria u;
  TServiceUnidadeMedida::doCarregaCampos(&u);
  u.Append();
  Atribui(u, {{"ID_UNIDADE", "SEISLT"}, {"UNIDADE", "SEIS LETRAS"}});
  EXPECT_EQ(TServiceUnidadeMedida::doGravar(&u), "SEISLT");
  // The first three characters, SEI, match the symbol SEISLT. The whole term SEISXX is not in the
  // description "SEIS LETRAS", so the row is found by its symbol alone.
  TServiceUnidadeMedida::doConsultar("SEISXX", &u);
  EXPECT_EQ(u.RecordCount(), 1);
  // TB_UNIDADE is not emptied between tests, so the test removes its own unit.
  TServiceUnidadeMedida::doExcluir("SEISLT");
  TServiceUnidadeMedida::doConsultar("SEISXX", &u);
  EXPECT_EQ(u.RecordCount(), 0);

  // CFOP: a new row starts as outbound inside the state; the search compares the code.
  TTabelaMemoria cf;
  TServiceCfop::doCarregaCampos(&cf);
  cf.Append();
  TServiceCfop::doNovoRegistro(&cf);
  // The description contains 5102 on purpose, for the second search below.
  Atribui(cf, {{"CFOP", 5999}, {"DESCRICAO", "OUTRA VENDA 5102 TESTE"}});
  TServiceCfop::doGravar(&cf);
  TServiceCfop::doConsultarCfop("5999", &cf);
  ASSERT_EQ(cf.RecordCount(), 1);
  EXPECT_EQ(cf.FieldByName("TIPO")->AsString() + cf.FieldByName("OPERACAO")->AsString(), "SD");
  TServiceCfop::doConsultarCfop("5102", &cf);
  QStringList codigos;
  for (cf.First(); !cf.Eof(); cf.Next())
    codigos << cf.FieldByName("CFOP")->AsString();
  // The term 5102 finds one row by its code and the row 5999 by its description.
  EXPECT_TRUE(codigos.contains("5102") && codigos.contains("5999")) << codigos.join(",").toStdString();
  TServiceCfop::doExcluiCfop(5999);
  EXPECT_EQ(Conta("TB_CFOP", "CFOP = 5999"), 0);

  // Natures and messages: next numbers; a message update always writes its text.
  TTabelaMemoria n;
  TServiceNaturezaOperacao::doCarregaCampos(&n);
  n.Append();
  n.FieldByName("DESCRICAO")->doAtribui("VENDA");
  const int n1 = TServiceNaturezaOperacao::doGravar(&n);
  n.Append();
  n.FieldByName("DESCRICAO")->doAtribui("devolução de compra");
  const int n2 = TServiceNaturezaOperacao::doGravar(&n);
  EXPECT_EQ(n2, n1 + 1);
  // Typed in lower case, stored in upper case.
  EXPECT_EQ(
      Bruto(QString("SELECT DESCRICAO FROM TB_NATOPERACAO WHERE ID_NATOPERACAO = %1").arg(n2)),
      "DEVOLUÇÃO DE COMPRA");
  TTabelaMemoria m;
  TServiceMensagemRodape::doCarregaCampos(&m);
  m.Append();
  TServiceMensagemRodape::doNovoRegistro(&m);
  m.FieldByName("DESCRICAO")->doAtribui("obrigado");
  const int m1 = TServiceMensagemRodape::doGravar(&m);
  EXPECT_EQ(
      Bruto(QString("SELECT DESCRICAO FROM TB_MENSAGEM_ADICIONAL WHERE ID_MENSAGEM = %1").arg(m1)),
      "OBRIGADO");
  // The flag was never assigned by the test; the 0 comes from the new record's default.
  EXPECT_EQ(Conta("TB_MENSAGEM_ADICIONAL", "MENSAGEM_PADRAO = 0"), 1);
  TFactoryDataset::New()->Connection(dmDados()->fConexao)->Sql("UPDATE TB_MENSAGEM_ADICIONAL SET DESCRICAO = 'MUDOU POR FORA'")->ExecSQL();
  // The row as the list still holds it: its text unchanged since it was read.
  m.Edit();
  // Only the flag is changed, so a save that wrote just the changed fields would leave 'MUDOU POR
  // FORA' in the table. Finding "OBRIGADO" afterwards shows that the text is written as well.
  m.FieldByName("MENSAGEM_PADRAO")->doAtribui(1);
  TServiceMensagemRodape::doGravar(&m);
  EXPECT_EQ(Bruto(QString("SELECT DESCRICAO FROM TB_MENSAGEM_ADICIONAL WHERE ID_MENSAGEM = %1").arg(m1)), "OBRIGADO");
}

// Firebird is the first parameter, which is why SetUp asks for the PostgreSQL database before
// looking at GetParam(). The names from NomeTipo become part of the test names, where googletest
// accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Tipos, Cadastros, ::testing::Values(TTipoBanco::tbFirebird, TTipoBanco::tbPostgreSQL),
                         [](const auto &info) { return std::string(NomeTipo(info.param)); });

// The emitter window's SMTP test tries the SMTP server it will use, not a web address: with
// the web probe pointing at a closed port, the refusal names the SMTP host and port.
TEST(EmissorEmail, TesteTentaOServidorSmtpEnaoAWeb) {
  // This test does not use the Cadastros fixture, so it makes its own program folder, where the
  // configuration file below is written.
  TPastaTrabalho pasta;
  auto portaFechada = [] {
    // Port 0 lets the system pick a free port. Its number is read while the server still listens,
    // and the port closes on return, so a connection to it is refused.
    QTcpServer livre;
    livre.listen(QHostAddress::LocalHost, 0);
    return livre.serverPort(); // closed again when the server goes
  };
  const quint16 web = portaFechada();
  const quint16 smtp = portaFechada();
  QFile ini(pasta.Pasta.filePath(QStringLiteral("String_Conexao.ini")));
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  ini.write("[PARAMETROS]\r\nURL_TESTE_INTERNET=http://127.0.0.1:" + QByteArray::number(web) +
            "/\r\n");
  // Closed before the service is called, so that the whole content is on disk when the settings
  // are read.
  ini.close();
  TTesteEmail teste;
  teste.Servidor = QStringLiteral("127.0.0.1");
  teste.Usuario = QStringLiteral("loja@exemplo.com.br");
  teste.Senha = QStringLiteral("segredo");
  teste.Porta = QString::number(smtp);
  teste.EmailTeste = QStringLiteral("cliente@exemplo.com.br");
  try {
    TServiceEmissor::doTestarEmail(teste, {});
    // Reached only if the test e-mail reports success, which a closed port must not allow.
    FAIL() << "um servidor fechado não pode receber o teste";
  } catch (const std::exception &e) {
    const QString texto = MensagemDaExcecao(e);
    // The SMTP port in the text tells the two probes apart, as both use the same host.
    EXPECT_TRUE(texto.contains(QStringLiteral("127.0.0.1")) && texto.contains(QString::number(smtp)))
        << texto.toStdString();
    // The word would point to a failure of the web probe, which must not decide the result of an
    // SMTP test.
    EXPECT_FALSE(texto.contains(QStringLiteral("Internet"))) << texto.toStdString();
  }
}
