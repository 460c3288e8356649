/*
 * Turns the stored XML of an event or a voiding into the flat records the print-outs use. One pass
 * over the text files the leaf values and attributes in a hash keyed by group path, and the two
 * readers then pick their fields from that hash, so element order in the XML does not matter. The
 * readers raise when the XML is broken or the identifying fields are absent; other missing fields
 * come out as empty text, zero or an invalid date.
 */
#include "engine/report/DANFE.Leitura.h"

#include "engine/base/EOvraNFeException.h"

#include <QXmlStreamReader>

namespace {

// Text of each leaf element, keyed by "group/name", where group is the nearest enclosing
// element among aGrupos; the first occurrence wins. Attributes as "group/@name".
QHash<QString, QString> LerFolhas(const QString &aXml, const QStringList &aGrupos) {
  QHash<QString, QString> r;
  QXmlStreamReader xml(aXml);
  QStringList pilha, grupos;
  QString texto;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      const QString nome = xml.name().toString();
      if (nome == "Signature") {
        // Skipping before the push onto pilha keeps the stack balanced, because the reader
        // swallows the matching end tag too.
        xml.skipCurrentElement();
        continue;
      }
      pilha << nome;
      // A group is named by its path of groups so that retEvento/infEvento differs from
      // evento/infEvento.
      if (aGrupos.contains(nome)) grupos << (grupos.isEmpty() ? nome : grupos.last() + "/" + nome);
      // Taken after the group is pushed, so a group's own attributes fall under its own path, as
      // in "evento/infEvento/@Id".
      const QString grupo = grupos.isEmpty() ? QString() : grupos.last();
      for (const auto &a : xml.attributes()) {
        const QString chave = grupo + "/@" + a.name().toString();
        if (!r.contains(chave)) r.insert(chave, a.value().toString());
      }
      texto.clear();
    } else if (xml.isCharacters()) {
      // Appended, since the reader may deliver one element's text in several pieces.
      texto += xml.text();
    } else if (xml.isEndElement()) {
      const QString nome = pilha.isEmpty() ? QString() : pilha.takeLast();
      if (aGrupos.contains(nome)) {
        if (!grupos.isEmpty()) grupos.removeLast();
        continue;
      }
      const QString chave = (grupos.isEmpty() ? QString() : grupos.last()) + "/" + nome;
      if (!r.contains(chave)) r.insert(chave, texto.trimmed());
      texto.clear();
    }
  }
  // atEnd() also turns true on a parse error, so the check sits after the loop and the values
  // gathered so far are dropped.
  if (xml.hasError())
    throw EOvraNFeException(
        QStringLiteral("XML inválido (linha %1): %2").arg(xml.lineNumber()).arg(xml.errorString()));
  return r;
}

// Clock time as written, whatever the UTC offset: the print-outs show the authority's time.
QDateTime DataHoraXml(const QString &aTexto) {
  // "2024-03-05T14:07:09-03:00" is cut to its first 19 characters, which drops the offset; a date
  // without a time gives an invalid result.
  QDateTime d = QDateTime::fromString(aTexto.left(19), "yyyy-MM-ddTHH:mm:ss");
  return d.isValid() ? d : QDateTime();
}

} // namespace

