// Event batches (envEvento, one signed evento per item), their answers and processed files,
// and the read-back of stored event and voiding files.
#include "engine/base/EOvraNFeException.h"
#include "engine/docs/Docs.Funcoes.h"
#include "engine/model/NFe.Chave.h"
#include "engine/ssl/DFeSSL.XmlSign.h"
#include "engine/ws/NFe.XmlTexto.h"
#include "engine/ws/OvraNFe.h"
#include "engine/xml/NFe.XmlWriter.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <libxml/parser.h>
#include <libxml/tree.h>

using namespace NFeXmlTexto;

namespace {

// Used on both sides: doLerInfEvento fills it in when a stored correction letter lacks the text,
// and doDefinirDadosMsg sends it when the item holds none.
const QString kCondUso = QStringLiteral(
    "A Carta de Correcao e disciplinada pelo paragrafo 1o-A do art. 7o do Convenio S/N, de 15 de "
    "dezembro de 1970 e pode ser utilizada para regularizacao de erro ocorrido na emissao de "
    "documento fiscal, desde que o erro nao esteja relacionado com: I - as variaveis que "
    "determinam o valor do imposto tais como: base de calculo, aliquota, diferenca de preco, "
    "quantidade, valor da operacao ou da prestacao; II - a correcao de dados cadastrais que "
    "implique mudanca do remetente ou do destinatario; III - a data de emissao ou de saida.");

void doLerInfEvento(xmlNodePtr aInf, TInfEvento &aEv) {
  aEv.ID = TLeitor::Atributo(aInf, "Id");
  aEv.cOrgao = TLeitor::Texto(aInf, "cOrgao").toInt();
  aEv.tpAmbiente = TLeitor::Texto(aInf, "tpAmb").toInt();
  // The author is identified by either CNPJ or CPF, so joining both texts yields the one that is
  // present.
  aEv.CNPJ = TLeitor::Texto(aInf, "CNPJ") + TLeitor::Texto(aInf, "CPF");
  aEv.Chave = TLeitor::Texto(aInf, "chNFe");
  aEv.DataEvento = LerDataHora(TLeitor::Texto(aInf, "dhEvento"));
  aEv.TpEvento = TLeitor::Texto(aInf, "tpEvento");
  aEv.nSeqEvento = TLeitor::Texto(aInf, "nSeqEvento").toInt();
  aEv.VersaoEvento = TLeitor::Texto(aInf, "verEvento");
  xmlNodePtr det = TLeitor::Achar(aInf->children, "detEvento");
  aEv.DetEvento.Versao = TLeitor::Atributo(det, "versao");
  aEv.DetEvento.DescEvento = TLeitor::Texto(det, "descEvento");
  aEv.DetEvento.xCorrecao = TLeitor::Texto(det, "xCorrecao");
  aEv.DetEvento.xCondUso = TLeitor::Texto(det, "xCondUso");
  aEv.DetEvento.nProt = TLeitor::Texto(det, "nProt");
  aEv.DetEvento.xJust = TLeitor::Texto(det, "xJust");
  if (aEv.TpEvento == QLatin1String("110110") && aEv.DetEvento.xCondUso.isEmpty())
    aEv.DetEvento.xCondUso = kCondUso;
}

// Fills the fields that come from the answer's infEvento, for stored files and for fresh answers
// alike. XML and NomeArquivo are not touched; the callers set them.
void doLerRetEvento(xmlNodePtr aInf, TRetInfEvento &aRet) {
  aRet.Id = TLeitor::Atributo(aInf, "Id");
  aRet.tpAmb = TLeitor::Texto(aInf, "tpAmb").toInt();
  aRet.verAplic = TLeitor::Texto(aInf, "verAplic");
  aRet.cOrgao = TLeitor::Texto(aInf, "cOrgao").toInt();
  aRet.cStat = TLeitor::Texto(aInf, "cStat").toInt();
  aRet.xMotivo = TLeitor::Texto(aInf, "xMotivo");
  aRet.chNFe = TLeitor::Texto(aInf, "chNFe");
  aRet.tpEvento = TLeitor::Texto(aInf, "tpEvento");
  aRet.xEvento = TLeitor::Texto(aInf, "xEvento");
  aRet.nSeqEvento = TLeitor::Texto(aInf, "nSeqEvento").toInt();
  aRet.CNPJDest = TLeitor::Texto(aInf, "CNPJDest") + TLeitor::Texto(aInf, "CPFDest");
  aRet.emailDest = TLeitor::Texto(aInf, "emailDest");
  aRet.cOrgaoAutor = TLeitor::Texto(aInf, "cOrgaoAutor").toInt();
  aRet.dhRegEvento = LerDataHora(TLeitor::Texto(aInf, "dhRegEvento"));
  aRet.nProt = TLeitor::Texto(aInf, "nProt");
  aRet.chNFePend = TLeitor::Texto(aInf, "chNFePend");
}

} // namespace

