// Time to write a 50-item document and read it back, and the model's memory for 990 items;
// reading grows linearly with the number of items (BM_LerItens, up to 10,000 items, with its
// complexity fit), and the JSON of a 10,000-item document is written piece by piece
// (BM_JsonEmFluxo) where QJsonDocument needs the whole tree and text (BM_JsonDoQt).
// Run by hand: build/.../tests-bin/bench_engine_xml
#include "engine/model/NFe.Json.h"
#include "engine/xml/NFe.XmlReader.h"
#include "engine/xml/NFe.XmlWriter.h"
#include "tests/engine/xml/Fixtura.h"

#include <QJsonDocument>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <malloc.h>
#include <memory>

namespace {

// The example already has one item, so 50 takes 49 additions; a request below 1 still yields one
// item.
TNFe Documento(int aItens) {
  TNFe nfe = NFeDeExemplo();
  while (nfe.Det.Count() < aItens)
    NovoItem(nfe);
  return nfe;
}

// The document is built outside the timed loop. Each pass uses a new writer, model and reader, so
// no pass reads into a model that already has items.
void BM_EscreverELer50Itens(benchmark::State &state) {
  TNFe nfe = Documento(50);
  for (auto _ : state) {
    TNFeXmlWriter w(nfe);
    w.GerarXml();
    TNFe lida;
    TNFeXmlReader leitor(&lida);
    leitor.SetArquivo(w.Xml());
    leitor.LerXml();
    // Uses the result, so the compiler can't discard the work being timed.
    benchmark::DoNotOptimize(lida.Det.Count());
  }
}
BENCHMARK(BM_EscreverELer50Itens)->Unit(benchmark::kMillisecond);

void BM_Escrever50Itens(benchmark::State &state) {
  TNFe nfe = Documento(50);
  for (auto _ : state) {
    TNFeXmlWriter w(nfe);
    w.GerarXml();
    benchmark::DoNotOptimize(w.Xml().size());
  }
}
BENCHMARK(BM_Escrever50Itens)->Unit(benchmark::kMillisecond);

// The text is produced once before the loop, which leaves only parsing and filling the model in
// the measured time.
void BM_Ler50Itens(benchmark::State &state) {
  TNFe nfe = Documento(50);
  TNFeXmlWriter w(nfe);
  w.GerarXml();
  const QString xml = w.Xml();
  for (auto _ : state) {
    TNFe lida;
    TNFeXmlReader leitor(&lida);
    leitor.SetArquivo(xml);
    leitor.LerXml();
    benchmark::DoNotOptimize(lida.Det.Count());
  }
}
BENCHMARK(BM_Ler50Itens)->Unit(benchmark::kMillisecond);

QByteArray TextoComItens(int aItens) {
  TNFe nfe = Documento(aItens);
  TNFeXmlWriter w(nfe);
  w.GerarXml();
  return w.Xml().toUtf8();
}

// Feeds UTF-8 bytes through SetArquivoUtf8, whereas the 50-item benchmarks pass a QString.
void BM_LerItens(benchmark::State &state) {
  const QByteArray xml = TextoComItens(int(state.range(0)));
  for (auto _ : state) {
    TNFe lida;
    TNFeXmlReader leitor(&lida);
    leitor.SetArquivoUtf8(xml);
    leitor.LerXml();
    benchmark::DoNotOptimize(lida.Det.Count());
  }
  // N is the number of items, not of bytes, so the linear fit gives time per item.
  state.SetComplexityN(state.range(0));
  // Widened before multiplying; the product is the total text read over all passes, from which the
  // library derives a throughput.
  state.SetBytesProcessed(int64_t(state.iterations()) * xml.size());
}
BENCHMARK(BM_LerItens)
    ->Arg(1000)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// Counts and drops what it is given.
class TDescarte : public QIODevice {
public:
  // QIODevice refuses writes on a device that is not open, so it opens itself.
  TDescarte() { open(QIODevice::WriteOnly); }
  qint64 Total = 0;

protected:
  qint64 readData(char *, qint64) override { return -1; }
  // Reporting the full size as accepted tells the caller that nothing is left to write.
  qint64 writeData(const char *, qint64 aTamanho) override {
    Total += aTamanho;
    return aTamanho;
  }
};

// The output is only counted, so neither disk speed nor a growing buffer enters the time.
void BM_JsonEmFluxo10000Itens(benchmark::State &state) {
  const TNFe nfe = Documento(10000);
  for (auto _ : state) {
    TDescarte saida;
    EscreverNFeJson(nfe, saida);
    benchmark::DoNotOptimize(saida.Total);
  }
}
BENCHMARK(BM_JsonEmFluxo10000Itens)->Unit(benchmark::kMillisecond);

// Indented is the layout that EscreverNFeJson also produces, so both benchmarks generate the same
// text.
void BM_JsonDoQt10000Itens(benchmark::State &state) {
  const TNFe nfe = Documento(10000);
  for (auto _ : state) {
    const QByteArray texto = QJsonDocument(NFeParaJson(nfe)).toJson(QJsonDocument::Indented);
    benchmark::DoNotOptimize(texto.size());
  }
}
BENCHMARK(BM_JsonDoQt10000Itens)->Unit(benchmark::kMillisecond);

// Bytes currently handed out by glibc's malloc, a figure for the whole process; only the
// difference between two readings says something about the model.
size_t MemoriaEmUso() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks;
}

} // namespace

int main(int argc, char **argv) {
  // Read before the benchmark library is initialised, so its own allocations stay out of the
  // difference.
  const size_t antes = MemoriaEmUso();
  {
    // Placed on the heap so that the TNFe object itself is counted along with what it owns. The
    // enclosing block frees it before the benchmarks run.
    auto nfe = std::make_unique<TNFe>(Documento(990));
    const size_t depois = MemoriaEmUso();
    // The per-item figure is the whole difference divided by 990, so it also carries a share of
    // the document's fixed part.
    std::printf("Memória do modelo com 990 itens: %.1f KB (%zu bytes por item, sizeof(TNFe) = %zu, "
                "sizeof(TDetCollectionItem) = %zu)\n",
                double(depois - antes) / 1024.0, (depois - antes) / 990, sizeof(TNFe),
                sizeof(TDetCollectionItem));
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
