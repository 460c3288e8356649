/*
 * Turns an invoice given as column maps into rows ready to store: defaults and product data are
 * layered in first, then every item is recalculated, the header totals are summed from the
 * recalculated items, and the save checks run last. doPreparaGravacao drives that sequence and
 * works on copies, handing the rows back only once every step has passed. The remaining methods
 * are stateless steps it calls, or the mapping from header columns to the contexts of the
 * calculation and the checks. Product and rate look-ups arrive as callbacks in TFontesNota, so the
 * calculation itself runs without a connection; doFontesBanco builds the database versions.
 */
#include "issuing/Calculo.Nota.h"

#include "core/Helper.Excecao.h"
#include "db/Dataset.Factory.h"
#include "db/Tabela.Memoria.h"

#include <cmath>
#include <limits>
#include <memory>

namespace {
// A value as an int; aPadrao when it is empty, not a whole number or outside int (the insert
// refuses such values later, naming the column).
int InteiroSeguro(const QVariant &aValor, int aPadrao) {
  if (!aValor.isValid() || aValor.isNull() || aValor.toString().trimmed().isEmpty()) return aPadrao;
  bool ok = false;
  // Going through double accepts whole numbers in any form, so "12" and "12.0" both give 12 while
  // "12.5" gives aPadrao. The range test has to precede the cast, because converting a double
  // outside int is undefined behaviour.
  const double d = aValor.toDouble(&ok);
  if (!ok || !std::isfinite(d) || d != std::floor(d) ||
      d < double(std::numeric_limits<int>::min()) || d > double(std::numeric_limits<int>::max()))
    return aPadrao;
  return int(d);
}

// A header integer; missing or null gives the column's default.
int Inteiro(const QVariantMap &aLinha, const char *aColuna, int aPadrao) {
  return InteiroSeguro(aLinha.value(QLatin1String(aColuna)), aPadrao);
}

// Columns of the windows that are not columns of the tables.
void doRemoveExibicao(QVariantMap &aLinha) {
  for (const char *c : {"NOME", "EMAIL", "DESCRICAO", "NCM_TEMP", "STATUS"})
    aLinha.remove(QString::fromLatin1(c));
}
} // namespace

int TCalculoNota::ModalidadeFrete(const QVariant &aTipoFrete) {
  const QString codigo = aTipoFrete.toString().trimmed();
  // Covers a present but null or blank TIPOFRETE as well as a missing one. Code 9, like any number
  // other than 0, 1 and 2, ends in the default branch as 3.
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
  // A return is 4 in the header and becomes 3 here, the value IsDevolucao tests; anything outside
  // 1..4 counts as a normal invoice (0).
  contexto.fFinalidadeNotaFiscal = finalidade >= 1 && finalidade <= 4 ? finalidade - 1 : 0;
  contexto.fModalidadeFrete = ModalidadeFrete(aCabecalho.value(QStringLiteral("TIPOFRETE"), 1));
  // CRT 1 and 4 become 0 and 3, the two values IsSimplesNacional accepts; CRT 3 becomes 2.
  contexto.fEnquadramentoEmpresa = aFontes.fCrt - 1;
  contexto.fPreencheTagsRTC = aFontes.fPreencheTagsRTC;

  // Items are updated in place, so when one raises, those before it keep their new values while
  // the header totals are still the old ones.
  for (QVariantMap &linha : aItens) {
    const int idProduto = InteiroSeguro(linha.value(QStringLiteral("ID_PRODUTO")), 0);
    QVariantMap produtoLinha;
    // An unset fProduto counts as product not found, as does an ID_PRODUTO that is empty,
    // fractional or not positive.
    if (idProduto <= 0 || !aFontes.fProduto || !aFontes.fProduto(idProduto, produtoLinha))
      throw EVelarix(QStringLiteral("Item %1: PRODUTO %2 não encontrado !")
                         .arg(InteiroSeguro(linha.value(QStringLiteral("ITEM")), 0))
                         .arg(idProduto));
    // Has to happen before item.doLer, which takes NCM_TEMP into the record that the calculation
    // uses.
    if (linha.value(QStringLiteral("NCM_TEMP")).toString().trimmed().isEmpty())
      linha.insert(QStringLiteral("NCM_TEMP"), produtoLinha.value(QStringLiteral("NCM")));

    TItemCalculo item;
    item.doLer([&](const QString &aColuna) { return linha.value(aColuna); });
    TProdutoCalculo produto;
    produto.doLer([&](const QString &aColuna) { return produtoLinha.value(aColuna); });
    TCalculoItem(item, produto, contexto, aFontes.fFontes).doCalculaValorProduto();
    // Hands back just the columns the calculation wrote, so the other columns of the row keep the
    // value and type they came with.
    item.doGravarResultados(
        [&](const QString &aColuna, const QVariant &aValor) { linha.insert(aColuna, aValor); });
  }

  const QStringList &colunas = TCalculoTotais::ColunasItem();
  // Must follow the loop, since it sums the item rows as rewritten above. A column absent from a
  // row adds 0.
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
  // The same two CRT values that IsSimplesNacional recognises after the shift by one in
  // doCalculaNota.
  d.EmissorSimplesNacional = aCrt == 1 || aCrt == 4;
  d.DataEmissao = aCabecalho.value(QStringLiteral("DT_EMISSAO")).toDateTime().date();
  d.PrevisaoEntrega = aCabecalho.value(QStringLiteral("D_PREV_ENTREGA")).toDate();
  doVerificaGravacaoNfe(d);
}