// ------------------------------------------------------------------------------ reading back

void TEventoNFe::LerXMLFromString(const QString &aXml) {
  auto doc = TLeitor::Ler(aXml);
  xmlNodePtr raiz = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  xmlNodePtr evento = raiz ? TLeitor::Achar(raiz, "evento") : nullptr;
  // In a processed file both evento and retEvento hold an infEvento, so each one is searched below
  // its own parent; a search from the root could mix up request and answer.
  xmlNodePtr inf = evento ? TLeitor::Achar(evento->children, "infEvento") : nullptr;
  // Thrown before New(), so a text without an event adds no item to the list.
  if (!inf) throw EOvraNFeException(QStringLiteral("Arquivo XML não contém um evento de NF-e"));
  TEventoItem &item = New();
  doLerInfEvento(inf, item.InfEvento);
  item.XML = aXml;
  item.signature = ElementoTexto(aXml, QStringLiteral("Signature"));
  xmlNodePtr ret = TLeitor::Achar(raiz, "retEvento");
  xmlNodePtr infRet = ret ? TLeitor::Achar(ret->children, "infEvento") : nullptr;
  // A file with the signed event alone is accepted too; RetInfEvento then keeps its initial
  // values.
  if (infRet) {
    doLerRetEvento(infRet, item.RetInfEvento);
    item.RetInfEvento.XML = aXml;
  }
}

// Reads a voiding request and, when the file has one, its answer. The request goes to the object's
// own fields and the answer to RetInutNFe; both use an infInut element, which is why each is
// looked up under its own parent.
void TInutNFe::LerXMLFromString(const QString &aXml) {
  auto doc = TLeitor::Ler(aXml);
  xmlNodePtr raiz = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  xmlNodePtr pedido = raiz ? TLeitor::Achar(raiz, "inutNFe") : nullptr;
  xmlNodePtr inf = pedido ? TLeitor::Achar(pedido->children, "infInut") : nullptr;
  if (!inf) throw EOvraNFeException(QStringLiteral("Arquivo XML não contém uma inutilização"));
  Versao = TLeitor::Atributo(pedido, "versao");
  IDInutilizacao = TLeitor::Atributo(inf, "Id");
  tpAmb = TLeitor::Texto(inf, "tpAmb").toInt();
  cUF = TLeitor::Texto(inf, "cUF").toInt();
  ano = TLeitor::Texto(inf, "ano").toInt();
  CNPJ = TLeitor::Texto(inf, "CNPJ") + TLeitor::Texto(inf, "CPF");
  modelo = TLeitor::Texto(inf, "mod").toInt();
  serie = TLeitor::Texto(inf, "serie").toInt();
  nNFIni = TLeitor::Texto(inf, "nNFIni").toInt();
  nNFFin = TLeitor::Texto(inf, "nNFFin").toInt();
  xJust = TLeitor::Texto(inf, "xJust");
  xmlNodePtr ret = TLeitor::Achar(raiz, "retInutNFe");
  xmlNodePtr ri = ret ? TLeitor::Achar(ret->children, "infInut") : nullptr;
  // A request without answer ends here, with RetInutNFe left as it was.
  if (!ri) return;
  RetInutNFe.versao = TLeitor::Atributo(ret, "versao");
  RetInutNFe.Id = TLeitor::Atributo(ri, "Id");
  RetInutNFe.tpAmb = TLeitor::Texto(ri, "tpAmb").toInt();
  RetInutNFe.verAplic = TLeitor::Texto(ri, "verAplic");
  RetInutNFe.cStat = TLeitor::Texto(ri, "cStat").toInt();
  RetInutNFe.xMotivo = TLeitor::Texto(ri, "xMotivo");
  RetInutNFe.xJust = TLeitor::Texto(ri, "xJust");
  RetInutNFe.cUF = TLeitor::Texto(ri, "cUF").toInt();
  RetInutNFe.ano = TLeitor::Texto(ri, "ano").toInt();
  RetInutNFe.CNPJ = TLeitor::Texto(ri, "CNPJ") + TLeitor::Texto(ri, "CPF");
  RetInutNFe.Modelo = TLeitor::Texto(ri, "mod").toInt();
  RetInutNFe.Serie = TLeitor::Texto(ri, "serie").toInt();
  RetInutNFe.nNFIni = TLeitor::Texto(ri, "nNFIni").toInt();
  RetInutNFe.nNFFin = TLeitor::Texto(ri, "nNFFin").toInt();
  RetInutNFe.dhRecbto = LerDataHora(TLeitor::Texto(ri, "dhRecbto"));
  RetInutNFe.nProt = TLeitor::Texto(ri, "nProt");
}

