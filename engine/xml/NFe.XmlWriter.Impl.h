// Inside of the NF-e writer, shared by the files that write the layout's blocks. Not part of
// the engine's interface: only the writer's own files include it.
#pragma once

#include "engine/xml/NFe.XmlWriter.h"

#include "engine/base/EOvraNFeException.h"
#include "engine/docs/Docs.Funcoes.h"
#include "engine/model/NFe.Chave.h"
#include "engine/model/NFe.Digitos.h"

#include <cmath>
#include <libxml/tree.h>
#include <memory>

struct TNFeXmlWriter::TImpl {
  static constexpr const char *kNamespaceNFe = "http://www.portalfiscal.inf.br/nfe";
  static constexpr const char *kNamespaceDSig = "http://www.w3.org/2000/09/xmldsig#";
  static inline const QString kNomeHomologacao =
      QStringLiteral("NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL");

  struct TLiberaDoc {
    void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
  };

  static const xmlChar *X(const QByteArray &b) {
    return reinterpret_cast<const xmlChar *>(b.constData());
  }
  static QString SomenteDigitos(const QString &aTexto) {
    QString s;
    for (QChar c : aTexto)
      if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) s.append(c);
    return s;
  }
  static bool IsSomenteDigitos(const QString &aTexto) {
    for (QChar c : aTexto)
      if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
  }
  // Accent removal: decompose and drop the combining marks; anything left outside printable
  // ASCII (but CR, LF and backspace) becomes a space.
  static QString SemAcentos(const QString &aTexto);
  // Decimal places a double really carries, judged on its 15 significant digits (a binary
  // fraction such as 8.8335 must not count as having more places than it was given with).
  static int CasasDecimais(double aValor);
  static QString Potencia10Texto(double aValor, int aCasas);

  TNFeXmlWriter &w;
  TNFe &nfe;
  const TNFeXmlWriterOptions &op;
  std::unique_ptr<xmlDoc, TLiberaDoc> doc;
  xmlNsPtr ns = nullptr;
  bool gerarIBSCBSTot = false;
  int fItemAtual = 0; // nItem of the item being written (0 outside the items)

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
    // %ITEM% names the item an alert belongs to ("Item 2: "), empty outside the items.
    linha.replace(QStringLiteral("%ITEM%"),
                  fItemAtual > 0 ? QStringLiteral("Item %1: ").arg(fItemAtual) : QString());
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
    // A division by zero upstream must not end up as "nan" in a signed document.
    if (!std::isfinite(v))
      throw EOvraNFeException(QStringLiteral("Valor inválido no campo <%1> (%2 - %3): %4. O XML "
                                             "não foi gerado.")
                                  .arg(QString::fromLatin1(tag), QString::fromLatin1(id),
                                       QString::fromUtf8(desc), QString::number(v)));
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

  // A date-time of the document (whole seconds).
  static QDateTime Local(TDataHora v) {
    const QTime h = v.Hora();
    return QDateTime(v.Data(), QTime(h.hour(), h.minute(), h.second()), Qt::LocalTime);
  }

  // Date-time with the UTC offset (25 characters).
  xmlNodePtr DHF(xmlNodePtr p, const char *id, const char *tag, int oc, TDataHora v,
                 const char *desc) {
    // The document's date-times are clock times of the chosen offset (TFusoHorario::DataHora
    // turns an instant into one); they are written with that offset.
    QString texto;
    if (!v.IsVazio()) {
      const QDateTime local = Local(v);
      texto = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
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

  // ---- document level, signature and protocol (NFe.XmlWriter.cpp)

  xmlNodePtr Gerar();
  QString VersaoTexto() const;
  void GerarAssinatura(xmlNodePtr noNFe, const QString &aChave);
  void GerarProtocolo(xmlNodePtr raiz, const QString &aChave);

  // ---- identification and parties (NFe.XmlWriter.Partes.cpp)

  void GerarIde(xmlNodePtr inf);
  void GerarNFref(xmlNodePtr ide, const TNFrefCollectionItem &r);
  void GerarEndereco(xmlNodePtr g, const TEndereco &e, bool aEmitente);
  void GerarEmit(xmlNodePtr inf);
  void GerarAvulsa(xmlNodePtr inf);
  void GerarDest(xmlNodePtr inf);
  void GerarLocal(xmlNodePtr inf, const char *aTag, const TLocal &l);

  // ---- items and their product groups (NFe.XmlWriter.Itens.cpp)

  void GerarDet(xmlNodePtr inf, TDetCollectionItem &item);
  void GerarObs(xmlNodePtr aPai, const char *aTag, const TobsItem &o, int aMaxTexto);
  void GerarProd(xmlNodePtr det, TProd &p);
  // RECOPI number: 20 digits. Its check digits are not verified here (their rule is not in
  // the layout); the format alone is.
  static bool IsRECOPIValido(const QString &aNumero);
  void GerarDI(xmlNodePtr prod, const TDICollectionItem &di);
  void GerarVeiculo(xmlNodePtr prod, const TveicProd &v);
  void GerarComb(xmlNodePtr prod, const TComb &c);

  // ---- taxes of an item: ICMS, IPI, II, ISSQN, PIS, COFINS (NFe.XmlWriter.Impostos.cpp)

  void GerarImposto(xmlNodePtr det, TDetCollectionItem &item);
  // Optional ICMS sequences: all tags written together, only when one of them has a value.
  static bool Algum(std::initializer_list<TDecimal> aValores);
  void FCP(xmlNodePtr g, const TICMS &c, bool aComBase);
  void FCPST(xmlNodePtr g, const TICMS &c);
  void ST(xmlNodePtr g, const TICMS &c);
  void Desoneracao(xmlNodePtr g, const TICMS &c);
  void DesoneracaoST(xmlNodePtr g, const TICMS &c);
  void Retido(xmlNodePtr g, const TICMS &c, bool aSempre);
  void Efetivo(xmlNodePtr g, const TICMS &c);
  void Proprio(xmlNodePtr g, const TICMS &c, bool aComReducao);
  QString NomeGrupoICMS(const TICMS &c) const;
  void GerarICMS(xmlNodePtr imposto, const TICMS &c);
  void GerarIPI(xmlNodePtr imposto, const TIPI &ipi);
  void GerarII(xmlNodePtr imposto, const TII &ii);
  void GerarISSQN(xmlNodePtr imposto, const TISSQN &s);
  void GerarPIS(xmlNodePtr imposto, const TImposto &im);
  void GerarCOFINS(xmlNodePtr imposto, const TImposto &im);
  void GerarICMSUFDest(xmlNodePtr imposto, const TICMSUFDest &u);

  // ---- tax-reform groups: IS, IBSCBS and their totals (NFe.XmlWriter.Reforma.cpp)

  void GerarIS(xmlNodePtr imposto, const TgIS &is);
  void GerarIBSCBS(xmlNodePtr imposto, const TIBSCBS &t);
  void CredPres(xmlNodePtr p, const char *aTag, const TgCredPres &c);
  template <class G>
  void Tributo(xmlNodePtr p, const char *aTag, const char *aTagAliq, const char *aTagValor,
               const G &grupo, double aAliq, double aValor);
  void GerarGIBSCBS(xmlNodePtr p, const TgIBSCBS &g);
  void GerarMono(xmlNodePtr p, const TgIBSCBSMono &m);
  void GerarIBSCBSTot(xmlNodePtr total, const TIBSCBSTot &t);

  // ---- totals, transport, billing, payment and closing groups (NFe.XmlWriter.Totais.cpp)

  void GerarTotal(xmlNodePtr inf);
  void GerarTransp(xmlNodePtr inf);
  void GerarCobr(xmlNodePtr inf);
  void GerarPag(xmlNodePtr inf);
  void GerarInfAdic(xmlNodePtr inf);
  void GerarCana(xmlNodePtr inf);
  void GerarRespTec(xmlNodePtr inf, const QString &aChave);
  void GerarAgropecuario(xmlNodePtr inf);
};
