// Speed of the invoice list (not a test) on embedded Firebird with 100,000 stored invoices of
// one emitter over 2,000 clients: the search of each keystroke (the first page, 100 rows, as the
// list asks for it) and the opening of the list window (built, shown, first search, painted).
//   bench_nfe_consulta [--benchmark_filter=...]
// The database is built once at start (a minute or so); its building time is printed.
#include "tests/issuing/ApoioNfe.h"

#include "db/DataModule.Dados.h"
#include "db/Tabela.Memoria.h"
#include "issuing/DataModule.Nfe.h"
#include "issuing/Service.Nfe.h"
#include "issuing/ui/Formulario.NfeConsulta.h"
#include "widgets/DataModule.Principal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

constexpr int kNotas = 100000;
// Clients besides the fixture's own, with ids 2 to 2001. The MOD in doPopula spells out 2000, so
// both have to change together.
constexpr int kClientes = 2000;
// Indexed by i % 20, so it needs twenty names. SILVA goes to clients 20, 40 and so on up to 2000:
// 100 clients with 50 invoices each, 5,000 in all.
const char *const kSobrenomes[] = {"SILVA",    "SOUZA",   "OLIVEIRA", "SANTOS",  "PEREIRA",
                                   "LIMA",     "CARVALHO", "FERREIRA", "RODRIGUES", "ALMEIDA",
                                   "COSTA",    "GOMES",   "MARTINS",  "ARAUJO",  "BARBOSA",
                                   "RIBEIRO",  "ROCHA",   "DIAS",     "MOREIRA", "NUNES"};

void Executa(QSqlDatabase &aBanco, const QString &aSql) {
  QSqlQuery q(aBanco);
  if (!q.exec(aSql)) {
    std::fprintf(stderr, "%s\n%s\n", qPrintable(q.lastError().text()), qPrintable(aSql));
    std::exit(1);
  }
}

// Every column of aTabela, with some replaced by an expression.
QString Colunas(QSqlDatabase &aBanco, const QString &aTabela, const QMap<QString, QString> &aTroca,
                bool aExpressoes) {
  // Walks the columns in table order whatever aExpressoes says, so the INSERT and SELECT lists
  // built by two calls match position by position.
  const QSqlRecord r = aBanco.record(aTabela);
  QStringList l;
  for (int i = 0; i < r.count(); ++i) {
    const QString nome = r.fieldName(i).toUpper();
    l << (aExpressoes && aTroca.contains(nome) ? aTroca.value(nome) : nome);
  }
  return l.join(QStringLiteral(", "));
}

// Fills the database from templates: one invoice saved through the service and the fixture's
// client 1 are copied by INSERT with SELECT, replacing just the columns that have to vary. For
// invoices only the TB_NFE row is copied, not the item rows.
void doPopula(TAmbienteNfe &aAmb) {
  QElapsedTimer relogio;
  relogio.start();
  TServiceNfe::doSalvarNovaNfe(aAmb.NfeJson(), {aAmb.ItemJson()});
  iConexaoPtr c = aAmb.Banco->doNovaConexao();
  c->Conectar();
  QSqlDatabase banco = c->RetornaConexao();
  c->AbrirTransacao();
  {
    // Scoped so that the query is gone before the connection is closed.
    QSqlQuery q(banco);
    // The casts give each placeholder a type, which Firebird cannot infer for a bare question mark
    // in a select list.
    const QMap<QString, QString> troca{{"ID_PESSOA", "CAST(? AS INTEGER)"},
                                       {"NOME", "CAST(? AS VARCHAR(150))"},
                                       {"CNPJ_CPF", "CAST(? AS VARCHAR(20))"}};
    const QSqlRecord r = banco.record("TB_PESSOA");
    q.prepare(QStringLiteral("INSERT INTO TB_PESSOA (%1) SELECT %2 FROM TB_PESSOA WHERE ID_PESSOA = 1")
                  .arg(Colunas(banco, "TB_PESSOA", troca, false), Colunas(banco, "TB_PESSOA", troca, true)));
    for (int i = 2; i <= kClientes + 1; ++i) {
      // Bound in column order: ID_PESSOA, ..., NOME, ..., CNPJ_CPF as the table has them.
      int p = 0;
      // p advances only on the replaced columns, so it counts placeholders, not table columns.
      for (int k = 0; k < r.count(); ++k) {
        const QString nome = r.fieldName(k).toUpper();
        if (nome == "ID_PESSOA") q.bindValue(p++, i);
        else if (nome == "NOME")
          q.bindValue(p++, QStringLiteral("CLIENTE %1 %2 COMERCIO LTDA").arg(i).arg(kSobrenomes[i % 20]));
        else if (nome == "CNPJ_CPF") q.bindValue(p++, QStringLiteral("%1").arg(10000000000000LL + i));
      }
      if (!q.exec()) {
        std::fprintf(stderr, "%s\n", qPrintable(q.lastError().text()));
        std::exit(1);
      }
    }
  }
  const QMap<QString, QString> troca{
      {"NUMERO", ":I"},
      {"ID_PESSOA", "MOD(:I, 2000) + 2"},
      {"SITUACAO", "SUBSTRING('AECDTPIR' FROM MOD(:I, 8) + 1 FOR 1)"},
      {"CHAVE_ACESSO", "'352612036456160001085500100' || LPAD(CAST(:I AS VARCHAR(17)), 17, '0')"},
      {"DHRECBTO", "DATEADD(-:I MINUTE TO CURRENT_TIMESTAMP)"},
      {"VL_TOTAL_NF", "MOD(:I, 977) * 13.5"}};
  // One block run on the server saves a round trip per invoice. It starts at 2 because number 1 is
  // the template; the copies never match the WHERE, so each SELECT still yields just that one row.
  Executa(banco, QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 2; BEGIN WHILE (I <= %1) DO "
                                "BEGIN INSERT INTO TB_NFE (%2) SELECT %3 FROM TB_NFE WHERE ID_EMPRESA = 1 AND SERIE = 1 AND "
                                "NUMERO = 1 AND AMBIENTE = 'H'; "
                                "I = I + 1; END END")
                     .arg(kNotas)
                     .arg(Colunas(banco, "TB_NFE", troca, false), Colunas(banco, "TB_NFE", troca, true)));
  c->FecharTransacao();
  c->Desconectar();
  std::fprintf(stderr, "  base: %d NF-e, %d clientes em %lld ms\n", kNotas, kClientes, relogio.elapsed());
}

