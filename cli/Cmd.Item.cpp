// `velarix item calcular FILE.json`: the full recalculation of one invoice item, headless.
// The file holds "item" (TB_NFE_ITEM columns by name, NCM_TEMP included), "produto"
// (TB_PRODUTO columns), "contexto" ({"finalidade", "frete", "crt", "reforma"}) and optionally
// "ibpt" (rows) and "regra" (the cClassTrib rule row). Prints the item after the calculation:
// every column it had plus those the calculation wrote.
#include "cli/Comando.h"

#include "core/Helper.Excecao.h"
#include "core/Helper.Json.h"
#include "issuing/Calculo.Item.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace {

const char *kUso = "Uso: velarix item calcular ARQUIVO.json\n"
                   "  Recalcula o item (valores, ICMS, ST, FCP, IPI, PIS, COFINS, retido, "
                   "Lei 12.741 e IBS/CBS)\n"
                   "  e imprime o item em JSON. O arquivo traz \"item\", \"produto\", "
                   "\"contexto\"\n"
                   "  ({\"finalidade\": 0-3, \"frete\": 0-3, \"crt\": 1-4, \"reforma\": "
                   "true/false})\n"
                   "  e, opcionalmente, \"ibpt\" (linhas com ID_CODIGO, ALIQ_NACIONAL, "
                   "ALIQ_IMPORTADO,\n"
                   "  ALIQ_ESTADUAL, ALIQ_MUNICIPAL) e \"regra\" (linha do cClassTrib, com "
                   "IND_GIBS_CBS).\n";

[[noreturn]] void doTipoInvalido(const QString &aChave, const char *aEsperado) {
  throw EVelarix(QStringLiteral("Valor inválido em \"%1\": %2 esperado.")
                     .arg(aChave, QString::fromUtf8(aEsperado)));
}

// A number of the object; missing or null counts as 0, anything else but a number fails.
double Numero(const QJsonObject &aObjeto, const QString &aCaminho, const QString &aChave) {
  const QJsonValue v = aObjeto.value(aChave);
  if (v.isUndefined() || v.isNull()) return 0;
  if (!v.isDouble()) doTipoInvalido(aCaminho + QLatin1Char('.') + aChave, "número");
  return v.toDouble();
}

QString Texto(const QJsonObject &aObjeto, const QString &aCaminho, const QString &aChave) {
  const QJsonValue v = aObjeto.value(aChave);
  if (v.isUndefined() || v.isNull()) return QString();
  if (!v.isString()) doTipoInvalido(aCaminho + QLatin1Char('.') + aChave, "texto");
  return v.toString();
}

QJsonObject Objeto(const QJsonObject &aRaiz, const QString &aChave, bool aObrigatorio) {
  const QJsonValue v = aRaiz.value(aChave);
  if (v.isUndefined() || v.isNull()) {
    if (aObrigatorio) throw EVelarix(QStringLiteral("Informe o objeto \"%1\".").arg(aChave));
    return {};
  }
  if (!v.isObject()) doTipoInvalido(aChave, "objeto");
  return v.toObject();
}

int Inteiro(const QJsonObject &aObjeto, const QString &aCaminho, const QString &aChave,
            int aMinimo, int aMaximo) {
  const double n = Numero(aObjeto, aCaminho, aChave);
  if (n != std::floor(n) || n < aMinimo || n > aMaximo)
    throw EVelarix(QStringLiteral("Valor inválido em \"%1.%2\": informe um inteiro de %3 a %4.")
                       .arg(aCaminho, aChave)
                       .arg(aMinimo)
                       .arg(aMaximo));
  return int(n);
}

// A result as a JSON number, without the floating-point noise of the computation.
QJsonValue NumeroJson(double aValor) {
  return THelperJson::doNumero(aValor);
}

