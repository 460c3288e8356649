// NF-e writer: the document level (key, root, infNFe and the order of its groups), the
// signature and protocol groups, the time-zone offsets and serialisation. The layout's blocks are
// written by NFe.XmlWriter.Partes/Itens/Impostos/Reforma/Totais.cpp.
#include "engine/xml/NFe.XmlWriter.Impl.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <cmath>
#include <libxml/xmlsave.h>

// ------------------------------------------------------------------------------ time zone

QString SiglaDaUF(int acUF) {
  // Maps the numeric state codes to their two letters. The codes have gaps, such as 18 to 20 or
  // 34, and those, like 0, give a null string that OffsetDaUF still accepts.
  switch (acUF) {
  case 11:
    return QStringLiteral("RO");
  case 12:
    return QStringLiteral("AC");
  case 13:
    return QStringLiteral("AM");
  case 14:
    return QStringLiteral("RR");
  case 15:
    return QStringLiteral("PA");
  case 16:
    return QStringLiteral("AP");
  case 17:
    return QStringLiteral("TO");
  case 21:
    return QStringLiteral("MA");
  case 22:
    return QStringLiteral("PI");
  case 23:
    return QStringLiteral("CE");
  case 24:
    return QStringLiteral("RN");
  case 25:
    return QStringLiteral("PB");
  case 26:
    return QStringLiteral("PE");
  case 27:
    return QStringLiteral("AL");
  case 28:
    return QStringLiteral("SE");
  case 29:
    return QStringLiteral("BA");
  case 31:
    return QStringLiteral("MG");
  case 32:
    return QStringLiteral("ES");
  case 33:
    return QStringLiteral("RJ");
  case 35:
    return QStringLiteral("SP");
  case 41:
    return QStringLiteral("PR");
  case 42:
    return QStringLiteral("SC");
  case 43:
    return QStringLiteral("RS");
  case 50:
    return QStringLiteral("MS");
  case 51:
    return QStringLiteral("MT");
  case 52:
    return QStringLiteral("GO");
  case 53:
    return QStringLiteral("DF");
  default:
    return QString();
  }
}

// Always returns a well-formed offset. A state outside the lists, or an empty text from an unknown
// code, gets -03:00, so the table lookup in Segundos does not fail on a bad code.
QString OffsetDaUF(const QString &aUF, bool aHorarioVerao) {
  static const QStringList kMenos4 = {QStringLiteral("AM"), QStringLiteral("RR"),
                                      QStringLiteral("RO"), QStringLiteral("MT"),
                                      QStringLiteral("MS")};
  static const QStringList kVerao = {
      QStringLiteral("MT"), QStringLiteral("MS"), QStringLiteral("GO"), QStringLiteral("MG"),
      QStringLiteral("ES"), QStringLiteral("RJ"), QStringLiteral("SP"), QStringLiteral("PR"),
      QStringLiteral("SC"), QStringLiteral("RS"), QStringLiteral("DF")};
  int horas = -3;
  if (kMenos4.contains(aUF))
    horas = -4;
  else if (aUF == QStringLiteral("AC"))
    horas = -5;
  // Summer time moves the clock one hour towards UTC: MT goes from -4 to -3 and yields "-03:00",
  // SP goes from -3 to -2. States outside kVerao ignore the flag. The dates are not looked at, so
  // the caller decides when summer time applies.
  if (aHorarioVerao && kVerao.contains(aUF)) horas += 1;
  return QStringLiteral("%1%2:00")
      .arg(horas < 0 ? QLatin1Char('-') : QLatin1Char('+'))
      .arg(std::abs(horas), 2, 10, QLatin1Char('0'));
}

