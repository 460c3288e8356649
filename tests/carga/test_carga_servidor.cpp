// Several operators on one database server, at the same time: each operator process saves and
// authorizes its invoices (3 items each) against the SEFAZ stand-in, on PostgreSQL and on a
// Firebird server. Afterwards the numbers run 1..total without a gap, every invoice is
// authorized with its nfeProc file carrying the protocol recorded, the stand-in received each
// document once, and every operator's list shows them all. Throughput is printed.
//
// Counts: VELARIX_CARGA_PROCESSOS (4) operators x VELARIX_CARGA_NOTAS (100) invoices; a smaller
// count makes a quicker run while working on it.
#include "tests/issuing/ApoioNfe.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QProcessEnvironment>
#include <QSet>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {
// One database server to run the whole load test against. Nome is used in test names and printed
// figures, so it must suit both.
struct TCasoCarga {
  const char *Nome;
  TTipoBanco Tipo;
  bool ServidorFirebird;
};
// GoogleTest finds this by argument lookup, so it must stay in the same namespace as the type.
// Without it, a failing case would be printed as raw bytes.
void PrintTo(const TCasoCarga &c, std::ostream *os) {
  *os << c.Nome;
}

// An unset, non-numeric, zero or negative value gives the default, so the counts used below are at
// least 1.
int Contagem(const char *aVariavel, int aPadrao) {
  bool ok = false;
  const int v = qEnvironmentVariableIntValue(aVariavel, &ok);
  return ok && v > 0 ? v : aPadrao;
}

// What the test knows of one operator process: its folder, the process, and the times read from
// its output. The unique_ptr makes it movable but not copyable.
struct TOperador {
  QString Nome, Pasta;
  std::unique_ptr<QProcess> Processo;
  // Milliseconds per invoice, in the order in which the operator printed them.
  QList<qint64> Salvar, Autorizar;
  qint64 TotalMs = 0;
  int Retentativas = 0;
  // Set only by the closing FIM line, so an operator that stopped half-way shows up even apart
  // from its exit code.
  bool Fim = false;
  QString Saida;
};

class CargaServidor : public ::testing::TestWithParam<TCasoCarga> {};
} // namespace