TEventoImpressao LerEventoImpressao(const QString &aXml) {
  // dest is a group so that the recipient's IE does not collide with the issuer's IE directly
  // under detEvento.
  const auto f = LerFolhas(aXml, {"evento", "retEvento", "infEvento", "detEvento", "dest"});
  // In a procEventoNFe the request is evento/infEvento and the answer retEvento/infEvento.
  const QString req = f.contains("evento/infEvento/chNFe") ? "evento/infEvento" : "infEvento";
  if (!f.contains(req + "/chNFe"))
    throw EOvraNFeException(QStringLiteral("O arquivo não contém um evento de NF-e (infEvento)."));
  const QString det = req + "/detEvento";
  const QString ret = "retEvento/infEvento";
  TEventoImpressao e;
  e.Id = f.value(req + "/@Id");
  e.cOrgao = f.value(req + "/cOrgao").toInt();
  e.tpAmb = f.value(req + "/tpAmb") == "1" ? taProducao : taHomologacao;
  // CPF is used when the CNPJ element is absent; an empty CNPJ element would still win.
  e.CNPJ = f.value(req + "/CNPJ", f.value(req + "/CPF"));
  e.chNFe = f.value(req + "/chNFe");
  e.dhEvento = DataHoraXml(f.value(req + "/dhEvento"));
  e.tpEvento = f.value(req + "/tpEvento");
  e.nSeqEvento = f.value(req + "/nSeqEvento").toInt();
  e.versaoEvento = f.value(req + "/verEvento");
  e.descEvento = f.value(det + "/descEvento");
  e.xCorrecao = f.value(det + "/xCorrecao");
  e.xCondUso = f.value(det + "/xCondUso");
  e.xJust = f.value(det + "/xJust");
  e.nProtCancelado = f.value(det + "/nProt");
  if (e.tpEvento == "110140") {
    e.dhEmi = DataHoraXml(f.value(det + "/dhEmi"));
    // -1 marks an absent tpNF, which would otherwise read as 0.
    e.tpNF = f.value(det + "/tpNF", "-1").toInt();
    e.IE = f.value(det + "/IE");
    e.UFDest = f.value(det + "/dest/UF");
    e.CNPJCPFDest = f.value(det + "/dest/CNPJ",
                            f.value(det + "/dest/CPF", f.value(det + "/dest/idEstrangeiro")));
    e.IEDest = f.value(det + "/dest/IE");
    e.vNF = f.value(det + "/vNF").toDouble();
    e.vICMS = f.value(det + "/vICMS").toDouble();
    e.vST = f.value(det + "/vST").toDouble();
  }
  // Without a retEvento the answer fields stay empty and cStat is 0.
  e.cStat = f.value(ret + "/cStat").toInt();
  e.xMotivo = f.value(ret + "/xMotivo");
  e.nProt = f.value(ret + "/nProt");
  e.dhRegEvento = DataHoraXml(f.value(ret + "/dhRegEvento"));
  return e;
}

TInutilizacaoImpressao LerInutilizacaoImpressao(const QString &aXml) {
  const auto f = LerFolhas(aXml, {"inutNFe", "retInutNFe", "infInut"});
  const QString ret = "retInutNFe/infInut";
  const QString req = "inutNFe/infInut";
  // A request alone is accepted here and yields cStat 0, which PrepareReportInutilizacao refuses
  // to print.
  if (!f.contains(ret + "/cStat") && !f.contains(req + "/nNFIni"))
    throw EOvraNFeException(
        QStringLiteral("O arquivo não contém uma inutilização de NF-e (infInut)."));
  // The answer's values first; the request fills what the answer does not repeat.
  auto v = [&](const QString &campo) {
    return f.value(ret + "/" + campo, f.value(req + "/" + campo));
  };
  TInutilizacaoImpressao i;
  i.Id = f.value(ret + "/@Id", f.value(req + "/@Id"));
  i.CNPJ = v("CNPJ");
  i.nProt = v("nProt");
  i.xJust = v("xJust");
  // versao sits on the outer elements, not on infInut, so v() cannot fetch it.
  i.versao = f.value("retInutNFe/@versao", f.value("inutNFe/@versao"));
  i.verAplic = v("verAplic");
  i.xMotivo = v("xMotivo");
  i.Modelo = v("mod").toInt();
  i.Serie = v("serie").toInt();
  i.Ano = v("ano").toInt();
  i.nNFIni = v("nNFIni").toInt();
  i.nNFFin = v("nNFFin").toInt();
  i.cStat = v("cStat").toInt();
  i.cUF = v("cUF").toInt();
  i.tpAmb = v("tpAmb") == "1" ? taProducao : taHomologacao;
  i.dhRecbto = DataHoraXml(v("dhRecbto"));
  return i;
}