namespace {

// The sign is taken from the original value and the digits from its absolute value, so that
// negative remainders cannot reach the text: -12600 seconds is 210 minutes and gives "-03:30".
// Zero is written "+00:00".
QString TextoDoOffset(int aSegundos) {
  const int minutos = std::abs(aSegundos) / 60;
  return QStringLiteral("%1%2:%3")
      .arg(aSegundos < 0 ? QLatin1Char('-') : QLatin1Char('+'))
      .arg(minutos / 60, 2, 10, QLatin1Char('0'))
      .arg(minutos % 60, 2, 10, QLatin1Char('0'));
}

// "-03:00" / "+05:30" in seconds; false for anything else.
bool SegundosDoTexto(const QString &aTexto, int &aSegundos) {
  // Static, so the pattern is compiled once and not on every date written. The anchors reject any
  // text before or after the offset, while outer spaces are trimmed first.
  static const QRegularExpression re(QStringLiteral("^([+-])(\\d{2}):(\\d{2})$"));
  const QRegularExpressionMatch m = re.match(aTexto.trimmed());
  if (!m.hasMatch()) return false;
  // For "-03:00" this is 3 * 3600 + 0 = 10800, returned as -10800. aSegundos is assigned only on
  // success, so callers must look at the result before using it.
  const int s = m.captured(2).toInt() * 3600 + m.captured(3).toInt() * 60;
  aSegundos = m.captured(1) == QLatin1String("-") ? -s : s;
  return true;
}

} // namespace

// Each mode either returns its own offset or breaks out to the machine's zone at the end. A fixed
// text that does not parse therefore falls back to the system offset instead of failing.
int TFusoHorario::Segundos(const QDateTime &aInstante, int acUF) const {
  int segundos = 0;
  switch (Modo) {
  case fhFixo:
    if (SegundosDoTexto(Fixo, segundos)) return segundos;
    break;
  case fhTabelaUF:
    if (SegundosDoTexto(OffsetDaUF(SiglaDaUF(acUF), HorarioVerao), segundos)) return segundos;
    break;
  case fhSistema:
  default:
    break;
  }
  // The offset is asked for this instant and not for now, so a date from another season gets the
  // offset that was in force then.
  return aInstante.toLocalTime().offsetFromUtc();
}

QDateTime TFusoHorario::NoFuso(const QDateTime &aInstante, int acUF) const {
  // The instant stays the same and only its clock reading changes: 15:00 UTC becomes 11:00 at
  // -04:00.
  return aInstante.toOffsetFromUtc(Segundos(aInstante, acUF));
}

QString TFusoHorario::Formatar(const QDateTime &aInstante, int acUF) const {
  int fixo = 0;
  if (Modo == fhFixo && !SegundosDoTexto(Fixo, fixo)) {
    // A fixed text that is no offset is written as given, after the machine's clock.
    return aInstante.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + Fixo;
  }
  // Clock and suffix both come from the converted value, so they cannot disagree. 15:00 UTC with
  // an offset of -14400 seconds ends in "11:00:00-04:00".
  const QDateTime no = NoFuso(aInstante, acUF);
  return no.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + TextoDoOffset(no.offsetFromUtc());
}

TDataHora TFusoHorario::DataHora(const QDateTime &aInstante, int acUF) const {
  // An invalid instant yields an empty TDataHora before any zone conversion is tried.
  if (!aInstante.isValid()) return TDataHora();
  if (Modo == fhFixo) {
    int fixo = 0;
    // Takes the same path as Formatar for a fixed text that is no offset: the machine's clock is
    // used unchanged.
    if (!SegundosDoTexto(Fixo, fixo)) return TDataHora::De(aInstante.toLocalTime());
  }
  return TDataHora::De(NoFuso(aInstante, acUF));
}

QDateTime TFusoHorario::Agora(int acUF) const {
  const TDataHora agora = DataHora(QDateTime::currentDateTime(), acUF);
  // The date and time read in the chosen zone are put into a QDateTime that is marked as local
  // time. The result is meant to be read as a wall clock; converting it to UTC would apply the
  // machine's offset, not the state's.
  return QDateTime(agora.Data(), agora.Hora());
}

QString TFusoHorario::Offset(const QDateTime &aLocal, int acUF) const {
  // The fixed text is returned unparsed, which matches the suffix Formatar appends when the text
  // is no offset.
  if (Modo == fhFixo) return Fixo;
  // Only the date and time of aLocal are used; they are taken as the machine's local time whatever
  // zone the value carried.
  return TextoDoOffset(Segundos(QDateTime(aLocal.date(), aLocal.time(), Qt::LocalTime), acUF));
}