// The look-ups outlive this call, so they capture the connection and the emitter's id by value.
TFontesNota TCalculoNota::doFontesBanco(const iConexaoPtr &aConexao, int aIdEmpresa, int aCrt,
                                        double aAliquotaSN, bool aPreencheTagsRTC) {
  TFontesNota f;
  f.fCrt = aCrt;
  f.fAliquotaSN = aAliquotaSN;
  f.fPreencheTagsRTC = aPreencheTagsRTC;
  // Products are per emitter: the invoice's items join only the emitter's own.
  f.fProduto = [aConexao, aIdEmpresa](int aIdProduto, QVariantMap &aProduto) {
    TTabelaMemoria t;
    TFactoryDataset::New()
        ->Connection(aConexao)
        ->Select(QStringLiteral("*"))
        ->From(QStringLiteral("TB_PRODUTO"))
        ->Where(QStringLiteral("ID_PRODUTO = :ID AND ID_EMPRESA = :EMPRESA"))
        ->ParamInteger(QStringLiteral("ID"), aIdProduto)
        ->ParamInteger(QStringLiteral("EMPRESA"), aIdEmpresa)
        ->OpenSQL(&t);
    if (t.IsVazia()) return false;
    t.First();
    // Reached only when a row was found, so a failed look-up leaves the caller's map untouched.
    // Names are upper-cased because the map's keys are case-sensitive and the readers ask for
    // upper-case columns.
    aProduto.clear();
    for (int i = 0; i < t.QtdeCampos(); ++i)
      aProduto.insert(t.Campo(i)->Nome().toUpper(), t.Campo(i)->Valor());
    return true;
  };
  // One statement per code, kept for the other items of the invoice.
  auto ibpt = std::make_shared<QHash<QString, std::optional<TAliquotasIbpt>>>();
  // The cache sits behind a shared pointer because this function object is copied along with
  // TFontesCalculo into each TCalculoItem; all the copies then fill and read one hash.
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
      // A code without a row is stored too, as an empty optional, so it is not queried again for
      // the next item.
      it = ibpt->insert(aNcm, linha);
    }
    // The pointer refers into the hash. Use it before looking up another code, because an
    // insertion may move the entries.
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

// Builds the row in three layers, each overwriting the one before: new-item defaults, product
// copy, given columns. leItem lets the middle layer already see the given values, so what it
// derives agrees with the final row.
QVariantMap TCalculoNota::doItemDoProduto(const QVariantMap &aItem, const QVariantMap &aProduto,
                                          const TContextoItemNfe &aContexto) {
  QVariantMap linha;
  const auto grava = [&linha](const QString &aColuna, const QVariant &aValor) {
    linha.insert(aColuna, aValor);
  };
  TRegrasItemNfe::doValoresNovoItem(grava);
  // The pick reads the row as it will stand: what is given, else what the pick left.
  const auto leItem = [&](const QString &aColuna) {
    // Tests for the key, not the value: a column given as null still counts as given and hides
    // what the pick left.
    return aItem.contains(aColuna) ? aItem.value(aColuna) : linha.value(aColuna);
  };
  TRegrasItemNfe::doCopiaProduto([&aProduto](const QString &aColuna) { return aProduto.value(aColuna); },
                                 leItem, grava, aContexto);
  for (auto it = aItem.begin(); it != aItem.end(); ++it) linha.insert(it.key(), it.value());
  return linha;
}

