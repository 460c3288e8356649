#include "issuing/Calculo.Nota.h"

#include "core/Helper.Excecao.h"
#include "db/Dataset.Factory.h"
#include "db/Tabela.Memoria.h"

#include <memory>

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
  d.DataEmissao = aCabecalho.value(QStringLiteral("DT_EMISSAO")).toDateTime().date();
  d.PrevisaoEntrega = aCabecalho.value(QStringLiteral("D_PREV_ENTREGA")).toDate();
  doVerificaGravacaoNfe(d);
}

TFontesNota TCalculoNota::doFontesBanco(const iConexaoPtr &aConexao, int aCrt,
                                        bool aPreencheTagsRTC) {
  TFontesNota f;
  f.fCrt = aCrt;
  f.fPreencheTagsRTC = aPreencheTagsRTC;
  f.fProduto = [aConexao](int aIdProduto, QVariantMap &aProduto) {
    TTabelaMemoria t;
    TFactoryDataset::New()
        ->Connection(aConexao)
        ->Select(QStringLiteral("*"))
        ->From(QStringLiteral("TB_PRODUTO"))
        ->Where(QStringLiteral("ID_PRODUTO = :ID"))
        ->ParamInteger(QStringLiteral("ID"), aIdProduto)
        ->OpenSQL(&t);
    if (t.IsVazia()) return false;
    t.First();
    aProduto.clear();
    for (int i = 0; i < t.QtdeCampos(); ++i)
      aProduto.insert(t.Campo(i)->Nome().toUpper(), t.Campo(i)->Valor());
    return true;
  };
  // One statement per code, kept for the other items of the invoice.
  auto ibpt = std::make_shared<QHash<QString, std::optional<TAliquotasIbpt>>>();
  f.fFontes.fLocalizaIbpt = [aConexao, ibpt](const QString &aNcm) -> const TAliquotasIbpt * {
    auto it = ibpt->find(aNcm);
    if (it == ibpt->end()) {
      TTabelaMemoria t;
      TFactoryDataset::New()
          ->Connection(aConexao)
          ->Select(QStringLiteral("ALIQ_NACIONAL, ALIQ_IMPORTADO, ALIQ_ESTADUAL, ALIQ_MUNICIPAL"))
          ->From(QStringLiteral("TB_IBPT"))
          ->Where(QStringLiteral("ID_CODIGO = :CODIGO"))
          ->OrderAsc(QStringLiteral("DESCRICAO"))
          ->ParamString(QStringLiteral("CODIGO"), aNcm)
          ->OpenSQL(&t);
      std::optional<TAliquotasIbpt> linha;
      if (!t.IsVazia()) {
        t.First();
        linha = TAliquotasIbpt{t.FieldByName(QStringLiteral("ALIQ_NACIONAL"))->AsFloat(),
                               t.FieldByName(QStringLiteral("ALIQ_IMPORTADO"))->AsFloat(),
                               t.FieldByName(QStringLiteral("ALIQ_ESTADUAL"))->AsFloat(),
                               t.FieldByName(QStringLiteral("ALIQ_MUNICIPAL"))->AsFloat()};
      }
      it = ibpt->insert(aNcm, linha);
    }
    return it->has_value() ? &**it : nullptr;
  };
  f.fFontes.fIndicadorIbsCbs = [aConexao](const QString &aCClassTrib) -> std::optional<int> {
    if (aCClassTrib.isEmpty()) return std::nullopt;
    TTabelaMemoria t;
    TFactoryDataset::New()
        ->Connection(aConexao)
        ->Select(QStringLiteral("IND_GIBS_CBS"))
        ->From(QStringLiteral("TB_REF_CCLASSTRIB_IBS_CBS"))
        ->Where(QStringLiteral("CCLASSTRIB = :CCLASSTRIB"))
        ->ParamString(QStringLiteral("CCLASSTRIB"), aCClassTrib)
        ->OpenSQL(&t);
    if (t.IsVazia()) return std::nullopt;
    t.First();
    return t.FieldByName(QStringLiteral("IND_GIBS_CBS"))->AsInteger();
  };
  return f;
}

void TCalculoNota::doPreparaGravacao(QJsonObject &aNfe, QList<QJsonObject> &aItens,
                                     const iConexaoPtr &aConexao, int aCrt,
                                     bool aPreencheTagsRTC) {
  QVariantMap cabecalho = aNfe.toVariantMap();
  QList<QVariantMap> itens;
  for (const QJsonObject &i : aItens)
    itens << i.toVariantMap();
  doCalculaNota(cabecalho, itens, doFontesBanco(aConexao, aCrt, aPreencheTagsRTC));

  QString nomeCliente;
  const int idPessoa = cabecalho.value(QStringLiteral("ID_PESSOA")).toInt();
  if (idPessoa > 0)
    nomeCliente = TFactoryDataset::New()
                      ->Connection(aConexao)
                      ->Select(QStringLiteral("NOME"))
                      ->From(QStringLiteral("TB_PESSOA"))
                      ->Where(QStringLiteral("ID_PESSOA = :ID"))
                      ->ParamInteger(QStringLiteral("ID"), idPessoa)
                      ->ToResultString();
  doVerificaGravacao(cabecalho, nomeCliente, aCrt);

  // Display-only columns of the form never reach the tables.
  for (const char *c : {"NOME", "EMAIL"})
    cabecalho.remove(QString::fromLatin1(c));
  aNfe = QJsonObject::fromVariantMap(cabecalho);
  aItens.clear();
  for (QVariantMap &i : itens) {
    for (const char *c : {"NCM_TEMP", "DESCRICAO", "STATUS"})
      i.remove(QString::fromLatin1(c));
    aItens << QJsonObject::fromVariantMap(i);
  }
}
