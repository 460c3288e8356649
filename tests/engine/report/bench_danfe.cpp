// Speed of the DANFE print-out: one page, 500 and 990 items, to PDF in memory (goals: one
// page within 20 ms, 990 items within 300 ms).
// Not a test: run build/.../tests-bin/bench_danfe and read the figures.
#include "engine/report/DANFE.Report.h"
#include "tests/engine/report/DANFE.Fixture.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

namespace {

const QString kModelo = QStringLiteral(VELARIX_RESOURCES_DIR "/Report/DANFeRetrato.vxr");

// Template loaded and data sets filled once: layout and PDF only.
void BM_DanfeLayoutEPdf(benchmark::State &aEstado) {
  TOvraNFeDANFEFR danfe;
  const TNFe nfe = NFeExemplo(static_cast<int>(aEstado.range(0)));
  danfe.doCarregaDadosNFe(nfe);
  TReport report = danfe.Report();
  report.doCarregaArquivo(kModelo);
  int paginas = 0;
  for (auto _ : aEstado) {
    report.doPrepara();
    benchmark::DoNotOptimize(report.doExportaPdf({}));
    paginas = report.Paginas();
  }
  aEstado.counters["paginas"] = paginas;
}
BENCHMARK(BM_DanfeLayoutEPdf)->Arg(5)->Arg(500)->Arg(990)->Unit(benchmark::kMillisecond);

// The whole call the program makes: template file, data sets, layout, PDF.
void BM_DanfeCompleto(benchmark::State &aEstado) {
  TOvraNFeDANFEFR danfe;
  danfe.FastFile = kModelo;
  const TNFe nfe = NFeExemplo(static_cast<int>(aEstado.range(0)));
  QByteArray pdf;
  for (auto _ : aEstado) {
    danfe.ImprimirDANFEPDF(pdf, &nfe);
    benchmark::DoNotOptimize(pdf);
  }
  aEstado.counters["bytes"] = pdf.size();
}
BENCHMARK(BM_DanfeCompleto)->Arg(5)->Arg(500)->Arg(990)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
