// `velarix item calcular FILE.json`: the full recalculation of one invoice item, headless.
// The file holds "item" (TB_NFE_ITEM columns by name, NCM_TEMP included), "produto"
// (TB_PRODUTO columns), "contexto" ({"finalidade", "frete", "crt", "reforma"}) and optionally
// "ibpt" (rows), "regra" (the cClassTrib rule row) and "difal" ("simples" or "dupla": that
// DIFAL calculation after the full one, as the item window's DIFAL fields and its "Base dupla"
// button run it). Prints the item after the calculation: every column it had plus those the
// calculation wrote.
#include "cli/Comando.h"

#include "core/Helper.Excecao.h"
#include "core/Helper.Json.h"
#include "issuing/Calculo.Item.h"

#include <QFile>
#include <QHash>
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
                   "IND_GIBS_CBS).\n"
                   "  \"difal\": \"simples\" ou \"dupla\" calcula também o DIFAL (partilha "
                   "do ICMS) em base\n"
                   "  simples ou dupla, com V_BC_UF_DEST, P_ICMS_UF_DEST, P_ICMS_INTER e "
                   "P_ICMS_INTER_PART do item.\n";

// It throws on every path, and [[noreturn]] tells the compiler so, which lets callers use the
// value right after the call. The two texts go into a single arg() call, so a key that itself
// contains "%2" is not expanded again.
[[noreturn]] void doTipoInvalido(const QString &aChave, const char *aEsperado) {
  throw EVelarix(QStringLiteral("Valor inválido em \"%1\": %2 esperado.")
                     .arg(aChave, QString::fromUtf8(aEsperado)));
}

// Largest magnitude a column stores: the amounts, rates and quantities are NUMERIC(18,4) (14
// whole digits), a few are narrower; a value past it would not survive the save.
struct TLimiteColuna {
  double Maximo;
  // Kept as literal text because a double cannot hold the 18 digits of 99999999999999.9999;
  // printing Maximo would show another number.
  const char *Texto;
};
TLimiteColuna LimiteDaColuna(const QString &aColuna) {
  // Only the columns narrower than NUMERIC(18,4) are listed, matched by exact name. A value of
  // 1000 in REDUCAO_BC_ICMS is refused, while the same 1000 in a column not listed here passes. A
  // column that is narrowed in the database needs its entry here.
  static const QHash<QString, TLimiteColuna> kEstreitas = {
      {QStringLiteral("REDUCAO_BC_ICMS"), {999.99, "999.99"}},
      {QStringLiteral("REDUCAO_BC_ICMS_ST"), {999.99, "999.99"}},
      {QStringLiteral("ALIQUOTA_ICMS_DIFERIMENTO"), {999.99, "999.99"}},
      {QStringLiteral("VIMPOSTO_ICMS_DIFERIMENTO"), {9999999999999.99, "9999999999999.99"}}};
  // Any other name gets the wide limit, including keys that are not item columns, such as "frete"
  // in the context; Inteiro narrows those afterwards with its own range.
  return kEstreitas.value(aColuna, {99999999999999.9999, "99999999999999.9999"});
}

// The sign does not matter: -999.99 fits where 999.99 does. NaN and infinities fail, which matters
// for calculated results, since these go through the same test as the input.
bool IsNaFaixa(double aValor, const TLimiteColuna &aLimite) {
  return std::isfinite(aValor) && std::fabs(aValor) <= aLimite.Maximo;
}

// A number of the object; missing or null counts as 0, anything else but a number fails, and
// so does a number beyond what the column stores.
double Numero(const QJsonObject &aObjeto, const QString &aCaminho, const QString &aChave) {
  const QJsonValue v = aObjeto.value(aChave);
  if (v.isUndefined() || v.isNull()) return 0;
  if (!v.isDouble()) doTipoInvalido(aCaminho + QLatin1Char('.') + aChave, "número");
  const double n = v.toDouble();
  const TLimiteColuna limite = LimiteDaColuna(aChave);
  if (!IsNaFaixa(n, limite))
    throw EVelarix(
        QStringLiteral("Valor fora da faixa em \"%1.%2\": %3 (o campo guarda até %4).")
            .arg(aCaminho, aChave, QString::number(n, 'g', 6), QString::fromLatin1(limite.Texto)));
  return n;
}