// ------------------------------------------------------------------------------ writer

QString TNFeXmlWriter::TImpl::SemAcentos(const QString &aTexto) {
  // Canonical decomposition splits an accented letter into its base letter and a combining mark,
  // and the loop drops the mark: "São" comes out as "Sao". Characters with no such decomposition,
  // for instance "º", are outside the kept range and become a space, so words do not run together.
  const QString decomposto = aTexto.normalized(QString::NormalizationForm_D);
  QString s;
  s.reserve(decomposto.size());
  for (QChar c : decomposto) {
    if (c.category() == QChar::Mark_NonSpacing) continue;
    const ushort u = c.unicode();
    if ((u >= 32 && u <= 126) || u == 13 || u == 10 || u == 8)
      s.append(c);
    else
      s.append(QLatin1Char(' '));
  }
  return s;
}

int TNFeXmlWriter::TImpl::CasasDecimais(double aValor) {
  if (!std::isfinite(aValor)) return 0;
  const double absoluto = std::fabs(aValor);
  // Counts the digits before the decimal point. Values below 1 are handled apart because log10 is
  // negative there and has no finite value for zero.
  int inteiros = absoluto < 1 ? 1 : int(std::floor(std::log10(absoluto))) + 1;
  // A double holds about 15 significant decimal digits, so only what the integer part leaves over
  // is printed; more would show binary noise as decimals. 12.34 has 2 integer digits, is printed
  // with 13 places as "12.3400000000000", and after the zeros are cut gives 2. A whole 5 is cut
  // down to "5." and gives 0.
  const int casas = qBound(0, 15 - inteiros, 15);
  QString texto = QString::number(absoluto, 'f', casas);
  if (!texto.contains(QLatin1Char('.'))) return 0;
  while (texto.endsWith(QLatin1Char('0')))
    texto.chop(1);
  return int(texto.size() - texto.indexOf(QLatin1Char('.')) - 1);
}

QString TNFeXmlWriter::TImpl::Potencia10Texto(double aValor, int aCasas) {
  const double escala = std::pow(10.0, aCasas);
  const double escalado = aValor * escala;
  // Near 9e15 a double reaches the end of its exact integers, so rounding the scaled value gains
  // nothing and larger values go straight to Qt's formatting. Below it, 1.005 with two places
  // scales to 100.49999999999999, the nudge lifts it past 100.5, and the text is "1.01"; -1.005
  // mirrors this to "-1.01".
  if (std::fabs(escalado) < 9e15) {
    // std::round rounds ties away from zero; a tiny nudge absorbs binary representation
    // errors such as 2.675 being stored as 2.67499999.
    const double arredondado = std::round(escalado + (escalado >= 0 ? 1e-7 : -1e-7));
    return QString::number(arredondado / escala, 'f', aCasas);
  }
  return QString::number(aValor, 'f', aCasas);
}