TEST_P(CargaServidor, OperatorsSaveAndAuthorizeAtOnceWithoutGapsOrDoubleSends) {
  const TCasoCarga caso = GetParam();
  const int processos = Contagem("VELARIX_CARGA_PROCESSOS", 4);
  const int notas = Contagem("VELARIX_CARGA_NOTAS", 100);
  const int total = processos * notas;
  // Passed to each operator through the environment and printed with the figures; the test's own
  // waits do not use it.
  constexpr int kBloqueioMs = 5000;

  // A machine without the server skips the case instead of failing it.
  if (caso.ServidorFirebird && !TServidorFirebird::Instancia().Ok)
    GTEST_SKIP() << "Nenhum servidor Firebird pôde ser iniciado: "
                 << TServidorFirebird::Instancia().Erro.toStdString();
  if (caso.Tipo == TTipoBanco::tbPostgreSQL && !TServidorPostgres::Instancia().Ok)
    GTEST_SKIP() << "Nenhum servidor PostgreSQL pôde ser iniciado: "
                 << TServidorPostgres::Instancia().Erro.toStdString();
  TAmbienteNfe amb(caso.Tipo, caso.ServidorFirebird);
  ASSERT_TRUE(amb.Iniciar(true)) << amb.Falha().toStdString();

  QJsonArray itens;
  for (int i = 1; i <= 3; ++i) {
    QJsonObject item = amb.ItemJson();
    // The same item is used three times, so each copy needs its own number within the invoice.
    item.insert("ITEM", i);
    itens << item;
  }
  const QString modelo = amb.Pasta.filePath("nfe.json");
  {
    // The inner block closes the file, which writes it out completely before an operator reads it.
    QFile f(modelo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(
                QJsonObject{{"nfe", amb.NfeJson({{"VL_PRODUTOS", 1296}, {"VL_TOTAL_NF", 1296}})},
                            {"itens", itens}})
                .toJson());
  }
  QFile iniOrigem(amb.Pasta.filePath("String_Conexao.ini"));
  ASSERT_TRUE(iniOrigem.open(QIODevice::ReadOnly));
  const QByteArray ini = iniOrigem.readAll();

  // Sized once and filled by reference, because the elements cannot be copied.
  std::vector<TOperador> operadores(static_cast<size_t>(processos));
  for (int k = 0; k < processos; ++k) {
    TOperador &o = operadores[size_t(k)];
    o.Nome = QStringLiteral("caixa-%1").arg(k + 1);
    o.Pasta = amb.Pasta.filePath(o.Nome);
    // Creating the lock folder also creates the operator's folder above it.
    ASSERT_TRUE(QDir().mkpath(o.Pasta + "/lock"));
    QFile f(o.Pasta + "/String_Conexao.ini");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(ini);
  }
  // A separate loop, so that all folders are ready first and the processes start close together
  // and really compete for the numbers.
  for (TOperador &o : operadores) {
    o.Processo = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELARIX_OPERADOR", o.Nome);
    env.insert("VELARIX_TEMPO_BLOQUEIO_MS", QString::number(kBloqueioMs));
    // Each process gets a Firebird lock directory of its own.
    env.insert("FIREBIRD_LOCK", o.Pasta + "/lock");
    o.Processo->setProcessEnvironment(env);
    o.Processo->setWorkingDirectory(o.Pasta);
    o.Processo->start(QStringLiteral(VELARIX_CARGA_OPERADOR),
                      {"--pasta", o.Pasta, "--quantidade", QString::number(notas), "--servicos",
                       amb.Sim.Servicos(), "--ca", amb.Sim.Certificados().Ca, "--nfe", modelo});
    ASSERT_TRUE(o.Processo->waitForStarted(10000));
  }
  // Waiting in turn does not hold up the others, which go on running. The 20 minutes count anew
  // for each operator.
  for (TOperador &o : operadores) {
    const bool terminou = o.Processo->waitForFinished(20 * 60 * 1000);
    // The second wait lets the killed process end before its output and exit code are read.
    if (!terminou) o.Processo->kill(), o.Processo->waitForFinished(5000);
    o.Saida = QString::fromUtf8(o.Processo->readAllStandardOutput());
    const QString erros = QString::fromUtf8(o.Processo->readAllStandardError());
    EXPECT_TRUE(terminou) << o.Nome.toStdString();
    EXPECT_EQ(o.Processo->exitCode(), 0)
        << o.Nome.toStdString() << "\n"
        << o.Saida.right(3000).toStdString() << erros.right(2000).toStdString();
    // "SALVAR 12 35" gives 35 ms, and "FIM 100 84000 2" gives 84000 ms and 2 retries. value()
    // returns an empty text for a missing field, so the blank last line does no harm.
    for (const QString &linha : o.Saida.split('\n')) {
      const QStringList p = linha.split(' ');
      if (p.value(0) == "SALVAR") o.Salvar << p.value(2).toLongLong();
      if (p.value(0) == "AUTORIZAR") o.Autorizar << p.value(2).toLongLong();
      if (p.value(0) == "FIM") {
        o.Fim = true;
        o.TotalMs = p.value(2).toLongLong();
        o.Retentativas = p.value(3).toInt();
      }
    }
    EXPECT_TRUE(o.Fim) << o.Nome.toStdString();
    EXPECT_EQ(o.Salvar.size(), notas) << o.Nome.toStdString();
  }

  // Numbers: 1..total, each once, nothing left by a failed save.
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM TB_NFE").toInt(), total);
  // Taken together these prove there is no gap: with 4 x 100, 400 different numbers from 1 to 400
  // leave none out.
  EXPECT_EQ(amb.Valor("SELECT COUNT(DISTINCT NUMERO) FROM TB_NFE").toInt(), total);
  EXPECT_EQ(amb.Valor("SELECT MIN(NUMERO) FROM TB_NFE").toInt(), 1);
  EXPECT_EQ(amb.Valor("SELECT MAX(NUMERO) FROM TB_NFE").toInt(), total);
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM TB_NFE_ITEM").toInt(), 3 * total);
  // Authorized, each with its own protocol, each sent once.
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM TB_NFE WHERE SITUACAO = 'E'").toInt(), total);
  // COUNT(DISTINCT) passes over nulls, so an invoice without a protocol lowers the figure just as
  // a repeated protocol does.
  EXPECT_EQ(amb.Valor("SELECT COUNT(DISTINCT NPROT) FROM TB_NFE").toInt(), total);
  // Counted on the receiving side: a document sent twice would push this above the total even if
  // its row looked right.
  EXPECT_EQ(amb.Sim.Contagem("NFeAutorizacao"), total);
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM TB_NFE_ENVIO").toInt(), 0) << "claims left behind";

  // Every invoice's nfeProc lies in the folder of the operator who sent it, with the
  // protocol recorded on the row.
  QMap<QString, QString> protocoloDaChave;
  {
    iConexaoPtr c = amb.Banco->doNovaConexao();
    c->Conectar();
    QSqlQuery q(c->RetornaConexao());
    ASSERT_TRUE(q.exec("SELECT CHAVE_ACESSO, NPROT FROM TB_NFE"));
    // Trimmed because fixed-width columns can come back padded with spaces, and the keys are
    // compared with text from the files.
    while (q.next())
      protocoloDaChave.insert(q.value(0).toString().trimmed(), q.value(1).toString().trimmed());
    // The query lets go of its result before the connection under it is closed.
    q.finish();
    c->Desconectar();
  }
  // The map holds each key once, so two invoices sharing an access key would make it smaller than
  // the total.
  ASSERT_EQ(protocoloDaChave.size(), total);
  QSet<QString> comArquivo;
  for (const TOperador &o : operadores) {
    QDirIterator it(o.Pasta + "/DOCUMENTOS", {"*.xml"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      QFile f(it.next());
      if (!f.open(QIODevice::ReadOnly)) continue;
      const QByteArray texto = f.readAll();
      // Other XML files may lie in the same folders; only those holding an nfeProc count.
      if (!texto.contains("<nfeProc")) continue;
      const int i = int(texto.indexOf("<chNFe>"));
      // The tag is 7 characters long and the access key after it 44. When the tag is missing, i is
      // -1 and the next line drops the file before the key is used.
      const QString chave = QString::fromUtf8(texto.mid(i + 7, 44));
      if (i < 0 || !protocoloDaChave.contains(chave)) continue;
      // The file must carry the very protocol stored on its row. The set counts an invoice once,
      // however many files it has.
      if (texto.contains("<nProt>" + protocoloDaChave.value(chave).toUtf8() + "</nProt>"))
        comArquivo.insert(chave);
    }
  }
  EXPECT_EQ(comArquivo.size(), total);

  // Every operator's list, asked at the same time, shows all of them authorized.
  std::vector<std::unique_ptr<QProcess>> listas;
  // All the lists are started before the first is waited for, so that they read the database at
  // the same time.
  for (const TOperador &o : operadores) {
    auto p = std::make_unique<QProcess>();
    p->setWorkingDirectory(o.Pasta);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("FIREBIRD_LOCK", o.Pasta + "/lock");
    p->setProcessEnvironment(env);
    // The limit is 50 above the total, so surplus rows would appear in the list instead of being
    // cut off.
    p->start(QStringLiteral(VELARIX_CLI),
             {"nfe", "listar", "--limite", QString::number(total + 50), "--json"});
    listas.push_back(std::move(p));
  }
  for (size_t k = 0; k < listas.size(); ++k) {
    ASSERT_TRUE(listas[k]->waitForFinished(120000));
    const TResultadoCli r = LerResultado(*listas[k]);
    ASSERT_EQ(r.Codigo, 0) << r.Texto();
    const QJsonArray linhas = QJsonDocument::fromJson(r.Saida.trimmed().toUtf8()).array();
    QSet<int> numeros;
    int autorizadas = 0;
    for (const QJsonValue &v : linhas) {
      // Going through QVariant accepts the number whether the JSON carries it as a number or as
      // text.
      numeros.insert(v.toObject().value("NUMERO").toVariant().toInt());
      if (v.toObject().value("SITUACAO").toString() == "E") ++autorizadas;
    }
    // The set counts different numbers, so a row listed twice cannot hide a missing one.
    EXPECT_EQ(numeros.size(), total) << operadores[k].Nome.toStdString();
    EXPECT_EQ(autorizadas, total) << operadores[k].Nome.toStdString();
  }

  // Throughput and the slowest steps (figures, not checks).
  qint64 maisLenta = 0, salvarMax = 0, autorizarMax = 0;
  int retentativas = 0;
  std::printf("\n[carga %s] %d operadores x %d NF-e (3 itens), bloqueio %d ms\n", caso.Nome,
              processos, notas, kBloqueioMs);
  for (const TOperador &o : operadores) {
    // max_element on an empty list returns its end, which must not be read, hence the check.
    const qint64 s = o.Salvar.isEmpty() ? 0 : *std::max_element(o.Salvar.begin(), o.Salvar.end());
    const qint64 a =
        o.Autorizar.isEmpty() ? 0 : *std::max_element(o.Autorizar.begin(), o.Autorizar.end());
    salvarMax = std::max(salvarMax, s);
    autorizarMax = std::max(autorizarMax, a);
    // The operators start together, so the slowest one's time stands for the whole run: 400
    // invoices with a slowest time of 80000 ms give 5.00 per second.
    maisLenta = std::max(maisLenta, o.TotalMs);
    retentativas += o.Retentativas;
    std::printf("  %s: %d NF-e em %.1f s = %.2f NF-e/s; gravação mais lenta %lld ms, "
                "autorização mais lenta %lld ms, retentativas por bloqueio %d\n",
                o.Nome.toUtf8().constData(), int(o.Salvar.size()), o.TotalMs / 1000.0,
                o.TotalMs ? o.Salvar.size() * 1000.0 / o.TotalMs : 0.0, s, a, o.Retentativas);
  }
  std::printf("  total: %d NF-e em %.1f s = %.2f NF-e/s; gravação mais lenta %lld ms, "
              "autorização mais lenta %lld ms, retentativas por bloqueio %d\n",
              total, maisLenta / 1000.0, maisLenta ? total * 1000.0 / maisLenta : 0.0, salvarMax,
              autorizarMax, retentativas);
  std::fflush(stdout);
}

// Runs the test once per server. The last argument names each case, and GoogleTest accepts only
// letters, digits and underscores there, so Nome must have no spaces.
INSTANTIATE_TEST_SUITE_P(
    Servidores, CargaServidor,
    ::testing::Values(TCasoCarga{"PostgreSQL", TTipoBanco::tbPostgreSQL, false},
                      TCasoCarga{"FirebirdServidor", TTipoBanco::tbFirebird, true}),
    [](const auto &i) { return std::string(i.param.Nome); });
