/*
 * Decides what may be done with an invoice from its status letter, and carries out the support
 * adjustment and the online validation. The status rules are pure functions of the letter and of
 * the times passed in. The support code lives in the settings file as a salted hash, and an
 * adjustment goes through only after that code is verified and the fields are checked, then is
 * logged. For the validation, the XML is generated through the shared invoice data module and
 * wrapped in a script that fills in and submits the validator page.
 */
#include "issuing/Consulta.Nfe.h"

#include "core/Helper.Excecao.h"
#include "core/Helper.Ini.h"
#include "core/Helper.Log.h"
#include "issuing/DataModule.Nfe.h"
#include "issuing/Service.Nfe.h"

#include <QCryptographicHash>
#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

// The letter is compared without outer spaces and in upper case, so " e " counts as "E". An
// unknown or empty letter turns off the actions that depend on the row and leaves on those of the
// last group, which do not look at it.
bool TRegrasConsultaNfe::IsDisponivel(TAcaoNfe aAcao, const QString &aLetra) {
  const QString l = aLetra.trimmed().toUpper();
  const bool a = l == QLatin1String("A"), e = l == QLatin1String("E"),
             c = l == QLatin1String("C"), d = l == QLatin1String("D");
  const bool pendente = l == QLatin1String("T") || l == QLatin1String("P") ||
                        l == QLatin1String("I") || l == QLatin1String("R");
  switch (aAcao) {
  case TAcaoNfe::Editar:
  case TAcaoNfe::Excluir:
    return a;
  case TAcaoNfe::Autorizar:
  case TAcaoNfe::ConsultarNfeSefaz:
    return a || pendente;
  case TAcaoNfe::Cancelar:
  case TAcaoNfe::CartaCorrecao:
    return e;
  case TAcaoNfe::Danfe:
    return a || e || c || pendente;
  case TAcaoNfe::Email:
  case TAcaoNfe::ConsultarEventos:
    return e || c;
  case TAcaoNfe::ConsultarNfe:
    return a || e || c || d || pendente;
  case TAcaoNfe::ImprimirCancelamento:
    return c;
  case TAcaoNfe::Incluir:
  case TAcaoNfe::StatusSefaz:
  case TAcaoNfe::ExportarXml:
  case TAcaoNfe::ValidarOnline:
  case TAcaoNfe::Inutilizar:
  case TAcaoNfe::Clonar:
  case TAcaoNfe::AjusteSuporte:
    return true;
  }
  return false;
}

QColor TRegrasConsultaNfe::CorFundo(const QString &aLetra) {
  const QString l = aLetra.trimmed().toUpper();
  if (l == QLatin1String("E")) return QColor(22, 160, 133);
  if (l == QLatin1String("T")) return QColor(128, 128, 0);
  if (l == QLatin1String("C") || l == QLatin1String("D")) return QColor(255, 0, 0);
  if (l == QLatin1String("P")) return QColor(0, 0, 128);
  if (l == QLatin1String("I")) return QColor(223, 113, 2);
  if (l == QLatin1String("R")) return QColor(128, 0, 128);
  return QColor();
}

QColor TRegrasConsultaNfe::CorTexto(const QString &aLetra) {
  // Derived from the background, so a letter given a colour in CorFundo gets white text with no
  // change here.
  return CorFundo(aLetra).isValid() ? QColor(Qt::white) : QColor();
}

qint64 TRegrasConsultaNfe::HorasDesdeAutorizacao(const QDateTime &aDhRecbto,
                                                 const QDateTime &aAgora) {
  // With no authorization time the result is 0 hours, so the deadline check reports such an
  // invoice as not late.
  if (!aDhRecbto.isValid()) return 0;
  return aDhRecbto.secsTo(aAgora) / 3600;
}

bool TRegrasConsultaNfe::IsPrazoCancelamentoVencido(const QDateTime &aDhRecbto,
                                                    const QDateTime &aAgora) {
  // The hours are truncated: 23 h 59 min gives 23 and is still in time, while exactly 24 h gives
  // 24 and is late.
  return HorasDesdeAutorizacao(aDhRecbto, aAgora) > 23;
}

