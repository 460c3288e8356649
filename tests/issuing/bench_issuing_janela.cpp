// Speed of the entry form with a 990-item invoice, offscreen on a Firebird database:
//  - BM_QuantidadeNaJanela: the operator has opened an item, typed a new quantity and leaves
//    the field; timed from there until the new totals are on screen: the item recalculated by
//    the item window, its GRAVAR (checks, row posted), the invoice totals summed again into the
//    header, the totals page and the footer, and the form painted (aim: 50 ms or less);
//  - BM_EditarItemCompleto: the whole round trip of an item change (item window created with
//    its code lists read from the database, quantity typed and left, GRAVAR, totals, paint),
//    for information.
#include "tests/issuing/ApoioNfe.h"

#include "db/DataModule.Dados.h"
#include "db/Tabela.Memoria.h"
#include "issuing/Calculo.Item.Regras.h"
#include "issuing/Service.Nfe.h"
#include "issuing/ui/Formulario.NfeCadastro.h"
#include "issuing/ui/Formulario.NfeCadastroProduto.h"

#include <QApplication>
#include <QLineEdit>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kItens = 990;

struct TCenario {
  TAmbienteNfe Amb;
  TTabelaMemoria Cabecalho;
  std::unique_ptr<TfrmNfeCadastro> Janela;
  bool Pronto = false;

  TCenario() {
    if (!Amb.Iniciar(false)) {
      fprintf(stderr, "ambiente: %s\n", qPrintable(Amb.Falha()));
      return;
    }
    Amb.doExecuta("UPDATE TB_PRODUTO SET CST = '00', ORIGEM = 0, VENDA_CFOP_DENTRO = '5102', "
                  "ID_CSTPIS = '01', ID_CSTCOFINS = '01', ID_CSTIPI = '50', ICMS_ALIQUOTA = 18 "
                  "WHERE ID_PRODUTO = 1");
    TdmDados::doCria(Amb.Banco->doNovaConexao());
    dmDados()->fConexao->Conectar();
    dmDados()->fIdEmpresaEmissora = 1;
    dmDados()->doCarregaEmissores();

    TServiceNfe::doConsultar(QString(), &Cabecalho, 1);
    Cabecalho.Append();
    const QDateTime agora = QDateTime::currentDateTime();
    const std::pair<const char *, QVariant> cab[] = {
        {"ID_EMPRESA", 1},     {"SERIE", 1},         {"NUMERO", 1},          {"AMBIENTE", "H"},
        {"SITUACAO", "A"},     {"DT_EMISSAO", agora}, {"DTHR_SAIDA", agora}, {"TIPO_NFE", 1},
        {"FINALIDADE", 1},     {"FORMA_PAGAMENTO", 0}, {"TIPOFRETE", "9"},   {"DESTINO_OPERACAO", 0},
        {"ID_NATOPERACAO", 1}, {"MEIO_PAGAMENTO", "01"}, {"ID_PESSOA", 1},   {"VL_DESCONTO", 0}};
    for (const auto &[c, v] : cab) Cabecalho.FieldByName(c)->doAtribui(v);

    Janela = std::make_unique<TfrmNfeCadastro>();
    Janela->fCrt = 3;
    Janela->fPreencheTagsRTC = true;
    Janela->doVinculaRegistro(&Cabecalho, TModoCadastro::Inclusao);
    Janela->resize(1280, 720);
    Janela->show();
    QApplication::processEvents();

    // 990 items of every tax in play, computed as the item window computes them.
    TTabelaMemoria *itens = Janela->Itens();
    TContextoCalculo contexto;
    contexto.fEnquadramentoEmpresa = 2;
    contexto.fModalidadeFrete = 3;
    contexto.fPreencheTagsRTC = true;
    const TFontesCalculo fontes;
    for (int i = 0; i < kItens; ++i) {
      itens->Append();
      TRegrasItemNfe::doValoresNovoItem(itens, 1, 1, 1, QStringLiteral("H"));
      const std::pair<const char *, QVariant> item[] = {
          {"ID_PRODUTO", 1},       {"DESCRICAO", "Granola Tradicional 1kg"}, {"UND", "UN"},
          {"CFOP", 5102},          {"ORIGEM", 0},        {"CST", "00"},      {"PIS_CST", "01"},
          {"COFINS_CST", "01"},    {"IPI_CST", "50"},    {"QUANTIDADE", 1 + i % 7},
          {"VL_UNITARIO", 144.0},  {"ICMS_ALIQUOTA", 18}, {"IPI_ALIQUOTA", 5},
          {"PIS_ALIQUOTA", 1.65},  {"COFINS_ALIQUOTA", 7.6}, {"IBSCBS_CST", "000"},
          {"IBSCBS_P_MUN", 0.1},   {"IBSCBS_P_UF", 0.1}, {"IBSCBS_P_FED", 0.9}};
      for (const auto &[c, v] : item) itens->FieldByName(c)->doAtribui(v);
      TRegrasItemNfe::doExecutaGatilho(itens, TProdutoCalculo(), contexto, fontes,
                                       TGatilhoCalculo::gcValores);
      itens->Post();
    }
    Janela->doCalculaTotalItens(true);
    QApplication::processEvents();
    Pronto = true;
  }
  ~TCenario() {
    Janela.reset();
    TdmDados::doLibera();
  }
};

