// Event batches (envEvento, one signed evento per item), their answers and processed files,
// and the read-back of stored event and voiding files.
#include "engine/base/EOvraNFeException.h"
#include "engine/docs/Docs.Funcoes.h"
#include "engine/model/NFe.Chave.h"
#include "engine/ssl/DFeSSL.XmlSign.h"
#include "engine/ws/OvraNFe.h"
#include "engine/xml/NFe.XmlWriter.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace {

const QString kNsNFe = QStringLiteral("http://www.portalfiscal.inf.br/nfe");
const QString kDeclaracao = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
const QString kCondUso = QStringLiteral(
    "A Carta de Correcao e disciplinada pelo paragrafo 1o-A do art. 7o do Convenio S/N, de 15 de "
    "dezembro de 1970 e pode ser utilizada para regularizacao de erro ocorrido na emissao de "
    "documento fiscal, desde que o erro nao esteja relacionado com: I - as variaveis que "
    "determinam o valor do imposto tais como: base de calculo, aliquota, diferenca de preco, "
    "quantidade, valor da operacao ou da prestacao; II - a correcao de dados cadastrais que "
    "implique mudanca do remetente ou do destinatario; III - a data de emissao ou de saida.");

struct TLiberaDoc {
  void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
};

xmlNodePtr Achar(xmlNodePtr n, const char *aNome) {
  for (; n; n = n->next) {
    if (n->type == XML_ELEMENT_NODE && xmlStrcasecmp(n->name, (const xmlChar *)aNome) == 0)
      return n;
    if (xmlNodePtr f = Achar(n->children, aNome)) return f;
  }
  return nullptr;
}
QString Texto(xmlNodePtr n, const char *aFilho) {
  for (xmlNodePtr c = n ? n->children : nullptr; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && xmlStrcmp(c->name, (const xmlChar *)aFilho) == 0) {
      xmlChar *t = xmlNodeGetContent(c);
      QString r = QString::fromUtf8((const char *)t);
      xmlFree(t);
      return r;
    }
  return {};
}
QString Atributo(xmlNodePtr n, const char *aNome) {
  xmlChar *v = n ? xmlGetProp(n, (const xmlChar *)aNome) : nullptr;
  QString r = QString::fromUtf8((const char *)v);
  xmlFree(v);
  return r;
}
std::unique_ptr<xmlDoc, TLiberaDoc> Ler(const QString &aXml) {
  TDFeSSLXmlSignLibXml2::InicializarLibXml2();
  const QByteArray d = aXml.toUtf8();
  return std::unique_ptr<xmlDoc, TLiberaDoc>(
      xmlReadMemory(d.constData(), (int)d.size(), nullptr, "UTF-8",
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}
QDateTime LerDataHora(const QString &aTexto) {
  QDateTime d = QDateTime::fromString(aTexto, Qt::ISODate);
  return d.isValid() ? d.toLocalTime() : QDateTime();
}

// Outer text of the first element aNome (any prefix) at or after aDe.
QString Elemento(const QString &aXml, const QString &aNome, qsizetype aDe = 0,
                 qsizetype *aFim = nullptr) {
  QRegularExpression abre(QStringLiteral("<(\\w+:)?") + aNome + QStringLiteral("[\\s>]"));
  auto m = abre.match(aXml, aDe);
  if (!m.hasMatch()) return {};
  const QString fecha = QStringLiteral("</") + m.captured(1) + aNome + QStringLiteral(">");
  qsizetype fim = aXml.indexOf(fecha, m.capturedStart());
  if (fim < 0) return {};
  fim += fecha.size();
  if (aFim) *aFim = fim;
  return aXml.mid(m.capturedStart(), fim - m.capturedStart());
}
QString Conteudo(const QString &aElemento) {
  const qsizetype gt = aElemento.indexOf(QLatin1Char('>'));
  const qsizetype lt = aElemento.lastIndexOf(QStringLiteral("</"));
  return gt < 0 || lt < gt ? QString() : aElemento.mid(gt + 1, lt - gt - 1);
}
QString SemDeclaracao(QString aXml) {
  static const QRegularExpression re(QStringLiteral("^\\s*<\\?xml[^>]*\\?>\\s*"));
  return aXml.remove(re);
}
QString Escapar(const QString &aTexto) {
  QString r = aTexto;
  r.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
  r.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
  r.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
  r.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
  return r;
}
QString SemAcentos(const QString &aTexto) {
  QString d = aTexto.normalized(QString::NormalizationForm_D);
  QString r;
  for (const QChar c : d)
    if (c.category() != QChar::Mark_NonSpacing) r += c;
  return r;
}
QString Tag(const QString &aNome, const QString &aValor) {
  return QLatin1Char('<') + aNome + QLatin1Char('>') + Escapar(SemAcentos(aValor)) +
         QStringLiteral("</") + aNome + QLatin1Char('>');
}

void doLerInfEvento(xmlNodePtr aInf, TInfEvento &aEv) {
  aEv.ID = Atributo(aInf, "Id");
  aEv.cOrgao = Texto(aInf, "cOrgao").toInt();
  aEv.tpAmbiente = Texto(aInf, "tpAmb").toInt();
  aEv.CNPJ = Texto(aInf, "CNPJ") + Texto(aInf, "CPF");
  aEv.Chave = Texto(aInf, "chNFe");
  aEv.DataEvento = LerDataHora(Texto(aInf, "dhEvento"));
  aEv.TpEvento = Texto(aInf, "tpEvento");
  aEv.nSeqEvento = Texto(aInf, "nSeqEvento").toInt();
  aEv.VersaoEvento = Texto(aInf, "verEvento");
  xmlNodePtr det = Achar(aInf->children, "detEvento");
  aEv.DetEvento.Versao = Atributo(det, "versao");
  aEv.DetEvento.DescEvento = Texto(det, "descEvento");
  aEv.DetEvento.xCorrecao = Texto(det, "xCorrecao");
  aEv.DetEvento.xCondUso = Texto(det, "xCondUso");
  aEv.DetEvento.nProt = Texto(det, "nProt");
  aEv.DetEvento.xJust = Texto(det, "xJust");
  if (aEv.TpEvento == QLatin1String("110110") && aEv.DetEvento.xCondUso.isEmpty())
    aEv.DetEvento.xCondUso = kCondUso;
}

void doLerRetEvento(xmlNodePtr aInf, TRetInfEvento &aRet) {
  aRet.Id = Atributo(aInf, "Id");
  aRet.tpAmb = Texto(aInf, "tpAmb").toInt();
  aRet.verAplic = Texto(aInf, "verAplic");
  aRet.cOrgao = Texto(aInf, "cOrgao").toInt();
  aRet.cStat = Texto(aInf, "cStat").toInt();
  aRet.xMotivo = Texto(aInf, "xMotivo");
  aRet.chNFe = Texto(aInf, "chNFe");
  aRet.tpEvento = Texto(aInf, "tpEvento");
  aRet.xEvento = Texto(aInf, "xEvento");
  aRet.nSeqEvento = Texto(aInf, "nSeqEvento").toInt();
  aRet.CNPJDest = Texto(aInf, "CNPJDest") + Texto(aInf, "CPFDest");
  aRet.emailDest = Texto(aInf, "emailDest");
  aRet.cOrgaoAutor = Texto(aInf, "cOrgaoAutor").toInt();
  aRet.dhRegEvento = LerDataHora(Texto(aInf, "dhRegEvento"));
  aRet.nProt = Texto(aInf, "nProt");
  aRet.chNFePend = Texto(aInf, "chNFePend");
}

QString SiglaPasta(const QString &aTpEvento) {
  if (aTpEvento == QLatin1String("110110")) return QStringLiteral("CCe");
  if (aTpEvento == QLatin1String("110111")) return QStringLiteral("Cancelamento");
  return aTpEvento;
}

} // namespace

// ------------------------------------------------------------------------------ reading back

void TEventoNFe::LerXMLFromString(const QString &aXml) {
  auto doc = Ler(aXml);
  xmlNodePtr raiz = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  xmlNodePtr evento = raiz ? Achar(raiz, "evento") : nullptr;
  xmlNodePtr inf = evento ? Achar(evento->children, "infEvento") : nullptr;
  if (!inf) throw EOvraNFeException(QStringLiteral("Arquivo XML não contém um evento de NF-e"));
  TEventoItem &item = New();
  doLerInfEvento(inf, item.InfEvento);
  item.XML = aXml;
  item.signature = Elemento(aXml, QStringLiteral("Signature"));
  xmlNodePtr ret = Achar(raiz, "retEvento");
  xmlNodePtr infRet = ret ? Achar(ret->children, "infEvento") : nullptr;
  if (infRet) {
    doLerRetEvento(infRet, item.RetInfEvento);
    item.RetInfEvento.XML = aXml;
  }
}

void TInutNFe::LerXMLFromString(const QString &aXml) {
  auto doc = Ler(aXml);
  xmlNodePtr raiz = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  xmlNodePtr pedido = raiz ? Achar(raiz, "inutNFe") : nullptr;
  xmlNodePtr inf = pedido ? Achar(pedido->children, "infInut") : nullptr;
  if (!inf) throw EOvraNFeException(QStringLiteral("Arquivo XML não contém uma inutilização"));
  Versao = Atributo(pedido, "versao");
  IDInutilizacao = Atributo(inf, "Id");
  tpAmb = Texto(inf, "tpAmb").toInt();
  cUF = Texto(inf, "cUF").toInt();
  ano = Texto(inf, "ano").toInt();
  CNPJ = Texto(inf, "CNPJ") + Texto(inf, "CPF");
  modelo = Texto(inf, "mod").toInt();
  serie = Texto(inf, "serie").toInt();
  nNFIni = Texto(inf, "nNFIni").toInt();
  nNFFin = Texto(inf, "nNFFin").toInt();
  xJust = Texto(inf, "xJust");
  xmlNodePtr ret = Achar(raiz, "retInutNFe");
  xmlNodePtr ri = ret ? Achar(ret->children, "infInut") : nullptr;
  if (!ri) return;
  RetInutNFe.versao = Atributo(ret, "versao");
  RetInutNFe.Id = Atributo(ri, "Id");
  RetInutNFe.tpAmb = Texto(ri, "tpAmb").toInt();
  RetInutNFe.verAplic = Texto(ri, "verAplic");
  RetInutNFe.cStat = Texto(ri, "cStat").toInt();
  RetInutNFe.xMotivo = Texto(ri, "xMotivo");
  RetInutNFe.xJust = Texto(ri, "xJust");
  RetInutNFe.cUF = Texto(ri, "cUF").toInt();
  RetInutNFe.ano = Texto(ri, "ano").toInt();
  RetInutNFe.CNPJ = Texto(ri, "CNPJ") + Texto(ri, "CPF");
  RetInutNFe.Modelo = Texto(ri, "mod").toInt();
  RetInutNFe.Serie = Texto(ri, "serie").toInt();
  RetInutNFe.nNFIni = Texto(ri, "nNFIni").toInt();
  RetInutNFe.nNFFin = Texto(ri, "nNFFin").toInt();
  RetInutNFe.dhRecbto = LerDataHora(Texto(ri, "dhRecbto"));
  RetInutNFe.nProt = Texto(ri, "nProt");
}

// ------------------------------------------------------------------------------ sending

QString TNFeEnvEvento::ChaveEndpoint() const {
  const int forma = fOwner.Configuracoes.Geral.FormaEmissao;
  if (forma == teSVCAN) return QStringLiteral("SVC-AN");
  if (forma == teSVCRS) return QStringLiteral("SVC-RS");
  const auto &eventos = fOwner.EventoNFe.Evento;
  if (!eventos.isEmpty()) {
    const int uf = eventos.first().InfEvento.Chave.left(2).toInt();
    static const std::pair<int, const char *> estados[] = {
        {12, "AC"}, {27, "AL"}, {13, "AM"}, {16, "AP"}, {29, "BA"}, {23, "CE"}, {53, "DF"},
        {32, "ES"}, {52, "GO"}, {21, "MA"}, {31, "MG"}, {50, "MS"}, {51, "MT"}, {15, "PA"},
        {25, "PB"}, {26, "PE"}, {22, "PI"}, {41, "PR"}, {33, "RJ"}, {24, "RN"}, {11, "RO"},
        {14, "RR"}, {43, "RS"}, {42, "SC"}, {28, "SE"}, {35, "SP"}, {17, "TO"}};
    for (const auto &[codigo, sigla] : estados)
      if (codigo == uf) return QString::fromLatin1(sigla);
  }
  return fOwner.Configuracoes.WebServices.UF();
}

QStringList TNFeEnvEvento::NomesResultado() const {
  return {QStringLiteral("nfeResultMsg"), QStringLiteral("nfeRecepcaoEventoResult"),
          QStringLiteral("nfeRecepcaoEventoNFResult")};
}

void TNFeEnvEvento::doLimpar() {
  TWebServiceNFe::doLimpar();
  XmlRetorno.clear();
}

void TNFeEnvEvento::doDefinirDadosMsg() {
  TEventoNFe &lista = fOwner.EventoNFe;
  const QString v = lista.Versao.isEmpty() ? VersaoTexto() : lista.Versao;
  QString eventos;
  for (TEventoItem &item : lista.Evento) {
    TInfEvento &ev = item.InfEvento;
    const QString chave = DigitosDoDocumento(ev.Chave);
    if (!ChaveAcessoValida(chave))
      throw EOvraNFeException(QStringLiteral("Chave de NF-e inválida"));
    QString doc = DigitosDoDocumento(ev.CNPJ);
    if (doc.isEmpty()) doc = DocumentoEmitenteDaChave(chave);
    const int serie = chave.mid(22, 3).toInt();
    const bool cpf = doc.size() == 11 || (doc.size() == 14 && serie >= 910 && serie <= 969);
    if (doc.size() == 14 && cpf) doc = doc.mid(3);
    if (!(cpf ? ValidarCPF(doc) : ValidarCNPJ(doc)).isEmpty())
      throw EOvraNFeException(QStringLiteral("Conteúdo inválido"));
    const int orgao = ev.cOrgao == 0 ? chave.left(2).toInt() : ev.cOrgao;
    char seq[8];
    std::snprintf(seq, sizeof seq, "%.2d", ev.nSeqEvento);
    ev.ID = QStringLiteral("ID") + ev.TpEvento + chave + QString::fromLatin1(seq);
    if (ev.ID.size() < 54) throw EOvraNFeException(QStringLiteral("ID de Evento inválido"));
    const QDateTime quando = ev.DataEvento.isValid() ? ev.DataEvento : QDateTime::currentDateTime();
    const QString dh = quando.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
                       OffsetDaUF(SiglaDaUF(orgao), false);
    QString det =
        QStringLiteral("<detEvento versao=\"") + ev.DetEvento.Versao + QStringLiteral("\">");
    if (ev.TpEvento == QLatin1String("110110")) {
      det += Tag("descEvento", QStringLiteral("Carta de Correcao")) +
             Tag("xCorrecao", ev.DetEvento.xCorrecao) +
             Tag("xCondUso", ev.DetEvento.xCondUso.isEmpty() ? kCondUso : ev.DetEvento.xCondUso);
    } else if (ev.TpEvento == QLatin1String("110111")) {
      det += Tag("descEvento", QStringLiteral("Cancelamento")) + Tag("nProt", ev.DetEvento.nProt) +
             Tag("xJust", ev.DetEvento.xJust);
    } else {
      det += Tag("descEvento", ev.DetEvento.DescEvento);
    }
    det += QStringLiteral("</detEvento>");
    const QString evento =
        QStringLiteral("<evento xmlns=\"") + kNsNFe + QStringLiteral("\" versao=\"") + v +
        QStringLiteral("\"><infEvento Id=\"") + ev.ID + QStringLiteral("\">") +
        Tag("cOrgao", QString::number(orgao)) + Tag("tpAmb", QString::number(ev.tpAmbiente)) +
        Tag(cpf ? QStringLiteral("CPF") : QStringLiteral("CNPJ"), doc) + Tag("chNFe", chave) +
        Tag("dhEvento", dh) + Tag("tpEvento", ev.TpEvento) +
        Tag("nSeqEvento", QString::number(ev.nSeqEvento)) + Tag("verEvento", v) + det +
        QStringLiteral("</infEvento></evento>");
    QString assinado;
    try {
      assinado = SemDeclaracao(
          fOwner.SSL.Assinar(evento, QStringLiteral("evento"), QStringLiteral("infEvento")));
    } catch (const EOvraNFeException &e) {
      throw EOvraNFeException(QStringLiteral("Falha ao assinar o Envio de Evento ") + e.Mensagem());
    }
    item.XMLAssinado = Elemento(assinado, QStringLiteral("evento"));
    item.signature = Elemento(item.XMLAssinado, QStringLiteral("Signature"));
    eventos += item.XMLAssinado;
  }
  DadosMsg = QStringLiteral("<envEvento xmlns=\"") + kNsNFe + QStringLiteral("\" versao=\"") + v +
             QStringLiteral("\">") + Tag("idLote", QString::number(idLote)) + eventos +
             QStringLiteral("</envEvento>");
  lista.XmlEnvio = DadosMsg;

  fOwner.doValidarSchema(DadosMsg, QStringLiteral("envEvento"), v.toDouble(),
                         QStringLiteral("Falha na validação da Mensagem do Evento: "));
  for (const TEventoItem &item : lista.Evento) {
    const QString tipo = item.InfEvento.TpEvento;
    if (tipo != QLatin1String("110110") && tipo != QLatin1String("110111")) continue;
    QString det = Elemento(item.XMLAssinado, QStringLiteral("detEvento"));
    det.replace(0, det.indexOf(QLatin1Char('>')) + 1,
                QStringLiteral("<detEvento xmlns=\"") + kNsNFe + QStringLiteral("\" versao=\"") +
                    item.InfEvento.DetEvento.Versao + QStringLiteral("\">"));
    fOwner.doValidarSchema(det, QStringLiteral("e") + tipo,
                           item.InfEvento.DetEvento.Versao.toDouble(),
                           QStringLiteral("Falha na validação dos dados do Evento: "));
  }
}

bool TNFeEnvEvento::doTratarResposta() {
  auto doc = Ler(RetWS);
  xmlNodePtr r = doc ? Achar(xmlDocGetRootElement(doc.get()), "retEnvEvento") : nullptr;
  if (!r)
    throw EOvraNFeException(QStringLiteral("Erro ao obter resposta do webservice.\r\n") +
                            RetornoWS);
  XmlRetorno = RetWS;
  versao = Atributo(r, "versao");
  TpAmb = Texto(r, "tpAmb").toInt();
  verAplic = Texto(r, "verAplic");
  cStat = Texto(r, "cStat").toInt();
  xMotivo = Texto(r, "xMotivo");
  cUF = Texto(r, "cOrgao").toInt();
  Msg = xMotivo;

  // Each sent event takes the first answer with its key and, when registered, gets its
  // processed file composed by copying the signed event and the answer as text.
  QStringList rets;
  qsizetype pos = 0, fim = 0;
  for (QString el; !(el = Elemento(RetWS, QStringLiteral("retEvento"), pos, &fim)).isEmpty();
       pos = fim)
    rets << el;
  QList<bool> usados(rets.size(), false);
  for (TEventoItem &item : fOwner.EventoNFe.Evento) {
    const QString chave = DigitosDoDocumento(item.InfEvento.Chave);
    for (qsizetype i = 0; i < rets.size(); ++i) {
      if (usados[i]) continue;
      auto rd = Ler(rets[i]);
      xmlNodePtr inf = rd ? Achar(xmlDocGetRootElement(rd.get()), "infEvento") : nullptr;
      if (!inf || Texto(inf, "chNFe") != chave) continue;
      // Two events of one key in a batch: keep them apart by type and sequence when given.
      const QString tp = Texto(inf, "tpEvento");
      const QString seq = Texto(inf, "nSeqEvento");
      if ((!tp.isEmpty() && tp != item.InfEvento.TpEvento) ||
          (!seq.isEmpty() && seq.toInt() != item.InfEvento.nSeqEvento))
        continue;
      usados[i] = true;
      TRetInfEvento &ret = item.RetInfEvento;
      ret = TRetInfEvento();
      doLerRetEvento(inf, ret);
      if (ret.cStat == 135 || ret.cStat == 136 || ret.cStat == 155) {
        const QString v = fOwner.EventoNFe.Versao;
        const QString infEvento = Elemento(item.XMLAssinado, QStringLiteral("infEvento"));
        const QString proc =
            QStringLiteral("<procEventoNFe versao=\"") + v + QStringLiteral("\" xmlns=\"") +
            kNsNFe + QStringLiteral("\"><evento versao=\"") + v + QStringLiteral("\">") +
            infEvento + QStringLiteral("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">") +
            Conteudo(item.signature) + QStringLiteral("</Signature></evento><retEvento versao=\"") +
            v + QStringLiteral("\">") + Elemento(rets[i], QStringLiteral("infEvento")) +
            QStringLiteral("</retEvento></procEventoNFe>");
        item.XML = ret.XML = kDeclaracao + proc;
        if (fOwner.Configuracoes.Arquivos.SalvarEvento) {
          const QString pasta = fOwner.PastaPorRegra(
              fOwner.Configuracoes.Arquivos.PathEvento, QStringLiteral("Evento"),
              item.InfEvento.CNPJ.isEmpty() ? DocumentoEmitenteDaChave(chave) : item.InfEvento.CNPJ,
              QStringLiteral("NFe"), QDate());
          QString arquivoPasta = pasta;
          if (fOwner.Configuracoes.Arquivos.AdicionarLiteral) {
            arquivoPasta += SiglaPasta(item.InfEvento.TpEvento) + QLatin1Char('/');
            QDir().mkpath(arquivoPasta);
          }
          const QString nome = arquivoPasta + DigitosDoDocumento(item.InfEvento.ID) +
                               QStringLiteral("-procEventoNFe.xml");
          fOwner.GravarArquivo(nome, item.XML);
          ret.NomeArquivo = nome;
        }
      }
      break;
    }
  }
  return cStat == 128;
}

bool TOvraNFe::EnviarEvento(qint64 aIdLote) {
  TEventoNFe &lista = EventoNFe;
  if (lista.Evento.isEmpty())
    GerarException(QStringLiteral("ERRO: Nenhum Evento adicionado ao Lote"));
  if (lista.Evento.size() > 20)
    GerarException(QStringLiteral("ERRO: Conjunto de Eventos transmitidos (máximo de 20) "
                                  "excedido. Quantidade atual: ") +
                   QString::number(lista.Evento.size()));
  for (TEventoItem &item : lista.Evento) {
    TInfEvento &ev = item.InfEvento;
    if (ev.nSeqEvento == 0) ev.nSeqEvento = 1;
    ev.tpAmbiente = Configuracoes.WebServices.CodigoAmbiente();
    if (NotasFiscais.Count() == 0) continue;
    const NotaFiscal *nota = &NotasFiscais[0];
    const QString chave = DigitosDoDocumento(ev.Chave);
    if (!chave.isEmpty()) {
      nota = nullptr;
      for (int i = 0; i < NotasFiscais.Count(); ++i)
        if (NotasFiscais[i].NumID() == chave) nota = &NotasFiscais[i];
      if (!nota)
        GerarException(QStringLiteral("Não existe NFe com a chave [") + ev.Chave +
                       QStringLiteral("] carregada"));
    }
    if (ev.CNPJ.isEmpty()) ev.CNPJ = nota->NFe().Emit.CNPJCPF;
    if (chave.isEmpty()) ev.Chave = nota->NumID();
    if ((ev.TpEvento == QLatin1String("110111") || ev.TpEvento == QLatin1String("110112")) &&
        ev.DetEvento.nProt.isEmpty()) {
      ev.DetEvento.nProt = nota->NFe().ProcNFe.nProt;
      if (ev.DetEvento.nProt.isEmpty()) {
        WebServices.Consulta.SetNFeChave(ev.Chave);
        if (!WebServices.Consulta.Executar()) GerarException(WebServices.Consulta.Msg);
        ev.DetEvento.nProt = WebServices.Consulta.Protocolo;
      }
    }
  }
  lista.idLote = aIdLote;
  WebServices.EnvEvento.idLote = aIdLote;
  const bool ok = WebServices.EnvEvento.Executar();
  if (!ok) GerarException(WebServices.EnvEvento.Msg);
  return ok;
}