QString TRegrasConsultaNfe::TextoPrazoCancelamento() {
  return QStringLiteral("ESSA NF-e ULTRAPASSOU O PRAZO LEGAL DE CANCELAMENTO.\r\n\r\nAPÓS 24 "
                        "HORAS DA AUTORIZAÇÃO OS CANCELAMENTOS PODEM ESTAR SUJEITOS À MULTA.");
}

// ------------------------------------------------------------------------------ support code

namespace {
const QString kSecao = QStringLiteral("PARAMETROS");
const QString kChave = QStringLiteral("SUPORTE_SENHA_HASH");
} // namespace

// The salt is prefixed in clear so that IsValida can read it back and repeat the same hash. The
// digest is lower-case hex, and the later comparison is case-sensitive.
QString TSenhaSuporte::doHash(const QString &aSal, const QString &aCodigo) {
  return aSal + QLatin1Char(':') +
         QString::fromLatin1(
             QCryptographicHash::hash((aSal + aCodigo).toUtf8(), QCryptographicHash::Sha256)
                 .toHex());
}

bool TSenhaSuporte::IsDefinida() {
  return THelperIni::doLeString(kSecao, kChave).contains(QLatin1Char(':'));
}

bool TSenhaSuporte::IsValida(const QString &aCodigo) {
  const QString guardado = THelperIni::doLeString(kSecao, kChave).trimmed();
  const int p = guardado.indexOf(QLatin1Char(':'));
  // The separator must exist and have a salt before it; a missing setting or an empty code is
  // therefore refused before any hashing.
  if (p <= 0 || aCodigo.isEmpty()) return false;
  const QByteArray esperado = guardado.toLatin1();
  const QByteArray obtido = doHash(guardado.left(p), aCodigo).toLatin1();
  if (esperado.size() != obtido.size()) return false;
  // The differences of all bytes are gathered before deciding, so the time taken does not depend
  // on where the first mismatch is.
  unsigned char dif = 0;
  for (int i = 0; i < esperado.size(); ++i) dif |= uchar(esperado[i] ^ obtido[i]);
  return dif == 0;
}

void TSenhaSuporte::doDefinir(const QString &aCodigo) {
  // Only the length check ignores outer spaces. The code is hashed as given, so IsValida must
  // receive the same spaces.
  if (aCodigo.trimmed().size() < 6)
    throw EVelarix(QStringLiteral("A senha de suporte deve ter ao menos 6 caracteres !"));
  // 16 random bytes become 32 hex digits, which cannot contain the ":" separator; the stored text
  // is 32 + 1 + 64 = 97 characters long.
  QByteArray sal(16, Qt::Uninitialized);
  for (char &c : sal) c = char(QRandomGenerator::system()->bounded(256));
  THelperIni::doGravaString(kSecao, kChave, doHash(QString::fromLatin1(sal.toHex()), aCodigo));
}

// ------------------------------------------------------------------------------ adjustment

const QStringList &TAjusteSuporteNfe::Situacoes() {
  static const QStringList l = {"Em Digitação", "Autorizada", "Cancelada", "Denegada",
                                "Timeout",      "Consumo Indevido", "Duplicidade"};
  return l;
}

// The letters follow the order of Situacoes(), so both lists must change together: index 4 is
// "Timeout" and gives "T". An index out of range gives an empty string, which doGravar uses to
// refuse it.
QString TAjusteSuporteNfe::LetraDaSituacao(int aIndice) {
  static const QStringList letras = {"A", "E", "C", "D", "T", "I", "R"};
  return letras.value(aIndice);
}

int TAjusteSuporteNfe::IndiceDaLetra(const QString &aLetra) {
  static const QStringList letras = {"A", "E", "C", "D", "T"};
  return int(letras.indexOf(aLetra.trimmed().toUpper()));
}