xmlNodePtr TNFeXmlWriter::TImpl::Gerar() {
  // Key first: infNFe.ID, cDV and cNF follow from it.
  const QString documento =
      nfe.Avulsa.CNPJ.trimmed().isEmpty() ? nfe.Emit.CNPJCPF : nfe.Avulsa.CNPJ;
  // The key is composed anew on every run, from Avulsa's CNPJ if filled and the issuer's document
  // otherwise. An ID already in the note is replaced, and cDV and cNF are overwritten as well, so
  // changing the number, series or date changes the key.
  const QString chave =
      ComporChaveAcesso(nfe.Ide.cUF, documento, nfe.Ide.serie, -1, nfe.Ide.modelo, nfe.Ide.cNF,
                        CodigoDe(nfe.Ide.tpEmis).toInt(), nfe.Ide.nNF, nfe.Ide.dEmi.Data());
  nfe.infNFe.ID = QStringLiteral("NFe") + chave;
  nfe.Ide.cDV = chave.right(1).toInt();
  nfe.Ide.cNF = CodigoNumericoDaChave(chave);

  // A protocol number decides the shape of the document: with one, nfeProc is the root and holds
  // NFe and later protNFe; without one, NFe itself is the root.
  const bool processada = !nfe.ProcNFe.nProt.trimmed().isEmpty();
  xmlNodePtr raiz = nullptr;
  xmlNodePtr noNFe = nullptr;
  if (processada) {
    raiz = xmlNewDocNode(doc.get(), nullptr, BAD_CAST "nfeProc", nullptr);
    // ns is a member and must be set before child groups are built, since nodes such as qrCode
    // below are attached with it. The namespace is declared once, on whichever element is the
    // root.
    ns = xmlNewNs(raiz, BAD_CAST kNamespaceNFe, nullptr);
    xmlSetNs(raiz, ns);
    xmlNewProp(raiz, BAD_CAST "versao", X(VersaoTexto().toUtf8()));
    noNFe = Grupo(raiz, "NFe");
  } else {
    raiz = xmlNewDocNode(doc.get(), nullptr, BAD_CAST "NFe", nullptr);
    ns = xmlNewNs(raiz, BAD_CAST kNamespaceNFe, nullptr);
    xmlSetNs(raiz, ns);
    noNFe = raiz;
  }
  // xmlNewDocNode only ties the node to the document without linking it. This call makes it the
  // root, so that it is freed with the document and GerarXml can find it when saving.
  xmlDocSetRootElement(doc.get(), raiz);

  xmlNodePtr inf = Grupo(noNFe, "infNFe");
  xmlNewProp(inf, BAD_CAST "Id", X(nfe.infNFe.ID.toUtf8()));
  xmlNewProp(inf, BAD_CAST "versao", X(VersaoTexto().toUtf8()));

  // From here the calls follow the sequence of the layout, so a new group has to be inserted at
  // its own position and not simply at the end.
  GerarIde(inf);
  GerarEmit(inf);
  if (!nfe.Avulsa.CNPJ.trimmed().isEmpty()) GerarAvulsa(inf);
  // The recipient may be left out only for model 65, and then only if it has no document, no
  // foreign identification and no UF "EX". Every other model gets the group, even when its data is
  // blank.
  if (!nfe.Dest.CNPJCPF.trimmed().isEmpty() || !nfe.Dest.idEstrangeiro.trimmed().isEmpty() ||
      nfe.Dest.EnderDest.UF.trimmed().toUpper() == QStringLiteral("EX") || nfe.Ide.modelo != 65)
    GerarDest(inf);
  if (!nfe.Retirada.xLgr.trimmed().isEmpty()) GerarLocal(inf, "retirada", nfe.Retirada);
  if (!nfe.Entrega.xLgr.trimmed().isEmpty()) GerarLocal(inf, "entrega", nfe.Entrega);
  AlertaOcorrencias("GA01", "autXML", "Autorizados a obter o XML", nfe.autXML.Count(), 10);
  for (const auto &a : nfe.autXML)
    CNPJCPF(Grupo(inf, "autXML"), "GA02", "GA03", a.CNPJCPF, 1);
  AlertaOcorrencias("H01", "det", "Detalhamento de produtos e serviços", nfe.Det.Count(), 990);
  for (auto &item : nfe.Det) {
    // Holds the number of the item being written while GerarDet runs. It is reset to 0 after the
    // loop, so the document-level groups do not run under the last item's number.
    fItemAtual = item.Prod.nItem;
    GerarDet(inf, item);
  }
  fItemAtual = 0;
  GerarTotal(inf);
  GerarTransp(inf);
  GerarCobr(inf);
  GerarPag(inf);
  if (!nfe.infIntermed.CNPJ.trimmed().isEmpty()) {
    xmlNodePtr g = Grupo(inf, "infIntermed");
    Dig(g, "YB02", "CNPJ", 14, 14, 1, nfe.infIntermed.CNPJ, "CNPJ do intermediador");
    Str(g, "YB03", "idCadIntTran", 2, 60, 1, nfe.infIntermed.idCadIntTran,
        "Identificador cadastrado no intermediador");
  }
  GerarInfAdic(inf);
  if (!nfe.exporta.UFSaidaPais.trimmed().isEmpty()) {
    xmlNodePtr g = Grupo(inf, "exporta");
    UF(g, "ZA02", "UFSaidaPais", 1, nfe.exporta.UFSaidaPais);
    Str(g, "ZA03", "xLocExporta", 1, 60, 1, nfe.exporta.xLocExporta, "Local de embarque");
    Str(g, "ZA04", "xLocDespacho", 1, 60, 0, nfe.exporta.xLocDespacho, "Local de despacho");
  }
  if (!(nfe.compra.xNEmp + nfe.compra.xPed + nfe.compra.xCont).trimmed().isEmpty()) {
    xmlNodePtr g = Grupo(inf, "compra");
    Str(g, "ZB02", "xNEmp", 1, 22, 0, nfe.compra.xNEmp, "Nota de empenho");
    Str(g, "ZB03", "xPed", 1, 60, 0, nfe.compra.xPed, "Pedido");
    Str(g, "ZB04", "xCont", 1, 60, 0, nfe.compra.xCont, "Contrato");
  }
  GerarCana(inf);
  GerarRespTec(inf, chave);
  GerarAgropecuario(inf);

  if (nfe.Ide.modelo == 65 && !nfe.infNFeSupl.qrCode.trimmed().isEmpty()) {
    xmlNodePtr supl = Grupo(noNFe, "infNFeSupl");
    const QByteArray qr = nfe.infNFeSupl.qrCode.trimmed().toUtf8();
    xmlNodePtr noQr = xmlNewChild(supl, ns, BAD_CAST "qrCode", nullptr);
    // A QR text containing "?p=" is added as plain text, where the serialiser escapes characters
    // such as "&"; any other goes into a CDATA section, where they stay literal. qr is a named
    // variable so its bytes stay alive across these calls.
    if (qr.contains("?p="))
      xmlNodeAddContent(noQr, X(qr));
    else
      xmlAddChild(noQr, xmlNewCDataBlock(doc.get(), X(qr), qr.size()));
    Str(supl, "ZX03", "urlChave", 21, 85, 1, nfe.infNFeSupl.urlChave, "URL de consulta", false);
  }
  GerarAssinatura(noNFe, chave);
  // The protocol hangs on the root, beside NFe and not inside it. This is valid only in the
  // processed shape, where raiz and noNFe are different nodes.
  if (processada) GerarProtocolo(raiz, chave);
  return raiz;
}

