// Time to write a 50-item document and read it back, and the model's memory for 990 items.
// Run by hand: build/.../tests-bin/bench_engine_xml
#include "engine/xml/NFe.XmlReader.h"
#include "engine/xml/NFe.XmlWriter.h"
#include "tests/engine/xml/Fixtura.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <malloc.h>
#include <memory>

namespace {

TNFe Documento(int aItens) {
  TNFe nfe = NFeDeExemplo();
  while (nfe.Det.Count() < aItens)
    NovoItem(nfe);
  return nfe;
}

void BM_EscreverELer50Itens(benchmark::State &state) {
  TNFe nfe = Documento(50);
  for (auto _ : state) {
    TNFeXmlWriter w(nfe);
    w.GerarXml();
    TNFe lida;
    TNFeXmlReader leitor(&lida);
    leitor.SetArquivo(w.Xml());
    leitor.LerXml();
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

size_t MemoriaEmUso() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks;
}

} // namespace

int main(int argc, char **argv) {
  const size_t antes = MemoriaEmUso();
  {
    auto nfe = std::make_unique<TNFe>(Documento(990));
    const size_t depois = MemoriaEmUso();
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
