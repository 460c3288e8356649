#include "issuing/Calculo.Nota.h"

#include "core/Helper.Excecao.h"

namespace {
// A header integer; missing or null gives the column's default.
int Inteiro(const QVariantMap &aLinha, const char *aColuna, int aPadrao) {
  const QVariant v = aLinha.value(QLatin1String(aColuna));
  return v.isNull() || v.toString().trimmed().isEmpty() ? aPadrao : v.toInt();
}
} // namespace

int TCalculoNota::ModalidadeFrete(const QVariant &aTipoFrete) {
  const QString codigo = aTipoFrete.toString().trimmed();
  if (codigo.isEmpty()) return 1; // the header's default: by the recipient
  switch (codigo.toInt()) {
  case 0:
    return 0;
  case 1:
    return 1;
  case 2:
    return 2;
  default:
    return 3;
  }
}

void TCalculoNota::doCalculaNota(QVariantMap &aCabecalho, QList<QVariantMap> &aItens,
                                 const TFontesNota &aFontes) {
  TContextoCalculo contexto;
  // The header keeps finNFe (1..4); the calculation counts purposes from 0.
  const int finalidade = Inteiro(aCabecalho, "FINALIDADE", 1);
  contexto.fFinalidadeNotaFiscal = finalidade >= 1 && finalidade <= 4 ? finalidade - 1 : 0;
  contexto.fModalidadeFrete = ModalidadeFrete(aCabecalho.value(QStringLiteral("TIPOFRETE"), 1));
  contexto.fEnquadramentoEmpresa = aFontes.fCrt - 1;
  contexto.fPreencheTagsRTC = aFontes.fPreencheTagsRTC;

  for (QVariantMap &linha : aItens) {
    const int idProduto = linha.value(QStringLiteral("ID_PRODUTO")).toInt();
    QVariantMap produtoLinha;
    if (idProduto <= 0 || !aFontes.fProduto || !aFontes.fProduto(idProduto, produtoLinha))
      throw EVelarix(QStringLiteral("Item %1: PRODUTO %2 não encontrado !")
                         .arg(linha.value(QStringLiteral("ITEM")).toInt())
                         .arg(idProduto));
    if (linha.value(QStringLiteral("NCM_TEMP")).toString().trimmed().isEmpty())
      linha.insert(QStringLiteral("NCM_TEMP"), produtoLinha.value(QStringLiteral("NCM")));

    TItemCalculo item;
    item.doLer([&](const QString &aColuna) { return linha.value(aColuna); });
    TProdutoCalculo produto;
    produto.doLer([&](const QString &aColuna) { return produtoLinha.value(aColuna); });
    TCalculoItem(item, produto, contexto, aFontes.fFontes).doCalculaValorProduto();
    item.doGravarResultados(
        [&](const QString &aColuna, const QVariant &aValor) { linha.insert(aColuna, aValor); });
  }

  const QStringList &colunas = TCalculoTotais::ColunasItem();
  const TTotaisNfe totais = TCalculoTotais::doCalculaTotalItens(
      int(aItens.size()),
      [&](int aItem, int aColuna) {
        const QVariant v = aItens[aItem].value(colunas[aColuna]);
        return v.isValid() ? v.toDouble() : 0.0;
      },
      true);
  totais.doGravar(
      [&](const QString &aColuna, const QVariant &aValor) { aCabecalho.insert(aColuna, aValor); });
}

void TCalculoNota::doVerificaGravacao(const QVariantMap &aCabecalho, const QString &aNomeCliente,
                                      int aCrt) {
  TDadosVerificacaoNfe d;
  d.IdNatOperacao = Inteiro(aCabecalho, "ID_NATOPERACAO", 0);
  d.NomeCliente = aNomeCliente;
  d.MeioPagamento = aCabecalho.value(QStringLiteral("MEIO_PAGAMENTO")).toString();
  d.TipoNfe = Inteiro(aCabecalho, "TIPO_NFE", 1);
  d.Finalidade = Inteiro(aCabecalho, "FINALIDADE", 1);
  d.Observacao = aCabecalho.value(QStringLiteral("OBSERVACAO")).toString();
  d.NfeReferenciada = aCabecalho.value(QStringLiteral("NFE_REFERENCIADA")).toString();
  d.EmissorSimplesNacional = aCrt == 1 || aCrt == 4;
  doVerificaGravacaoNfe(d);
}