QString TNFeXmlWriter::TImpl::VersaoTexto() const {
  // A version of 0 stands for unset and becomes "4.00". Two decimals are always printed, so 3.1
  // gives "3.10".
  return QString::number(nfe.infNFe.Versao == 0 ? 4.0 : nfe.infNFe.Versao, 'f', 2);
}

void TNFeXmlWriter::TImpl::GerarAssinatura(xmlNodePtr noNFe, const QString &aChave) {
  TSignature &s = nfe.Signature;
  // A signature with just some of its three parts is neither cheia nor vazia, so only taSempre
  // writes it. With taSomenteParaNaoAssinada the block comes out as a skeleton with empty values.
  const bool cheia =
      !s.DigestValue.isEmpty() && !s.SignatureValue.isEmpty() && !s.X509Certificate.isEmpty();
  const bool vazia =
      s.DigestValue.isEmpty() && s.SignatureValue.isEmpty() && s.X509Certificate.isEmpty();
  bool gerar = false;
  switch (op.GerarTagAssinatura) {
  case taSempre:
    gerar = true;
    break;
  case taNunca:
    gerar = false;
    break;
  case taSomenteSeAssinada:
    gerar = cheia;
    break;
  case taSomenteParaNaoAssinada:
    gerar = vazia;
    break;
  }
  if (!gerar) return;
  // Stored in the note before use: s refers to the same object, and the Reference below reads its
  // URI from there. It has to equal the Id attribute of infNFe preceded by "#".
  nfe.Signature.URI = QStringLiteral("#NFe") + aChave;
  // With a null namespace libxml2 lets the child inherit its parent's, the NF-e one. It is
  // replaced right after by the signature namespace, which is declared on this element and passed
  // to all its descendants by filho.
  xmlNodePtr sig = xmlNewChild(noNFe, nullptr, BAD_CAST "Signature", nullptr);
  xmlNsPtr ds = xmlNewNs(sig, BAD_CAST kNamespaceDSig, nullptr);
  xmlSetNs(sig, ds);
  auto filho = [&](xmlNodePtr p, const char *tag, const QString &texto = QString()) {
    const QByteArray b = texto.toUtf8();
    // xmlNewTextChild escapes special characters in the text. A null QString, the default, creates
    // an element without content, which suits the containers.
    return xmlNewTextChild(p, ds, BAD_CAST tag, texto.isNull() ? nullptr : X(b));
  };
  auto algoritmo = [&](xmlNodePtr p, const char *tag, const char *alg) {
    xmlNodePtr n = filho(p, tag);
    xmlNewProp(n, BAD_CAST "Algorithm", BAD_CAST alg);
    return n;
  };
  // The digest the document was signed with shows in the size of its DigestValue (20, 32 or
  // 64 bytes); the algorithms declared must be that digest's, or the signature breaks.
  const char *metodoAssinatura = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
  const char *metodoResumo = "http://www.w3.org/2000/09/xmldsig#sha1";
  // The size is taken after decoding: 44 Base64 characters ending in one "=" give 32 bytes and
  // select SHA-256. An empty DigestValue gives 0 bytes and keeps the SHA-1 pair set above.
  switch (QByteArray::fromBase64(s.DigestValue.trimmed().toLatin1()).size()) {
  case 32:
    metodoAssinatura = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
    metodoResumo = "http://www.w3.org/2001/04/xmlenc#sha256";
    break;
  case 64:
    metodoAssinatura = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha512";
    metodoResumo = "http://www.w3.org/2001/04/xmlenc#sha512";
    break;
  default:
    break;
  }
  // SignatureValue was computed over SignedInfo, so its order, algorithm names and URI must come
  // out exactly as when it was signed. Any change to this block invalidates signatures already
  // stored in a note.
  xmlNodePtr si = filho(sig, "SignedInfo");
  algoritmo(si, "CanonicalizationMethod", "http://www.w3.org/TR/2001/REC-xml-c14n-20010315");
  algoritmo(si, "SignatureMethod", metodoAssinatura);
  xmlNodePtr ref = filho(si, "Reference");
  xmlNewProp(ref, BAD_CAST "URI", X(s.URI.toUtf8()));
  xmlNodePtr tr = filho(ref, "Transforms");
  algoritmo(tr, "Transform", "http://www.w3.org/2000/09/xmldsig#enveloped-signature");
  algoritmo(tr, "Transform", "http://www.w3.org/TR/2001/REC-xml-c14n-20010315");
  algoritmo(ref, "DigestMethod", metodoResumo);
  filho(ref, "DigestValue", s.DigestValue);
  filho(sig, "SignatureValue", s.SignatureValue);
  filho(filho(filho(sig, "KeyInfo"), "X509Data"), "X509Certificate", s.X509Certificate);
}