// One search as a keystroke runs it: the first 100 rows into the list's table.
void Pesquisa(benchmark::State &state, const QString &aTermo) {
  TTabelaMemoria t;
  for (auto _ : state) {
    TServiceNfe::doConsultar(aTermo, &t, 100);
    benchmark::DoNotOptimize(t.RecordCount());
  }
  // Rows of the last search, at most 100, so the report shows whether the term matched.
  state.counters["linhas"] = t.RecordCount();
}

void BM_ListaVazia(benchmark::State &s) { Pesquisa(s, QString()); }
void BM_Numero(benchmark::State &s) { Pesquisa(s, "54321"); }
void BM_NomeComum(benchmark::State &s) { Pesquisa(s, "SILVA"); }
// Only one client's name contains this text, and that client has 50 invoices, half a page.
void BM_NomeRaro(benchmark::State &s) { Pesquisa(s, "CLIENTE 1999 "); }
void BM_SemResultado(benchmark::State &s) { Pesquisa(s, "XYZW"); }
// Typing "SILVA": one search per keystroke.
void BM_DigitandoSilva(benchmark::State &state) {
  TTabelaMemoria t;
  const QStringList teclas{"S", "SI", "SIL", "SILV", "SILVA"};
  for (auto _ : state)
    for (const QString &termo : teclas) TServiceNfe::doConsultar(termo, &t, 100);
  // An inverted rate: the time of an iteration divided by its five searches, so 50 ms for the
  // whole word is 10 ms a key.
  state.counters["por_tecla_ms"] = benchmark::Counter(
      double(teclas.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The list window opened from the menu: built, shown (first search), painted.
void BM_AbreLista(benchmark::State &state) {
  for (auto _ : state) {
    auto *janela = new TfrmNfeConsulta();
    janela->resize(1366, 690);
    janela->show();
    QApplication::processEvents();
    // grab renders the window into a pixmap, so painting is timed even with no screen.
    benchmark::DoNotOptimize(janela->grab());
    state.PauseTiming();
    delete janela;
    state.ResumeTiming();
  }
}

BENCHMARK(BM_ListaVazia)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Numero)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_NomeComum)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_NomeRaro)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SemResultado)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_DigitandoSilva)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_AbreLista)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

// Written out instead of BENCHMARK_MAIN because the window needs a QApplication and the searches a
// filled database before the first run.
int main(int argc, char **argv) {
  // Has to be set before QApplication picks its platform plugin; a value already in the
  // environment wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  TAmbienteNfe amb;
  if (!amb.Iniciar(false)) {
    std::fprintf(stderr, "%s\n", qPrintable(amb.Falha()));
    return 1;
  }
  TdmDados::doCria(amb.Banco->doNovaConexao());
  dmDados()->fIdEmpresaEmissora = 1;
  dmDados()->doCarregaEmissores();
  dmDados()->doLocalizaEmissor(1);
  Tdm::doCria(false);
  TdmNFe::doCria();
  doPopula(amb);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Released in the reverse order of creation, while amb still holds the database.
  TdmNFe::doLibera();
  Tdm::doLibera();
  TdmDados::doLibera();
  return 0;
}