std::unique_ptr<TCenario> gCenario; // built on first use, gone before the application

TCenario &Cenario() {
  if (!gCenario) gCenario = std::make_unique<TCenario>();
  return *gCenario;
}

// The item window open on row aLinha with the quantity typed (not yet left).
std::unique_ptr<TfrmNfeCadastroProduto> AbreItem(TCenario &c, int aLinha, const QString &aQtde) {
  TTabelaMemoria *itens = c.Janela->Itens();
  itens->doPosiciona(aLinha);
  auto janela = std::make_unique<TfrmNfeCadastroProduto>(c.Janela.get());
  janela->fCrt = 3;
  janela->fPreencheTagsRTC = true;
  itens->Edit();
  janela->doVinculaRegistro(itens, TModoCadastro::Edicao);
  janela->show();
  QApplication::processEvents();
  janela->findChild<QLineEdit *>(QStringLiteral("edtQuantidade"))->setText(aQtde);
  return janela;
}

void BM_QuantidadeNaJanela(benchmark::State &aEstado) {
  TCenario &c = Cenario();
  if (!c.Pronto) {
    aEstado.SkipWithError("ambiente");
    return;
  }
  int n = 0;
  for (auto _ : aEstado) {
    aEstado.PauseTiming();
    const int linha = (n * 37) % kItens;
    auto janela = AbreItem(c, linha, QString::number(2 + n % 5));
    auto *quantidade = janela->findChild<QLineEdit *>(QStringLiteral("edtQuantidade"));
    ++n;
    aEstado.ResumeTiming();

    emit quantidade->editingFinished(); // the field is left: the item is recalculated
    if (!janela->doGravar()) {
      aEstado.SkipWithError("GRAVAR recusado");
      break;
    }
    c.Janela->doCalculaTotalItens(true);
    c.Janela->repaint();

    aEstado.PauseTiming();
    janela.reset();
    QApplication::processEvents();
    aEstado.ResumeTiming();
  }
  aEstado.counters["VL_TOTAL_NF"] = c.Cabecalho.FieldByName("VL_TOTAL_NF")->AsFloat();
}
BENCHMARK(BM_QuantidadeNaJanela)->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_EditarItemCompleto(benchmark::State &aEstado) {
  TCenario &c = Cenario();
  if (!c.Pronto) {
    aEstado.SkipWithError("ambiente");
    return;
  }
  int n = 0;
  for (auto _ : aEstado) {
    const int linha = (n * 53) % kItens;
    auto janela = AbreItem(c, linha, QString::number(2 + n % 5));
    ++n;
    emit janela->findChild<QLineEdit *>(QStringLiteral("edtQuantidade"))->editingFinished();
    if (!janela->doGravar()) {
      aEstado.SkipWithError("GRAVAR recusado");
      break;
    }
    c.Janela->doCalculaTotalItens(true);
    c.Janela->repaint();
    janela.reset();
  }
}
BENCHMARK(BM_EditarItemCompleto)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  gCenario.reset();
  return 0;
}
