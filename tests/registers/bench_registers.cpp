// Speed of the IBPT table (not a test): the import of the real state file (12,097 records)
// into Firebird embedded, and the start-up load of 30,000 IBPT rows into cdsIBPT.
#include "db/Banco.Criacao.h"
#include "db/Conexao.Qt.h"
#include "db/DataModule.Dados.h"
#include "db/Tabela.Memoria.h"
#include "registers/Service.Ibpt.h"
#include "tests/db/MedidaTempo.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {
const QString ARQUIVO_REAL =
    QStringLiteral(VELARIX_SOURCE_DIR "/tests/fixtures/ibpt/TabelaIBPTaxSP24.1.A.csv");

iConexaoPtr ConexaoFirebird(const QString &aArquivo) {
  return TConexaoQt::New(TTipoBanco::tbFirebird)
      ->DataBase(aArquivo)
      ->User("SYSDBA")
      ->Driver("")
      ->LerParametros();
}

// Reading the file and replacing the table, as `velarix ibpt importar` does.
void BM_ImportaIbptReal(benchmark::State &state) {
  QTemporaryDir pasta;
  const iConexaoPtr c = ConexaoFirebird(pasta.filePath("velarix.fdb"));
  TCriacaoBanco::doInit(c, VELARIX_RESOURCES_DIR);
  TdmDados::doCria(c);
  double semFila = 0, cpu = 0;
  for (auto _ : state) {
    TMedidaTempo medida;
    medida.doInicia();
    const TArquivoIbpt arquivo = TServiceIbpt::doLeArquivo(ARQUIVO_REAL);
    if (TServiceIbpt::doSubstituiTabela(arquivo) != 12097) state.SkipWithError("linhas faltando");
    const TMedidaTempo::TParcial p = medida.Parcial();
    semFila += p.SemFila;
    cpu += p.Cpu;
  }
  // Wall without the wait for a CPU: what an idle machine takes.
  state.counters["sem_fila_ms"] = benchmark::Counter(semFila, benchmark::Counter::kAvgIterations);
  state.counters["cpu_linha_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
  c->Desconectar();
  TdmDados::doLibera();
}
BENCHMARK(BM_ImportaIbptReal)->Unit(benchmark::kMillisecond)->Iterations(5);

// 30,000 rows (the real file plus synthetic codes) read into an empty cdsIBPT by the service
// search, as at start-up.
void BM_CarregaCdsIbpt30000(benchmark::State &state) {
  QTemporaryDir pasta;
  const iConexaoPtr c = ConexaoFirebird(pasta.filePath("velarix.fdb"));
  TCriacaoBanco::doInit(c, VELARIX_RESOURCES_DIR);
  TdmDados::doCria(c);
  TArquivoIbpt arquivo = TServiceIbpt::doLeArquivo(ARQUIVO_REAL);
  for (int i = 0; arquivo.Registros.size() < 30000; ++i) {
    TRegistroIbpt r = arquivo.Registros[i % 12097];
    r.Codigo = QStringLiteral("S%1").arg(i, 8, 10, QLatin1Char('0'));
    arquivo.Registros << r;
  }
  TServiceIbpt::doSubstituiTabela(arquivo);
  double semFila = 0, cpu = 0;
  for (auto _ : state) {
    // At start-up cdsIBPT is empty: dropping the previous iteration's rows is not timed
    // (a reload after a download also pays it).
    state.PauseTiming();
    dmDados()->cdsIBPT->doLimpaEstrutura();
    state.ResumeTiming();
    TMedidaTempo medida;
    medida.doInicia();
    TServiceIbpt::doConsultar(QString(), dmDados()->cdsIBPT);
    const TMedidaTempo::TParcial p = medida.Parcial();
    semFila += p.SemFila;
    cpu += p.Cpu;
    if (dmDados()->cdsIBPT->RecordCount() != 30000) state.SkipWithError("linhas faltando");
  }
  state.counters["sem_fila_ms"] = benchmark::Counter(semFila, benchmark::Counter::kAvgIterations);
  state.counters["cpu_linha_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
  c->Desconectar();
  TdmDados::doLibera();
}
BENCHMARK(BM_CarregaCdsIbpt30000)->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace

int main(int argc, char **argv) {
  QTemporaryDir trabalho;
  QDir::setCurrent(trabalho.path());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