void TNFeXmlWriter::TImpl::GerarProtocolo(xmlNodePtr raiz, const QString &aChave) {
  const TProcNFe &p = nfe.ProcNFe;
  xmlNodePtr prot = Grupo(raiz, "protNFe");
  xmlNewProp(prot, BAD_CAST "versao", X(VersaoTexto().toUtf8()));
  xmlNodePtr g = Grupo(prot, "infProt");
  Cod(g, "PR05", "tpAmb", 1, p.tpAmb, "Identificação do ambiente");
  Str(g, "PR06", "verAplic", 1, 20, 1, p.verAplic, "Versão do aplicativo", false);
  // A protocol without its own key takes the one just composed, so chNFe is filled in either case.
  Dig(g, "PR07", "chNFe", 44, 44, 1, p.chNFe.isEmpty() ? aChave : p.chNFe, "Chave de acesso");
  DHF(g, "PR08", "dhRecbto", 1, p.dhRecbto, "Data e hora de processamento");
  Dig(g, "PR09", "nProt", 15, 15, 0, p.nProt, "Número do protocolo");
  Str(g, "PR10", "digVal", 28, 28, 0, p.digVal, "Digest value da NF-e", false);
  Int(g, "PR11", "cStat", 3, 3, 1, p.cStat, "Código do status da resposta");
  Str(g, "PR12", "xMotivo", 1, 255, 1, p.xMotivo, "Descrição do status", false);
  // Code and text of the message go together: with cMsg at 0 or below, xMsg is skipped even if it
  // has text.
  if (p.cMsg > 0) {
    Int(g, "PR13", "cMsg", 1, 4, 1, p.cMsg, "Código da mensagem da SEFAZ");
    Str(g, "PR14", "xMsg", 1, 200, 1, p.xMsg, "Mensagem da SEFAZ", false);
  }
}