void TAjusteSuporteNfe::doGravar(int aNumero, int aSerie, const QString &aSituacaoAtual,
                                 int aCStatAtual, const QString &aChaveAtual,
                                 const QString &aCodigo, int aIndiceSituacao,
                                 const QString &aCStat, const QString &aChaveNova,
                                 const QString &aXML) {
  // The code is checked before the fields, so a wrong code gets the same answer whatever else was
  // filled in.
  if (!TSenhaSuporte::IsValida(aCodigo))
    throw EVelarix(QStringLiteral("NÃO AUTORIZADO !|Senha informada está incorreta."));
  const QString validacao = QStringLiteral("NÃO DE VALIDAÇÃO !|");
  if (aIndiceSituacao < 0 || LetraDaSituacao(aIndiceSituacao).isEmpty())
    throw EVelarix(validacao + QStringLiteral("Preencha o campo \"Situação\"."));
  if (aCStat.trimmed().isEmpty())
    throw EVelarix(validacao + QStringLiteral("Preencha o campo \"Status SEFAZ\"."));
  if (aChaveNova.trimmed().isEmpty())
    throw EVelarix(validacao + QStringLiteral("Preencha o campo \"Chave de Acesso\"."));
  if (aXML.trimmed().isEmpty())
    throw EVelarix(validacao + QStringLiteral("Preencha o campo \"XML\"."));
  bool ok = false;
  const int cStat = aCStat.trimmed().toInt(&ok);
  if (!ok) throw EVelarix(QStringLiteral("Status SEFAZ inválido: %1").arg(aCStat));
  const QString letra = LetraDaSituacao(aIndiceSituacao);
  TServiceNfe::doGravaAjusteNFe(letra, aChaveAtual, cStat, aXML, aChaveNova.trimmed());
  // Logged after the write, so an adjustment that raises an exception there leaves no line
  // claiming it was made. Each arg() call fills the lowest placeholders still open, so the calls
  // must keep the order of %1 to %8.
  THelperLog::doGravaLog(
      QStringLiteral("Log-suporte-") + QDate::currentDate().toString(QStringLiteral("ddMMyyyy")) +
          QStringLiteral(".txt"),
      QStringLiteral("suporte"),
      QStringLiteral("AJUSTE SUPORTE: NF-e %1/%2: situação %3 -> %4, cStat %5 -> %6, chave %7 -> %8")
          .arg(aNumero)
          .arg(aSerie)
          .arg(aSituacaoAtual, letra)
          .arg(aCStatAtual)
          .arg(cStat)
          .arg(aChaveAtual, aChaveNova.trimmed()),
      true);
}

QString TValidacaoOnlineNfe::Endereco() {
  return THelperIni::doLeString(QStringLiteral("PARAMETROS"), QStringLiteral("VALIDADOR_NFE_URL"),
                                QStringLiteral("https://www.sefaz.rs.gov.br/NFE/NFE-VAL.aspx"))
      .trimmed();
}

QString TValidacaoOnlineNfe::doXMLParaValidacao(int aNumero, int aSerie, const QString &aAmbiente,
                                                int aIdCliente) {
  TdmNFe &m = dmNFe();
  // The order matters: the component is configured, the invoice data loaded, the component filled
  // from that data, and only then is the XML generated.
  m.doConfiguraNFe();
  m.doCarregaDadosPreenchimentoNFe(aNumero, aSerie, aAmbiente, aIdCliente);
  m.doPreencherDadosNFe();
  m.OvraNFe.NotasFiscais.GerarNFe();
  if (m.OvraNFe.NotasFiscais.Count() == 0)
    throw EVelarix(QStringLiteral("Não foi possível gerar o XML da NF-e !"));
  return m.OvraNFe.NotasFiscais[0].XMLOriginal();
}

// The XML is serialized as a one-element array and the outer brackets are cut off, leaving just
// the literal: a"b becomes ["a\"b"] and then "a\"b". It is inserted by a single arg() call, so a
// "%1" inside the XML is not replaced.
QString TValidacaoOnlineNfe::doScriptPreenchimento(const QString &aXML) {
  // The XML goes in as a JSON string literal, so quotes and line breaks cannot end it early.
  const QString literal = QString::fromUtf8(
      QJsonDocument(QJsonArray{aXML}).toJson(QJsonDocument::Compact).chopped(1).mid(1));
  return QStringLiteral("(function() {"
                        " var x = document.getElementById('txtxml');"
                        " if (!x) return 'sem txtxml';"
                        " x.value = %1;"
                        " var b = document.getElementById('btnvalidar');"
                        " if (!b) return 'sem btnvalidar';"
                        " b.click();"
                        " window.scrollBy(0, 900);"
                        " return 'ok';"
                        "})();")
      .arg(literal);
}
