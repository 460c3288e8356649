#include "engine/xml/NFe.XmlWriter.h"

#include "engine/base/EOvraNFeException.h"
#include "engine/docs/Docs.Funcoes.h"
#include "engine/model/NFe.Chave.h"
#include "engine/model/NFe.Digitos.h"

#include <QCryptographicHash>
#include <QTimeZone>
#include <cmath>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

namespace {

const char *const kNamespaceNFe = "http://www.portalfiscal.inf.br/nfe";
const char *const kNamespaceDSig = "http://www.w3.org/2000/09/xmldsig#";
const QString kNomeHomologacao =
    QStringLiteral("NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL");

struct TLiberaDoc {
  void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
};

const xmlChar *X(const QByteArray &b) {
  return reinterpret_cast<const xmlChar *>(b.constData());
}

QString SomenteDigitos(const QString &aTexto) {
  QString s;
  for (QChar c : aTexto)
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) s.append(c);
  return s;
}

bool IsSomenteDigitos(const QString &aTexto) {
  for (QChar c : aTexto)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  return true;
}

// Accent removal: decompose and drop the combining marks; anything left outside printable
// ASCII (but CR, LF and backspace) becomes a space.
QString SemAcentos(const QString &aTexto) {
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

// Decimal places a double really carries, judged on its 15 significant digits (a binary
// fraction such as 8.8335 must not count as having more places than it was given with).
int CasasDecimais(double aValor) {
  const double absoluto = std::fabs(aValor);
  int inteiros = absoluto < 1 ? 1 : int(std::floor(std::log10(absoluto))) + 1;
  const int casas = qBound(0, 15 - inteiros, 15);
  QString texto = QString::number(absoluto, 'f', casas);
  if (!texto.contains(QLatin1Char('.'))) return 0;
  while (texto.endsWith(QLatin1Char('0')))
    texto.chop(1);
  return int(texto.size() - texto.indexOf(QLatin1Char('.')) - 1);
}

QString Potencia10Texto(double aValor, int aCasas) {
  const double escala = std::pow(10.0, aCasas);
  const double escalado = aValor * escala;
  if (std::fabs(escalado) < 9e15) {
    // std::round rounds ties away from zero; a tiny nudge absorbs binary representation
    // errors such as 2.675 being stored as 2.67499999.
    const double arredondado = std::round(escalado + (escalado >= 0 ? 1e-7 : -1e-7));
    return QString::number(arredondado / escala, 'f', aCasas);
  }
  return QString::number(aValor, 'f', aCasas);
}

} // namespace

// ------------------------------------------------------------------------------ time zone

QString SiglaDaUF(int acUF) {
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
  if (aHorarioVerao && kVerao.contains(aUF)) horas += 1;
  return QStringLiteral("%1%2:00")
      .arg(horas < 0 ? QLatin1Char('-') : QLatin1Char('+'))
      .arg(std::abs(horas), 2, 10, QLatin1Char('0'));
}

