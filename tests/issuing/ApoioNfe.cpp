/*
 * Prepares a database, a folder and optionally a service simulator, then drives the command-line
 * program against them as a child process. Iniciar comes first: it creates the database, writes
 * the connection file into Pasta and inserts the rows that the JSON builders refer to by id. The
 * nfe commands run with Pasta as working directory, and their printed "name: value" lines come
 * back as a TResultadoCli. Valor, doExecuta and Arquivos let a test look at or change the database
 * and search the XML files around those runs.
 */
#include "tests/issuing/ApoioNfe.h"

#include "core/Helper.Segredo.h"
#include "db/Banco.Criacao.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>

namespace {
// Connection text for Firebird without a server: it has no password, host or port, unlike the
// server variant built in Iniciar.
QString IniFirebird(const QString &aBanco) {
  return QStringLiteral("[CONEXAO]\nTIPO_BANCO=0\nDatabase=%1\nUser_name=SYSDBA\n").arg(aBanco);
}
} // namespace

// Expects a process that has finished, since it takes the exit code and all remaining output. A
// crash is reported as code -1.
TResultadoCli LerResultado(QProcess &p) {
  TResultadoCli r;
  r.Codigo = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.Saida = QString::fromUtf8(p.readAllStandardOutput());
  r.Erro = QString::fromUtf8(p.readAllStandardError());
  for (const QString &linha : r.Saida.split('\n')) {
    const int dp = linha.indexOf(QStringLiteral(": "));
    // Splits at the first ": " and keeps the first line for each name. "Número: 12" gives the
    // field "Número" with "12", a later "Número" line is ignored, and a line that starts with ": "
    // is skipped.
    if (dp > 0 && !r.Campos.contains(linha.left(dp)))
      r.Campos.insert(linha.left(dp), linha.mid(dp + 2).trimmed());
  }
  return r;
}

TAmbienteNfe::TAmbienteNfe(TTipoBanco aTipo, bool aServidor) : fTipo(aTipo), fServidor(aServidor) {}