TNFeXmlWriter::TNFeXmlWriter(TNFe &aNFe) : fNFe(aNFe) {}

TNFeXmlWriter::~TNFeXmlWriter() = default;

// Results of an earlier call are cleared first, so a failure never leaves old XML next to new
// alerts. A false return means validation-only mode: the whole document is built and then
// discarded with impl, and neither tree nor text is kept.
bool TNFeXmlWriter::GerarXml(bool aSerializar) {
  fAlertas.clear();
  fXml.clear();
  fArvore.reset();
  TImpl impl(*this);
  impl.Gerar();
  if (fOpcoes.SomenteValidar) return false;
  // Ownership moves from impl to the shared pointer, which needs TLiberaDoc because a libxml2
  // document cannot be freed with delete. Without the release, impl would free the tree at the end
  // of this method.
  fArvore = std::shared_ptr<xmlDoc>(impl.doc.release(), TImpl::TLiberaDoc());
  if (!aSerializar) return true;

  xmlBufferPtr buffer = xmlBufferCreate();
  if (!buffer) throw EOvraNFeException(QStringLiteral("Falha ao gerar o XML da NF-e."));
  // The XML declaration is left out, and empty elements are written as a start and an end tag
  // instead of the short form.
  int opcoes = XML_SAVE_NO_DECL | XML_SAVE_NO_EMPTY;
  // Indenting adds whitespace that canonicalisation keeps, so a digest taken over one form does
  // not match the other.
  if (fOpcoes.IdentarXML) opcoes |= XML_SAVE_FORMAT;
  xmlSaveCtxtPtr ctxt = xmlSaveToBuffer(buffer, "UTF-8", opcoes);
  const long resultado = ctxt ? xmlSaveTree(ctxt, xmlDocGetRootElement(fArvore.get())) : -1;
  // Closing flushes what is still pending into the buffer, so it must come before the buffer is
  // read. A context that could not be created shares the error path through the -1 above.
  if (ctxt) xmlSaveClose(ctxt);
  if (resultado < 0) {
    const xmlError *erro = xmlGetLastError();
    const QString mensagem = erro && erro->message
                                 ? QString::fromUtf8(erro->message).trimmed()
                                 : QStringLiteral("Falha ao gerar o XML da NF-e.");
    // The message is already copied into a QString, and the buffer has no owner that would free it
    // during the throw. After this failure fArvore still holds the tree, while fXml is empty.
    xmlBufferFree(buffer);
    throw EOvraNFeException(mensagem);
  }
  // The length is in bytes, not characters, which is what fromUtf8 expects. The text is copied, so
  // the buffer can be freed right after.
  fXml = QString::fromUtf8(reinterpret_cast<const char *>(xmlBufferContent(buffer)),
                           xmlBufferLength(buffer));
  xmlBufferFree(buffer);
  return true;
}
