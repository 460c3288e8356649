// Speed of the persistence layer (not a test): `velarix db init` on embedded Firebird
// with every municipality, and loading 30,000 IBPT rows into an in-memory table.
#include "db/Banco.Criacao.h"
#include "db/Conexao.Qt.h"
#include "db/Dataset.Factory.h"
#include "db/Tabela.Memoria.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {
iConexaoPtr ConexaoFirebird(const QString &aArquivo) {
  return TConexaoQt::New(TTipoBanco::tbFirebird)
      ->DataBase(aArquivo)
      ->User("SYSDBA")
      ->Driver("")
      ->LerParametros();
}

void BM_InitFirebirdEmbutido(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    QTemporaryDir pasta;
    const iConexaoPtr c = ConexaoFirebird(pasta.filePath("velarix.fdb"));
    QElapsedTimer relogio;
    relogio.start();
    state.ResumeTiming();
    TCriacaoBanco::doInit(c, VELARIX_RESOURCES_DIR, [&](const QString &t) {
      std::fprintf(stderr, "  %6lld ms  %s\n", relogio.elapsed(), qPrintable(t));
    });
  }
}
BENCHMARK(BM_InitFirebirdEmbutido)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CarregaIbpt30000(benchmark::State &state) {
  QTemporaryDir pasta;
  const iConexaoPtr c = ConexaoFirebird(pasta.filePath("velarix.fdb"));
  TCriacaoBanco::doInit(c, VELARIX_RESOURCES_DIR);
  c->AbrirTransacao();
  {
    QSqlQuery q(c->RetornaConexao());
    q.prepare("INSERT INTO TB_IBPT (ID_CODIGO, EXTIPI, TIPO, ALIQ_NACIONAL, ALIQ_IMPORTADO, "
              "ALIQ_ESTADUAL, "
              "ALIQ_MUNICIPAL, DATA_INICIO, DATA_FIM, VERSAO, DESCRICAO) VALUES (?, '', 0, 13.45, "
              "21.3, 18, 0, "
              "?, ?, '24.1.A', ?)");
    for (int i = 0; i < 30000; ++i) {
      q.bindValue(0, QString::number(10000000 + i));
      q.bindValue(1, QDate(2024, 1, 20));
      q.bindValue(2, QDate(2024, 2, 29));
      q.bindValue(3, QStringLiteral("Descrição do código %1 da tabela de teste").arg(i));
      q.exec();
    }
  }
  c->FecharTransacao();
  for (auto _ : state) {
    TTabelaMemoria tabela;
    TFactoryDataset::New()->Connection(c)->Sql("SELECT * FROM TB_IBPT")->OpenSQL(&tabela);
    if (tabela.RecordCount() != 30000) state.SkipWithError("linhas faltando");
  }
  c->Desconectar();
}
BENCHMARK(BM_CarregaIbpt30000)->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace

int main(int argc, char **argv) {
  // No settings file: statements are not logged.
  QTemporaryDir trabalho;
  QDir::setCurrent(trabalho.path());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