// Returns false and leaves the reason in fFalha when a step throws a standard exception or the
// simulator does not start. The simulator goes first because its client certificate is stored in
// the company row.
bool TAmbienteNfe::Iniciar(bool aSimulador) {
  try {
    if (aSimulador && !Sim.Iniciar()) {
      fFalha = Sim.Falha();
      return false;
    }
    Banco = std::make_unique<TBancoTeste>(fTipo, fServidor);
    TCriacaoBanco::doInit(Banco->Conexao, PastaRecursos());
    QString ini;
    if (fTipo == TTipoBanco::tbFirebird && fServidor) {
      ini = QStringLiteral("[CONEXAO]\nTIPO_BANCO=0\nDatabase=%1\nUser_name=SYSDBA\nPassword=%2\n"
                           "Servidor=127.0.0.1\nPorta=%3\n")
                .arg(Banco->Database, TServidorFirebird::Instancia().Senha)
                .arg(TServidorFirebird::Instancia().Porta);
    } else if (fTipo == TTipoBanco::tbFirebird) {
      ini = IniFirebird(Banco->Database);
    } else {
      ini = QStringLiteral("[CONEXAO]\nTIPO_BANCO=1\nDatabase=%1\nUser_name=postgres\nServidor="
                           "127.0.0.1\nPorta=%2\n")
                .arg(Banco->Database)
                .arg(TServidorPostgres::Instancia().Porta);
    }
    // Appended last because it opens a new INI section, and keys written after it would no longer
    // belong to CONEXAO.
    ini += QStringLiteral("[PARAMETROS]\nRPA_REFORMA_TRIBUTARIA=0\n");
    // NfeAssincrono starts the program in this same folder, so the file has to be complete and
    // closed before the first command.
    QFile f(Pasta.filePath(QStringLiteral("String_Conexao.ini")));
    if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("INI");
    f.write(ini.toUtf8());
    f.close();

    QByteArray pfx;
    QString senha;
    // Without the simulator the certificate and its password stay empty in the company row.
    if (aSimulador) {
      QFile p12(Sim.Certificados().ClienteP12);
      if (!p12.open(QIODevice::ReadOnly)) throw std::runtime_error("certificado de teste");
      pfx = p12.readAll();
      senha = Sim.Certificados().Senha;
      // SenhaCifrada has to be set before Iniciar to have an effect. The cipher is given the same
      // folder the program later runs in.
      if (SenhaCifrada) senha = THelperSegredo::doCifra(senha, Pasta.path());
    }
    iConexaoPtr c = Banco->doNovaConexao();
    c->Conectar();
    {
      // The inner block destroys the query before Desconectar, since a live QSqlQuery still holds
      // on to its connection in Qt. Valor and doExecuta follow the same pattern.
      QSqlQuery q(c->RetornaConexao());
      q.prepare(QStringLiteral(
          "INSERT INTO TB_EMPRESA (RAZAO_SOCIAL, CNPJ, IE, CEP, ENDERECO, NUMERO, BAIRRO, "
          "CIDADE, DESC_CIDADE, UF, FONE, CRT, EMISSOR_PADRAO, SERIE, NUMERO_NOTA, SERIE_INICIAL, "
          "SSLLIB, SSLTYPE, VERSAO_NFE, TIPO_CERTIFICADO, CERTIFICADO, CERTIFICADO_SENHA, "
          "TIPO_ENVIO, WS_TIPO_AMBIENTE, TIMEOUT, AGUARDA_RETORNO, NUMERO_TENTATIVAS, "
          "INTERVALO_TENTATIVAS, EMAIL_AUTOMATICO) VALUES ('Martigran Industria de Alimentos "
          "Ltda', '03645616000108', '745003334110', '03007000', 'Mercurio', '40', 'Bras', "
          "3550308, 'Sao Paulo', 'SP', '1133334444', 3, 1, 1, 0, 1, 1, 5, 3, 'A1', :PFX, "
          ":SENHA, '1', 'H', 4000, 0, 3, 1000, 0)"));
      // The certificate is binary, so it is bound as a parameter and not written into the SQL
      // text.
      q.bindValue(QStringLiteral(":PFX"), pfx);
      q.bindValue(QStringLiteral(":SENHA"), senha);
      if (!q.exec()) throw std::runtime_error(q.lastError().text().toStdString());
    }
    // The fixed ids 1 are the ones that NfeJson and ItemJson name, and the price of 144 matches
    // the item's VL_UNITARIO. Change them together.
    for (const char *sql :
         {"INSERT INTO TB_NATOPERACAO (ID_NATOPERACAO, DESCRICAO) VALUES (1, 'VENDA DE "
          "MERCADORIA')",
          "INSERT INTO TB_PESSOA (ID_PESSOA, ID_EMPRESA, NOME, TIPO_PESSOA, CONTRIBUINTE, "
          "CNPJ_CPF, EMAIL, CEP, ENDERECO, NUMERO, BAIRRO, CIDADE, MUNICIPIO, UF) VALUES (1, 1, "
          "'NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL', 'J', 'N', "
          "'06282930000242', 'cliente@example.com', '03007000', 'Mercurio', '40', 'Bras', "
          "3550308, 'Sao Paulo', 'SP')",
          // IPI code 53 (the register's default) with its legal framework code, as the
          // document needs it once an item takes the product's codes.
          "INSERT INTO TB_PRODUTO (ID_PRODUTO, ID_EMPRESA, CODIGO, DESCRICAO, GTIN, NCM, UND, "
          "UND_TRIBUTAVEL, VL_UNITARIO, ID_CSTIPI, IPI_ENQUADRAMENTO) VALUES (1, 1, 'GR1', "
          "'Granola Tradicional 1kg', 'SEM GTIN', '19042000', 'UN', 'UN', 144, '53', '999')"}) {
      QSqlQuery q(c->RetornaConexao());
      if (!q.exec(QString::fromUtf8(sql))) throw std::runtime_error(q.lastError().text().toStdString());
    }
    c->Desconectar();
    return true;
  } catch (const std::exception &e) {
    fFalha = QString::fromUtf8(e.what());
    return false;
  }
}

QJsonObject TAmbienteNfe::NfeJson(const QJsonObject &aExtra) const {
  // Two minutes in the past, in local time, so that the issue date is not ahead of the clock when
  // the document is handled.
  const QString agora =
      QDateTime::currentDateTime().addSecs(-120).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
  QJsonObject o{{"SERIE", 1},
                {"AMBIENTE", "H"},
                {"ID_PESSOA", 1},
                {"ID_NATOPERACAO", 1},
                {"DT_EMISSAO", agora},
                {"DTHR_SAIDA", agora},
                {"TIPO_NFE", 1},
                {"FINALIDADE", 1},
                {"FORMA_PAGAMENTO", 0},
                {"MEIO_PAGAMENTO", "99"},
                {"TIPOFRETE", "9"},
                {"DESTINO_OPERACAO", 0},
                {"CLIENTE_CONSUMIDOR_FINAL", 1},
                {"TIPO_ATENDIMENTO", 1},
                {"VL_BASE_ICMS", 0},
                {"VL_ICMS", 0},
                {"VL_PRODUTOS", 432},
                {"VL_TOTAL_NF", 432},
                {"VL_DESCONTO", 0}};
  // Inserting an existing key replaces its value, so aExtra can override a default as well as add
  // a field.
  for (auto it = aExtra.begin(); it != aExtra.end(); ++it) o.insert(it.key(), it.value());
  return o;
}