// Missing or null gives a null string. A code written as a JSON number is refused rather than
// converted, since a number cannot carry leading zeros.
QString Texto(const QJsonObject &aObjeto, const QString &aCaminho, const QString &aChave) {
  const QJsonValue v = aObjeto.value(aChave);
  if (v.isUndefined() || v.isNull()) return QString();
  if (!v.isString()) doTipoInvalido(aCaminho + QLatin1Char('.') + aChave, "texto");
  return v.toString();
}

// An optional object that is absent becomes an empty one, so the later reads of its keys give 0 or
// empty text instead of failing. A list or a string in its place still fails.
QJsonObject Objeto(const QJsonObject &aRaiz, const QString &aChave, bool aObrigatorio) {
  const QJsonValue v = aRaiz.value(aChave);
  if (v.isUndefined() || v.isNull()) {
    if (aObrigatorio) throw EVelarix(QStringLiteral("Informe o objeto \"%1\".").arg(aChave));
    return {};
  }
  if (!v.isObject()) doTipoInvalido(aChave, "objeto");
  return v.toObject();
}

// The value comes through Numero, so a missing key counts as 0 and then has to pass the range.
// "finalidade" and "frete" therefore default to 0, while "crt", which starts at 1, is refused when
// absent.
int Inteiro(const QJsonObject &aObjeto, const QString &aCaminho, const QString &aChave,
            int aMinimo, int aMaximo) {
  const double n = Numero(aObjeto, aCaminho, aChave);
  // 2.5 fails the floor comparison. The range is checked while the value is still a double, so the
  // cast below cannot overflow an int.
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
  // Valid JSON with a list at the top gets through the parser without an error and is stopped
  // here.
  if (!doc.isObject()) throw EVelarix(QStringLiteral("O arquivo deve conter um objeto JSON."));
  const QJsonObject raiz = doc.object();

  // Not const, because it is both input and output: the results are written back into it, and the
  // keys the calculation leaves alone are printed as they came.
  QJsonObject itemJson = Objeto(raiz, QStringLiteral("item"), true);
  const QJsonObject produtoJson = Objeto(raiz, QStringLiteral("produto"), false);
  const QJsonObject contextoJson = Objeto(raiz, QStringLiteral("contexto"), false);
  const QJsonObject regraJson = Objeto(raiz, QStringLiteral("regra"), false);

  const QString cItem = QStringLiteral("item"), cProduto = QStringLiteral("produto"),
                cContexto = QStringLiteral("contexto"), cRegra = QStringLiteral("regra");

  TItemCalculo item;
  // The callback answers one column name at a time. Only the two classification codes are text and
  // the rest must be numbers; keys of the file that are not asked for are not checked.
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
  // The file counts the CRT from 1 to 4 and the context field from 0 to 3, so a "crt" of 3 is
  // stored as 2.
  contexto.fEnquadramentoEmpresa = Inteiro(contextoJson, cContexto, QStringLiteral("crt"), 1, 4) - 1;
  const QJsonValue reforma = contextoJson.value(QStringLiteral("reforma"));
  // Checked by hand because toBool(false) would turn 1 or "true" into false without any error.
  if (!reforma.isUndefined() && !reforma.isNull() && !reforma.isBool())
    doTipoInvalido(QStringLiteral("contexto.reforma"), "true ou false");
  contexto.fPreencheTagsRTC = reforma.toBool(false);

  TTabelaIbptCalculo ibpt;
  const QJsonValue linhasIbpt = raiz.value(QStringLiteral("ibpt"));
  if (!linhasIbpt.isUndefined() && !linhasIbpt.isNull()) {
    if (!linhasIbpt.isArray()) doTipoInvalido(QStringLiteral("ibpt"), "lista");
    const QJsonArray linhas = linhasIbpt.toArray();
    for (int i = 0; i < linhas.size(); ++i) {
      // The index counts from zero, so an error in the third row reads "ibpt[2].ALIQ_NACIONAL".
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
  // This lambda and the one for the indicator hold references to the locals ibpt and indicador.
  // Both must stay declared before calculo and live until the calculation ends.
  fontes.fLocalizaIbpt = [&](const QString &aNcm) { return ibpt.doLocaliza(aNcm); };
  // The rule row given stands for the item's classification; one that names another
  // classification is not the item's row.
  std::optional<int> indicador;
  // Without a rule row the optional stays empty, which is not the same as an indicator of 0. A row
  // that lacks IND_GIBS_CBS does give 0.
  if (!regraJson.isEmpty()) {
    const QString classe = Texto(regraJson, cRegra, QStringLiteral("CCLASSTRIB")).trimmed();
    const double ind = Numero(regraJson, cRegra, QStringLiteral("IND_GIBS_CBS"));
    if (classe.isEmpty() || classe == item.CCLASSTRIB) indicador = int(ind);
  }
  // The classification asked for is ignored, because the match with the item was already made when
  // indicador was filled.
  fontes.fIndicadorIbsCbs = [&](const QString &) { return indicador; };

  // The DIFAL calculation asked for, and a destination rate it can use: a percentage from 0,
  // below 100 for the double base (its base grows by 1 / (1 - rate)).
  const QJsonValue difalJson = raiz.value(QStringLiteral("difal"));
  std::optional<TGatilhoCalculo> difal;
  if (!difalJson.isUndefined() && !difalJson.isNull()) {
    // Anything but a string becomes empty text and so ends in the error branch, as an empty string
    // does. Case and outer spaces do not matter: " Dupla " is accepted.
    const QString tipo = difalJson.isString() ? difalJson.toString().trimmed().toLower() : QString();
    if (tipo == QLatin1String("simples")) difal = TGatilhoCalculo::gcDifal;
    else if (tipo == QLatin1String("dupla")) difal = TGatilhoCalculo::gcDifalBaseDupla;
    else doTipoInvalido(QStringLiteral("difal"), "\"simples\" ou \"dupla\"");
    const double destino = item[TItemCalculo::P_ICMS_UF_DEST];
    const bool dupla = *difal == TGatilhoCalculo::gcDifalBaseDupla;
    // With a rate of 20 the double base grows by 1 / 0.80 = 1.25, while 100 would divide by zero;
    // the simple base has no such division and takes 100. Without "difal" the rate is not tested
    // here.
    if (destino < 0 || destino > 100 || (dupla && destino >= 100))
      throw EVelarix(QStringLiteral("Valor inválido em \"item.P_ICMS_UF_DEST\": %1 (a alíquota de "
                                    "ICMS do destino deve ser %2 no DIFAL em base %3).")
                         .arg(QString::number(destino, 'g', 15),
                              dupla ? QStringLiteral("de 0 a menos de 100") : QStringLiteral("de 0 a 100"),
                              dupla ? QStringLiteral("dupla") : QStringLiteral("simples")));
  }

  TCalculoItem calculo(item, produto, contexto, fontes);
  // The full calculation has to come before the DIFAL trigger, which runs on the same object. The
  // results are then read from item.
  calculo.doCalculaValorProduto();
  if (difal) calculo.doExecutaGatilho(*difal);

  // Results are held to the column limits again because inputs that fit can still give a product
  // that does not: 100000000 units at 100000000 each make 10^16, beyond 14 whole digits. The
  // exception comes before anything is printed, so the output is a whole item or nothing.
  item.doGravarResultados([&](const QString &aColuna, const QVariant &aValor) {
    const double valor = aValor.toDouble();
    const TLimiteColuna limite = LimiteDaColuna(aColuna);
    if (!IsNaFaixa(valor, limite))
      throw EVelarix(
          QStringLiteral("O cálculo dá %1 em %2, além do que a coluna guarda (até %3). "
                         "Revise a quantidade e os valores do item.")
              .arg(QString::number(valor, 'g', 6), aColuna, QString::fromLatin1(limite.Texto)));
    itemJson.insert(aColuna, NumeroJson(valor));
  });
  // QJsonObject keeps its keys sorted, so the columns come out in alphabetical order and not in
  // the order of the file.
  Saida() << QString::fromUtf8(QJsonDocument(itemJson).toJson(QJsonDocument::Indented));
  return 0;
}

int doItem(const QStringList &aArgs) {
  // Help that was asked for goes to standard output with exit code 0; a call without arguments
  // prints the same text as an error and returns 2.
  if (aArgs.isEmpty() || IsOpcao(aArgs, QStringLiteral("--help")) ||
      IsOpcao(aArgs, QStringLiteral("-h"))) {
    (aArgs.isEmpty() ? Erro() : Saida()) << kUso;
    return aArgs.isEmpty() ? 2 : 0;
  }
  const QStringList posicionais = Posicionais(aArgs, {});
  // value(0) gives an empty string when there are no positionals, so a call with nothing but
  // options also ends in the usage text.
  if (posicionais.value(0) != QLatin1String("calcular") || posicionais.size() != 2) {
    Erro() << kUso;
    return 2;
  }
  // Every failure of doCalcular arrives here as an exception and becomes one message and exit code
  // 1, which keeps it apart from the 2 of a wrong call.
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