QString TFusoHorario::Offset(const QDateTime &aLocal, int acUF) const {
  switch (Modo) {
  case fhFixo:
    return Fixo;
  case fhTabelaUF:
    return OffsetDaUF(SiglaDaUF(acUF), HorarioVerao);
  case fhSistema:
  default: {
    QDateTime local(aLocal.date(), aLocal.time(), Qt::LocalTime);
    const int segundos = local.offsetFromUtc();
    const int minutos = std::abs(segundos) / 60;
    return QStringLiteral("%1%2:%3")
        .arg(segundos < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(minutos / 60, 2, 10, QLatin1Char('0'))
        .arg(minutos % 60, 2, 10, QLatin1Char('0'));
  }
  }
}

// ------------------------------------------------------------------------------ writer

struct TNFeXmlWriter::TImpl {
  TNFeXmlWriter &w;
  TNFe &nfe;
  const TNFeXmlWriterOptions &op;
  std::unique_ptr<xmlDoc, TLiberaDoc> doc;
  xmlNsPtr ns = nullptr;
  bool gerarIBSCBSTot = false;

  TImpl(TNFeXmlWriter &aW) : w(aW), nfe(aW.fNFe), op(aW.fOpcoes), doc(xmlNewDoc(BAD_CAST "1.0")) {}

  // ---- alerts and the node adder

  void Alerta(const char *aId, const char *aTag, const QString &aDescricao,
              const QString &aMensagem) {
    QString linha = op.FormatoAlerta;
    // %TAGNIVEL% names the element as it is written in the document.
    linha.replace(QStringLiteral("%TAGNIVEL%"),
                  QLatin1Char('<') + QString::fromLatin1(aTag) + QLatin1Char('>'));
    linha.replace(QStringLiteral("%TAG%"), QString::fromLatin1(aTag));
    linha.replace(QStringLiteral("%ID%"), QString::fromLatin1(aId));
    linha.replace(QStringLiteral("%MSG%"), aMensagem);
    linha.replace(QStringLiteral("%DESCRICAO%"), aDescricao.trimmed());
    w.fAlertas << linha;
  }

  void AlertaOcorrencias(const char *aId, const char *aTag, const char *aDescricao, int aCount,
                         int aMaximo) {
    if (aCount > aMaximo)
      Alerta(aId, aTag, QString::fromUtf8(aDescricao),
             QStringLiteral("Número de ocorrências maior que o máximo permitido - Máximo %1")
                 .arg(aMaximo));
  }

  xmlNodePtr Grupo(xmlNodePtr aPai, const char *aTag) {
    return xmlNewChild(aPai, ns, BAD_CAST aTag, nullptr);
  }

  // The one place where leaf elements are emitted and checked.
  xmlNodePtr Emitir(xmlNodePtr aPai, const char *aId, const char *aTag, int aMin, int aMax,
                    int aOcorrencia, const QString &aTexto, bool aVazio, const char *aDescricao,
                    const QString &aAlertaExtra = QString()) {
    // The alert texts are built only when there is something to tell.
    auto descricao = [&] { return QString::fromUtf8(aDescricao); };
    auto valor = [&] { return QStringLiteral(" [") + aTexto + QLatin1Char(']'); };
    if (aOcorrencia == 1 && aVazio && aMin > 0) {
      Alerta(aId, aTag, descricao(), QStringLiteral("Nenhum valor informado"));
    } else if (!aVazio) {
      const qsizetype tamanho = aTexto.size();
      if (tamanho < aMin && tamanho > 1)
        Alerta(aId, aTag, descricao(),
               QStringLiteral("Tamanho menor que o mínimo permitido") + valor());
      if (aMax > 0 && tamanho > aMax)
        Alerta(aId, aTag, descricao(),
               QStringLiteral("Tamanho maior que o máximo permitido") + valor());
      if (!aAlertaExtra.isEmpty()) Alerta(aId, aTag, descricao(), aAlertaExtra + valor());
    }
    if (aOcorrencia == 0 && aVazio) return nullptr;
    const QByteArray texto = aVazio ? QByteArray() : aTexto.toUtf8();
    return xmlNewTextChild(aPai, ns, BAD_CAST aTag, X(texto));
  }

  QString Normalizar(QString aTexto) const {
    // Most texts are plain ASCII without line breaks or double spaces: nothing to do.
    bool simples = true;
    QChar anterior;
    for (QChar c : aTexto) {
      const ushort u = c.unicode();
      if (u < 32 || u > 126 || (u == ' ' && anterior == QLatin1Char(' '))) {
        simples = false;
        break;
      }
      anterior = c;
    }
    if (simples) return aTexto.trimmed();
    if (op.RetirarAcentos) aTexto = SemAcentos(aTexto);
    if (op.RetirarEspacos)
      while (aTexto.contains(QStringLiteral("  ")))
        aTexto.replace(QStringLiteral("  "), QStringLiteral(" "));
    aTexto.replace(QStringLiteral("\r\n"), op.QuebraLinha);
    aTexto.replace(QLatin1Char('\r'), op.QuebraLinha);
    aTexto.replace(QLatin1Char('\n'), op.QuebraLinha);
    return aTexto.trimmed();
  }

  xmlNodePtr Str(xmlNodePtr p, const char *id, const char *tag, int mn, int mx, int oc,
                 const QString &v, const char *desc, bool normalizar = true) {
    QString texto = v.trimmed();
    if (normalizar) texto = Normalizar(texto);
    return Emitir(p, id, tag, mn, mx, oc, texto, texto.isEmpty(), desc);
  }

  // Digits only: the text as given, with an alert when it holds anything else.
  xmlNodePtr Dig(xmlNodePtr p, const char *id, const char *tag, int mn, int mx, int oc,
                 const QString &v, const char *desc) {
    const QString texto = v.trimmed();
    return Emitir(p, id, tag, mn, mx, oc, texto, texto.isEmpty(), desc,
                  IsSomenteDigitos(texto) ? QString() : QStringLiteral("Conteúdo inválido"));
  }

  xmlNodePtr Int(xmlNodePtr p, const char *id, const char *tag, int mn, int mx, int oc, qint64 v,
                 const char *desc) {
    QString texto = QString::number(v);
    if (texto.size() < mn) texto = texto.rightJustified(mn, QLatin1Char('0'));
    return Emitir(p, id, tag, mn, mx, oc, texto, v == 0 && oc == 0, desc);
  }

  QString TextoDecimal(const QString &aTexto) const {
    QString t = aTexto;
    if (op.SuprimirDecimais && t.contains(QLatin1Char('.'))) {
      const QString fracao = t.mid(t.indexOf(QLatin1Char('.')) + 1);
      if (fracao.count(QLatin1Char('0')) == fracao.size()) t = t.left(t.indexOf(QLatin1Char('.')));
    }
    if (op.DecimalChar != QLatin1Char('.')) t.replace(QLatin1Char('.'), op.DecimalChar);
    return t;
  }

  QString CasasExcedidas(bool aExcede, int aCasas) const {
    return aExcede ? QStringLiteral("Numero máximo de casas decimais permitidas %1").arg(aCasas)
                   : QString();
  }

  // Decimal of aCasas places; aInteiros bounds the length (which counts the separator).
  xmlNodePtr Dec(xmlNodePtr p, const char *id, const char *tag, int oc, int aCasas, TDecimal v,
                 const char *desc, int aInteiros = 13) {
    const QString texto = TextoDecimal(v.Texto(aCasas));
    return Emitir(p, id, tag, 1, aInteiros + 1 + aCasas + (v < TDecimal() ? 1 : 0), oc, texto,
                  v.IsZero() && oc == 0, desc, CasasExcedidas(v.IsMaisCasasQue(aCasas), aCasas));
  }

  xmlNodePtr Dbl(xmlNodePtr p, const char *id, const char *tag, int oc, int aCasas, double v,
                 const char *desc, int aInteiros = 13) {
    const QString texto = TextoDecimal(Potencia10Texto(v, aCasas));
    return Emitir(p, id, tag, 1, aInteiros + 1 + aCasas + (v < 0 ? 1 : 0), oc, texto,
                  v == 0 && oc == 0, desc, CasasExcedidas(CasasDecimais(v) > aCasas, aCasas));
  }

  // Percentages of the classic groups.
  xmlNodePtr Pct(xmlNodePtr p, const char *id, const char *tag, int oc, TDecimal v,
                 const char *desc) {
    return Dec(p, id, tag, oc, 4, v, desc, 3);
  }
  // Money of the classic groups.
  xmlNodePtr Val(xmlNodePtr p, const char *id, const char *tag, int oc, TDecimal v,
                 const char *desc) {
    return Dec(p, id, tag, oc, 2, v, desc, 13);
  }

  xmlNodePtr Dat(xmlNodePtr p, const char *id, const char *tag, int oc, TDataHora v,
                 const char *desc) {
    const QString texto = v.IsVazio() ? QString() : v.Data().toString(QStringLiteral("yyyy-MM-dd"));
    return Emitir(p, id, tag, 10, 10, oc, texto, v.IsVazio(), desc);
  }

  // Date-time with the UTC offset (25 characters).
  xmlNodePtr DHF(xmlNodePtr p, const char *id, const char *tag, int oc, TDataHora v,
                 const char *desc) {
    QString texto;
    if (!v.IsVazio()) {
      const QDateTime local(v.Data(), QTime(v.Hora().hour(), v.Hora().minute(), v.Hora().second()));
      texto = local.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")) +
              w.fFuso.Offset(local, nfe.Ide.cUF);
    }
    return Emitir(p, id, tag, 25, 25, oc, texto, v.IsVazio(), desc);
  }

  template <class E>
  xmlNodePtr Cod(xmlNodePtr p, const char *id, const char *tag, int oc, E v, const char *desc) {
    const QString codigo = CodigoDe(v);
    return Emitir(p, id, tag, 1, 3, oc, codigo, codigo.isEmpty(), desc);
  }

  // CNPJ or CPF by the number of digits (11 = CPF), left-padded, with a check-digit alert.
  void CNPJCPF(xmlNodePtr p, const char *idCNPJ, const char *idCPF, const QString &aDoc, int oc,
               bool aValidar = true) {
    QString doc = aDoc.trimmed().toUpper();
    QString limpo;
    for (QChar c : doc)
      if (c.isLetterOrNumber()) limpo.append(c);
    if (limpo.isEmpty()) {
      if (oc == 1) Emitir(p, idCNPJ, "CNPJ", 14, 14, 1, QString(), true, "CNPJ");
      return;
    }
    if (limpo.size() <= 11 && IsSomenteDigitos(limpo)) {
      limpo = limpo.rightJustified(11, QLatin1Char('0'));
      Emitir(p, idCPF, "CPF", 11, 11, oc, limpo, false, "CPF",
             aValidar && !IsCPFValido(limpo) ? QStringLiteral("Conteúdo inválido") : QString());
    } else {
      limpo = limpo.rightJustified(14, QLatin1Char('0'));
      Emitir(p, idCNPJ, "CNPJ", 14, 14, oc, limpo, false, "CNPJ",
             aValidar && !IsCNPJValido(limpo) ? QStringLiteral("Conteúdo inválido") : QString());
    }
  }

  // IE: the digits, or "ISENTO" unchanged.
  // IE: the digits, or "ISENTO" unchanged. With ValidarInscricoes, aUF names the state whose
  // check rule the number must pass.
  void IE(xmlNodePtr p, const char *id, int oc, const QString &aIE, const char *desc = "IE",
          const QString &aUF = QString()) {
    const QString ie = aIE.trimmed();
    if (ie.compare(QStringLiteral("ISENTO"), Qt::CaseInsensitive) == 0) {
      Emitir(p, id, "IE", 0, 14, oc, QStringLiteral("ISENTO"), false, desc);
      return;
    }
    const QString digitos = SomenteDigitos(ie);
    const bool invalida = op.ValidarInscricoes && !aUF.isEmpty() && !digitos.isEmpty() &&
                          !ValidarIE(digitos, aUF.trimmed().toUpper()).isEmpty();
    Emitir(p, id, "IE", 2, 14, oc, digitos, digitos.isEmpty(), desc,
           invalida ? QStringLiteral("Conteúdo inválido") : QString());
  }

  void UF(xmlNodePtr p, const char *id, const char *tag, int oc, const QString &aUF,
          const char *desc = "Sigla da UF") {
    const QString uf = aUF.trimmed().toUpper();
    Emitir(p, id, tag, 2, 2, oc, uf, uf.isEmpty(), desc,
           !uf.isEmpty() && !IsSiglaUFValida(uf) ? QStringLiteral("Conteúdo inválido") : QString());
  }

  void Municipio(xmlNodePtr p, const char *id, const char *tag, int oc, int aCodigo,
                 const char *desc = "Código do município") {
    Emitir(p, id, tag, 7, 7, oc, QString::number(aCodigo), aCodigo == 0, desc,
           aCodigo != 0 && !IsCodigoMunicipioValido(aCodigo) ? QStringLiteral("Conteúdo inválido")
                                                             : QString());
  }

  bool Forcar(TForcarGeracaoTag aModo) const {
    switch (aModo) {
    case fgtSempre:
      return true;
    case fgtSomenteProducao:
      return nfe.Ide.tpAmb == taProducao;
    case fgtSomenteHomologacao:
      return nfe.Ide.tpAmb == taHomologacao;
    default:
      return false;
    }
  }

  // ---- document

  xmlNodePtr Gerar() {
    // Key first: infNFe.ID, cDV and cNF follow from it.
    const QString documento =
        nfe.Avulsa.CNPJ.trimmed().isEmpty() ? nfe.Emit.CNPJCPF : nfe.Avulsa.CNPJ;
    const QString chave =
        ComporChaveAcesso(nfe.Ide.cUF, documento, nfe.Ide.serie, -1, nfe.Ide.modelo, nfe.Ide.cNF,
                          CodigoDe(nfe.Ide.tpEmis).toInt(), nfe.Ide.nNF, nfe.Ide.dEmi.Data());
    nfe.infNFe.ID = QStringLiteral("NFe") + chave;
    nfe.Ide.cDV = chave.right(1).toInt();
    nfe.Ide.cNF = CodigoNumericoDaChave(chave);

    const bool processada = !nfe.ProcNFe.nProt.trimmed().isEmpty();
    xmlNodePtr raiz = nullptr;
    xmlNodePtr noNFe = nullptr;
    if (processada) {
      raiz = xmlNewDocNode(doc.get(), nullptr, BAD_CAST "nfeProc", nullptr);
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
    xmlDocSetRootElement(doc.get(), raiz);

    xmlNodePtr inf = Grupo(noNFe, "infNFe");
    xmlNewProp(inf, BAD_CAST "Id", X(nfe.infNFe.ID.toUtf8()));
    xmlNewProp(inf, BAD_CAST "versao", X(VersaoTexto().toUtf8()));

    GerarIde(inf);
    GerarEmit(inf);
    if (!nfe.Avulsa.CNPJ.trimmed().isEmpty()) GerarAvulsa(inf);
    if (!nfe.Dest.CNPJCPF.trimmed().isEmpty() || !nfe.Dest.idEstrangeiro.trimmed().isEmpty() ||
        nfe.Dest.EnderDest.UF.trimmed().toUpper() == QStringLiteral("EX") || nfe.Ide.modelo != 65)
      GerarDest(inf);
    if (!nfe.Retirada.xLgr.trimmed().isEmpty()) GerarLocal(inf, "retirada", nfe.Retirada);
    if (!nfe.Entrega.xLgr.trimmed().isEmpty()) GerarLocal(inf, "entrega", nfe.Entrega);
    AlertaOcorrencias("GA01", "autXML", "Autorizados a obter o XML", nfe.autXML.Count(), 10);
    for (const auto &a : nfe.autXML)
      CNPJCPF(Grupo(inf, "autXML"), "GA02", "GA03", a.CNPJCPF, 1);
    AlertaOcorrencias("H01", "det", "Detalhamento de produtos e serviços", nfe.Det.Count(), 990);
    for (auto &item : nfe.Det)
      GerarDet(inf, item);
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
      if (qr.contains("?p="))
        xmlNodeAddContent(noQr, X(qr));
      else
        xmlAddChild(noQr, xmlNewCDataBlock(doc.get(), X(qr), qr.size()));
      Str(supl, "ZX03", "urlChave", 21, 85, 1, nfe.infNFeSupl.urlChave, "URL de consulta", false);
    }
    GerarAssinatura(noNFe, chave);
    if (processada) GerarProtocolo(raiz, chave);
    return raiz;
  }

  QString VersaoTexto() const {
    return QString::number(nfe.infNFe.Versao == 0 ? 4.0 : nfe.infNFe.Versao, 'f', 2);
  }

  // ---- ide

  void GerarIde(xmlNodePtr inf) {
    TIde &ide = nfe.Ide;
    xmlNodePtr g = Grupo(inf, "ide");
    Emitir(g, "B02", "cUF", 2, 2, 1, QString::number(ide.cUF), ide.cUF == 0,
           "Código IBGE da UF do emitente",
           IsCodigoUFValido(ide.cUF) ? QString() : QStringLiteral("Conteúdo inválido"));
    Int(g, "B03", "cNF", 8, 8, 1, ide.cNF, "Código numérico que compõe a chave de acesso");
    Str(g, "B04", "natOp", 1, 60, 1, ide.natOp, "Descrição da natureza da operação");
    Int(g, "B06", "mod", 2, 2, 1, ide.modelo, "Modelo do documento fiscal");
    Int(g, "B07", "serie", 1, 3, 1, ide.serie, "Série do documento fiscal");
    Int(g, "B08", "nNF", 1, 9, 1, ide.nNF, "Número do documento fiscal");
    DHF(g, "B09", "dhEmi", 1, ide.dEmi, "Data e hora de emissão");
    if (ide.modelo == 55)
      DHF(g, "B10", "dhSaiEnt", 0, ide.dSaiEnt, "Data e hora de saída ou entrada");
    Dat(g, "B10a", "dPrevEntrega", 0, ide.dPrevEntrega, "Data da previsão de entrega");
    Cod(g, "B11", "tpNF", 1, ide.tpNF, "Tipo do documento fiscal");
    Cod(g, "B11a", "idDest", 1, ide.idDest, "Identificador de local de destino da operação");
    Municipio(g, "B12", "cMunFG", 1, ide.cMunFG, "Código do município do fato gerador");
    if (ide.cMunFGIBS > 0)
      Municipio(g, "B12b", "cMunFGIBS", 1, ide.cMunFGIBS, "Município de incidência do IBS");
    Cod(g, "B21", "tpImp", 1, ide.tpImp, "Formato de impressão do DANFE");
    Cod(g, "B22", "tpEmis", 1, ide.tpEmis, "Forma de emissão");
    Int(g, "B23", "cDV", 1, 1, 1, ide.cDV, "Dígito verificador da chave de acesso");
    Cod(g, "B24", "tpAmb", 1, ide.tpAmb, "Identificação do ambiente");
    Cod(g, "B25", "finNFe", 1, ide.finNFe, "Finalidade de emissão");
    if (ide.finNFe == fnDebito)
      Cod(g, "B25c", "tpNFDebito", 1, ide.tpNFDebito, "Tipo de nota de débito");
    if (ide.finNFe == fnCredito)
      Cod(g, "B25d", "tpNFCredito", 1, ide.tpNFCredito, "Tipo de nota de crédito");
    Cod(g, "B25a", "indFinal", 1, ide.indFinal, "Operação com consumidor final");
    Cod(g, "B25b", "indPres", 1, ide.indPres, "Indicador de presença do comprador");
    Cod(g, "B25c", "indIntermed", 0, ide.indIntermed, "Indicador de intermediador");
    Cod(g, "B26", "procEmi", 1, ide.procEmi, "Processo de emissão");
    Str(g, "B27", "verProc", 1, 20, 1, ide.verProc, "Versão do processo de emissão");
    if (!ide.dhCont.IsVazio() || !ide.xJust.trimmed().isEmpty()) {
      DHF(g, "B28", "dhCont", 1, ide.dhCont, "Data e hora da entrada em contingência");
      Str(g, "B29", "xJust", 1, 256, 1, ide.xJust, "Justificativa da entrada em contingência");
    }
    AlertaOcorrencias("BA01", "NFref", "Documentos referenciados", ide.NFref.Count(), 999);
    for (const auto &r : ide.NFref)
      GerarNFref(g, r);
    if (ide.gCompraGov.tpEnteGov != tegNenhum) {
      xmlNodePtr c = Grupo(g, "gCompraGov");
      Cod(c, "B31", "tpEnteGov", 1, ide.gCompraGov.tpEnteGov, "Tipo de ente governamental");
      Dbl(c, "B32", "pRedutor", 1, 4, ide.gCompraGov.pRedutor, "Percentual de redução", 3);
      Cod(c, "B33", "tpOperGov", 1, ide.gCompraGov.tpOperGov, "Tipo de operação com o ente");
    }
    if (!ide.gPagAntecipado.refNFe.isEmpty()) {
      AlertaOcorrencias("B34", "gPagAntecipado", "Pagamento antecipado",
                        int(ide.gPagAntecipado.refNFe.size()), 99);
      xmlNodePtr a = Grupo(g, "gPagAntecipado");
      for (const QString &ref : ide.gPagAntecipado.refNFe)
        Dig(a, "B35", "refNFe", 44, 44, 1, ref, "Chave de acesso da NF-e de antecipação");
    }
  }

  void GerarNFref(xmlNodePtr ide, const TNFrefCollectionItem &r) {
    xmlNodePtr g = Grupo(ide, "NFref");
    if (!r.refNFe.trimmed().isEmpty()) {
      Dig(g, "BA02", "refNFe", 44, 44, 1, r.refNFe, "Chave de acesso da NF-e referenciada");
    } else if (!r.refNFeSig.trimmed().isEmpty()) {
      Dig(g, "BA02a", "refNFeSig", 44, 44, 1, r.refNFeSig, "Chave de acesso referenciada");
    } else if (!r.RefNF.CNPJ.trimmed().isEmpty()) {
      xmlNodePtr n = Grupo(g, "refNF");
      Int(n, "BA04", "cUF", 2, 2, 1, r.RefNF.cUF, "Código da UF do emitente");
      Dig(n, "BA05", "AAMM", 4, 4, 1, r.RefNF.AAMM, "Ano e mês de emissão");
      Dig(n, "BA06", "CNPJ", 14, 14, 1, r.RefNF.CNPJ, "CNPJ do emitente");
      Int(n, "BA07", "mod", 2, 2, 1, r.RefNF.modelo, "Modelo do documento fiscal");
      Int(n, "BA08", "serie", 1, 3, 1, r.RefNF.serie, "Série do documento fiscal");
      Int(n, "BA09", "nNF", 1, 9, 1, r.RefNF.nNF, "Número do documento fiscal");
    } else if (!(r.RefNFP.CNPJCPF + r.RefNFP.IE).trimmed().isEmpty()) {
      xmlNodePtr n = Grupo(g, "refNFP");
      Int(n, "BA11", "cUF", 2, 2, 1, r.RefNFP.cUF, "Código da UF do emitente");
      Dig(n, "BA12", "AAMM", 4, 4, 1, r.RefNFP.AAMM, "Ano e mês de emissão");
      CNPJCPF(n, "BA13", "BA14", r.RefNFP.CNPJCPF, 1);
      IE(n, "BA15", 1, r.RefNFP.IE);
      Str(n, "BA16", "mod", 2, 2, 1, r.RefNFP.modelo, "Modelo do documento fiscal");
      Int(n, "BA17", "serie", 1, 3, 1, r.RefNFP.serie, "Série do documento fiscal");
      Int(n, "BA18", "nNF", 1, 9, 1, r.RefNFP.nNF, "Número do documento fiscal");
    } else if (!r.refCTe.trimmed().isEmpty()) {
      Dig(g, "BA19", "refCTe", 44, 44, 1, r.refCTe, "Chave de acesso do CT-e referenciado");
    } else {
      xmlNodePtr n = Grupo(g, "refECF");
      Str(n, "BA21", "mod", 2, 2, 1, r.RefECF.modelo, "Modelo do documento fiscal");
      Dig(n, "BA22", "nECF", 3, 3, 1, r.RefECF.nECF, "Número de ordem do ECF");
      Dig(n, "BA23", "nCOO", 6, 6, 1, r.RefECF.nCOO, "Número do contador de ordem de operação");
    }
  }

  // ---- parties

  void GerarEndereco(xmlNodePtr g, const TEndereco &e, bool aEmitente) {
    const bool exterior = !aEmitente && ((e.cPais != 0 && e.cPais != 1058) ||
                                         e.UF.trimmed().toUpper() == QStringLiteral("EX"));
    Str(g, "C06", "xLgr", 2, 60, 1, e.xLgr, "Logradouro");
    QString nro = e.nro.trimmed();
    if (op.AjustarTagNro && !nro.isEmpty() && nro.size() < 3 && IsSomenteDigitos(nro))
      nro = nro.rightJustified(3, QLatin1Char('0'));
    Str(g, "C07", "nro", 1, 60, 1, nro, "Número");
    Str(g, "C08", "xCpl", 1, 60, 0, e.xCpl, "Complemento");
    Str(g, "C09", "xBairro", 2, 60, 1, e.xBairro, "Bairro");
    if (exterior) {
      Municipio(g, "C10", "cMun", 1, 9999999);
      Str(g, "C11", "xMun", 2, 60, 1, QStringLiteral("EXTERIOR"), "Nome do município");
      UF(g, "C12", "UF", 1, QStringLiteral("EX"));
    } else {
      Municipio(g, "C10", "cMun", 1, e.cMun);
      Str(g, "C11", "xMun", 2, 60, 1, e.xMun, "Nome do município");
      UF(g, "C12", "UF", 1, e.UF);
    }
    Int(g, "C13", "CEP", 8, 8, aEmitente ? 1 : 0, e.CEP, "Código do CEP");
    if (aEmitente) {
      Int(g, "C14", "cPais", 4, 4, 1, 1058, "Código do país");
    } else {
      Int(g, "C14", "cPais", 2, 4, 0, e.cPais, "Código do país");
    }
    Str(g, "C15", "xPais", 1, 60, 0, e.xPais, "Nome do país");
    const QString fone = SomenteDigitos(e.fone);
    Emitir(g, "C16", "fone", 6, 14, 0, fone, fone.isEmpty(), "Telefone");
  }

  void GerarEmit(xmlNodePtr inf) {
    TEmit &e = nfe.Emit;
    xmlNodePtr g = Grupo(inf, "emit");
    CNPJCPF(g, "C02", "C02a", e.CNPJCPF, 1);
    Str(g, "C03", "xNome", 2, 60, 1, e.xNome, "Razão social ou nome do emitente");
    Str(g, "C04", "xFant", 1, 60, 0, e.xFant, "Nome fantasia");
    GerarEndereco(Grupo(g, "enderEmit"), e.enderEmit, true);
    IE(g, "C17", 1, e.IE, "Inscrição estadual do emitente", e.enderEmit.UF);
    Dig(g, "C18", "IEST", 2, 14, 0, e.IEST, "Inscrição estadual do substituto tributário");
    if (!e.IM.trimmed().isEmpty()) {
      Str(g, "C19", "IM", 1, 15, 1, e.IM, "Inscrição municipal");
      Dig(g, "C20", "CNAE", 7, 7, 0, e.CNAE, "CNAE fiscal");
    }
    Cod(g, "C21", "CRT", 1, e.CRT, "Código de regime tributário");
  }

  void GerarAvulsa(xmlNodePtr inf) {
    const TAvulsa &a = nfe.Avulsa;
    xmlNodePtr g = Grupo(inf, "avulsa");
    Dig(g, "D02", "CNPJ", 14, 14, 1, a.CNPJ, "CNPJ do órgão emitente");
    Str(g, "D03", "xOrgao", 1, 60, 1, a.xOrgao, "Órgão emitente");
    Str(g, "D04", "matr", 1, 60, 1, a.matr, "Matrícula do agente");
    Str(g, "D05", "xAgente", 1, 60, 1, a.xAgente, "Nome do agente");
    Emitir(g, "D06", "fone", 6, 14, 0, SomenteDigitos(a.fone), SomenteDigitos(a.fone).isEmpty(),
           "Telefone");
    UF(g, "D07", "UF", 1, a.UF);
    Str(g, "D08", "nDAR", 1, 60, 0, a.nDAR, "Número do DAR");
    Dat(g, "D09", "dEmi", 0, a.dEmi, "Data de emissão do DAR");
    Val(g, "D10", "vDAR", 0, a.vDAR, "Valor do DAR");
    Str(g, "D11", "repEmi", 1, 60, 1, a.repEmi, "Repartição fiscal emitente");
    Dat(g, "D12", "dPag", 0, a.dPag, "Data de pagamento do DAR");
  }

  void GerarDest(xmlNodePtr inf) {
    TDest &d = nfe.Dest;
    if (nfe.Ide.tpAmb == taHomologacao) d.xNome = kNomeHomologacao;
    xmlNodePtr g = Grupo(inf, "dest");
    const bool estrangeiro = !d.idEstrangeiro.trimmed().isEmpty() ||
                             (d.EnderDest.cPais != 0 && d.EnderDest.cPais != 1058);
    if (estrangeiro)
      Emitir(g, "E03a", "idEstrangeiro", 0, 20, 1, d.idEstrangeiro.trimmed(), false,
             "Identificação do destinatário estrangeiro");
    else
      CNPJCPF(g, "E02", "E03", d.CNPJCPF, nfe.Ide.modelo == 55 ? 1 : 0);
    Str(g, "E04", "xNome", 2, 60, nfe.Ide.modelo == 55 ? 1 : 0, d.xNome,
        "Razão social ou nome do destinatário");
    if (nfe.Ide.modelo == 55 || !d.EnderDest.xLgr.trimmed().isEmpty())
      GerarEndereco(Grupo(g, "enderDest"), d.EnderDest, false);
    Cod(g, "E16a", "indIEDest", 1, d.indIEDest, "Indicador da IE do destinatário");
    if (d.indIEDest != inIsento && !d.IE.trimmed().isEmpty())
      IE(g, "E17", 0, d.IE, "Inscrição estadual do destinatário", d.EnderDest.UF);
    Dig(g, "E18", "ISUF", 8, 9, 0, d.ISUF, "Inscrição na SUFRAMA");
    Str(g, "E18a", "IM", 1, 15, 0, d.IM, "Inscrição municipal do tomador");
    Str(g, "E19", "email", 1, 60, 0, d.email, "E-mail do destinatário", false);
  }

  void GerarLocal(xmlNodePtr inf, const char *aTag, const TLocal &l) {
    xmlNodePtr g = Grupo(inf, aTag);
    CNPJCPF(g, "F02", "F02a", l.CNPJCPF, 1);
    Str(g, "F02b", "xNome", 2, 60, 0, l.xNome, "Razão social ou nome");
    Str(g, "F03", "xLgr", 2, 60, 1, l.xLgr, "Logradouro");
    Str(g, "F04", "nro", 1, 60, 1, l.nro, "Número");
    Str(g, "F05", "xCpl", 1, 60, 0, l.xCpl, "Complemento");
    Str(g, "F06", "xBairro", 1, 60, 1, l.xBairro, "Bairro");
    Municipio(g, "F07", "cMun", 1, l.cMun);
    Str(g, "F08", "xMun", 2, 60, 1, l.xMun, "Nome do município");
    UF(g, "F09", "UF", 1, l.UF);
    Int(g, "F10", "CEP", 8, 8, 0, l.CEP, "Código do CEP");
    Int(g, "F11", "cPais", 2, 4, 0, l.cPais, "Código do país");
    Str(g, "F12", "xPais", 1, 60, 0, l.xPais, "Nome do país");
    Emitir(g, "F13", "fone", 6, 14, 0, SomenteDigitos(l.fone), SomenteDigitos(l.fone).isEmpty(),
           "Telefone");
    Str(g, "F14", "email", 1, 60, 0, l.email, "E-mail", false);
    if (!l.IE.trimmed().isEmpty()) IE(g, "F15", 0, l.IE);
  }

  // ---- items

  void GerarDet(xmlNodePtr inf, TDetCollectionItem &item) {
    xmlNodePtr det = Grupo(inf, "det");
    xmlNewProp(det, BAD_CAST "nItem", X(QByteArray::number(item.Prod.nItem)));
    GerarProd(det, item.Prod);
    GerarImposto(det, item);
    if (item.pDevol > TDecimal()) {
      xmlNodePtr d = Grupo(det, "impostoDevol");
      Dec(d, "UA02", "pDevol", 1, 2, item.pDevol, "Percentual da mercadoria devolvida", 3);
      Val(Grupo(d, "IPI"), "UA04", "vIPIDevol", 1, item.vIPIDevol, "Valor do IPI devolvido");
    }
    Str(det, "V01", "infAdProd", 1, 500, 0, item.infAdProd, "Informações adicionais do produto");
    if (!item.obsCont.xTexto.trimmed().isEmpty() || !item.obsFisco.xTexto.trimmed().isEmpty()) {
      xmlNodePtr o = Grupo(det, "obsItem");
      if (!item.obsCont.xTexto.trimmed().isEmpty()) GerarObs(o, "obsCont", item.obsCont, 60);
      if (!item.obsFisco.xTexto.trimmed().isEmpty()) GerarObs(o, "obsFisco", item.obsFisco, 60);
    }
    Val(det, "VA01", "vItem", 0, item.vItem, "Valor total do item");
    if (!item.DFeReferenciado.chaveAcesso.trimmed().isEmpty()) {
      xmlNodePtr r = Grupo(det, "DFeReferenciado");
      Dig(r, "VB02", "chaveAcesso", 44, 44, 1, item.DFeReferenciado.chaveAcesso,
          "Chave de acesso do documento referenciado");
      Int(r, "VB03", "nItem", 1, 3, 0, item.DFeReferenciado.nItem, "Item do documento");
    }
  }

  void GerarObs(xmlNodePtr aPai, const char *aTag, const TobsItem &o, int aMaxTexto) {
    xmlNodePtr g = Grupo(aPai, aTag);
    xmlNewProp(g, BAD_CAST "xCampo", X(Normalizar(o.xCampo.trimmed()).toUtf8()));
    if (o.xCampo.trimmed().isEmpty())
      Alerta("Z05", "xCampo", QStringLiteral("Identificação do campo"),
             QStringLiteral("Nenhum valor informado"));
    Str(g, "Z06", "xTexto", 1, aMaxTexto, 1, o.xTexto, "Conteúdo do campo");
  }

  void GerarProd(xmlNodePtr det, TProd &p) {
    xmlNodePtr g = Grupo(det, "prod");
    Str(g, "I02", "cProd", 1, 60, 1, p.cProd, "Código do produto ou serviço");
    const QDate emissao = nfe.Ide.dEmi.Data();
    const bool exigeGTIN = emissao.isValid() && emissao > QDate(2018, 12, 1);
    auto gtin = [&](const char *id, const char *tag, QString &campo) {
      if (campo.trimmed().isEmpty() && exigeGTIN) campo = QStringLiteral("SEM GTIN");
      const QString valor = campo.trimmed();
      const bool invalido =
          !valor.isEmpty() && valor != QStringLiteral("SEM GTIN") && !IsGTINValido(valor);
      Emitir(g, id, tag, 0, 14, 1, valor, valor.isEmpty(), "GTIN do produto",
             invalido ? QStringLiteral("Conteúdo inválido") : QString());
    };
    gtin("I03", "cEAN", p.cEAN);
    Str(g, "I03a", "cBarra", 3, 30, 0, p.cBarra, "Código de barras diferente do GTIN");
    Str(g, "I04", "xProd", 1, 120, 1, p.xProd, "Descrição do produto ou serviço");
    Dig(g, "I05", "NCM", 2, 8, 1, p.NCM, "Código NCM");
    AlertaOcorrencias("I05a", "NVE", "Nomenclatura de valor aduaneiro", int(p.NVE.size()), 8);
    for (const QString &nve : p.NVE)
      Str(g, "I05a", "NVE", 6, 6, 1, nve, "Nomenclatura de valor aduaneiro", false);
    if (!p.CEST.trimmed().isEmpty()) {
      Dig(g, "I05c", "CEST", 7, 7, 1, p.CEST, "Código CEST");
      Cod(g, "I05d", "indEscala", 0, p.indEscala, "Indicador de escala relevante");
      Dig(g, "I05e", "CNPJFab", 14, 14, 0, p.CNPJFab, "CNPJ do fabricante");
    }
    Str(g, "I05f", "cBenef", 8, 10, 0, p.cBenef, "Código de benefício fiscal", false);
    AlertaOcorrencias("I05g", "gCred", "Crédito presumido", p.CredPresumido.Count(), 4);
    for (const auto &c : p.CredPresumido) {
      xmlNodePtr cr = Grupo(g, "gCred");
      Str(cr, "I05h", "cCredPresumido", 8, 10, 1, c.cCredPresumido, "Código do crédito presumido",
          false);
      Dbl(cr, "I05i", "pCredPresumido", 1, 4, c.pCredPresumido, "Percentual do crédito", 3);
      Dbl(cr, "I05j", "vCredPresumido", 1, 2, c.vCredPresumido, "Valor do crédito");
    }
    Cod(g, "I05k", "tpCredPresIBSZFM", 0, p.tpCredPresIBSZFM, "Crédito presumido da ZFM");
    Dig(g, "I06", "EXTIPI", 2, 3, 0, p.EXTIPI, "EX da TIPI");
    Dig(g, "I08", "CFOP", 4, 4, 1, p.CFOP, "CFOP");
    Str(g, "I09", "uCom", 1, 6, 1, p.uCom, "Unidade comercial");
    Dec(g, "I10", "qCom", 1, 4, p.qCom, "Quantidade comercial", 11);
    Dbl(g, "I10a", "vUnCom", 1, 10, p.vUnCom, "Valor unitário de comercialização", 11);
    Val(g, "I11", "vProd", 1, p.vProd, "Valor total bruto dos produtos");
    gtin("I12", "cEANTrib", p.cEANTrib);
    Str(g, "I12a", "cBarraTrib", 3, 30, 0, p.cBarraTrib, "Código de barras da unidade tributável");
    Str(g, "I13", "uTrib", 1, 6, 1, p.uTrib, "Unidade tributável");
    Dec(g, "I14", "qTrib", 1, 4, p.qTrib, "Quantidade tributável", 11);
    Dbl(g, "I14a", "vUnTrib", 1, 10, p.vUnTrib, "Valor unitário de tributação", 11);
    Val(g, "I15", "vFrete", 0, p.vFrete, "Valor total do frete");
    Val(g, "I16", "vSeg", 0, p.vSeg, "Valor total do seguro");
    Val(g, "I17", "vDesc", 0, p.vDesc, "Valor do desconto");
    Val(g, "I17a", "vOutro", 0, p.vOutro, "Outras despesas acessórias");
    Cod(g, "I17b", "indTot", 1, p.IndTot, "Indicador de composição do valor total");
    if (p.indBemMovelUsado == tieSim)
      Emitir(g, "I17c", "indBemMovelUsado", 1, 1, 1, QStringLiteral("1"), false, "Bem móvel usado");

    AlertaOcorrencias("I18", "DI", "Declaração de importação", p.DI.Count(), 100);
    for (const auto &di : p.DI)
      GerarDI(g, di);
    AlertaOcorrencias("I50", "detExport", "Grupo de exportação", p.detExport.Count(), 500);
    for (const auto &e : p.detExport) {
      xmlNodePtr x = Grupo(g, "detExport");
      Dig(x, "I51", "nDraw", 9, 11, 0, e.nDraw, "Número do ato concessório de drawback");
      if (!e.chNFe.trimmed().isEmpty() || !e.nRE.trimmed().isEmpty()) {
        xmlNodePtr ind = Grupo(x, "exportInd");
        Dig(ind, "I53", "nRE", 12, 12, 1, e.nRE, "Registro de exportação");
        Dig(ind, "I54", "chNFe", 44, 44, 1, e.chNFe, "Chave de acesso da NF-e recebida");
        Dec(ind, "I55", "qExport", 1, 4, e.qExport, "Quantidade exportada", 11);
      }
    }
    Str(g, "I60", "xPed", 1, 15, 0, p.xPed, "Número do pedido de compra");
    Dig(g, "I61", "nItemPed", 1, 6, 0, p.nItemPed, "Item do pedido de compra");
    Str(g, "I70", "nFCI", 36, 36, 0, p.nFCI, "Número de controle da FCI", false);
    AlertaOcorrencias("I80", "rastro", "Rastreabilidade", p.Rastro.Count(), 500);
    for (const auto &r : p.Rastro) {
      xmlNodePtr x = Grupo(g, "rastro");
      Str(x, "I81", "nLote", 1, 20, 1, r.nLote, "Número do lote");
      Dec(x, "I82", "qLote", 1, 3, r.qLote, "Quantidade do lote", 8);
      Dat(x, "I83", "dFab", 1, r.dFab, "Data de fabricação");
      Dat(x, "I84", "dVal", 1, r.dVal, "Data de validade");
      Str(x, "I85", "cAgreg", 1, 20, 0, r.cAgreg, "Código de agregação");
    }

    if (!p.veicProd.chassi.trimmed().isEmpty()) {
      GerarVeiculo(g, p.veicProd);
    } else if (p.med.Count() > 0) {
      AlertaOcorrencias("K01", "med", "Medicamentos", p.med.Count(), 1);
      for (const auto &m : p.med) {
        xmlNodePtr x = Grupo(g, "med");
        Str(x, "K01a", "cProdANVISA", 1, 13, 1, m.cProdANVISA, "Código ANVISA", false);
        Str(x, "K01b", "xMotivoIsencao", 1, 255, 0, m.xMotivoIsencao, "Motivo da isenção");
        Val(x, "K06", "vPMC", 1, m.vPMC, "Preço máximo ao consumidor");
      }
    } else if (p.arma.Count() > 0) {
      AlertaOcorrencias("L01", "arma", "Armamentos", p.arma.Count(), 500);
      for (const auto &a : p.arma) {
        xmlNodePtr x = Grupo(g, "arma");
        Str(x, "L02", "tpArma", 1, 1, 1, a.tpArma, "Tipo de arma");
        Str(x, "L03", "nSerie", 1, 15, 1, a.nSerie, "Número de série da arma");
        Str(x, "L04", "nCano", 1, 15, 1, a.nCano, "Número de série do cano");
        Str(x, "L05", "descr", 1, 256, 1, a.descr, "Descrição da arma");
      }
    } else if (p.comb.cProdANP > 0) {
      GerarComb(g, p.comb);
    } else if (!p.nRECOPI.trimmed().isEmpty()) {
      const QString recopi = p.nRECOPI.trimmed();
      Emitir(g, "LB01", "nRECOPI", 20, 20, 1, recopi, false, "Número do RECOPI",
             IsRECOPIValido(recopi) ? QString() : QStringLiteral("Conteúdo inválido"));
    }
  }

  // RECOPI number: 20 digits. Its check digits are not verified here (their rule is not in
  // the layout); the format alone is.
  static bool IsRECOPIValido(const QString &aNumero) {
    return aNumero.size() == 20 && IsSomenteDigitos(aNumero);
  }

  void GerarDI(xmlNodePtr prod, const TDICollectionItem &di) {
    xmlNodePtr g = Grupo(prod, "DI");
    Str(g, "I19", "nDI", 1, 15, 1, di.nDi, "Número da DI");
    Dat(g, "I20", "dDI", 1, di.dDi, "Data de registro da DI");
    Str(g, "I21", "xLocDesemb", 1, 60, 1, di.xLocDesemb, "Local do desembaraço");
    UF(g, "I22", "UFDesemb", 1, di.UFDesemb);
    Dat(g, "I23", "dDesemb", 1, di.dDesemb, "Data do desembaraço");
    Dig(g, "I23a", "tpViaTransp", 1, 2, 1, di.tpViaTransp, "Via de transporte");
    Val(g, "I23b", "vAFRMM", 0, di.vAFRMM, "Valor do AFRMM");
    Dig(g, "I23c", "tpIntermedio", 1, 1, 1, di.tpIntermedio, "Forma de importação");
    if (!di.CNPJ.trimmed().isEmpty()) CNPJCPF(g, "I23d", "I23d1", di.CNPJ, 0);
    if (!di.UFTerceiro.trimmed().isEmpty()) UF(g, "I23e", "UFTerceiro", 0, di.UFTerceiro);
    Str(g, "I24", "cExportador", 1, 60, 1, di.cExportador, "Código do exportador");
    AlertaOcorrencias("I25", "adi", "Adições", di.adi.Count(), 999);
    for (const auto &a : di.adi) {
      xmlNodePtr x = Grupo(g, "adi");
      Int(x, "I26", "nAdicao", 1, 3, 0, a.nAdicao, "Número da adição");
      Int(x, "I27", "nSeqAdic", 1, 5, 1, a.nSeqAdi, "Número sequencial do item");
      Str(x, "I28", "cFabricante", 1, 60, 1, a.cFabricante, "Código do fabricante");
      Val(x, "I29", "vDescDI", 0, a.vDescDI, "Desconto do item da DI");
      Dig(x, "I29a", "nDraw", 9, 11, 0, a.nDraw, "Número do ato concessório de drawback");
    }
  }

  void GerarVeiculo(xmlNodePtr prod, const TveicProd &v) {
    xmlNodePtr g = Grupo(prod, "veicProd");
    Str(g, "J02", "tpOp", 1, 1, 1, v.tpOP, "Tipo da operação");
    Str(g, "J03", "chassi", 17, 17, 1, v.chassi, "Chassi do veículo", false);
    Str(g, "J04", "cCor", 1, 4, 1, v.cCor, "Cor");
    Str(g, "J05", "xCor", 1, 40, 1, v.xCor, "Descrição da cor");
    Str(g, "J06", "pot", 1, 4, 1, v.pot, "Potência do motor");
    Str(g, "J07", "cilin", 1, 4, 1, v.Cilin, "Cilindradas");
    Str(g, "J08", "pesoL", 1, 9, 1, v.pesoL, "Peso líquido");
    Str(g, "J09", "pesoB", 1, 9, 1, v.pesoB, "Peso bruto");
    Str(g, "J10", "nSerie", 1, 9, 1, v.nSerie, "Serial");
    Str(g, "J11", "tpComb", 1, 2, 1, v.tpComb, "Tipo de combustível");
    Str(g, "J12", "nMotor", 1, 21, 1, v.nMotor, "Número do motor");
    Str(g, "J13", "CMT", 1, 9, 1, v.CMT, "Capacidade máxima de tração");
    Str(g, "J14", "dist", 1, 4, 1, v.dist, "Distância entre eixos");
    Int(g, "J16", "anoMod", 4, 4, 1, v.anoMod, "Ano modelo");
    Int(g, "J17", "anoFab", 4, 4, 1, v.anoFab, "Ano de fabricação");
    Str(g, "J18", "tpPint", 1, 1, 1, v.tpPint, "Tipo de pintura");
    Int(g, "J19", "tpVeic", 1, 2, 1, v.tpVeic, "Tipo de veículo");
    Int(g, "J20", "espVeic", 1, 1, 1, v.espVeic, "Espécie de veículo");
    Str(g, "J21", "VIN", 1, 1, 1, v.VIN, "Condição do VIN");
    Str(g, "J22", "condVeic", 1, 1, 1, v.condVeic, "Condição do veículo");
    Str(g, "J23", "cMod", 1, 6, 1, v.cMod, "Código marca modelo");
    Str(g, "J24", "cCorDENATRAN", 1, 2, 1, v.cCorDENATRAN, "Código da cor DENATRAN");
    Int(g, "J25", "lota", 1, 3, 1, v.lota, "Capacidade de lotação");
    Int(g, "J26", "tpRest", 1, 1, 1, v.tpRest, "Restrição");
  }

  void GerarComb(xmlNodePtr prod, const TComb &c) {
    xmlNodePtr g = Grupo(prod, "comb");
    Int(g, "LA02", "cProdANP", 9, 9, 1, c.cProdANP, "Código de produto da ANP");
    Str(g, "LA03", "descANP", 2, 95, 1, c.descANP, "Descrição do produto conforme ANP");
    Pct(g, "LA03a", "pGLP", 0, c.pGLP, "Percentual do GLP");
    Pct(g, "LA03b", "pGNn", 0, c.pGNn, "Percentual de gás natural nacional");
    Pct(g, "LA03c", "pGNi", 0, c.pGNi, "Percentual de gás natural importado");
    Val(g, "LA03d", "vPart", 0, c.vPart, "Valor de partida");
    Dig(g, "LA04", "CODIF", 1, 21, 0, c.CODIF, "Código de autorização CODIF");
    Dec(g, "LA05", "qTemp", 0, 4, c.qTemp, "Quantidade faturada à temperatura ambiente", 12);
    UF(g, "LA06", "UFCons", 1, c.UFcons);
    if (!c.CIDE.qBCProd.IsZero() || !c.CIDE.vAliqProd.IsZero() || !c.CIDE.vCIDE.IsZero()) {
      xmlNodePtr x = Grupo(g, "CIDE");
      Dec(x, "LA08", "qBCProd", 1, 4, c.CIDE.qBCProd, "Base de cálculo da CIDE", 12);
      Dec(x, "LA09", "vAliqProd", 1, 4, c.CIDE.vAliqProd, "Alíquota da CIDE", 11);
      Val(x, "LA10", "vCIDE", 1, c.CIDE.vCIDE, "Valor da CIDE");
    }
    if (c.encerrante.nBico > 0) {
      xmlNodePtr x = Grupo(g, "encerrante");
      Int(x, "LA12", "nBico", 1, 3, 1, c.encerrante.nBico, "Número do bico");
      Int(x, "LA13", "nBomba", 1, 3, 0, c.encerrante.nBomba, "Número da bomba");
      Int(x, "LA14", "nTanque", 1, 3, 1, c.encerrante.nTanque, "Número do tanque");
      Dec(x, "LA15", "vEncIni", 1, 3, c.encerrante.vEncIni, "Encerrante inicial", 12);
      Dec(x, "LA16", "vEncFin", 1, 3, c.encerrante.vEncFin, "Encerrante final", 12);
    }
    Pct(g, "LA17", "pBio", 0, c.pBio, "Percentual do biodiesel");
    AlertaOcorrencias("LA18", "origComb", "Origem do combustível", c.origComb.Count(), 30);
    for (const auto &o : c.origComb) {
      xmlNodePtr x = Grupo(g, "origComb");
      Str(x, "LA19", "indImport", 1, 1, 1, o.indImport, "Indicador de importação");
      Int(x, "LA20", "cUFOrig", 2, 2, 1, o.cUFOrig, "UF de origem");
      Pct(x, "LA21", "pOrig", 1, o.pOrig, "Percentual originário");
    }
  }

  // ---- taxes

  void GerarImposto(xmlNodePtr det, TDetCollectionItem &item) {
    TImposto &im = item.Imposto;
    xmlNodePtr g = Grupo(det, "imposto");
    Val(g, "M02", "vTotTrib", 0, im.vTotTrib, "Valor aproximado dos tributos");
    const bool notaCreditoDebito = nfe.Ide.finNFe == fnCredito || nfe.Ide.finNFe == fnDebito ||
                                   nfe.Ide.tpNFCredito == tcRetorno;
    if (!notaCreditoDebito) {
      const bool issqn =
          !im.ISSQN.cSitTrib.trimmed().isEmpty() || !im.ISSQN.cListServ.trimmed().isEmpty();
      if (issqn) {
        GerarIPI(g, im.IPI);
        GerarISSQN(g, im.ISSQN);
      } else {
        GerarICMS(g, im.ICMS);
        GerarIPI(g, im.IPI);
        GerarII(g, im.II);
      }
    }
    GerarPIS(g, im);
    GerarCOFINS(g, im);
    if (im.ICMSUFDest.pICMSInterPart > TDecimal()) GerarICMSUFDest(g, im.ICMSUFDest);
    GerarIS(g, im.ISel);
    GerarIBSCBS(g, im.IBSCBS);
  }

  // Optional ICMS sequences: all tags written together, only when one of them has a value.
  static bool Algum(std::initializer_list<TDecimal> aValores) {
    for (TDecimal v : aValores)
      if (v > TDecimal()) return true;
    return false;
  }

  void FCP(xmlNodePtr g, const TICMS &c, bool aComBase) {
    if (!Algum({c.vBCFCP, c.pFCP, c.vFCP}) && !Forcar(op.ForcarGerarTagRejeicao906)) return;
    if (aComBase) Val(g, "N17a", "vBCFCP", 1, c.vBCFCP, "Base de cálculo do FCP");
    Pct(g, "N17b", "pFCP", 1, c.pFCP, "Percentual do FCP");
    Val(g, "N17c", "vFCP", 1, c.vFCP, "Valor do FCP");
  }

  void FCPST(xmlNodePtr g, const TICMS &c) {
    if (!Algum({c.vBCFCPST, c.pFCPST, c.vFCPST})) return;
    Val(g, "N23a", "vBCFCPST", 1, c.vBCFCPST, "Base de cálculo do FCP retido por ST");
    Pct(g, "N23b", "pFCPST", 1, c.pFCPST, "Percentual do FCP retido por ST");
    Val(g, "N23d", "vFCPST", 1, c.vFCPST, "Valor do FCP retido por ST");
  }

  void ST(xmlNodePtr g, const TICMS &c) {
    Cod(g, "N18", "modBCST", 1, c.modBCST, "Modalidade de determinação da BC do ICMS ST");
    Pct(g, "N19", "pMVAST", 0, c.pMVAST, "Percentual da margem de valor adicionado do ICMS ST");
    Pct(g, "N20", "pRedBCST", 0, c.pRedBCST, "Percentual da redução de BC do ICMS ST");
    Val(g, "N21", "vBCST", 1, c.vBCST, "Valor da BC do ICMS ST");
    Pct(g, "N22", "pICMSST", 1, c.pICMSST, "Alíquota do imposto do ICMS ST");
    Val(g, "N23", "vICMSST", 1, c.vICMSST, "Valor do ICMS ST");
    FCPST(g, c);
  }

  void Desoneracao(xmlNodePtr g, const TICMS &c) {
    if (!Algum({c.vICMSDeson}) && c.motDesICMS == mdiNenhum) return;
    Val(g, "N28a", "vICMSDeson", 1, c.vICMSDeson, "Valor do ICMS desonerado");
    Cod(g, "N28", "motDesICMS", 1, c.motDesICMS, "Motivo da desoneração do ICMS");
    Cod(g, "N28b", "indDeduzDeson", 0, c.indDeduzDeson, "Indica se deduz o ICMS desonerado");
  }

  void DesoneracaoST(xmlNodePtr g, const TICMS &c) {
    if (!Algum({c.vICMSSTDeson}) && c.motDesICMSST == mdiNenhum) return;
    Val(g, "N33a", "vICMSSTDeson", 1, c.vICMSSTDeson, "Valor do ICMS ST desonerado");
    Cod(g, "N33b", "motDesICMSST", 1, c.motDesICMSST, "Motivo da desoneração do ICMS ST");
  }

  void Retido(xmlNodePtr g, const TICMS &c, bool aSempre) {
    if (aSempre || Algum({c.vBCSTRet, c.pST, c.vICMSSTRet, c.vICMSSubstituto}) ||
        Forcar(op.ForcarGerarTagRejeicao938)) {
      Val(g, "N26", "vBCSTRet", 1, c.vBCSTRet, "Valor da BC do ICMS ST retido");
      Pct(g, "N26a", "pST", aSempre ? 0 : 1, c.pST, "Alíquota suportada pelo consumidor final");
      Val(g, "N26b", "vICMSSubstituto", 0, c.vICMSSubstituto, "Valor do ICMS do substituto");
      Val(g, "N27", "vICMSSTRet", 1, c.vICMSSTRet, "Valor do ICMS ST retido");
    }
    if (Algum({c.vBCFCPSTRet, c.pFCPSTRet, c.vFCPSTRet})) {
      Val(g, "N27a", "vBCFCPSTRet", 1, c.vBCFCPSTRet, "Base do FCP retido anteriormente");
      Pct(g, "N27b", "pFCPSTRet", 1, c.pFCPSTRet, "Percentual do FCP retido anteriormente");
      Val(g, "N27d", "vFCPSTRet", 1, c.vFCPSTRet, "Valor do FCP retido anteriormente");
    }
  }

  void Efetivo(xmlNodePtr g, const TICMS &c) {
    if (!Algum({c.pRedBCEfet, c.vBCEfet, c.pICMSEfet, c.vICMSEfet})) return;
    Pct(g, "N34", "pRedBCEfet", 1, c.pRedBCEfet, "Percentual de redução da BC efetiva");
    Val(g, "N35", "vBCEfet", 1, c.vBCEfet, "Valor da BC efetiva");
    Pct(g, "N36", "pICMSEfet", 1, c.pICMSEfet, "Alíquota do ICMS efetiva");
    Val(g, "N37", "vICMSEfet", 1, c.vICMSEfet, "Valor do ICMS efetivo");
  }

  void Proprio(xmlNodePtr g, const TICMS &c, bool aComReducao) {
    Cod(g, "N13", "modBC", 1, c.modBC, "Modalidade de determinação da BC do ICMS");
    if (aComReducao) Pct(g, "N14", "pRedBC", 1, c.pRedBC, "Percentual da redução de BC");
    Val(g, "N15", "vBC", 1, c.vBC, "Valor da BC do ICMS");
    Pct(g, "N16", "pICMS", 1, c.pICMS, "Alíquota do imposto");
    Val(g, "N17", "vICMS", 1, c.vICMS, "Valor do ICMS");
  }

  QString NomeGrupoICMS(const TICMS &c) const {
    switch (c.CST) {
    case cst02:
      return QStringLiteral("ICMS02");
    case cst15:
      return QStringLiteral("ICMS15");
    case cst53:
      return QStringLiteral("ICMS53");
    case cst61:
      return QStringLiteral("ICMS61");
    default:
      break;
    }
    const bool simples = nfe.Emit.CRT == crtSimplesNacional || nfe.Emit.CRT == crtMEI;
    if (simples) {
      switch (c.CSOSN) {
      case csosn101:
        return QStringLiteral("ICMSSN101");
      case csosn102:
      case csosn103:
      case csosn300:
      case csosn400:
        return QStringLiteral("ICMSSN102");
      case csosn201:
        return QStringLiteral("ICMSSN201");
      case csosn202:
      case csosn203:
        return QStringLiteral("ICMSSN202");
      case csosn500:
        return QStringLiteral("ICMSSN500");
      case csosn900:
        return QStringLiteral("ICMSSN900");
      default:
        return QString();
      }
    }
    switch (c.CST) {
    case cst40:
    case cst41:
    case cst50:
      return QStringLiteral("ICMS40");
    case cstPart10:
    case cstPart90:
      return QStringLiteral("ICMSPart");
    case cstRep41:
    case cstRep60:
      return QStringLiteral("ICMSST");
    case cstVazio:
      return QString();
    default:
      return QStringLiteral("ICMS") + CodigoDe(c.CST);
    }
  }

  void GerarICMS(xmlNodePtr imposto, const TICMS &c) {
    const QString nome = NomeGrupoICMS(c);
    xmlNodePtr icms = Grupo(imposto, "ICMS");
    if (nome.isEmpty()) {
      Alerta("N01", "ICMS", QStringLiteral("Grupo do ICMS"),
             QStringLiteral("Nenhum valor informado"));
      return;
    }
    const QByteArray nomeLatin = nome.toLatin1();
    xmlNodePtr g = Grupo(icms, nomeLatin.constData());
    const bool sn = nome.startsWith(QStringLiteral("ICMSSN"));
    Cod(g, "N11", "orig", 1, c.orig, "Origem da mercadoria");
    if (sn)
      Cod(g, "N12a", "CSOSN", 1, c.CSOSN, "Código de situação da operação no Simples Nacional");
    else
      Cod(g, "N12", "CST", 1, c.CST, "Tributação do ICMS");

    if (nome == QStringLiteral("ICMS00")) {
      Proprio(g, c, false);
      if (Algum({c.pFCP, c.vFCP}) || Forcar(op.ForcarGerarTagRejeicao906)) {
        Pct(g, "N17b", "pFCP", 1, c.pFCP, "Percentual do FCP");
        Val(g, "N17c", "vFCP", 1, c.vFCP, "Valor do FCP");
      }
    } else if (nome == QStringLiteral("ICMS02")) {
      Dec(g, "N37a", "qBCMono", 0, 4, c.qBCMono, "Quantidade tributada", 11);
      Pct(g, "N37b", "adRemICMS", 1, c.adRemICMS, "Alíquota ad rem do imposto");
      Val(g, "N37c", "vICMSMono", 1, c.vICMSMono, "Valor do ICMS próprio");
    } else if (nome == QStringLiteral("ICMS10")) {
      Proprio(g, c, false);
      FCP(g, c, true);
      ST(g, c);
      DesoneracaoST(g, c);
    } else if (nome == QStringLiteral("ICMS15")) {
      Dec(g, "N37a", "qBCMono", 0, 4, c.qBCMono, "Quantidade tributada", 11);
      Pct(g, "N37b", "adRemICMS", 1, c.adRemICMS, "Alíquota ad rem do imposto");
      Val(g, "N37c", "vICMSMono", 1, c.vICMSMono, "Valor do ICMS próprio");
      Dec(g, "N37d", "qBCMonoReten", 0, 4, c.qBCMonoReten,
          "Quantidade tributada sujeita a retenção", 11);
      Pct(g, "N37e", "adRemICMSReten", 1, c.adRemICMSReten, "Alíquota ad rem com retenção");
      Val(g, "N37f", "vICMSMonoReten", 1, c.vICMSMonoReten, "Valor do ICMS com retenção");
      if (Algum({c.pRedAdRem})) {
        Dec(g, "N37g", "pRedAdRem", 1, 2, c.pRedAdRem, "Percentual de redução do ad rem", 3);
        Str(g, "N37h", "motRedAdRem", 1, 1, 1, c.motRedAdRem, "Motivo da redução do ad rem");
      }
    } else if (nome == QStringLiteral("ICMS20")) {
      Proprio(g, c, true);
      FCP(g, c, true);
      Desoneracao(g, c);
    } else if (nome == QStringLiteral("ICMS30")) {
      ST(g, c);
      Desoneracao(g, c);
    } else if (nome == QStringLiteral("ICMS40")) {
      Desoneracao(g, c);
    } else if (nome == QStringLiteral("ICMS51")) {
      if (Algum({c.vBC, c.pICMS, c.vICMS, c.vICMSOp, c.pRedBC}))
        Cod(g, "N13", "modBC", 1, c.modBC, "Modalidade de determinação da BC do ICMS");
      Pct(g, "N14", "pRedBC", 0, c.pRedBC, "Percentual da redução de BC");
      Str(g, "N14a", "cBenefRBC", 8, 10, 0, c.cBenefRBC, "Código de benefício fiscal", false);
      Val(g, "N15", "vBC", 0, c.vBC, "Valor da BC do ICMS");
      Pct(g, "N16", "pICMS", 0, c.pICMS, "Alíquota do imposto");
      Val(g, "N16a", "vICMSOp", 0, c.vICMSOp, "Valor do ICMS da operação");
      Pct(g, "N16b", "pDif", 0, c.pDif, "Percentual do diferimento");
      Val(g, "N16c", "vICMSDif", 0, c.vICMSDif, "Valor do ICMS diferido");
      Val(g, "N17", "vICMS", 0, c.vICMS, "Valor do ICMS");
      FCP(g, c, true);
      if (Algum({c.pFCPDif, c.vFCPDif, c.vFCPEfet})) {
        Pct(g, "N17d", "pFCPDif", 1, c.pFCPDif, "Percentual do diferimento do FCP");
        Val(g, "N17e", "vFCPDif", 1, c.vFCPDif, "Valor do FCP diferido");
        Val(g, "N17f", "vFCPEfet", 0, c.vFCPEfet, "Valor efetivo do FCP");
      }
    } else if (nome == QStringLiteral("ICMS53")) {
      Dec(g, "N37a", "qBCMono", 0, 4, c.qBCMono, "Quantidade tributada", 11);
      Pct(g, "N37b", "adRemICMS", 0, c.adRemICMS, "Alíquota ad rem do imposto");
      Val(g, "N37i", "vICMSMonoOp", 0, c.vICMSMonoOp, "Valor do ICMS da operação");
      Pct(g, "N16b", "pDif", 0, c.pDif, "Percentual do diferimento");
      Val(g, "N37j", "vICMSMonoDif", 0, c.vICMSMonoDif, "Valor do ICMS diferido");
      Val(g, "N37c", "vICMSMono", 0, c.vICMSMono, "Valor do ICMS próprio devido");
    } else if (nome == QStringLiteral("ICMS60")) {
      Retido(g, c, false);
      Efetivo(g, c);
    } else if (nome == QStringLiteral("ICMS61")) {
      Dec(g, "N37k", "qBCMonoRet", 0, 4, c.qBCMonoRet, "Quantidade tributada retida", 11);
      Pct(g, "N37l", "adRemICMSRet", 1, c.adRemICMSRet, "Alíquota ad rem retida");
      Val(g, "N37m", "vICMSMonoRet", 1, c.vICMSMonoRet, "Valor do ICMS retido");
    } else if (nome == QStringLiteral("ICMS70")) {
      Proprio(g, c, true);
      FCP(g, c, true);
      ST(g, c);
      Desoneracao(g, c);
      DesoneracaoST(g, c);
    } else if (nome == QStringLiteral("ICMS90")) {
      if (Algum({c.vBC, c.pICMS, c.vICMS})) {
        Cod(g, "N13", "modBC", 1, c.modBC, "Modalidade de determinação da BC do ICMS");
        Val(g, "N15", "vBC", 1, c.vBC, "Valor da BC do ICMS");
        Pct(g, "N14", "pRedBC", 0, c.pRedBC, "Percentual da redução de BC");
        Str(g, "N14a", "cBenefRBC", 8, 10, 0, c.cBenefRBC, "Código de benefício fiscal", false);
        Pct(g, "N16", "pICMS", 1, c.pICMS, "Alíquota do imposto");
        if (Algum({c.vICMSOp, c.pDif, c.vICMSDif})) {
          Val(g, "N16a", "vICMSOp", 1, c.vICMSOp, "Valor do ICMS da operação");
          Pct(g, "N16b", "pDif", 1, c.pDif, "Percentual do diferimento");
          Val(g, "N16c", "vICMSDif", 1, c.vICMSDif, "Valor do ICMS diferido");
        }
        Val(g, "N17", "vICMS", 1, c.vICMS, "Valor do ICMS");
        FCP(g, c, true);
        if (Algum({c.pFCPDif, c.vFCPDif, c.vFCPEfet})) {
          Pct(g, "N17d", "pFCPDif", 1, c.pFCPDif, "Percentual do diferimento do FCP");
          Val(g, "N17e", "vFCPDif", 1, c.vFCPDif, "Valor do FCP diferido");
          Val(g, "N17f", "vFCPEfet", 0, c.vFCPEfet, "Valor efetivo do FCP");
        }
      }
      if (Algum({c.vBCST, c.pICMSST, c.vICMSST})) ST(g, c);
      Desoneracao(g, c);
      DesoneracaoST(g, c);
    } else if (nome == QStringLiteral("ICMSPart")) {
      Cod(g, "N13", "modBC", 1, c.modBC, "Modalidade de determinação da BC do ICMS");
      Val(g, "N15", "vBC", 1, c.vBC, "Valor da BC do ICMS");
      Pct(g, "N14", "pRedBC", 0, c.pRedBC, "Percentual da redução de BC");
      Pct(g, "N16", "pICMS", 1, c.pICMS, "Alíquota do imposto");
      Val(g, "N17", "vICMS", 1, c.vICMS, "Valor do ICMS");
      ST(g, c);
      Pct(g, "N25", "pBCOp", 1, c.pBCOp, "Percentual da BC da operação própria");
      UF(g, "N24", "UFST", 1, c.UFST);
      Desoneracao(g, c);
    } else if (nome == QStringLiteral("ICMSST")) {
      Val(g, "N26", "vBCSTRet", 1, c.vBCSTRet, "Valor da BC do ICMS ST retido");
      Pct(g, "N26a", "pST", 0, c.pST, "Alíquota suportada pelo consumidor final");
      Val(g, "N26b", "vICMSSubstituto", 0, c.vICMSSubstituto, "Valor do ICMS do substituto");
      Val(g, "N27", "vICMSSTRet", 1, c.vICMSSTRet, "Valor do ICMS ST retido");
      if (Algum({c.vBCFCPSTRet, c.pFCPSTRet, c.vFCPSTRet})) {
        Val(g, "N27a", "vBCFCPSTRet", 1, c.vBCFCPSTRet, "Base do FCP retido anteriormente");
        Pct(g, "N27b", "pFCPSTRet", 1, c.pFCPSTRet, "Percentual do FCP retido anteriormente");
        Val(g, "N27d", "vFCPSTRet", 1, c.vFCPSTRet, "Valor do FCP retido anteriormente");
      }
      Val(g, "N31", "vBCSTDest", 1, c.vBCSTDest, "Valor da BC do ICMS ST da UF de destino");
      Val(g, "N32", "vICMSSTDest", 1, c.vICMSSTDest, "Valor do ICMS ST da UF de destino");
      Efetivo(g, c);
    } else if (nome == QStringLiteral("ICMSSN101")) {
      Pct(g, "N29", "pCredSN", 1, c.pCredSN, "Alíquota aplicável de cálculo do crédito");
      Val(g, "N30", "vCredICMSSN", 1, c.vCredICMSSN, "Valor do crédito do ICMS");
    } else if (nome == QStringLiteral("ICMSSN201")) {
      ST(g, c);
      Pct(g, "N29", "pCredSN", 1, c.pCredSN, "Alíquota aplicável de cálculo do crédito");
      Val(g, "N30", "vCredICMSSN", 1, c.vCredICMSSN, "Valor do crédito do ICMS");
    } else if (nome == QStringLiteral("ICMSSN202")) {
      ST(g, c);
    } else if (nome == QStringLiteral("ICMSSN500")) {
      Retido(g, c, false);
      Efetivo(g, c);
    } else if (nome == QStringLiteral("ICMSSN900")) {
      if (Algum({c.vBC, c.pICMS, c.vICMS})) {
        Cod(g, "N13", "modBC", 1, c.modBC, "Modalidade de determinação da BC do ICMS");
        Val(g, "N15", "vBC", 1, c.vBC, "Valor da BC do ICMS");
        Pct(g, "N14", "pRedBC", 0, c.pRedBC, "Percentual da redução de BC");
        Pct(g, "N16", "pICMS", 1, c.pICMS, "Alíquota do imposto");
        Val(g, "N17", "vICMS", 1, c.vICMS, "Valor do ICMS");
      }
      if (Algum({c.vBCST, c.pICMSST, c.vICMSST})) ST(g, c);
      if (Algum({c.pCredSN, c.vCredICMSSN})) {
        Pct(g, "N29", "pCredSN", 1, c.pCredSN, "Alíquota aplicável de cálculo do crédito");
        Val(g, "N30", "vCredICMSSN", 1, c.vCredICMSSN, "Valor do crédito do ICMS");
      }
    }
  }

  void GerarIPI(xmlNodePtr imposto, const TIPI &ipi) {
    if (ipi.CST == ipiVazio) return;
    const bool tributado =
        ipi.CST == ipi00 || ipi.CST == ipi49 || ipi.CST == ipi50 || ipi.CST == ipi99;
    if (!tributado && !op.GerarTagIPIparaNaoTributado) return;
    xmlNodePtr g = Grupo(imposto, "IPI");
    Dig(g, "O03", "CNPJProd", 14, 14, 0, ipi.CNPJProd, "CNPJ do produtor da mercadoria");
    Str(g, "O04", "cSelo", 1, 60, 0, ipi.cSelo, "Código do selo de controle IPI");
    Int(g, "O05", "qSelo", 1, 12, 0, ipi.qSelo, "Quantidade de selo de controle");
    Str(g, "O06", "cEnq", 1, 3, 1, ipi.cEnq, "Código de enquadramento legal do IPI");
    if (tributado) {
      xmlNodePtr t = Grupo(g, "IPITrib");
      Cod(t, "O09", "CST", 1, ipi.CST, "Código da situação tributária do IPI");
      if (Algum({ipi.qUnid, ipi.vUnid})) {
        Dec(t, "O11", "qUnid", 1, 4, ipi.qUnid, "Quantidade total na unidade padrão", 12);
        Dec(t, "O12", "vUnid", 1, 4, ipi.vUnid, "Valor por unidade tributável", 11);
      } else {
        Val(t, "O10", "vBC", 1, ipi.vBC, "Valor da BC do IPI");
        Pct(t, "O13", "pIPI", 1, ipi.pIPI, "Alíquota do IPI");
      }
      Val(t, "O14", "vIPI", 1, ipi.vIPI, "Valor do IPI");
    } else {
      Cod(Grupo(g, "IPINT"), "O09", "CST", 1, ipi.CST, "Código da situação tributária do IPI");
    }
  }

  void GerarII(xmlNodePtr imposto, const TII &ii) {
    if (!Algum({ii.vBc, ii.vDespAdu, ii.vII, ii.vIOF})) return;
    xmlNodePtr g = Grupo(imposto, "II");
    Val(g, "P02", "vBC", 1, ii.vBc, "Valor da BC do imposto de importação");
    Val(g, "P03", "vDespAdu", 1, ii.vDespAdu, "Valor das despesas aduaneiras");
    Val(g, "P04", "vII", 1, ii.vII, "Valor do imposto de importação");
    Val(g, "P05", "vIOF", 1, ii.vIOF, "Valor do IOF");
  }

  void GerarISSQN(xmlNodePtr imposto, const TISSQN &s) {
    xmlNodePtr g = Grupo(imposto, "ISSQN");
    Val(g, "U02", "vBC", 1, s.vBC, "Valor da BC do ISSQN");
    Pct(g, "U03", "vAliq", 1, s.vAliq, "Alíquota do ISSQN");
    Val(g, "U04", "vISSQN", 1, s.vISSQN, "Valor do ISSQN");
    Municipio(g, "U05", "cMunFG", 1, s.cMunFG);
    Str(g, "U06", "cListServ", 5, 5, 1, s.cListServ, "Item da lista de serviços", false);
    Val(g, "U07", "vDeducao", 0, s.vDeducao, "Valor dedução");
    Val(g, "U08", "vOutro", 0, s.vOutro, "Valor outras retenções");
    Val(g, "U09", "vDescIncond", 0, s.vDescIncond, "Valor desconto incondicionado");
    Val(g, "U10", "vDescCond", 0, s.vDescCond, "Valor desconto condicionado");
    Val(g, "U11", "vISSRet", 0, s.vISSRet, "Valor retenção ISS");
    Cod(g, "U12", "indISS", 1, s.indISS, "Indicador da exigibilidade do ISS");
    Str(g, "U13", "cServico", 1, 20, 0, s.cServico, "Código do serviço no município");
    if (s.cMun != 0) Municipio(g, "U14", "cMun", 0, s.cMun);
    Int(g, "U15", "cPais", 4, 4, 0, s.cPais, "Código do país");
    Str(g, "U16", "nProcesso", 1, 30, 0, s.nProcesso, "Número do processo judicial");
    Cod(g, "U17", "indIncentivo", 1, s.indIncentivo, "Indicador de incentivo fiscal");
  }

  void GerarPIS(xmlNodePtr imposto, const TImposto &im) {
    const TPIS &p = im.PIS;
    if (p.CST != pisVazio) {
      xmlNodePtr pis = Grupo(imposto, "PIS");
      const QString cst = CodigoDe(p.CST);
      const int codigo = cst.toInt();
      if (codigo == 1 || codigo == 2) {
        xmlNodePtr g = Grupo(pis, "PISAliq");
        Cod(g, "Q06", "CST", 1, p.CST, "Código de situação tributária do PIS");
        Val(g, "Q07", "vBC", 1, p.vBC, "Valor da BC do PIS");
        Pct(g, "Q08", "pPIS", 1, p.pPIS, "Alíquota do PIS (em percentual)");
        Val(g, "Q09", "vPIS", 1, p.vPIS, "Valor do PIS");
      } else if (codigo == 3) {
        xmlNodePtr g = Grupo(pis, "PISQtde");
        Cod(g, "Q06", "CST", 1, p.CST, "Código de situação tributária do PIS");
        Dec(g, "Q10", "qBCProd", 1, 4, p.qBCProd, "Quantidade vendida", 12);
        Dec(g, "Q11", "vAliqProd", 1, 4, p.vAliqProd, "Alíquota do PIS (em reais)", 11);
        Val(g, "Q09", "vPIS", 1, p.vPIS, "Valor do PIS");
      } else if (codigo >= 4 && codigo <= 9) {
        Cod(Grupo(pis, "PISNT"), "Q06", "CST", 1, p.CST, "Código de situação tributária do PIS");
      } else {
        xmlNodePtr g = Grupo(pis, "PISOutr");
        Cod(g, "Q06", "CST", 1, p.CST, "Código de situação tributária do PIS");
        if (Algum({p.qBCProd, p.vAliqProd})) {
          Dec(g, "Q10", "qBCProd", 1, 4, p.qBCProd, "Quantidade vendida", 12);
          Dec(g, "Q11", "vAliqProd", 1, 4, p.vAliqProd, "Alíquota do PIS (em reais)", 11);
        } else {
          Val(g, "Q07", "vBC", 1, p.vBC, "Valor da BC do PIS");
          Pct(g, "Q08", "pPIS", 1, p.pPIS, "Alíquota do PIS (em percentual)");
        }
        Val(g, "Q09", "vPIS", 1, p.vPIS, "Valor do PIS");
      }
    }
    const TPISST &st = im.PISST;
    if (Algum({st.vBc, st.pPis, st.qBCProd, st.vAliqProd, st.vPIS})) {
      xmlNodePtr g = Grupo(imposto, "PISST");
      if (Algum({st.qBCProd, st.vAliqProd})) {
        Dec(g, "R04", "qBCProd", 1, 4, st.qBCProd, "Quantidade vendida", 12);
        Dec(g, "R05", "vAliqProd", 1, 4, st.vAliqProd, "Alíquota do PIS ST (em reais)", 11);
      } else {
        Val(g, "R02", "vBC", 1, st.vBc, "Valor da BC do PIS ST");
        Pct(g, "R03", "pPIS", 1, st.pPis, "Alíquota do PIS ST (em percentual)");
      }
      Val(g, "R06", "vPIS", 1, st.vPIS, "Valor do PIS ST");
      Cod(g, "R07", "indSomaPISST", 0, st.indSomaPISST, "Indica se compõe o valor total");
    }
  }

  void GerarCOFINS(xmlNodePtr imposto, const TImposto &im) {
    const TCOFINS &p = im.COFINS;
    if (p.CST != cofVazio) {
      xmlNodePtr cofins = Grupo(imposto, "COFINS");
      const int codigo = CodigoDe(p.CST).toInt();
      if (codigo == 1 || codigo == 2) {
        xmlNodePtr g = Grupo(cofins, "COFINSAliq");
        Cod(g, "S06", "CST", 1, p.CST, "Código de situação tributária da COFINS");
        Val(g, "S07", "vBC", 1, p.vBC, "Valor da BC da COFINS");
        Pct(g, "S08", "pCOFINS", 1, p.pCOFINS, "Alíquota da COFINS (em percentual)");
        Val(g, "S11", "vCOFINS", 1, p.vCOFINS, "Valor da COFINS");
      } else if (codigo == 3) {
        xmlNodePtr g = Grupo(cofins, "COFINSQtde");
        Cod(g, "S06", "CST", 1, p.CST, "Código de situação tributária da COFINS");
        Dec(g, "S09", "qBCProd", 1, 4, p.qBCProd, "Quantidade vendida", 12);
        Dec(g, "S10", "vAliqProd", 1, 4, p.vAliqProd, "Alíquota da COFINS (em reais)", 11);
        Val(g, "S11", "vCOFINS", 1, p.vCOFINS, "Valor da COFINS");
      } else if (codigo >= 4 && codigo <= 9) {
        Cod(Grupo(cofins, "COFINSNT"), "S06", "CST", 1, p.CST,
            "Código de situação tributária da COFINS");
      } else {
        xmlNodePtr g = Grupo(cofins, "COFINSOutr");
        Cod(g, "S06", "CST", 1, p.CST, "Código de situação tributária da COFINS");
        if (Algum({p.qBCProd, p.vAliqProd})) {
          Dec(g, "S09", "qBCProd", 1, 4, p.qBCProd, "Quantidade vendida", 12);
          Dec(g, "S10", "vAliqProd", 1, 4, p.vAliqProd, "Alíquota da COFINS (em reais)", 11);
        } else {
          Val(g, "S07", "vBC", 1, p.vBC, "Valor da BC da COFINS");
          Pct(g, "S08", "pCOFINS", 1, p.pCOFINS, "Alíquota da COFINS (em percentual)");
        }
        Val(g, "S11", "vCOFINS", 1, p.vCOFINS, "Valor da COFINS");
      }
    }
    const TCOFINSST &st = im.COFINSST;
    if (Algum({st.vBC, st.pCOFINS, st.qBCProd, st.vAliqProd, st.vCOFINS})) {
      xmlNodePtr g = Grupo(imposto, "COFINSST");
      if (Algum({st.qBCProd, st.vAliqProd})) {
        Dec(g, "T04", "qBCProd", 1, 4, st.qBCProd, "Quantidade vendida", 12);
        Dec(g, "T05", "vAliqProd", 1, 4, st.vAliqProd, "Alíquota da COFINS ST (em reais)", 11);
      } else {
        Val(g, "T02", "vBC", 1, st.vBC, "Valor da BC da COFINS ST");
        Pct(g, "T03", "pCOFINS", 1, st.pCOFINS, "Alíquota da COFINS ST (em percentual)");
      }
      Val(g, "T06", "vCOFINS", 1, st.vCOFINS, "Valor da COFINS ST");
      Cod(g, "T07", "indSomaCOFINSST", 0, st.indSomaCOFINSST, "Indica se compõe o valor total");
    }
  }

  void GerarICMSUFDest(xmlNodePtr imposto, const TICMSUFDest &u) {
    xmlNodePtr g = Grupo(imposto, "ICMSUFDest");
    Val(g, "NA03", "vBCUFDest", 1, u.vBCUFDest, "Valor da BC do ICMS na UF de destino");
    Val(g, "NA04", "vBCFCPUFDest", 0, u.vBCFCPUFDest, "Valor da BC do FCP na UF de destino");
    Pct(g, "NA05", "pFCPUFDest", 0, u.pFCPUFDest, "Percentual do FCP na UF de destino");
    Pct(g, "NA07", "pICMSUFDest", 1, u.pICMSUFDest, "Alíquota interna da UF de destino");
    Dec(g, "NA09", "pICMSInter", 1, 2, u.pICMSInter, "Alíquota interestadual", 2);
    Pct(g, "NA11", "pICMSInterPart", 1, u.pICMSInterPart, "Percentual de partilha");
    Val(g, "NA13", "vFCPUFDest", 0, u.vFCPUFDest, "Valor do FCP da UF de destino");
    Val(g, "NA15", "vICMSUFDest", 1, u.vICMSUFDest, "Valor do ICMS da UF de destino");
    Val(g, "NA17", "vICMSUFRemet", 1, u.vICMSUFRemet, "Valor do ICMS da UF do remetente");
  }

  void GerarIS(xmlNodePtr imposto, const TgIS &is) {
    if (is.CSTIS == cstNenhum || is.cClassTribIS.trimmed().isEmpty()) return;
    xmlNodePtr g = Grupo(imposto, "IS");
    Cod(g, "UB02", "CSTIS", 1, is.CSTIS, "CST do imposto seletivo");
    Dig(g, "UB03", "cClassTribIS", 6, 6, 1, is.cClassTribIS, "Classificação tributária do IS");
    if (is.vBCIS != 0 || is.vIS != 0 || is.pIS != 0) {
      Dbl(g, "UB05", "vBCIS", 1, 2, is.vBCIS, "Base de cálculo do IS");
      Dbl(g, "UB06", "pIS", 1, 4, is.pIS, "Alíquota do IS", 3);
      Dbl(g, "UB07", "adRemIS", 0, 4, is.pISEspec, "Alíquota específica do IS", 3);
      if (!is.uTrib.trimmed().isEmpty()) {
        Str(g, "UB09", "uTrib", 1, 6, 1, is.uTrib, "Unidade de medida do IS");
        Dbl(g, "UB10", "qTrib", 1, 4, is.qTrib, "Quantidade do IS", 11);
      }
      Dbl(g, "UB11", "vIS", 1, 2, is.vIS, "Valor do IS");
    }
  }

  void GerarIBSCBS(xmlNodePtr imposto, const TIBSCBS &t) {
    if (t.CST == cstNenhum || t.cClassTrib.trimmed().isEmpty()) return;
    gerarIBSCBSTot = true;
    const bool modelo55 = nfe.Ide.modelo == 55;
    xmlNodePtr g = Grupo(imposto, "IBSCBS");
    Cod(g, "UB12", "CST", 1, t.CST, "CST do IBS/CBS");
    Dig(g, "UB13", "cClassTrib", 6, 6, 1, t.cClassTrib, "Classificação tributária do IBS/CBS");
    if (t.indDoacao == tieSim)
      Emitir(g, "UB13a", "indDoacao", 1, 1, 1, QStringLiteral("1"), false, "Indicador de doação");
    switch (t.CST) {
    case cst000:
    case cst200:
    case cst220:
    case cst510:
      GerarGIBSCBS(g, t.gIBSCBS);
      break;
    case cst515:
    case cst550:
    case cst830:
      if (modelo55) GerarGIBSCBS(g, t.gIBSCBS);
      break;
    case cst620:
      GerarMono(g, t.gIBSCBSMono);
      break;
    case cst800:
      if (modelo55) {
        xmlNodePtr x = Grupo(g, "gTransfCred");
        Dbl(x, "UB107", "vIBS", 1, 2, t.gTransfCred.vIBS, "Valor do IBS transferido");
        Dbl(x, "UB108", "vCBS", 1, 2, t.gTransfCred.vCBS, "Valor da CBS transferida");
      }
      break;
    case cst811:
      if (modelo55) {
        xmlNodePtr x = Grupo(g, "gAjusteCompet");
        Str(x, "UB113", "competApur", 7, 7, 1, t.gAjusteCompet.competApur, "Competência", false);
        Dbl(x, "UB114", "vIBS", 1, 2, t.gAjusteCompet.vIBS, "Valor do IBS");
        Dbl(x, "UB115", "vCBS", 1, 2, t.gAjusteCompet.vCBS, "Valor da CBS");
      }
      break;
    default:
      break;
    }
    if (t.gEstornoCred.vIBSEstCred > 0 || t.gEstornoCred.vCBSEstCred > 0 ||
        (modelo55 && nfe.Ide.tpNFDebito == tdPerdaEmEstoque)) {
      xmlNodePtr x = Grupo(g, "gEstornoCred");
      Dbl(x, "UB117", "vIBSEstCred", 1, 2, t.gEstornoCred.vIBSEstCred, "IBS a estornar");
      Dbl(x, "UB118", "vCBSEstCred", 1, 2, t.gEstornoCred.vCBSEstCred, "CBS a estornar");
    }
    if (!t.gCredPresOper.cCredPres.trimmed().isEmpty()) {
      const TgCredPresOper &c = t.gCredPresOper;
      xmlNodePtr x = Grupo(g, "gCredPresOper");
      Dbl(x, "UB120", "vBCCredPres", 1, 2, c.vBCCredPres, "Base do crédito presumido");
      Dig(x, "UB121", "cCredPres", 2, 2, 1, c.cCredPres, "Código do crédito presumido");
      CredPres(x, "gIBSCredPres", c.gIBSCredPres);
      CredPres(x, "gCBSCredPres", c.gCBSCredPres);
    } else if (t.gCredPresIBSZFM.tpCredPresIBSZFM != tcpNenhum) {
      const TgCredPresIBSZFM &z = t.gCredPresIBSZFM;
      xmlNodePtr x = Grupo(g, "gCredPresIBSZFM");
      Str(x, "UB132", "competApur", 7, 7, 1, z.competApur, "Competência", false);
      Cod(x, "UB133", "tpCredPresIBSZFM", 1, z.tpCredPresIBSZFM, "Tipo do crédito presumido");
      Dbl(x, "UB134", "vCredPresIBSZFM", 1, 2, z.vCredPresIBSZFM, "Valor do crédito presumido");
    }
  }

  void CredPres(xmlNodePtr p, const char *aTag, const TgCredPres &c) {
    if (c.pCredPres == 0 && c.vCredPres == 0 && c.vCredPresCondSus == 0) return;
    xmlNodePtr x = Grupo(p, aTag);
    Dbl(x, "UB123", "pCredPres", 1, 4, c.pCredPres, "Percentual do crédito presumido", 3);
    if (c.vCredPresCondSus != 0)
      Dbl(x, "UB125", "vCredPresCondSus", 1, 2, c.vCredPresCondSus, "Crédito sob condição");
    else
      Dbl(x, "UB124", "vCredPres", 1, 2, c.vCredPres, "Valor do crédito presumido");
  }

  template <class G>
  void Tributo(xmlNodePtr p, const char *aTag, const char *aTagAliq, const char *aTagValor,
               const G &grupo, double aAliq, double aValor) {
    const bool compraGov = nfe.Ide.gCompraGov.tpEnteGov != tegNenhum;
    xmlNodePtr x = Grupo(p, aTag);
    Dbl(x, "UB18", aTagAliq, 1, 4, aAliq, "Alíquota", 3);
    if (grupo.gDif.pDif > 0) {
      xmlNodePtr d = Grupo(x, "gDif");
      Dbl(d, "UB22", "pDif", 1, 4, grupo.gDif.pDif, "Percentual do diferimento", 3);
      Dbl(d, "UB23", "vDif", 1, 2, grupo.gDif.vDif, "Valor do diferimento");
    }
    if (grupo.gDevTrib.vDevTrib > 0)
      Dbl(Grupo(x, "gDevTrib"), "UB27", "vDevTrib", 1, 2, grupo.gDevTrib.vDevTrib,
          "Valor do tributo devolvido");
    if (grupo.gRed.pRedAliq > 0 || grupo.gRed.pAliqEfet > 0 || compraGov) {
      xmlNodePtr r = Grupo(x, "gRed");
      Dbl(r, "UB29", "pRedAliq", 1, 4, grupo.gRed.pRedAliq, "Percentual de redução", 3);
      Dbl(r, "UB30", "pAliqEfet", 1, 4, grupo.gRed.pAliqEfet, "Alíquota efetiva", 3);
    }
    Dbl(x, "UB35", aTagValor, 1, 2, aValor, "Valor do tributo");
  }

  void GerarGIBSCBS(xmlNodePtr p, const TgIBSCBS &g) {
    xmlNodePtr x = Grupo(p, "gIBSCBS");
    Dbl(x, "UB16", "vBC", 1, 2, g.vBC, "Base de cálculo do IBS e da CBS");
    Tributo(x, "gIBSUF", "pIBSUF", "vIBSUF", g.gIBSUF, g.gIBSUF.pIBSUF, g.gIBSUF.vIBSUF);
    Tributo(x, "gIBSMun", "pIBSMun", "vIBSMun", g.gIBSMun, g.gIBSMun.pIBSMun, g.gIBSMun.vIBSMun);
    Dbl(x, "UB54", "vIBS", 1, 2, g.vIBS, "Valor do IBS");
    Tributo(x, "gCBS", "pCBS", "vCBS", g.gCBS, g.gCBS.pCBS, g.gCBS.vCBS);
    if (g.gTribRegular.CSTReg != cstNenhum) {
      const TgTribRegular &r = g.gTribRegular;
      xmlNodePtr t = Grupo(x, "gTribRegular");
      Cod(t, "UB69", "CSTReg", 1, r.CSTReg, "CST da tributação regular");
      Dig(t, "UB70", "cClassTribReg", 6, 6, 1, r.cClassTribReg, "Classificação regular");
      Dbl(t, "UB71", "pAliqEfetRegIBSUF", 1, 4, r.pAliqEfetRegIBSUF, "Alíquota IBS UF", 3);
      Dbl(t, "UB72", "vTribRegIBSUF", 1, 2, r.vTribRegIBSUF, "Valor IBS UF");
      Dbl(t, "UB73", "pAliqEfetRegIBSMun", 1, 4, r.pAliqEfetRegIBSMun, "Alíquota IBS Mun", 3);
      Dbl(t, "UB74", "vTribRegIBSMun", 1, 2, r.vTribRegIBSMun, "Valor IBS Mun");
      Dbl(t, "UB75", "pAliqEfetRegCBS", 1, 4, r.pAliqEfetRegCBS, "Alíquota CBS", 3);
      Dbl(t, "UB76", "vTribRegCBS", 1, 2, r.vTribRegCBS, "Valor CBS");
    }
    if (nfe.Ide.gCompraGov.tpEnteGov != tegNenhum && nfe.Ide.gCompraGov.tpOperGov != togNenhum) {
      const TgTribCompraGov &c = g.gTribCompraGov;
      xmlNodePtr t = Grupo(x, "gTribCompraGov");
      Dbl(t, "UB83", "pAliqIBSUF", 1, 4, c.pAliqIBSUF, "Alíquota IBS UF", 3);
      Dbl(t, "UB84", "vTribIBSUF", 1, 2, c.vTribIBSUF, "Valor IBS UF");
      Dbl(t, "UB85", "pAliqIBSMun", 1, 4, c.pAliqIBSMun, "Alíquota IBS Mun", 3);
      Dbl(t, "UB86", "vTribIBSMun", 1, 2, c.vTribIBSMun, "Valor IBS Mun");
      Dbl(t, "UB87", "pAliqCBS", 1, 4, c.pAliqCBS, "Alíquota CBS", 3);
      Dbl(t, "UB88", "vTribCBS", 1, 2, c.vTribCBS, "Valor CBS");
    }
  }

  void GerarMono(xmlNodePtr p, const TgIBSCBSMono &m) {
    xmlNodePtr x = Grupo(p, "gIBSCBSMono");
    const bool padrao = m.gMonoPadrao.qBCMono > 0 || m.gMonoPadrao.vIBSMono > 0 ||
                        m.gMonoPadrao.vCBSMono > 0 || m.gMonoPadrao.adRemIBS > 0 ||
                        m.gMonoPadrao.adRemCBS > 0;
    const bool reten = m.gMonoReten.qBCMonoReten > 0 || m.gMonoReten.vIBSMonoReten > 0 ||
                       m.gMonoReten.vCBSMonoReten > 0;
    const bool ret = m.gMonoRet.vIBSMonoRet > 0 || m.gMonoRet.vCBSMonoRet > 0;
    // The layout keeps the IBS and the CBS parts of each sub-group apart.
    for (int parte = 0; parte < 2; ++parte) {
      const bool ibs = parte == 0;
      if (!padrao && !reten && !ret) break;
      xmlNodePtr a = Grupo(x, ibs ? "gIBSMonoAdRem" : "gCBSMonoAdRem");
      if (padrao) {
        xmlNodePtr g = Grupo(a, "gMonoPadrao");
        Dbl(g, "UB85", "qBCMono", 1, 4, m.gMonoPadrao.qBCMono, "Quantidade tributada", 11);
        Dbl(g, "UB86", ibs ? "adRemIBS" : "adRemCBS", 1, 4,
            ibs ? m.gMonoPadrao.adRemIBS : m.gMonoPadrao.adRemCBS, "Alíquota ad rem", 3);
        Dbl(g, "UB88", ibs ? "vIBSMono" : "vCBSMono", 1, 2,
            ibs ? m.gMonoPadrao.vIBSMono : m.gMonoPadrao.vCBSMono, "Valor monofásico");
      }
      if (reten) {
        xmlNodePtr g = Grupo(a, "gMonoReten");
        Dbl(g, "UB91", "qBCMonoReten", 1, 4, m.gMonoReten.qBCMonoReten,
            "Quantidade sujeita a retenção", 11);
        Dbl(g, "UB92", ibs ? "adRemIBSReten" : "adRemCBSReten", 1, 4,
            ibs ? m.gMonoReten.adRemIBSReten : m.gMonoReten.adRemCBSReten, "Alíquota ad rem", 3);
        Dbl(g, "UB93", ibs ? "vIBSMonoReten" : "vCBSMonoReten", 1, 2,
            ibs ? m.gMonoReten.vIBSMonoReten : m.gMonoReten.vCBSMonoReten, "Valor retido");
      }
      if (ret)
        Dbl(Grupo(a, "gMonoRet"), "UB97", ibs ? "vIBSMonoRet" : "vCBSMonoRet", 1, 2,
            ibs ? m.gMonoRet.vIBSMonoRet : m.gMonoRet.vCBSMonoRet, "Valor retido anteriormente");
    }
    Dbl(x, "UB106", "vTotIBSMonoItem", 1, 2, m.vTotIBSMonoItem, "Total do IBS monofásico");
    Dbl(x, "UB107", "vTotCBSMonoItem", 1, 2, m.vTotCBSMonoItem, "Total da CBS monofásica");
  }

  // ---- totals

  void GerarTotal(xmlNodePtr inf) {
    TTotal &t = nfe.Total;
    const TICMSTot &i = t.ICMSTot;
    xmlNodePtr total = Grupo(inf, "total");
    xmlNodePtr g = Grupo(total, "ICMSTot");
    Val(g, "W03", "vBC", 1, i.vBC, "Base de cálculo do ICMS");
    Val(g, "W04", "vICMS", 1, i.vICMS, "Valor total do ICMS");
    Val(g, "W04a", "vICMSDeson", 1, i.vICMSDeson, "Valor total do ICMS desonerado");
    Val(g, "W04c", "vFCPUFDest", 0, i.vFCPUFDest, "Valor total do FCP da UF de destino");
    Val(g, "W04e", "vICMSUFDest", 0, i.vICMSUFDest, "Valor total do ICMS da UF de destino");
    Val(g, "W04g", "vICMSUFRemet", 0, i.vICMSUFRemet, "Valor total do ICMS da UF do remetente");
    Val(g, "W04h", "vFCP", 1, i.vFCP, "Valor total do FCP");
    Val(g, "W05", "vBCST", 1, i.vBCST, "Base de cálculo do ICMS ST");
    Val(g, "W06", "vST", 1, i.vST, "Valor total do ICMS ST");
    Val(g, "W06a", "vFCPST", 1, i.vFCPST, "Valor total do FCP retido por ST");
    Val(g, "W06b", "vFCPSTRet", 1, i.vFCPSTRet, "Valor total do FCP retido anteriormente");
    Dec(g, "W06c", "qBCMono", 0, 2, i.qBCMono, "Quantidade tributada do ICMS monofásico");
    Val(g, "W06d", "vICMSMono", 0, i.vICMSMono, "Valor total do ICMS monofásico");
    Dec(g, "W06e", "qBCMonoReten", 0, 2, i.qBCMonoReten, "Quantidade sujeita a retenção");
    Val(g, "W06f", "vICMSMonoReten", 0, i.vICMSMonoReten, "Valor do ICMS monofásico retido");
    Dec(g, "W06g", "qBCMonoRet", 0, 2, i.qBCMonoRet, "Quantidade retida anteriormente");
    Val(g, "W06h", "vICMSMonoRet", 0, i.vICMSMonoRet, "Valor do ICMS retido anteriormente");
    Val(g, "W07", "vProd", 1, i.vProd, "Valor total dos produtos e serviços");
    Val(g, "W08", "vFrete", 1, i.vFrete, "Valor total do frete");
    Val(g, "W09", "vSeg", 1, i.vSeg, "Valor total do seguro");
    Val(g, "W10", "vDesc", 1, i.vDesc, "Valor total do desconto");
    Val(g, "W11", "vII", 1, i.vII, "Valor total do II");
    Val(g, "W12", "vIPI", 1, i.vIPI, "Valor total do IPI");
    Val(g, "W12a", "vIPIDevol", 1, i.vIPIDevol, "Valor total do IPI devolvido");
    Val(g, "W13", "vPIS", 1, i.vPIS, "Valor do PIS");
    Val(g, "W14", "vCOFINS", 1, i.vCOFINS, "Valor da COFINS");
    Val(g, "W15", "vOutro", 1, i.vOutro, "Outras despesas acessórias");
    Val(g, "W16", "vNF", 1, i.vNF, "Valor total da NF-e");
    Val(g, "W16a", "vTotTrib", 0, i.vTotTrib, "Valor aproximado total de tributos");

    const TISSQNtot &s = t.ISSQNtot;
    if (Algum({s.vServ, s.vBC, s.vISS, s.vPIS, s.vCOFINS, s.vDeducao, s.vOutro, s.vDescIncond,
               s.vDescCond, s.vISSRet}) ||
        !s.dCompet.IsVazio()) {
      xmlNodePtr x = Grupo(total, "ISSQNtot");
      Val(x, "W18", "vServ", 0, s.vServ, "Valor total dos serviços");
      Val(x, "W19", "vBC", 0, s.vBC, "Base de cálculo do ISS");
      Val(x, "W20", "vISS", 0, s.vISS, "Valor total do ISS");
      Val(x, "W21", "vPIS", 0, s.vPIS, "Valor do PIS sobre serviços");
      Val(x, "W22", "vCOFINS", 0, s.vCOFINS, "Valor da COFINS sobre serviços");
      Dat(x, "W22a", "dCompet", 1, s.dCompet, "Data da prestação do serviço");
      Val(x, "W22b", "vDeducao", 0, s.vDeducao, "Valor dedução");
      Val(x, "W22c", "vOutro", 0, s.vOutro, "Valor outras retenções");
      Val(x, "W22d", "vDescIncond", 0, s.vDescIncond, "Valor desconto incondicionado");
      Val(x, "W22e", "vDescCond", 0, s.vDescCond, "Valor desconto condicionado");
      Val(x, "W22f", "vISSRet", 0, s.vISSRet, "Valor total retenção ISS");
      Cod(x, "W22g", "cRegTrib", 0, s.cRegTrib, "Regime especial de tributação");
    }
    const TretTrib &r = t.retTrib;
    if (Algum(
            {r.vRetPIS, r.vRetCOFINS, r.vRetCSLL, r.vBCIRRF, r.vIRRF, r.vBCRetPrev, r.vRetPrev})) {
      xmlNodePtr x = Grupo(total, "retTrib");
      Val(x, "W24", "vRetPIS", 0, r.vRetPIS, "Valor retido de PIS");
      Val(x, "W25", "vRetCOFINS", 0, r.vRetCOFINS, "Valor retido de COFINS");
      Val(x, "W26", "vRetCSLL", 0, r.vRetCSLL, "Valor retido de CSLL");
      Val(x, "W27", "vBCIRRF", 0, r.vBCIRRF, "Base de cálculo do IRRF");
      Val(x, "W28", "vIRRF", 0, r.vIRRF, "Valor retido do IRRF");
      Val(x, "W29", "vBCRetPrev", 0, r.vBCRetPrev, "Base de cálculo da previdência");
      Val(x, "W30", "vRetPrev", 0, r.vRetPrev, "Valor da retenção da previdência");
    }
    if (t.ISTot.vIS != 0)
      Dbl(Grupo(total, "ISTot"), "W31", "vIS", 1, 2, t.ISTot.vIS, "Valor total do IS");
    if (gerarIBSCBSTot) GerarIBSCBSTot(total, t.IBSCBSTot);
    Dbl(total, "W60", "vNFTot", 0, 2, t.vNFTot, "Valor total da NF-e com IBS/CBS/IS");
  }

  void GerarIBSCBSTot(xmlNodePtr total, const TIBSCBSTot &t) {
    xmlNodePtr g = Grupo(total, "IBSCBSTot");
    Dbl(g, "W35", "vBCIBSCBS", 1, 2, t.vBCIBSCBS, "Base de cálculo do IBS e da CBS");
    const TgIBSTot &i = t.gIBS;
    if (i.gIBSUF.vDif != 0 || i.gIBSUF.vDevTrib != 0 || i.gIBSUF.vIBSUF != 0 ||
        i.gIBSMun.vDif != 0 || i.gIBSMun.vDevTrib != 0 || i.gIBSMun.vIBSMun != 0 || i.vIBS != 0 ||
        i.vCredPres != 0 || i.vCredPresCondSus != 0) {
      xmlNodePtr x = Grupo(g, "gIBS");
      xmlNodePtr uf = Grupo(x, "gIBSUF");
      Dbl(uf, "W38", "vDif", 1, 2, i.gIBSUF.vDif, "Total do diferimento");
      Dbl(uf, "W39", "vDevTrib", 1, 2, i.gIBSUF.vDevTrib, "Total de devoluções");
      Dbl(uf, "W40", "vIBSUF", 1, 2, i.gIBSUF.vIBSUF, "Valor total do IBS da UF");
      xmlNodePtr mun = Grupo(x, "gIBSMun");
      Dbl(mun, "W42", "vDif", 1, 2, i.gIBSMun.vDif, "Total do diferimento");
      Dbl(mun, "W43", "vDevTrib", 1, 2, i.gIBSMun.vDevTrib, "Total de devoluções");
      Dbl(mun, "W44", "vIBSMun", 1, 2, i.gIBSMun.vIBSMun, "Valor total do IBS do município");
      Dbl(x, "W45", "vIBS", 1, 2, i.vIBS, "Valor total do IBS");
      Dbl(x, "W46", "vCredPres", 1, 2, i.vCredPres, "Total do crédito presumido");
      Dbl(x, "W47", "vCredPresCondSus", 1, 2, i.vCredPresCondSus, "Crédito sob condição");
    }
    const TgCBSTot &c = t.gCBS;
    if (c.vDif != 0 || c.vDevTrib != 0 || c.vCBS != 0 || c.vCredPres != 0 ||
        c.vCredPresCondSus != 0) {
      xmlNodePtr x = Grupo(g, "gCBS");
      Dbl(x, "W49", "vDif", 1, 2, c.vDif, "Total do diferimento");
      Dbl(x, "W50", "vDevTrib", 1, 2, c.vDevTrib, "Total de devoluções");
      Dbl(x, "W51", "vCBS", 1, 2, c.vCBS, "Valor total da CBS");
      Dbl(x, "W52", "vCredPres", 1, 2, c.vCredPres, "Total do crédito presumido");
      Dbl(x, "W53", "vCredPresCondSus", 1, 2, c.vCredPresCondSus, "Crédito sob condição");
    }
    const TgMonoTot &m = t.gMono;
    if (m.vIBSMono != 0 || m.vCBSMono != 0 || m.vIBSMonoReten != 0 || m.vCBSMonoReten != 0 ||
        m.vIBSMonoRet != 0 || m.vCBSMonoRet != 0) {
      xmlNodePtr x = Grupo(g, "gMono");
      Dbl(x, "W55", "vIBSMono", 1, 2, m.vIBSMono, "Total do IBS monofásico");
      Dbl(x, "W56", "vCBSMono", 1, 2, m.vCBSMono, "Total da CBS monofásica");
      Dbl(x, "W57", "vIBSMonoReten", 1, 2, m.vIBSMonoReten, "Total do IBS com retenção");
      Dbl(x, "W58", "vCBSMonoReten", 1, 2, m.vCBSMonoReten, "Total da CBS com retenção");
      Dbl(x, "W59", "vIBSMonoRet", 1, 2, m.vIBSMonoRet, "Total do IBS retido");
      Dbl(x, "W59a", "vCBSMonoRet", 1, 2, m.vCBSMonoRet, "Total da CBS retida");
    }
    if (t.gEstornoCred.vIBSEstCred != 0 || t.gEstornoCred.vCBSEstCred != 0) {
      xmlNodePtr x = Grupo(g, "gEstornoCred");
      Dbl(x, "W59c", "vIBSEstCred", 1, 2, t.gEstornoCred.vIBSEstCred, "Total do IBS estornado");
      Dbl(x, "W59d", "vCBSEstCred", 1, 2, t.gEstornoCred.vCBSEstCred, "Total da CBS estornada");
    }
  }

  // ---- transport, billing, payment

  void GerarTransp(xmlNodePtr inf) {
    const TTransp &t = nfe.Transp;
    xmlNodePtr g = Grupo(inf, "transp");
    Cod(g, "X02", "modFrete", 1, t.modFrete, "Modalidade do frete");
    const TTransporta &tr = t.Transporta;
    if (!(tr.CNPJCPF + tr.xNome + tr.IE + tr.xEnder + tr.xMun + tr.UF).trimmed().isEmpty()) {
      xmlNodePtr x = Grupo(g, "transporta");
      if (!tr.CNPJCPF.trimmed().isEmpty()) CNPJCPF(x, "X04", "X05", tr.CNPJCPF, 0);
      Str(x, "X06", "xNome", 2, 60, 0, tr.xNome, "Razão social ou nome do transportador");
      if (!tr.IE.trimmed().isEmpty()) IE(x, "X07", 0, tr.IE, "Inscrição estadual do transportador");
      Str(x, "X08", "xEnder", 1, 60, 0, tr.xEnder, "Endereço completo");
      Str(x, "X09", "xMun", 1, 60, 0, tr.xMun, "Nome do município");
      if (!tr.UF.trimmed().isEmpty()) UF(x, "X10", "UF", 0, tr.UF);
    }
    const TretTransp &r = t.retTransp;
    if (Algum({r.vServ, r.vBCRet, r.pICMSRet, r.vICMSRet}) || !r.CFOP.trimmed().isEmpty()) {
      xmlNodePtr x = Grupo(g, "retTransp");
      Val(x, "X12", "vServ", 1, r.vServ, "Valor do serviço");
      Val(x, "X13", "vBCRet", 1, r.vBCRet, "BC da retenção do ICMS");
      Pct(x, "X14", "pICMSRet", 1, r.pICMSRet, "Alíquota da retenção");
      Val(x, "X15", "vICMSRet", 1, r.vICMSRet, "Valor do ICMS retido");
      Dig(x, "X16", "CFOP", 4, 4, 1, r.CFOP, "CFOP");
      Municipio(x, "X17", "cMunFG", 1, r.cMunFG);
    }
    auto veiculo = [&](const char *tag, const TVeiculo &v) {
      xmlNodePtr x = Grupo(g, tag);
      Str(x, "X19", "placa", 1, 8, 1, v.placa, "Placa do veículo", false);
      if (!v.UF.trimmed().isEmpty()) UF(x, "X20", "UF", 0, v.UF);
      Str(x, "X21", "RNTC", 1, 20, 0, v.RNTC, "Registro nacional de transportador de carga");
    };
    if (!t.veicTransp.placa.trimmed().isEmpty()) veiculo("veicTransp", t.veicTransp);
    AlertaOcorrencias("X22", "reboque", "Reboque", t.Reboque.Count(), 5);
    for (const auto &r2 : t.Reboque)
      veiculo("reboque", r2);
    Str(g, "X25a", "vagao", 1, 20, 0, t.vagao, "Identificação do vagão");
    Str(g, "X25b", "balsa", 1, 20, 0, t.balsa, "Identificação da balsa");
    for (const auto &v : t.Vol) {
      xmlNodePtr x = Grupo(g, "vol");
      Int(x, "X27", "qVol", 1, 15, 0, v.qVol, "Quantidade de volumes transportados");
      Str(x, "X28", "esp", 1, 60, 0, v.esp, "Espécie dos volumes transportados");
      Str(x, "X29", "marca", 1, 60, 0, v.marca, "Marca dos volumes transportados");
      Str(x, "X30", "nVol", 1, 60, 0, v.nVol, "Numeração dos volumes transportados");
      Dec(x, "X31", "pesoL", 0, 3, v.pesoL, "Peso líquido (em kg)", 12);
      Dec(x, "X32", "pesoB", 0, 3, v.pesoB, "Peso bruto (em kg)", 12);
      for (const auto &l : v.Lacres)
        Str(Grupo(x, "lacres"), "X34", "nLacre", 1, 60, 1, l.nLacre, "Número dos lacres");
    }
  }

  void GerarCobr(xmlNodePtr inf) {
    const TCobr &c = nfe.Cobr;
    const TFat &f = c.Fat;
    const bool fat = !f.nFat.trimmed().isEmpty() || Algum({f.vOrig, f.vDesc, f.vLiq});
    if (!fat && c.Dup.Count() == 0) return;
    xmlNodePtr g = Grupo(inf, "cobr");
    if (fat) {
      const int oc = op.CamposFatObrigatorios ? 1 : 0;
      xmlNodePtr x = Grupo(g, "fat");
      Str(x, "Y03", "nFat", 1, 60, oc, f.nFat, "Número da fatura");
      Val(x, "Y04", "vOrig", oc, f.vOrig, "Valor original da fatura");
      Val(x, "Y05", "vDesc", oc, f.vDesc, "Valor do desconto");
      Val(x, "Y06", "vLiq", oc, f.vLiq, "Valor líquido da fatura");
    }
    AlertaOcorrencias("Y07", "dup", "Duplicatas", c.Dup.Count(), 120);
    for (const auto &d : c.Dup) {
      xmlNodePtr x = Grupo(g, "dup");
      Str(x, "Y08", "nDup", 1, 60, 0, d.nDup, "Número da duplicata");
      Dat(x, "Y09", "dVenc", 0, d.dVenc, "Data de vencimento");
      Val(x, "Y10", "vDup", 1, d.vDup, "Valor da duplicata");
    }
  }

  void GerarPag(xmlNodePtr inf) {
    xmlNodePtr g = Grupo(inf, "pag");
    AlertaOcorrencias("YA01", "pag", "Formas de pagamento", nfe.pag.Count(), 100);
    for (const auto &p : nfe.pag) {
      xmlNodePtr x = Grupo(g, "detPag");
      Cod(x, "YA01b", "indPag", 0, p.indPag, "Indicador da forma de pagamento");
      Cod(x, "YA02", "tPag", 1, p.tPag, "Meio de pagamento");
      Str(x, "YA02a", "xPag", 2, 60, 0, p.xPag, "Descrição do meio de pagamento");
      Val(x, "YA03", "vPag", 1, p.vPag, "Valor do pagamento");
      Dat(x, "YA03a", "dPag", 0, p.dPag, "Data do pagamento");
      if (!p.CNPJPag.trimmed().isEmpty() && !p.UFPag.trimmed().isEmpty()) {
        Dig(x, "YA03b", "CNPJPag", 14, 14, 1, p.CNPJPag, "CNPJ do estabelecimento do pagamento");
        UF(x, "YA03c", "UFPag", 1, p.UFPag);
      }
      if (p.tpIntegra != tiNaoInformado) {
        xmlNodePtr c = Grupo(x, "card");
        Cod(c, "YA04a", "tpIntegra", 1, p.tpIntegra, "Tipo de integração para pagamento");
        Dig(c, "YA05", "CNPJ", 14, 14, 0, p.CNPJ, "CNPJ da credenciadora");
        Str(c, "YA06", "tBand", 2, 2, 0, p.tBand, "Bandeira da operadora");
        Str(c, "YA07", "cAut", 1, 128, 0, p.cAut, "Número de autorização");
        Dig(c, "YA07a", "CNPJReceb", 14, 14, 0, p.CNPJReceb, "CNPJ do beneficiário");
        Str(c, "YA07b", "idTermPag", 1, 40, 0, p.idTermPag, "Identificador do terminal");
      }
    }
    Val(g, "YA09", "vTroco", 0, nfe.pag.vTroco, "Valor do troco");
  }

  void GerarInfAdic(xmlNodePtr inf) {
    const TInfAdic &a = nfe.InfAdic;
    if (a.infAdFisco.trimmed().isEmpty() && a.infCpl.trimmed().isEmpty() &&
        a.obsCont.Count() == 0 && a.obsFisco.Count() == 0 && a.procRef.Count() == 0)
      return;
    xmlNodePtr g = Grupo(inf, "infAdic");
    Str(g, "Z02", "infAdFisco", 1, 2000, 0, a.infAdFisco,
        "Informações adicionais de interesse do fisco");
    Str(g, "Z03", "infCpl", 1, 5000, 0, a.infCpl, "Informações complementares");
    AlertaOcorrencias("Z04", "obsCont", "Observações do contribuinte", a.obsCont.Count(), 10);
    for (const auto &o : a.obsCont)
      GerarObs(g, "obsCont", o, 60);
    AlertaOcorrencias("Z07", "obsFisco", "Observações do fisco", a.obsFisco.Count(), 10);
    for (const auto &o : a.obsFisco)
      GerarObs(g, "obsFisco", o, 60);
    AlertaOcorrencias("Z10", "procRef", "Processos referenciados", a.procRef.Count(), 100);
    for (const auto &p : a.procRef) {
      xmlNodePtr x = Grupo(g, "procRef");
      Str(x, "Z11", "nProc", 1, 60, 1, p.nProc, "Identificador do processo");
      Cod(x, "Z12", "indProc", 1, p.indProc, "Origem do processo");
      Cod(x, "Z13", "tpAto", 0, p.tpAto, "Tipo do ato concessório");
    }
  }

  void GerarCana(xmlNodePtr inf) {
    const Tcana &c = nfe.cana;
    if (c.safra.trimmed().isEmpty()) return;
    xmlNodePtr g = Grupo(inf, "cana");
    Str(g, "ZC02", "safra", 4, 9, 1, c.safra, "Identificação da safra");
    Str(g, "ZC03", "ref", 7, 7, 1, c.ref, "Mês e ano de referência", false);
    AlertaOcorrencias("ZC04", "forDia", "Fornecimento diário", c.fordia.Count(), 31);
    for (const auto &d : c.fordia) {
      xmlNodePtr x = Grupo(g, "forDia");
      xmlNewProp(x, BAD_CAST "dia", X(QByteArray::number(d.dia)));
      Dec(x, "ZC06", "qtde", 1, 10, d.qtde, "Quantidade", 11);
    }
    Dbl(g, "ZC07", "qTotMes", 1, 10, c.qTotMes, "Quantidade total do mês", 11);
    Dbl(g, "ZC08", "qTotAnt", 1, 10, c.qTotAnt, "Quantidade total anterior", 11);
    Dbl(g, "ZC09", "qTotGer", 1, 10, c.qTotGer, "Quantidade total geral", 11);
    AlertaOcorrencias("ZC10", "deduc", "Deduções", c.deduc.Count(), 10);
    for (const auto &d : c.deduc) {
      xmlNodePtr x = Grupo(g, "deduc");
      Str(x, "ZC11", "xDed", 1, 60, 1, d.xDed, "Descrição da dedução");
      Val(x, "ZC12", "vDed", 1, d.vDed, "Valor da dedução");
    }
    Val(g, "ZC13", "vFor", 1, c.vFor, "Valor dos fornecimentos");
    Val(g, "ZC14", "vTotDed", 1, c.vTotDed, "Valor total das deduções");
    Val(g, "ZC15", "vLiqFor", 1, c.vLiqFor, "Valor líquido dos fornecimentos");
  }

  void GerarRespTec(xmlNodePtr inf, const QString &aChave) {
    TinfRespTec &r = nfe.infRespTec;
    if (r.CNPJ.trimmed().isEmpty()) return;
    xmlNodePtr g = Grupo(inf, "infRespTec");
    Dig(g, "ZD02", "CNPJ", 14, 14, 1, r.CNPJ, "CNPJ do responsável técnico");
    Str(g, "ZD04", "xContato", 2, 60, 1, r.xContato, "Nome da pessoa de contato");
    Str(g, "ZD05", "email", 6, 60, 1, r.email, "E-mail da pessoa de contato", false);
    const QString fone = SomenteDigitos(r.fone);
    Emitir(g, "ZD06", "fone", 6, 14, 1, fone, fone.isEmpty(), "Telefone da pessoa de contato");
    if (w.fIdCSRT > 0 && !w.fCSRT.isEmpty()) {
      r.idCSRT = w.fIdCSRT;
      r.hashCSRT = QString::fromLatin1(
          QCryptographicHash::hash((w.fCSRT + aChave).toUtf8(), QCryptographicHash::Sha1)
              .toBase64());
      Int(g, "ZD08", "idCSRT", 2, 2, 1, r.idCSRT, "Identificador do CSRT");
      Emitir(g, "ZD09", "hashCSRT", 28, 28, 1, r.hashCSRT, false, "Hash do CSRT");
    }
  }

  void GerarAgropecuario(xmlNodePtr inf) {
    const Tagropecuario &a = nfe.agropecuario;
    if (a.defensivo.Count() == 0 && a.guiaTransito.nGuia.trimmed().isEmpty()) return;
    xmlNodePtr g = Grupo(inf, "agropecuario");
    if (a.defensivo.Count() > 0) {
      AlertaOcorrencias("ZF02", "defensivo", "Defensivos agrícolas", a.defensivo.Count(), 20);
      for (const auto &d : a.defensivo) {
        xmlNodePtr x = Grupo(g, "defensivo");
        Str(x, "ZF03", "nReceituario", 1, 30, 1, d.nReceituario, "Número do receituário");
        Dig(x, "ZF04", "CPFRespTec", 11, 11, 1, d.CPFRespTec, "CPF do responsável técnico");
      }
    } else {
      const TguiaTransito &t = a.guiaTransito;
      xmlNodePtr x = Grupo(g, "guiaTransito");
      Str(x, "ZF06", "tpGuia", 1, 1, 1, t.tpGuia, "Tipo da guia");
      UF(x, "ZF07", "UFGuia", 1, t.UFGuia);
      Str(x, "ZF08", "serieGuia", 1, 9, 0, t.serieGuia, "Série da guia");
      Dig(x, "ZF09", "nGuia", 1, 9, 1, t.nGuia, "Número da guia");
    }
  }

  // ---- signature and protocol

  void GerarAssinatura(xmlNodePtr noNFe, const QString &aChave) {
    TSignature &s = nfe.Signature;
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
    nfe.Signature.URI = QStringLiteral("#NFe") + aChave;
    xmlNodePtr sig = xmlNewChild(noNFe, nullptr, BAD_CAST "Signature", nullptr);
    xmlNsPtr ds = xmlNewNs(sig, BAD_CAST kNamespaceDSig, nullptr);
    xmlSetNs(sig, ds);
    auto filho = [&](xmlNodePtr p, const char *tag, const QString &texto = QString()) {
      const QByteArray b = texto.toUtf8();
      return xmlNewTextChild(p, ds, BAD_CAST tag, texto.isNull() ? nullptr : X(b));
    };
    auto algoritmo = [&](xmlNodePtr p, const char *tag, const char *alg) {
      xmlNodePtr n = filho(p, tag);
      xmlNewProp(n, BAD_CAST "Algorithm", BAD_CAST alg);
      return n;
    };
    xmlNodePtr si = filho(sig, "SignedInfo");
    algoritmo(si, "CanonicalizationMethod", "http://www.w3.org/TR/2001/REC-xml-c14n-20010315");
    algoritmo(si, "SignatureMethod", "http://www.w3.org/2000/09/xmldsig#rsa-sha1");
    xmlNodePtr ref = filho(si, "Reference");
    xmlNewProp(ref, BAD_CAST "URI", X(s.URI.toUtf8()));
    xmlNodePtr tr = filho(ref, "Transforms");
    algoritmo(tr, "Transform", "http://www.w3.org/2000/09/xmldsig#enveloped-signature");
    algoritmo(tr, "Transform", "http://www.w3.org/TR/2001/REC-xml-c14n-20010315");
    algoritmo(ref, "DigestMethod", "http://www.w3.org/2000/09/xmldsig#sha1");
    filho(ref, "DigestValue", s.DigestValue);
    filho(sig, "SignatureValue", s.SignatureValue);
    filho(filho(filho(sig, "KeyInfo"), "X509Data"), "X509Certificate", s.X509Certificate);
  }

  void GerarProtocolo(xmlNodePtr raiz, const QString &aChave) {
    const TProcNFe &p = nfe.ProcNFe;
    xmlNodePtr prot = Grupo(raiz, "protNFe");
    xmlNewProp(prot, BAD_CAST "versao", X(VersaoTexto().toUtf8()));
    xmlNodePtr g = Grupo(prot, "infProt");
    Cod(g, "PR05", "tpAmb", 1, p.tpAmb, "Identificação do ambiente");
    Str(g, "PR06", "verAplic", 1, 20, 1, p.verAplic, "Versão do aplicativo", false);
    Dig(g, "PR07", "chNFe", 44, 44, 1, p.chNFe.isEmpty() ? aChave : p.chNFe, "Chave de acesso");
    DHF(g, "PR08", "dhRecbto", 1, p.dhRecbto, "Data e hora de processamento");
    Dig(g, "PR09", "nProt", 15, 15, 0, p.nProt, "Número do protocolo");
    Str(g, "PR10", "digVal", 28, 28, 0, p.digVal, "Digest value da NF-e", false);
    Int(g, "PR11", "cStat", 3, 3, 1, p.cStat, "Código do status da resposta");
    Str(g, "PR12", "xMotivo", 1, 255, 1, p.xMotivo, "Descrição do status", false);
    if (p.cMsg > 0) {
      Int(g, "PR13", "cMsg", 1, 4, 1, p.cMsg, "Código da mensagem da SEFAZ");
      Str(g, "PR14", "xMsg", 1, 200, 1, p.xMsg, "Mensagem da SEFAZ", false);
    }
  }
};

TNFeXmlWriter::TNFeXmlWriter(TNFe &aNFe) : fNFe(aNFe) {}

TNFeXmlWriter::~TNFeXmlWriter() = default;

bool TNFeXmlWriter::GerarXml() {
  fAlertas.clear();
  fXml.clear();
  TImpl impl(*this);
  impl.Gerar();
  if (fOpcoes.SomenteValidar) return false;

  xmlBufferPtr buffer = xmlBufferCreate();
  if (!buffer) throw EOvraNFeException(QStringLiteral("Falha ao gerar o XML da NF-e."));
  int opcoes = XML_SAVE_NO_DECL | XML_SAVE_NO_EMPTY;
  if (fOpcoes.IdentarXML) opcoes |= XML_SAVE_FORMAT;
  xmlSaveCtxtPtr ctxt = xmlSaveToBuffer(buffer, "UTF-8", opcoes);
  const long resultado = ctxt ? xmlSaveTree(ctxt, xmlDocGetRootElement(impl.doc.get())) : -1;
  if (ctxt) xmlSaveClose(ctxt);
  if (resultado < 0) {
    const xmlError *erro = xmlGetLastError();
    const QString mensagem = erro && erro->message
                                 ? QString::fromUtf8(erro->message).trimmed()
                                 : QStringLiteral("Falha ao gerar o XML da NF-e.");
    xmlBufferFree(buffer);
    throw EOvraNFeException(mensagem);
  }
  fXml = QString::fromUtf8(reinterpret_cast<const char *>(xmlBufferContent(buffer)),
                           xmlBufferLength(buffer));
  xmlBufferFree(buffer);
  return true;
}