int doCalcular(const QString &aArquivo) {
  QFile arquivo(aArquivo);
  if (!arquivo.open(QIODevice::ReadOnly))
    throw EVelarix(QStringLiteral("Não foi possível ler o arquivo \"%1\".").arg(aArquivo));
  QJsonParseError erro;
  const QJsonDocument doc = QJsonDocument::fromJson(arquivo.readAll(), &erro);
  if (erro.error != QJsonParseError::NoError)
    throw EVelarix(QStringLiteral("JSON inválido em \"%1\": %2 (posição %3).")
                       .arg(aArquivo, erro.errorString())
                       .arg(erro.offset));
  if (!doc.isObject()) throw EVelarix(QStringLiteral("O arquivo deve conter um objeto JSON."));
  const QJsonObject raiz = doc.object();

  QJsonObject itemJson = Objeto(raiz, QStringLiteral("item"), true);
  const QJsonObject produtoJson = Objeto(raiz, QStringLiteral("produto"), false);
  const QJsonObject contextoJson = Objeto(raiz, QStringLiteral("contexto"), false);
  const QJsonObject regraJson = Objeto(raiz, QStringLiteral("regra"), false);

  const QString cItem = QStringLiteral("item"), cProduto = QStringLiteral("produto"),
                cContexto = QStringLiteral("contexto"), cRegra = QStringLiteral("regra");

  TItemCalculo item;
  item.doLer([&](const QString &aColuna) -> QVariant {
    if (aColuna == QLatin1String("NCM_TEMP") || aColuna == QLatin1String("CCLASSTRIB"))
      return Texto(itemJson, cItem, aColuna);
    return Numero(itemJson, cItem, aColuna);
  });
  TProdutoCalculo produto;
  produto.doLer(
      [&](const QString &aColuna) -> QVariant { return Numero(produtoJson, cProduto, aColuna); });

  TContextoCalculo contexto;
  contexto.fFinalidadeNotaFiscal = Inteiro(contextoJson, cContexto, QStringLiteral("finalidade"), 0, 3);
  contexto.fModalidadeFrete = Inteiro(contextoJson, cContexto, QStringLiteral("frete"), 0, 3);
  contexto.fEnquadramentoEmpresa = Inteiro(contextoJson, cContexto, QStringLiteral("crt"), 1, 4) - 1;
  const QJsonValue reforma = contextoJson.value(QStringLiteral("reforma"));
  if (!reforma.isUndefined() && !reforma.isNull() && !reforma.isBool())
    doTipoInvalido(QStringLiteral("contexto.reforma"), "true ou false");
  contexto.fPreencheTagsRTC = reforma.toBool(false);

  TTabelaIbptCalculo ibpt;
  const QJsonValue linhasIbpt = raiz.value(QStringLiteral("ibpt"));
  if (!linhasIbpt.isUndefined() && !linhasIbpt.isNull()) {
    if (!linhasIbpt.isArray()) doTipoInvalido(QStringLiteral("ibpt"), "lista");
    const QJsonArray linhas = linhasIbpt.toArray();
    for (int i = 0; i < linhas.size(); ++i) {
      const QString caminho = QStringLiteral("ibpt[%1]").arg(i);
      if (!linhas[i].isObject()) doTipoInvalido(caminho, "objeto");
      const QJsonObject l = linhas[i].toObject();
      TAliquotasIbpt a;
      a.ALIQ_NACIONAL = Numero(l, caminho, QStringLiteral("ALIQ_NACIONAL"));
      a.ALIQ_IMPORTADO = Numero(l, caminho, QStringLiteral("ALIQ_IMPORTADO"));
      a.ALIQ_ESTADUAL = Numero(l, caminho, QStringLiteral("ALIQ_ESTADUAL"));
      a.ALIQ_MUNICIPAL = Numero(l, caminho, QStringLiteral("ALIQ_MUNICIPAL"));
      ibpt.doAdiciona(Texto(l, caminho, QStringLiteral("ID_CODIGO")), a);
    }
  }

  TFontesCalculo fontes;
  fontes.fLocalizaIbpt = [&](const QString &aNcm) { return ibpt.doLocaliza(aNcm); };
  // The rule row given stands for the item's classification; one that names another
  // classification is not the item's row.
  std::optional<int> indicador;
  if (!regraJson.isEmpty()) {
    const QString classe = Texto(regraJson, cRegra, QStringLiteral("CCLASSTRIB")).trimmed();
    const double ind = Numero(regraJson, cRegra, QStringLiteral("IND_GIBS_CBS"));
    if (classe.isEmpty() || classe == item.CCLASSTRIB) indicador = int(ind);
  }
  fontes.fIndicadorIbsCbs = [&](const QString &) { return indicador; };

  TCalculoItem(item, produto, contexto, fontes).doCalculaValorProduto();

  item.doGravarResultados([&](const QString &aColuna, const QVariant &aValor) {
    itemJson.insert(aColuna, NumeroJson(aValor.toDouble()));
  });
  Saida() << QString::fromUtf8(QJsonDocument(itemJson).toJson(QJsonDocument::Indented));
  return 0;
}

int doItem(const QStringList &aArgs) {
  if (aArgs.isEmpty() || IsOpcao(aArgs, QStringLiteral("--help")) ||
      IsOpcao(aArgs, QStringLiteral("-h"))) {
    (aArgs.isEmpty() ? Erro() : Saida()) << kUso;
    return aArgs.isEmpty() ? 2 : 0;
  }
  const QStringList posicionais = Posicionais(aArgs, {});
  if (posicionais.value(0) != QLatin1String("calcular") || posicionais.size() != 2) {
    Erro() << kUso;
    return 2;
  }
  try {
    return doCalcular(posicionais[1]);
  } catch (const std::exception &e) {
    Erro() << MensagemDaExcecao(e) << "\n";
    return 1;
  }
}

} // namespace

VELARIX_COMANDO("item", "recalcula os impostos de um item de NF-e (item calcular ARQUIVO.json)",
                doItem);
VELARIX_AJUDA_PROPRIA("item");