// ------------------------------------------------------------------------------ sending

QString TNFeEnvEvento::ChaveEndpoint() const {
  // The contingency forms are tested first and settle the address whatever the events contain.
  // Otherwise the first event decides for the whole batch, so events meant for different services
  // do not belong in one batch.
  const int forma = fOwner.Configuracoes.Geral.FormaEmissao;
  if (forma == teSVCAN) return QStringLiteral("SVC-AN");
  if (forma == teSVCRS) return QStringLiteral("SVC-RS");
  const auto &eventos = fOwner.EventoNFe.Evento;
  // The recipient's manifest goes to the national event service (cOrgao 91).
  if (!eventos.isEmpty() && eventos.first().InfEvento.cOrgao == 91) return QStringLiteral("AN");
  if (!eventos.isEmpty()) {
    // The first two digits of an access key are the IBGE code of the state: a key starting with 35
    // gives "SP". An empty key or a code outside the table falls through to the configured state.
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

// Builds the batch in two passes: the first checks, composes and signs each event, and the second
// validates the details of some types once the envelope has passed its schema. The items are
// changed on the way: ID, XMLAssinado and signature are stored in them, and doTratarResposta later
// composes the processed file from these.
void TNFeEnvEvento::doDefinirDadosMsg() {
  TEventoNFe &lista = fOwner.EventoNFe;
  // One version serves the evento, the envelope, verEvento and the choice of schema; the detEvento
  // has a version of its own, taken from the item.
  const QString v = lista.Versao.isEmpty() ? VersaoTexto() : lista.Versao;
  QString eventos;
  for (TEventoItem &item : lista.Evento) {
    TInfEvento &ev = item.InfEvento;
    const QString chave = DigitosDoDocumento(ev.Chave);
    if (!ChaveAcessoValida(chave))
      throw EOvraNFeException(QStringLiteral("Chave de NF-e inválida"));
    QString doc = DigitosDoDocumento(ev.CNPJ);
    // Without a given author the emitter is assumed, since the access key carries its document.
    if (doc.isEmpty()) doc = DocumentoEmitenteDaChave(chave);
    // The key is laid out as state (2 digits), year and month (4), document (14), model (2) and
    // series (3), so the series starts at position 22.
    const int serie = chave.mid(22, 3).toInt();
    // Series 910 to 969 belong to emitters identified by CPF, whose 11 digits are padded with
    // three zeros to fill the 14 places of the key. With series 920, 00012345678909 is cut to
    // 12345678909 and goes out under the CPF tag.
    const bool cpf = doc.size() == 11 || (doc.size() == 14 && serie >= 910 && serie <= 969);
    if (doc.size() == 14 && cpf) doc = doc.mid(3);
    // The validators return an error text, so an empty result means the number is valid.
    if (!(cpf ? ValidarCPF(doc) : ValidarCNPJ(doc)).isEmpty())
      throw EOvraNFeException(QStringLiteral("Conteúdo inválido"));
    // An orgao of 0 means not given and becomes the state of the key; a given value, such as 91
    // for the national service, is kept.
    const int orgao = ev.cOrgao == 0 ? chave.left(2).toInt() : ev.cOrgao;
    char seq[8];
    // Pads to at least two digits: 1 becomes "01".
    std::snprintf(seq, sizeof seq, "%.2d", ev.nSeqEvento);
    ev.ID = QStringLiteral("ID") + ev.TpEvento + chave + QString::fromLatin1(seq);
    // "ID", 6 digits of type, 44 of key and 2 of sequence make 54 characters. As the key has
    // already been checked, a shorter result points to an incomplete TpEvento.
    if (ev.ID.size() < 54) throw EOvraNFeException(QStringLiteral("ID de Evento inválido"));
    const QDateTime quando = ev.DataEvento.isValid() ? ev.DataEvento : QDateTime::currentDateTime();
    // The true instant in the offset of the event's state (the machine's own zone aside).
    TFusoHorario fusoDaUF;
    fusoDaUF.Modo = fhTabelaUF;
    const QString dh = fusoDaUF.Formatar(quando, orgao);
    QString det =
        QStringLiteral("<detEvento versao=\"") + ev.DetEvento.Versao + QStringLiteral("\">");
    if (ev.TpEvento == QLatin1String("110110")) {
      // The description of these two types is fixed here, whatever DescEvento holds. The order of
      // the tags matters, as the schema defines them as a sequence.
      det += TagSemAcentos("descEvento", QStringLiteral("Carta de Correcao")) +
             TagSemAcentos("xCorrecao", ev.DetEvento.xCorrecao) +
             TagSemAcentos("xCondUso",
                           ev.DetEvento.xCondUso.isEmpty() ? kCondUso : ev.DetEvento.xCondUso);
    } else if (ev.TpEvento == QLatin1String("110111")) {
      det += TagSemAcentos("descEvento", QStringLiteral("Cancelamento")) +
             TagSemAcentos("nProt", ev.DetEvento.nProt) +
             TagSemAcentos("xJust", ev.DetEvento.xJust);
    } else {
      det += TagSemAcentos("descEvento", ev.DetEvento.DescEvento);
      // "Operação não Realizada" carries its reason.
      if (ev.TpEvento == QLatin1String("210240")) det += TagSemAcentos("xJust", ev.DetEvento.xJust);
    }
    det += QStringLiteral("</detEvento>");
    // Each evento declares the namespace itself because it is signed as a document of its own
    // before it enters the envelope. The signature refers to infEvento through its Id attribute,
    // so the ID must be final at this point.
    const QString evento =
        QStringLiteral("<evento xmlns=\"") + kNsNFe + QStringLiteral("\" versao=\"") + v +
        QStringLiteral("\"><infEvento Id=\"") + ev.ID + QStringLiteral("\">") +
        TagSemAcentos("cOrgao", QString::number(orgao)) +
        TagSemAcentos("tpAmb", QString::number(ev.tpAmbiente)) +
        TagSemAcentos(cpf ? QStringLiteral("CPF") : QStringLiteral("CNPJ"), doc) +
        TagSemAcentos("chNFe", chave) + TagSemAcentos("dhEvento", dh) +
        TagSemAcentos("tpEvento", ev.TpEvento) +
        TagSemAcentos("nSeqEvento", QString::number(ev.nSeqEvento)) +
        TagSemAcentos("verEvento", v) + det + QStringLiteral("</infEvento></evento>");
    QString assinado;
    try {
      // The declaration has to go because XML allows it only at the very start of a document, and
      // the event is about to be nested in envEvento.
      assinado = SemDeclaracao(
          fOwner.SSL.Assinar(evento, QStringLiteral("evento"), QStringLiteral("infEvento")));
    } catch (const EOvraNFeException &e) {
      throw EOvraNFeException(QStringLiteral("Falha ao assinar o Envio de Evento ") + e.Mensagem());
    }
    // From here on the signed event is handled as text only. Parsing and writing it again, or
    // changing any content of infEvento, could alter the digested form and break the signature.
    item.XMLAssinado = ElementoTexto(assinado, QStringLiteral("evento"));
    item.signature = ElementoTexto(item.XMLAssinado, QStringLiteral("Signature"));
    eventos += item.XMLAssinado;
  }
  DadosMsg = QStringLiteral("<envEvento xmlns=\"") + kNsNFe + QStringLiteral("\" versao=\"") + v +
             QStringLiteral("\">") + TagSemAcentos("idLote", QString::number(idLote)) + eventos +
             QStringLiteral("</envEvento>");
  // Stored before the validation, so the composed message can still be looked at when the schema
  // refuses it.
  lista.XmlEnvio = DadosMsg;

  fOwner.doValidarSchema(DadosMsg, QStringLiteral("envEvento"), v.toDouble(),
                         QStringLiteral("Falha na validação da Mensagem do Evento: "));
  // Correction letters and cancellations have their detEvento checked against a schema of their
  // own, named "e110110" or "e110111"; other types are checked by the envelope schema alone.
  for (const TEventoItem &item : lista.Evento) {
    const QString tipo = item.InfEvento.TpEvento;
    if (tipo != QLatin1String("110110") && tipo != QLatin1String("110111")) continue;
    QString det = ElementoTexto(item.XMLAssinado, QStringLiteral("detEvento"));
    // Cut out of the event, detEvento loses the namespace it inherited from evento. Everything up
    // to the first closing bracket is therefore replaced by an opening tag that declares it;
    // otherwise the schema would not recognise the element.
    det.replace(0, det.indexOf(QLatin1Char('>')) + 1,
                QStringLiteral("<detEvento xmlns=\"") + kNsNFe + QStringLiteral("\" versao=\"") +
                    item.InfEvento.DetEvento.Versao + QStringLiteral("\">"));
    fOwner.doValidarSchema(det, QStringLiteral("e") + tipo,
                           item.InfEvento.DetEvento.Versao.toDouble(),
                           QStringLiteral("Falha na validação dos dados do Evento: "));
  }
}

// Reads the header of the batch and then hands the single answers out to the events that were
// sent. An event without a matching answer keeps the RetInfEvento it had, because the reset
// happens only on a match.
bool TNFeEnvEvento::doTratarResposta() {
  TLeitor l(RetWS);
  xmlNodePtr r = RaizResposta(l, "retEnvEvento");
  XmlRetorno = RetWS;
  doLerCabecalho(r);
  cUF = TLeitor::Inteiro(r, "cOrgao"); // the batch answer names its state "cOrgao"

  // Each sent event takes the first answer with its key and, when registered, gets its
  // processed file composed by copying the signed event and the answer as text.
  QStringList rets;
  qsizetype pos = 0, fim = 0;
  // fim receives the position after the element found and becomes the start of the next search; an
  // empty text ends the loop.
  for (QString el; !(el = ElementoTexto(RetWS, QStringLiteral("retEvento"), pos, &fim)).isEmpty();
       pos = fim)
    rets << el;
  // Marks answers already taken, so that one answer never serves two events.
  QList<bool> usados(rets.size(), false);
  for (TEventoItem &item : fOwner.EventoNFe.Evento) {
    const QString chave = DigitosDoDocumento(item.InfEvento.Chave);
    for (qsizetype i = 0; i < rets.size(); ++i) {
      if (usados[i]) continue;
      auto rd = TLeitor::Ler(rets[i]);
      xmlNodePtr inf = rd ? TLeitor::Achar(xmlDocGetRootElement(rd.get()), "infEvento") : nullptr;
      if (!inf || TLeitor::Texto(inf, "chNFe") != chave) continue;
      // Two events of one key in a batch: keep them apart by type and sequence when given.
      const QString tp = TLeitor::Texto(inf, "tpEvento");
      const QString seq = TLeitor::Texto(inf, "nSeqEvento");
      // A rejection may come without type or sequence, so an absent value does not exclude the
      // answer. With two correction letters for one key, sequences 1 and 2, the answer with
      // nSeqEvento 2 is passed over by the first item and taken by the second.
      if ((!tp.isEmpty() && tp != item.InfEvento.TpEvento) ||
          (!seq.isEmpty() && seq.toInt() != item.InfEvento.nSeqEvento))
        continue;
      usados[i] = true;
      TRetInfEvento &ret = item.RetInfEvento;
      // Clears XML and NomeArquivo from an earlier sending, which doLerRetEvento does not
      // overwrite; a rejected event would otherwise still show an old processed file.
      ret = TRetInfEvento();
      doLerRetEvento(inf, ret);
      // 135 and 136 are events registered with and without a link to the invoice, 155 a
      // cancellation accepted after the deadline. With any other code the event gets no processed
      // file.
      if (ret.cStat == 135 || ret.cStat == 136 || ret.cStat == 155) {
        const QString v = fOwner.EventoNFe.Versao;
        // The namespace now stands on procEventoNFe and infEvento inherits it from there, so its
        // canonical form, and with it the digest, stays the same as when it was signed.
        const QString infEvento = ElementoTexto(item.XMLAssinado, QStringLiteral("infEvento"));
        const QString proc =
            QStringLiteral("<procEventoNFe versao=\"") + v + QStringLiteral("\" xmlns=\"") +
            kNsNFe + QStringLiteral("\"><evento versao=\"") + v + QStringLiteral("\">") +
            infEvento + QStringLiteral("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">") +
            Conteudo(item.signature) + QStringLiteral("</Signature></evento><retEvento versao=\"") +
            v + QStringLiteral("\">") + ElementoTexto(rets[i], QStringLiteral("infEvento")) +
            QStringLiteral("</retEvento></procEventoNFe>");
        item.XML = ret.XML = kDeclaracao + proc;
        if (fOwner.Configuracoes.Arquivos.SalvarEvento) {
          // The file name is the event's ID without its letters: type, key and sequence. The
          // folder depends on the author's document, taken from the key when the item has none,
          // and on the event type.
          const QString nome =
              fOwner.PastaEvento(item.InfEvento.CNPJ.isEmpty() ? DocumentoEmitenteDaChave(chave)
                                                               : item.InfEvento.CNPJ,
                                 item.InfEvento.TpEvento) + DigitosDoDocumento(item.InfEvento.ID) +
                               QStringLiteral("-procEventoNFe.xml");
          const QString gravado = fOwner.GravarArquivo(nome, item.XML);
          // An empty return from GravarArquivo leaves the requested name on record.
          ret.NomeArquivo = gravado.isEmpty() ? nome : gravado;
        }
      }
      break;
    }
  }
  // 128 only says that the batch was processed. Single events may still have been rejected, so the
  // caller must look at cStat in the RetInfEvento of each item.
  return cStat == 128;
}

// Completes the events from the loaded invoices, then sends them as one batch. Values the caller
// has set are kept, except tpAmbiente, which always takes the configured environment. The
// filled-in values stay in the items after the call.
bool TOvraNFe::EnviarEvento(qint64 aIdLote) {
  TEventoNFe &lista = EventoNFe;
  if (lista.Evento.isEmpty())
    GerarException(QStringLiteral("ERRO: Nenhum Evento adicionado ao Lote"));
  // Exactly 20 events still pass. Both size tests come before the certificate is needed and before
  // any item is changed.
  if (lista.Evento.size() > 20)
    GerarException(QStringLiteral("ERRO: Conjunto de Eventos transmitidos (máximo de 20) "
                                  "excedido. Quantidade atual: ") +
                   QString::number(lista.Evento.size()));
  doVerificarCertificado();
  for (TEventoItem &item : lista.Evento) {
    TInfEvento &ev = item.InfEvento;
    if (ev.nSeqEvento == 0) ev.nSeqEvento = 1;
    ev.tpAmbiente = Configuracoes.WebServices.CodigoAmbiente();
    // With no invoice loaded the event must bring its own key and protocol; only the author's
    // document can still be derived later, from the key.
    if (NotasFiscais.Count() == 0) continue;
    // An event without key refers to the first loaded invoice. One with a key must match a loaded
    // invoice, compared by digits only, so a key typed with spaces is found as well.
    const NotaFiscal *nota = &NotasFiscais[0];
    const QString chave = DigitosDoDocumento(ev.Chave);
    if (!chave.isEmpty()) {
      nota = nullptr;
      for (int i = 0; i < NotasFiscais.Count(); ++i)
        if (NotasFiscais[i].NumID() == chave) nota = &NotasFiscais[i];
      // GerarException must not return here, as nota is dereferenced just below.
      if (!nota)
        GerarException(QStringLiteral("Não existe NFe com a chave [") + ev.Chave +
                       QStringLiteral("] carregada"));
    }
    // The emitter is the default author. An event issued by someone else, such as the recipient's
    // manifest, needs its CNPJ set before the call.
    if (ev.CNPJ.isEmpty()) ev.CNPJ = nota->NFe().Emit.CNPJCPF;
    if (chave.isEmpty()) ev.Chave = nota->NumID();
    if ((ev.TpEvento == QLatin1String("110111") || ev.TpEvento == QLatin1String("110112")) &&
        ev.DetEvento.nProt.isEmpty()) {
      // The protocol stored with the invoice is preferred; only when that is empty is the service
      // asked, at the cost of one request for each such event. The query uses ev.Chave, so the key
      // has to be filled in first.
      ev.DetEvento.nProt = nota->NFe().ProcNFe.nProt;
      if (ev.DetEvento.nProt.isEmpty()) {
        WebServices.Consulta.SetNFeChave(ev.Chave);
        if (!WebServices.Consulta.Executar()) GerarException(WebServices.Consulta.Msg);
        ev.DetEvento.nProt = WebServices.Consulta.Protocolo;
      }
    }
  }
  lista.idLote = aIdLote;
  // The number written into the message is the one of the web service object; the copy in the list
  // is there for whoever reads the list afterwards.
  WebServices.EnvEvento.idLote = aIdLote;
  const bool ok = WebServices.EnvEvento.Executar();
  // A failed batch is reported by exception with the service's message, so callers handle the
  // error there rather than through a false result.
  if (!ok) GerarException(WebServices.EnvEvento.Msg);
  return ok;
}
