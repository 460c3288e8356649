/*
 * Adds up an invoice's item columns into its header totals, hands those totals to a writer by
 * column name, and checks the header fields before a save. One macro list gives the enum, the
 * header names and the item columns, so one index addresses the same total in all three. The table
 * overload only maps column names to field positions and passes a reader to the callback overload,
 * which does the sums. The pre-save checks share no state with the totals.
 */
#include "issuing/Calculo.Totais.h"

#include "core/Helper.Excecao.h"
#include "db/Tabela.Memoria.h"

namespace {

// The names expand in the same order as TColuna, which is what lets the enum value index them;
// VL_TOTAL_NF stands outside the macro list and has to stay last.
const std::array<QString, TTotaisNfe::QtdeColunas> &NomesTotais() {
#define VELARIX_NOME_(h, i) QStringLiteral(#h),
  static const std::array<QString, TTotaisNfe::QtdeColunas> nomes{
      VELARIX_TOTAIS_NFE(VELARIX_NOME_) QStringLiteral("VL_TOTAL_NF")};
#undef VELARIX_NOME_
  return nomes;
}

// Position of VL_TOTAL in ColunasItem().
constexpr int kColunaValorTotal = TTotaisNfe::VL_TOTAL_NF;

} // namespace

const QString &TTotaisNfe::NomeColuna(TColuna aColuna) { return NomesTotais()[aColuna]; }

void TTotaisNfe::doGravar(const TGravadorColuna &aGravar) const {
  for (int i = 0; i < QtdeColunas; ++i) {
    // Without the discount total the column is left out, since its 0 here means "not summed" and
    // not "no discount".
    if (i == VL_DESCONTO && !fComDesconto) continue;
    aGravar(NomesTotais()[size_t(i)], fValores[size_t(i)]);
  }
}

const QStringList &TCalculoTotais::ColunasItem() {
#define VELARIX_NOME_(h, i) QStringLiteral(#i),
  static const QStringList colunas{VELARIX_TOTAIS_NFE(VELARIX_NOME_) QStringLiteral("VL_TOTAL")};
#undef VELARIX_NOME_
  return colunas;
}

TTotaisNfe TCalculoTotais::doCalculaTotalItens(int aQtdeItens,
                                               const std::function<double(int, int)> &aValor,
                                               bool aComDesconto) {
  TTotaisNfe t;
  t.fComDesconto = aComDesconto;
  double somaValorTotal = 0;
  for (int item = 0; item < aQtdeItens; ++item) {
    for (int c = 0; c < TTotaisNfe::VL_TOTAL_NF; ++c) {
      if (c == TTotaisNfe::VL_DESCONTO && !aComDesconto) continue;
      t.fValores[size_t(c)] += aValor(item, c);
    }
    // VL_TOTAL sits just past the summed columns, at index 25, the same number as VL_TOTAL_NF.
    // With item totals of 90 and 50, IPI of 10 and ST of 5, the invoice total is 140 + 10 + 5 =
    // 155.
    somaValorTotal += aValor(item, kColunaValorTotal);
  }
  // Item totals are already net of their discount; FCP and DIFAL are not part of it.
  t.fValores[TTotaisNfe::VL_TOTAL_NF] =
      somaValorTotal + t[TTotaisNfe::VL_IPI] + t[TTotaisNfe::VL_IPI_DEVOLUCAO] +
      t[TTotaisNfe::VL_ICMS_ST];
  return t;
}

TTotaisNfe TCalculoTotais::doCalculaTotalItens(const TTabelaMemoria &aItens, bool aComDesconto) {
  const QStringList &colunas = ColunasItem();
  QVector<int> indices(colunas.size(), -1);
  // Names are looked up once, not again for each row; a column that is not found keeps -1, which
  // the reader below turns into 0.
  for (int c = 0; c < colunas.size(); ++c)
    if (const TCampo *campo = aItens.FindField(colunas[c])) indices[c] = campo->Indice();
  return doCalculaTotalItens(
      aItens.RecordCount(),
      [&](int aItem, int aColuna) {
        const int campo = indices[aColuna];
        if (campo < 0) return 0.0;
        const QVariant v = aItens.ValorLinha(aItem, campo);
        return v.isValid() ? v.toDouble() : 0.0;
      },
      aComDesconto);
}

void doVerificaGravacaoNfe(const TDadosVerificacaoNfe &aDados) {
  if (aDados.IdNatOperacao <= 0) throw EVelarix(QStringLiteral("Informe a NATUREZA DA OPERAÇÃO !"));
  if (aDados.NomeCliente.trimmed().isEmpty())
    throw EVelarix(QStringLiteral("Informe a RAZÃO SOCIAL do cliente !"));
  if (aDados.MeioPagamento.trimmed().isEmpty())
    throw EVelarix(QStringLiteral("Informe o MEIO DE PAGAMENTO !"));
  if (aDados.TipoNfe == 1 && aDados.Finalidade == 1 && aDados.Observacao.trimmed().isEmpty() &&
      aDados.EmissorSimplesNacional)
    throw EVelarix(
        QStringLiteral("Informe o texto obrigatório nas INFORMAÇÕES COMPLEMENTARES !"));
  if (aDados.Finalidade == 4 && aDados.NfeReferenciada.trimmed().isEmpty())
    throw EVelarix(QStringLiteral("Informe as NOTAS REFERENCIADAS para devolução !"));
  if (aDados.Finalidade == 4 && aDados.MeioPagamento.trimmed() != QLatin1String("90"))
    throw EVelarix(QStringLiteral(
        "MEIO DE PAGAMENTO para NF-e de Devolução deve ser \"Sem Pagamento\" !"));
  // Both dates must be valid for the comparison to run, and a delivery on the issue date itself
  // passes.
  if (aDados.PrevisaoEntrega.isValid() && aDados.DataEmissao.isValid() &&
      aDados.PrevisaoEntrega < aDados.DataEmissao)
    throw EVelarix(QStringLiteral(
        "A DATA PREVISÃO ENTREGA deve ser maior ou igual a Data de Emissão !"));
}
