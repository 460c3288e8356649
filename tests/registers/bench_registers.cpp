// Speed of the IBPT table (not a test): the import of the real state file (12,097 records)
// into Firebird embedded, and the start-up load of 30,000 IBPT rows into cdsIBPT.
#include "db/Banco.Criacao.h"
#include "db/Conexao.Qt.h"
#include "db/DataModule.Dados.h"
#include "db/Tabela.Memoria.h"
#include "registers/Service.Ibpt.h"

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
  for (auto _ : state) {
    const TArquivoIbpt arquivo = TServiceIbpt::doLeArquivo(ARQUIVO_REAL);
    if (TServiceIbpt::doSubstituiTabela(arquivo) != 12097) state.SkipWithError("linhas faltando");
  }
  c->Desconectar();
  TdmDados::doLibera();
}
BENCHMARK(BM_ImportaIbptReal)->Unit(benchmark::kMillisecond)->Iterations(5);

// 30,000 rows (the real file plus synthetic codes) read into cdsIBPT by the service search.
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
  for (auto _ : state) {
    TServiceIbpt::doConsultar(QString(), dmDados()->cdsIBPT);
    if (dmDados()->cdsIBPT->RecordCount() != 30000) state.SkipWithError("linhas faltando");
  }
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
