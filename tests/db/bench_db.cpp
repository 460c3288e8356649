// Speed of the persistence layer (not a test): `velarix db init` on embedded Firebird
// with every municipality, and loading 30,000 IBPT rows into an in-memory table.
#include "db/Banco.Criacao.h"
#include "db/Conexao.Qt.h"
#include "db/Dataset.Factory.h"
#include "db/Tabela.Memoria.h"
#include "tests/db/MedidaTempo.h"

#include <QDir>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {
// Each setter returns the connection, so the settings chain and LerParametros closes the chain.
// The caller picks the file, and both benchmarks put it in a temporary folder.
iConexaoPtr ConexaoFirebird(const QString &aArquivo) {
  return TConexaoQt::New(TTipoBanco::tbFirebird)
      ->DataBase(aArquivo)
      ->User("SYSDBA")
      ->Driver("")
      ->LerParametros();
}

void BM_InitFirebirdEmbutido(benchmark::State &state) {
  double semFila = 0, cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A new folder for each iteration: doInit refuses a database that already has its tables, so a
    // reused file would end the run.
    QTemporaryDir pasta;
    const iConexaoPtr c = ConexaoFirebird(pasta.filePath("velarix.fdb"));
    TMedidaTempo medida;
    medida.doInicia();
    state.ResumeTiming();
    // Each step's start: wall, this thread's CPU, its wait for a CPU, and wall without
    // that wait (what an idle machine would take).
    const auto marca = [&](const QString &t) {
      // The figures count from doInicia, not from the previous mark, so a step's cost is the next
      // line minus its own: marks at 200 and 350 ms mean 150 ms.
      const TMedidaTempo::TParcial p = medida.Parcial();
      std::fprintf(stderr, "  %6.0f ms  cpu %5.0f  fila %6.0f  sem fila %5.0f  %s\n", p.Parede,
                   p.Cpu, p.Fila, p.SemFila, qPrintable(t));
    };
    TCriacaoBanco::doInit(c, VELARIX_RESOURCES_DIR, marca);
    state.PauseTiming();
    marca(QStringLiteral("fim"));
    const TMedidaTempo::TParcial p = medida.Parcial();
    semFila += p.SemFila;
    cpu += p.Cpu;
    state.ResumeTiming();
  }
  // semFila holds the sum over the iterations and kAvgIterations divides it: 900, 1000 and 1100 ms
  // are reported as 1000.
  state.counters["sem_fila_ms"] = benchmark::Counter(semFila, benchmark::Counter::kAvgIterations);
  state.counters["cpu_linha_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_InitFirebirdEmbutido)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CarregaIbpt30000(benchmark::State &state) {
  QTemporaryDir pasta;
  const iConexaoPtr c = ConexaoFirebird(pasta.filePath("velarix.fdb"));
  TCriacaoBanco::doInit(c, VELARIX_RESOURCES_DIR);
  // One transaction covers all the inserts, so the rows are committed together by FecharTransacao
  // and not one at a time.
  c->AbrirTransacao();
  {
    QSqlQuery q(c->RetornaConexao());
    q.prepare("INSERT INTO TB_IBPT (ID_CODIGO, EXTIPI, TIPO, ALIQ_NACIONAL, ALIQ_IMPORTADO, "
              "ALIQ_ESTADUAL, "
              "ALIQ_MUNICIPAL, DATA_INICIO, DATA_FIM, VERSAO, DESCRICAO) VALUES (?, '', 0, 13.45, "
              "21.3, 18, 0, "
              "?, ?, '24.1.A', ?)");
    for (int i = 0; i < 30000; ++i) {
      // Gives 10000000 to 10029999, so the codes stay distinct and eight digits long.
      q.bindValue(0, QString::number(10000000 + i));
      q.bindValue(1, QDate(2024, 1, 20));
      q.bindValue(2, QDate(2024, 2, 29));
      q.bindValue(3, QStringLiteral("Descrição do código %1 da tabela de teste").arg(i));
      q.exec();
    }
  }
  c->FecharTransacao();
  double semFila = 0;
  for (auto _ : state) {
    TMedidaTempo medida;
    medida.doInicia();
    TTabelaMemoria tabela;
    TFactoryDataset::New()->Connection(c)->Sql("SELECT * FROM TB_IBPT")->OpenSQL(&tabela);
    semFila += medida.Parcial().SemFila;
    // Guards the measurement: a load that lost rows would look faster than it is.
    if (tabela.RecordCount() != 30000) state.SkipWithError("linhas faltando");
  }
  state.counters["sem_fila_ms"] = benchmark::Counter(semFila, benchmark::Counter::kAvgIterations);
  c->Desconectar();
}
BENCHMARK(BM_CarregaIbpt30000)->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace

int main(int argc, char **argv) {
  // No settings file: statements are not logged.
  QTemporaryDir trabalho;
  // Must come before the benchmarks run; trabalho lives until main returns, so the folder outlasts
  // them.
  QDir::setCurrent(trabalho.path());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