// The amounts fit together: 3 units at 144 make 432, the same as VL_PRODUTOS and VL_TOTAL_NF in
// NfeJson. An override of the totals there does not change this item.
QJsonObject TAmbienteNfe::ItemJson() const {
  return QJsonObject{{"ID_PRODUTO", 1},       {"CFOP", 5102},         {"UND", "UN"},
                     {"UND_TRIBUTAVEL", "UN"}, {"QUANTIDADE_TRIBUTAVEL", 1}, {"ORIGEM", 0},
                     {"QUANTIDADE", 3},       {"VL_UNITARIO", 144},   {"SUB_TOTAL", 432},
                     {"VL_TOTAL", 432},       {"CST", "00"},          {"MODALIDADE_ICMS", 3},
                     {"ICMS_VBASE", 0},       {"ICMS_ALIQUOTA", 0},   {"ICMS_VIMPOSTO", 0},
                     {"PIS_CST", "07"},       {"COFINS_CST", "07"}};
}

QStringList TAmbienteNfe::ArgsComuns() const {
  return {"--servicos", Sim.Servicos(), "--ca", Sim.Certificados().Ca, "--pasta", Documentos()};
}

// Saves one invoice through the program and returns its number, or -1 when the file cannot be
// written or the command fails. Output without a readable "Número" gives 0.
int TAmbienteNfe::doSalvaNfe(const QJsonObject &aExtra) {
  // Static, so file names stay distinct across all calls in the process.
  static int contador = 0;
  const QString arquivo = Pasta.filePath(QStringLiteral("nfe-%1.json").arg(++contador));
  QFile f(arquivo);
  if (!f.open(QIODevice::WriteOnly)) return -1;
  f.write(QJsonDocument(QJsonObject{{"nfe", NfeJson(aExtra)}, {"itens", QJsonArray{ItemJson()}}})
              .toJson());
  f.close();
  const TResultadoCli r = Nfe({"salvar", arquivo});
  if (r.Codigo != 0) return -1;
  return r.Campos.value(QStringLiteral("Número")).toInt();
}

// Returns while the program may still be running, so a test can act in the meantime. The caller
// owns the process, and destroying a running QProcess kills it.
std::unique_ptr<QProcess> TAmbienteNfe::NfeAssincrono(QStringList aArgs) {
  auto p = std::make_unique<QProcess>();
  p->setWorkingDirectory(Pasta.path());
  p->start(QStringLiteral(VELARIX_CLI), QStringList{"nfe"} + aArgs + ArgsComuns());
  p->waitForStarted();
  return p;
}

TResultadoCli TAmbienteNfe::Nfe(QStringList aArgs, int aTimeoutMs) {
  auto p = NfeAssincrono(aArgs);
  // On a timeout the process is killed and waited for, so it does not outlive the call. Its
  // partial output is dropped and only Erro is filled.
  if (!p->waitForFinished(aTimeoutMs)) {
    p->kill();
    p->waitForFinished();
    TResultadoCli r;
    r.Erro = QStringLiteral("tempo esgotado");
    return r;
  }
  return LerResultado(*p);
}

// Gives the first column of the first row, or an invalid QVariant when there is no row; SQL that
// fails throws. Each call opens a connection of its own.
QVariant TAmbienteNfe::Valor(const QString &aSql) {
  iConexaoPtr c = Banco->doNovaConexao();
  c->Conectar();
  QVariant v;
  {
    QSqlQuery q(c->RetornaConexao());
    if (!q.exec(aSql)) throw std::runtime_error(q.lastError().text().toStdString());
    if (q.next()) v = q.value(0);
  }
  c->Desconectar();
  return v;
}

void TAmbienteNfe::doExecuta(const QString &aSql) {
  iConexaoPtr c = Banco->doNovaConexao();
  c->Conectar();
  {
    QSqlQuery q(c->RetornaConexao());
    if (!q.exec(aSql)) throw std::runtime_error(q.lastError().text().toStdString());
  }
  c->Desconectar();
}

QStringList TAmbienteNfe::Arquivos(const QString &aTexto) const {
  QStringList r;
  QDirIterator it(Documentos(), {"*.xml"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString caminho = it.next();
    if (caminho.contains(QStringLiteral("/TMP/"))) continue;
    QFile f(caminho);
    // Compares raw UTF-8 bytes, so text that XML escapes must be searched in its escaped form,
    // "&amp;" for "&".
    if (f.open(QIODevice::ReadOnly) && f.readAll().contains(aTexto.toUtf8())) r << caminho;
  }
  return r;
}