TContextoItemNfe TCalculoNota::ContextoItem(const QVariantMap &aCabecalho,
                                            const TFontesNota &aFontes) {
  TContextoItemNfe c;
  // The header keeps finNFe (1..4); the item window counts purposes from 0.
  const int finalidade = Inteiro(aCabecalho, "FINALIDADE", 1);
  c.Finalidade = finalidade >= 1 && finalidade <= 4 ? finalidade - 1 : 0;
  c.Destino = Inteiro(aCabecalho, "DESTINO_OPERACAO", 0);
  c.Crt = aFontes.fCrt;
  c.AliquotaSN = aFontes.fAliquotaSN;
  c.PreencheTagsRTC = aFontes.fPreencheTagsRTC;
  return c;
}

void TCalculoNota::doPreparaGravacao(QJsonObject &aNfe, QList<QJsonObject> &aItens,
                                     const QVariantMap &aPadroes, const iConexaoPtr &aConexao,
                                     const TFontesNota &aFontes, bool aCalcular) {
  QVariantMap cabecalho = aNfe.toVariantMap();
  // A column present with null keeps its null; the default goes in only when the key is absent.
  for (auto it = aPadroes.begin(); it != aPadroes.end(); ++it)
    if (!cabecalho.contains(it.key())) cabecalho.insert(it.key(), it.value());

  // Built after the defaults are merged, because FINALIDADE and DESTINO_OPERACAO may come from
  // them.
  const TContextoItemNfe contexto = ContextoItem(cabecalho, aFontes);
  QList<QVariantMap> itens;
  int sequencia = 0;
  for (const QJsonObject &i : aItens) {
    ++sequencia;
    QVariantMap item = i.toVariantMap();
    const QVariant id = item.value(QStringLiteral("ID_PRODUTO"));
    // An item without ID_PRODUTO passes through as given, but with aCalcular doCalculaNota then
    // refuses it, since it needs a product for every item.
    if (id.isValid() && !id.isNull()) {
      const int idProduto = InteiroSeguro(id, 0);
      QVariantMap produto;
      if (idProduto <= 0 || !aFontes.fProduto || !aFontes.fProduto(idProduto, produto))
        throw EVelarix(QStringLiteral("Item %1: PRODUTO %2 não encontrado !")
                           .arg(InteiroSeguro(item.value(QStringLiteral("ITEM")), sequencia))
                           .arg(id.toString()));
      item = doItemDoProduto(item, produto, contexto);
    }
    itens << item;
  }

  if (aCalcular) {
    // Runs before both groups of checks, so they judge the recalculated items and header.
    doCalculaNota(cabecalho, itens, aFontes);
    // The item window's checks, as each item passed them before the invoice was saved.
    for (int i = 0; i < itens.size(); ++i) {
      const QVariantMap &item = itens[i];
      // Rethrown only to put the item's number in front of the message; the position in the list
      // stands in when ITEM is unusable.
      try {
        TRegrasItemNfe::doVerificaGravacao([&item](const QString &aColuna) { return item.value(aColuna); },
                                           contexto);
      } catch (const std::exception &e) {
        throw EVelarix(QStringLiteral("Item %1: %2")
                           .arg(InteiroSeguro(item.value(QStringLiteral("ITEM")), i + 1))
                           .arg(MensagemDaExcecao(e)));
      }
    }
    QString nomeCliente;
    const int idPessoa = Inteiro(cabecalho, "ID_PESSOA", 0);
    // Without a positive ID_PESSOA no query runs and the name goes to the checks empty.
    if (idPessoa > 0)
      nomeCliente = TFactoryDataset::New()
                        ->Connection(aConexao)
                        ->Select(QStringLiteral("NOME"))
                        ->From(QStringLiteral("TB_PESSOA"))
                        ->Where(QStringLiteral("ID_PESSOA = :ID"))
                        ->ParamInteger(QStringLiteral("ID"), idPessoa)
                        ->ToResultString();
    doVerificaGravacao(cabecalho, nomeCliente, aFontes.fCrt);
  }

  // Display columns can go only now, as the calculation reads NCM_TEMP from the rows. From here
  // the caller's objects are replaced; an earlier exception leaves them as they were.
  doRemoveExibicao(cabecalho);
  aNfe = QJsonObject::fromVariantMap(cabecalho);
  aItens.clear();
  for (QVariantMap &i : itens) {
    doRemoveExibicao(i);
    aItens << QJsonObject::fromVariantMap(i);
  }
}
