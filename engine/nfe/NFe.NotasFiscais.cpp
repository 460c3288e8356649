/*
 * Holds the invoice list and takes its documents from loading or generation through signing,
 * schema and rule checks, saving, printing and mailing. The text passes through SetXMLOriginal,
 * which also drops the tree kept from the last signing, so Validar can rely on a kept tree
 * matching the text. Notes reach configuration, SSL, print and mail components through their list,
 * and fComArvore there lets only one note hold a tree at a time. Assinar generates the document
 * itself, while saving and mailing generate it only when there is no text yet. List operations
 * apply the same step to the notes in order.
 */
#include "engine/nfe/NFe.NotasFiscais.h"

#include "engine/base/EOvraNFeException.h"
#include "engine/base/XmlSeguro.h"
#include "engine/regras/TNFeValidarRegras.h"
#include "engine/ssl/DFeSSL.XmlSign.h"
#include "engine/ssl/DFeSSL.h"
#include "engine/xml/NFe.XmlReader.h"
#include "engine/xml/NFe.XmlWriter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <libxml/tree.h>

namespace {

const QString kDeclaracao = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
const QString kCRLF = QStringLiteral("\r\n");

// Not anchored to the start, so doCarregar can use it to strip the declarations between several
// documents joined in one text.
const QRegularExpression &ReDeclaracao() {
  static const QRegularExpression re(QStringLiteral("<\\?xml[^>]*\\?>"));
  return re;
}

bool IsDeclaracaoUTF8(const QString &aDeclaracao) {
  static const QRegularExpression re(QStringLiteral("encoding\\s*=\\s*[\"']utf-8[\"']"),
                                     QRegularExpression::CaseInsensitiveOption);
  return re.match(aDeclaracao).hasMatch();
}

// The XML declaration at the start of a text, after blanks: its length from the start of the
// text, 0 when there is none.
qsizetype FimDeclaracaoInicial(const QString &aXML) {
  qsizetype i = 0;
  while (i < aXML.size() && (aXML.at(i) == QLatin1Char(' ') || aXML.at(i) == QLatin1Char('\t') ||
                             aXML.at(i) == QLatin1Char('\r') || aXML.at(i) == QLatin1Char('\n') ||
                             aXML.at(i) == QLatin1Char('\f') || aXML.at(i) == QLatin1Char('\v')))
    ++i;
  if (!QStringView(aXML).mid(i).startsWith(QLatin1String("<?xml"))) return 0;
  const qsizetype fim = aXML.indexOf(QLatin1Char('>'), i + 5);
  // The ">" must close a "?", or the text counts as having no declaration. Two blanks before a
  // declaration of 21 characters give 23, so the blanks are part of the length.
  return fim > i + 5 && aXML.at(fim - 1) == QLatin1Char('?') ? fim + 1 : 0;
}

QString ComDeclaracaoUTF8(const QString &aXML) {
  const qsizetype fim = FimDeclaracaoInicial(aXML);
  if (fim == 0) return kDeclaracao + aXML;
  if (IsDeclaracaoUTF8(aXML.left(fim))) return aXML;
  // fim counts from the start of the text, so the declaration's own length is fim - inicio; blanks
  // in front of it are kept.
  qsizetype inicio = aXML.indexOf(QLatin1String("<?xml"));
  QString r = aXML;
  r.replace(inicio, fim - inicio, kDeclaracao);
  return r;
}

// Text of the first element aTag (no prefix) that holds only text.
QString ValorTag(const QString &aXML, QLatin1String aTag) {
  qsizetype de = 0;
  while ((de = aXML.indexOf(QLatin1Char('<') + aTag, de)) >= 0) {
    qsizetype fimNome = de + 1 + aTag.size();
    if (fimNome >= aXML.size()) break;
    const QChar c = aXML.at(fimNome);
    // A longer name that merely begins with aTag fails this test and the search moves on past it.
    if (c == QLatin1Char('>') || c.isSpace()) {
      const qsizetype inicio = aXML.indexOf(QLatin1Char('>'), fimNome);
      if (inicio < 0) break;
      const qsizetype fim = aXML.indexOf(QLatin1Char('<'), inicio + 1);
      if (fim < 0) break;
      // The next "<" must open aTag's own end tag; an element with children is passed over. The
      // value is returned as written, with entities not decoded.
      if (aXML.mid(fim, aTag.size() + 3) == QLatin1String("</") + aTag + QLatin1Char('>'))
        return aXML.mid(inicio + 1, fim - inicio - 1);
    }
    de = fimNome;
  }
  return {};
}

// The value of the first Reference URI attribute.
QString URIReferencia(const QString &aXML) {
  // Matches only this exact spelling, with URI as the first attribute and in double quotes. A "#"
  // in the value is kept.
  const QLatin1String marca("<Reference URI=\"");
  const qsizetype i = aXML.indexOf(marca);
  if (i < 0) return {};
  const qsizetype f = aXML.indexOf(QLatin1Char('"'), i + marca.size());
  return f < 0 ? QString() : aXML.mid(i + marca.size(), f - i - marca.size());
}

// Assinar keeps a signed tree only when its root is the NFe itself in the NF-e namespace, the same
// element ExtrairNFe would cut from the text for validation.
bool IsNFeNoNamespace(_xmlDoc *aDoc) {
  const xmlNode *raiz = xmlDocGetRootElement(aDoc);
  return raiz && xmlStrEqual(raiz->name, BAD_CAST "NFe") && raiz->ns &&
         xmlStrEqual(raiz->ns->href, BAD_CAST "http://www.portalfiscal.inf.br/nfe");
}

// The NFe element of a text (a bare NFe or inside nfeProc), with the NF-e namespace declared on
// it so that it validates on its own.
QString ExtrairNFe(const QString &aXML) {
  static const QRegularExpression reInicio(QStringLiteral("<NFe[\\s>]"));
  const auto m = reInicio.match(aXML);
  const qsizetype fim = aXML.indexOf(QStringLiteral("</NFe>"));
  // A missing end tag gives -1, which is below any start, so it also returns empty; Validar then
  // reports that no NFe was found.
  if (!m.hasMatch() || fim < m.capturedStart()) return {};
  QString nfe = aXML.mid(m.capturedStart(), fim + 6 - m.capturedStart());
  const qsizetype fimTag = nfe.indexOf(QLatin1Char('>'));
  // A namespace declared on the surrounding nfeProc is lost when the element is cut out. Position
  // 4 is just after "<NFe", before any attribute or the ">".
  if (!nfe.left(fimTag).contains(QLatin1String("xmlns=")))
    nfe.insert(4, QStringLiteral(" xmlns=\"http://www.portalfiscal.inf.br/nfe\""));
  return nfe;
}

// Text of a file or stream by its declared encoding, strictly (see XmlSeguro::Decodificar).
QString DecodificarXML(const QByteArray &aBytes) {
  return XmlSeguro::Decodificar(aBytes);
}

} // namespace

// ---------------------------------------------------------------------------------------------

// A new document starts from the configuration: model, layout version, environment and
// emission form, an exit paid in cash, the engine's name as issuing program, "SEM NUMERO" as
// the emitter's street number, and the DANFE's orientation when a print component is linked.
NotaFiscal::NotaFiscal(TNotasFiscais &aOwner) : fOwner(aOwner) {
  const TConfiguracoesNFe &conf = aOwner.Configuracoes();
  TIde &ide = fNFe.Ide;
  ide.modelo = conf.Geral.ModeloDF;
  fNFe.infNFe.Versao = conf.Geral.VersaoDF;
  ide.tpAmb = conf.WebServices.Ambiente;
  ide.tpEmis = conf.Geral.FormaEmissao;
  ide.tpNF = tnSaida;
  ide.indPag = ipVista;
  ide.verProc = QStringLiteral("OvraNFe");
  fNFe.Emit.enderEmit.nro = QStringLiteral("SEM NUMERO");
  // The hook may be unset or may return null; tpImp then keeps its default.
  if (iOvraNFeDANFE *danfe = aOwner.DANFE ? aOwner.DANFE() : nullptr)
    ide.tpImp = danfe->TipoImpressao();
}

// Clears the list's fComArvore when it points here, so the list is not left with a pointer to a
// destroyed note.
NotaFiscal::~NotaFiscal() {
  doSoltarArvore();
}

// Takes over the single tree the list allows. The note's own tree goes first, so a null argument
// simply leaves it without one; then the other holder, if there is one, gives up its tree.
void NotaFiscal::doGuardarArvore(std::shared_ptr<_xmlDoc> aArvore) {
  doSoltarArvore();
  if (!aArvore) return;
  if (fOwner.fComArvore) fOwner.fComArvore->doSoltarArvore();
  fArvore = std::move(aArvore);
  fOwner.fComArvore = this;
}

void NotaFiscal::doSoltarArvore() {
  fArvore.reset();
  // Another note may be the holder, and releasing this one must not make the list forget it.
  if (fOwner.fComArvore == this) fOwner.fComArvore = nullptr;
}

// Call this before doGuardarArvore, since it drops the tree. An empty text stays empty instead of
// becoming a lone declaration, because later steps test isEmpty() to decide whether to generate.
// Text without a signature clears fXMLAssinado, so an old signature does not outlive a regenerated
// document.
void NotaFiscal::SetXMLOriginal(const QString &aXML) {
  doSoltarArvore();
  fXMLOriginal = aXML.isEmpty() ? QString() : ComDeclaracaoUTF8(aXML);
  fXMLAssinado = fXMLOriginal.contains(QLatin1String("<Signature")) ? fXMLOriginal : QString();
}

QString NotaFiscal::NumID() const {
  return DigitosDoDocumento(fNFe.infNFe.ID);
}

// 135 and 155 also count as accepted events in IsComprovanteAceito; 136 counts there but not here.
bool NotaFiscal::Cancelada() const {
  const int s = cStat();
  return s == 101 || s == 135 || s == 151 || s == 155;
}

QString NotaFiscal::GerarXML() {
  doGerar(true);
  return fXMLOriginal;
}

// Runs the writer with the configured options. With aSerializar the text is stored and null is
// returned; without it only the tree comes back and fXMLOriginal still holds the former text, so
// the caller must set the new one.
std::shared_ptr<_xmlDoc> NotaFiscal::doGerar(bool aSerializar) {
  const QString idAnterior = fNFe.infNFe.ID;
  const TConfGeral &geral = fOwner.Configuracoes().Geral;
  TNFeXmlWriter writer(fNFe);
  TNFeXmlWriterOptions &op = writer.Opcoes();
  op.FormatoAlerta = geral.FormatoAlerta;
  op.RetirarAcentos = geral.RetirarAcentos;
  op.RetirarEspacos = geral.RetirarEspacos;
  op.IdentarXML = geral.IdentarXML;
  op.NormatizarMunicipios = geral.NormatizarMunicipios;
  op.PathArquivoMunicipios = geral.PathArquivoMunicipios;
  op.CamposFatObrigatorios = geral.CamposFatObrigatorios;
  op.ForcarGerarTagRejeicao938 = geral.ForcarGerarTagRejeicao938;
  op.ForcarGerarTagRejeicao906 = geral.ForcarGerarTagRejeicao906;
  op.QuebraLinha = geral.QuebraDeLinha;
  writer.Fuso() = geral.FusoHorario;
  writer.DefinirCSRT(geral.IdCSRT, geral.CSRT);
  writer.GerarXml(aSerializar);

  if (aSerializar) SetXMLOriginal(writer.Xml());
  // Replaces the alerts of the previous generation; Validar puts them in its messages.
  Alertas = writer.ListaDeAlertas().join(kCRLF);
  // The writer works on fNFe and may give it a new ID. A file name already set then follows it
  // within the same folder: "/x/OLD-nfe.xml" becomes "/x/NEW-nfe.xml".
  if (!NomeArq.isEmpty() && fNFe.infNFe.ID != idAnterior)
    NomeArq = QFileInfo(NomeArq).path() + QLatin1Char('/') + CalcularNomeArquivo();
  return aSerializar ? nullptr : writer.Arvore();
}

void NotaFiscal::Assinar() {
  TDFeSSL &ssl = fOwner.SSL();
  // The certificate is checked against the emitter before anything is generated. With a signing
  // hook this check is not made.
  if (!ssl.IsAntesDeAssinar()) ssl.ValidarCNPJCertificado(fNFe.Emit.CNPJCPF);
  TAssinaturaGerada gerada;
  QString assinado;
  // The writer's tree goes straight to the signer, which writes the signed text once; the
  // text is generated first only for a signing hook (it takes text), an indented document
  // (the indentation exists only in the text) or texts with line breaks (the text signer
  // drops them before signing).
  std::shared_ptr<_xmlDoc> arvore;
  if (!ssl.IsAntesDeAssinar() && !fOwner.Configuracoes().Geral.IdentarXML) {
    arvore = doGerar(false);
    // Dropping the tree sends the document down the text route below, where GerarXML writes it
    // again.
    if (arvore && !TDFeSSLXmlSignLibXml2::IsArvoreSemQuebrasDeLinha(arvore.get())) arvore.reset();
  }
  if (arvore) {
    try {
      assinado =
          ssl.AssinarArvore(arvore, QStringLiteral("NFe"), QStringLiteral("infNFe"), &gerada);
    } catch (...) {
      GerarXML(); // a failed signing leaves the unsigned text, as the text signer does
      throw;
    }
    SetXMLOriginal(kDeclaracao + assinado);
  } else {
    GerarXML();
    SetXMLOriginal(
        ssl.Assinar(fXMLOriginal, QStringLiteral("NFe"), QStringLiteral("infNFe"), {}, &gerada));
  }
  // Set outright, because SetXMLOriginal looks for "<Signature" and would leave this empty for a
  // signature written with a prefix.
  fXMLAssinado = fXMLOriginal;

  if (gerada.DigestValue.isEmpty()) {
    // Signed by the before-signing hook: the values are read from its text.
    fNFe.Signature.URI = URIReferencia(fXMLAssinado);
    fNFe.Signature.DigestValue = ValorTag(fXMLAssinado, QLatin1String("DigestValue"));
    fNFe.Signature.SignatureValue = ValorTag(fXMLAssinado, QLatin1String("SignatureValue"));
    fNFe.Signature.X509Certificate = ValorTag(fXMLAssinado, QLatin1String("X509Certificate"));
  } else {
    fNFe.Signature.URI = gerada.URI;
    fNFe.Signature.DigestValue = gerada.DigestValue;
    fNFe.Signature.SignatureValue = gerada.SignatureValue;
    fNFe.Signature.X509Certificate = gerada.X509Certificate;
    // Kept only now, after SetXMLOriginal, which would have dropped it. The next Validar uses it
    // instead of parsing the text.
    if (gerada.Arvore && IsNFeNoNamespace(gerada.Arvore.get()))
      doGuardarArvore(std::move(gerada.Arvore));
  }

  const TConfArquivos &arquivos = fOwner.Configuracoes().Arquivos;
  // With SalvarApenasNFeProcessadas on, signing writes no file. A name set earlier is used again;
  // otherwise the full path is worked out, which also creates its folder.
  if (arquivos.Salvar && !arquivos.SalvarApenasNFeProcessadas)
    fOwner.GravarArquivo(NomeArq.isEmpty() ? CalcularNomeArquivoCompleto() : NomeArq, fXMLAssinado);
}

void NotaFiscal::Validar() {
  const TConfiguracoesNFe &conf = fOwner.Configuracoes();
  // Layout 4.00 is always sent through the authorization service: its schema is "nfe".
  const auto schema = [&conf] {
    return NomeArquivoSchema(conf.Arquivos.GetPathSchemas(), QStringLiteral("nfe"),
                             conf.Geral.VersaoDF);
  };
  QString erro;
  bool ok = false;
  if (fArvore) {
    // The signer's tree of this very text: checked without parsing the text again.
    const std::shared_ptr<_xmlDoc> arvore = fArvore;
    doSoltarArvore();
    ok = fOwner.SSL().ValidarArvore(arvore.get(), schema(), erro);
  } else {
    const QString nfe = ExtrairNFe(fXMLAssinado.isEmpty() ? fXMLOriginal : fXMLAssinado);
    if (nfe.isEmpty())
      erro = QStringLiteral("NFe não encontrada no XML");
    else
      ok = fOwner.SSL().Validar(nfe, schema(), erro);
  }
  if (ok) return;
  const QString cabecalho = QStringLiteral("Falha na validação dos dados da nota: ") +
                            QString::number(fNFe.Ide.nNF) + kCRLF;
  // Without writer alerts the short text would name no cause: it then carries the schema's.
  ErroValidacao = cabecalho + (Alertas.trimmed().isEmpty() ? erro : Alertas);
  // The full message holds both alerts and schema error; ExibirErroSchema decides which of the two
  // messages is thrown, and both fields are filled either way.
  ErroValidacaoCompleto = cabecalho + Alertas + kCRLF + erro;
  throw EOvraNFeException(conf.Geral.ExibirErroSchema ? ErroValidacaoCompleto : ErroValidacao);
}

// Reports failure by returning false, not by raising. The cause goes to ErroValidacao, the field
// Validar also writes, so the later failure of the two is what remains there; success does not
// clear it.
bool NotaFiscal::VerificarAssinatura() {
  QString erro;
  if (fOwner.SSL().VerificarAssinatura(fXMLAssinado.isEmpty() ? fXMLOriginal : fXMLAssinado, erro,
                                       QStringLiteral("infNFe")))
    return true;
  ErroValidacao = QStringLiteral("Falha na validação da assinatura da nota: ") +
                  QString::number(fNFe.Ide.nNF) + kCRLF + erro;
  return false;
}

bool NotaFiscal::ValidarRegrasdeNegocios() {
  const TConfiguracoesNFe &conf = fOwner.Configuracoes();
  TNFeValidarRegras regras(fNFe);
  // The rules get the environment, emission form and state from the configuration, not from the
  // document being checked.
  regras.VersaoDF = conf.Geral.VersaoDF;
  regras.Ambiente = conf.WebServices.Ambiente;
  regras.tpEmis = conf.Geral.FormaEmissao;
  regras.CodigoUF = conf.WebServices.UFCodigo();
  regras.UF = conf.WebServices.UF();
  // "Now" is the current clock of the offset the document's date-times are held and sent in.
  const bool ok = regras.Validar(conf.Geral.FusoHorario.Agora(conf.WebServices.UFCodigo()));
  // Copied on success too, so errors of an earlier run do not linger.
  ErroRegrasdeNegocios = regras.Erros;
  return ok;
}

// The reader gets the stored text and not aXML, so the fields and the kept text come from the same
// string.
bool NotaFiscal::LerXML(const QString &aXML) {
  SetXMLOriginal(aXML);
  TNFeXmlReader reader(&fNFe);
  reader.SetArquivo(fXMLOriginal);
  return reader.LerXml();
}

bool NotaFiscal::GravarXML(const QString &aNomeArquivo, const QString &aPathArquivo) {
  // An existing text is saved as it stands; fields changed since then need GerarXML first.
  if (fXMLOriginal.isEmpty()) GerarXML();
  NomeArq = CalcularNomeArquivoCompleto(aNomeArquivo, aPathArquivo);
  // The routine may choose another name (an accepted proof is never replaced).
  const QString gravado = fOwner.GravarArquivo(NomeArq, fXMLOriginal);
  // The path is empty when the log hook took charge of a failed write; NomeArq then keeps the
  // planned name.
  if (!gravado.isEmpty()) NomeArq = gravado;
  return true;
}

bool NotaFiscal::GravarStream(QIODevice &aStream) {
  if (fXMLOriginal.isEmpty()) GerarXML();
  const QByteArray bytes = fXMLOriginal.toUtf8();
  // Compares bytes, not characters: "ã" counts as two. A partial write gives false.
  return aStream.write(bytes) == bytes.size();
}

QString NotaFiscal::CalcularNomeArquivo() const {
  const QString id = NumID();
  // Without an ID every such document would share the name "-nfe.xml".
  if (id.isEmpty()) throw EOvraNFeException(QStringLiteral("ID Inválido. Impossível Salvar XML"));
  return id + QStringLiteral("-nfe.xml");
}

QString NotaFiscal::CalcularPathArquivo() {
  const TConfArquivos &arquivos = fOwner.Configuracoes().Arquivos;
  // The issue date is used only when the option is on and the date is filled in; otherwise the
  // folder is dated today.
  const QDate data = arquivos.EmissaoPathNFe && !fNFe.Ide.dEmi.IsVazio() ? fNFe.Ide.dEmi.Data()
                                                                         : QDate::currentDate();
  // "NFe" is passed both as literal and as model. With the month level off the path already ends
  // in "/NFe", and GetPath does not add it again.
  return arquivos.GetPath(arquivos.PathNFe, QStringLiteral("NFe"), fNFe.Emit.CNPJCPF, fNFe.Emit.IE,
                          QStringLiteral("NFe"), data, &fOwner.SSL());
}

// A name that brings its own folder is returned unchanged and aPathArquivo is ignored. The name is
// worked out first, so a missing ID raises before CalcularPathArquivo creates a folder.
QString NotaFiscal::CalcularNomeArquivoCompleto(const QString &aNomeArquivo,
                                                const QString &aPathArquivo) {
  const QString nome =
      aNomeArquivo.isEmpty() ? CalcularNomeArquivo() : QDir::fromNativeSeparators(aNomeArquivo);
  if (nome.contains(QLatin1Char('/'))) return nome;
  QString pasta =
      aPathArquivo.isEmpty() ? CalcularPathArquivo() : QDir::fromNativeSeparators(aPathArquivo);
  if (!pasta.endsWith(QLatin1Char('/'))) pasta += QLatin1Char('/');
  return pasta + nome;
}

// ---------------------------------------------------------------------------------------------

TNotasFiscais::TNotasFiscais(TConfiguracoesNFe &aConfiguracoes, TDFeSSL &aSSL)
    : fConfiguracoes(aConfiguracoes), fSSL(aSSL) {}

TNotasFiscais::~TNotasFiscais() {
  // The notes' destructors reach back to fComArvore, so they run here while the list's members
  // still exist.
  fItens.clear();
}

// The notes are held by pointer, so the returned reference stays valid when more are added, until
// this note is removed.
NotaFiscal &TNotasFiscais::Add() {
  fItens.push_back(std::make_unique<NotaFiscal>(*this));
  return *fItens.back();
}

NotaFiscal &TNotasFiscais::Insert(int aIndice) {
  // The index is clamped: with three notes, -1 inserts at the front and 10 at the end.
  const auto pos = fItens.begin() + qBound(0, aIndice, Count());
  return **fItens.insert(pos, std::make_unique<NotaFiscal>(*this));
}

void TNotasFiscais::GerarNFe() {
  for (auto &item : fItens)
    item->GerarXML();
}

// An exception stops the loop: notes before the failing one stay signed, and those after it are
// not touched.
void TNotasFiscais::Assinar() {
  for (auto &item : fItens)
    item->Assinar();
}

void TNotasFiscais::Validar() {
  for (auto &item : fItens)
    item->Validar();
}

bool TNotasFiscais::VerificarAssinatura(QString &aErros) {
  aErros.clear();
  // An empty list is a failure here, while ValidarRegrasdeNegocios returns true for one.
  if (fItens.empty()) {
    aErros = QStringLiteral("Nenhuma NFe carregada");
    return false;
  }
  bool ok = true;
  for (auto &item : fItens)
    if (!item->VerificarAssinatura()) {
      ok = false;
      aErros += item->ErroValidacao + kCRLF;
    }
  return ok;
}

bool TNotasFiscais::ValidarRegrasdeNegocios(QString &aErros) {
  aErros.clear();
  QStringList vistos;
  bool ok = true;
  for (auto &item : fItens) {
    if (item->ValidarRegrasdeNegocios()) continue;
    ok = false;
    // Notes that fail with the same text are reported once, though each of them makes the result
    // false.
    if (!vistos.contains(item->ErroRegrasdeNegocios)) {
      vistos << item->ErroRegrasdeNegocios;
      aErros += item->ErroRegrasdeNegocios + kCRLF;
    }
  }
  return ok;
}

// Adds a note for each document found and returns how many. In
// "<nfeProc><NFe>…</NFe></nfeProc><NFe>…</NFe>" the wrapper at 0 beats its inner NFe at 9, so the
// whole nfeProc is the first piece; the search resumes after it and finds the second NFe, giving
// 2.
int TNotasFiscais::doCarregar(const QString &aTexto, bool aGerarNFe) {
  QString texto = aTexto;
  // A byte-order mark decoded into the text is not part of the XML.
  if (texto.startsWith(QChar(0xFEFF))) texto.remove(0, 1);
  texto.remove(ReDeclaracao());

  // The text is walked once: each form remembers where its next start and end tags lie, and
  // a form that no longer occurs ahead is not looked for again.
  struct TForma {
    QLatin1String Inicio, Fim;
    qsizetype ProximoInicio = -2; // -2: not looked for yet; -1: none ahead
    qsizetype ProximoFim = -2;
  };
  TForma formas[] = {{QLatin1String("<nfeProc"), QLatin1String("</nfeProc>")},
                     {QLatin1String("<procNFe"), QLatin1String("</procNFe>")},
                     {QLatin1String("<NFe"), QLatin1String("</NFe>")}};
  const QLatin1String fimNFe("</NFe>");
  qsizetype pos = 0;
  qsizetype proximoFimNFe = -2;
  int adicionados = 0;
  for (;;) {
    // Every form needs an "</NFe>", so the walk ends as soon as none lies ahead.
    if (proximoFimNFe != -1 && proximoFimNFe < pos) proximoFimNFe = texto.indexOf(fimNFe, pos);
    if (proximoFimNFe < 0) break;
    // The earliest document comes first, so that nothing in front of a processed one is lost.
    qsizetype inicio = -1;
    qsizetype fim = -1;
    for (TForma &f : formas) {
      if (f.ProximoInicio == -1) continue;
      // A remembered position is still good while it is not behind pos; only then is the text
      // searched again.
      if (f.ProximoInicio < pos) f.ProximoInicio = texto.indexOf(f.Inicio, pos);
      if (f.ProximoInicio < 0) continue;
      if (f.ProximoFim < f.ProximoInicio) f.ProximoFim = texto.indexOf(f.Fim, f.ProximoInicio);
      if (f.ProximoFim < 0) {
        f.ProximoInicio = -1; // no end tag ahead of this start, nor of any later one
        continue;
      }
      if (inicio < 0 || f.ProximoInicio < inicio) {
        inicio = f.ProximoInicio;
        fim = f.ProximoFim + f.Fim.size();
      }
    }
    if (inicio < 0) break;
    const QString pedaco = texto.mid(inicio, fim - inicio);
    // Continuing after the whole piece keeps the NFe inside a wrapper from being loaded a second
    // time.
    pos = fim;

    NotaFiscal &nota = Add();
    try {
      nota.LerXML(pedaco);
      if (aGerarNFe) nota.GerarXML();
    } catch (...) {
      // Add() appends, so the last note is the one that failed. Notes already loaded from the same
      // text stay in the list.
      fItens.pop_back();
      throw;
    }
    ++adicionados;
  }
  return adicionados;
}

namespace {

// The DANFE as PDF bytes; none (no template, no page) is a failure, never an empty file.
QByteArray PDFDoDANFE(iOvraNFeDANFE &aDANFE, const TNFe *aNFe) {
  QByteArray pdf;
  aDANFE.ImprimirDANFEPDF(pdf, aNFe);
  if (pdf.isEmpty()) throw EOvraNFeException(QStringLiteral("Não foi possível gerar o PDF do DANFE."));
  return pdf;
}

void GravarPDF(QIODevice &aStream, const QByteArray &aPDF) {
  if (aStream.write(aPDF) != aPDF.size())
    throw EOvraNFeException(QStringLiteral("Erro ao gravar o PDF: ") + aStream.errorString());
}

} // namespace

// One component serves both models; model 65 changes only the message, "DANFCe" instead of
// "DANFe".
iOvraNFeDANFE &NotaFiscal::DANFEDoModelo() {
  iOvraNFeDANFE *danfe = fOwner.DANFE ? fOwner.DANFE() : nullptr;
  if (!danfe)
    throw EOvraNFeException(QStringLiteral("Componente DA") +
                            (fNFe.Ide.modelo == 65 ? QStringLiteral("NFCe") : QStringLiteral("NFe")) +
                            QStringLiteral(" não associado."));
  return *danfe;
}

void NotaFiscal::Imprimir() {
  DANFEDoModelo().ImprimirDANFE(&fNFe);
}

void NotaFiscal::ImprimirPDF() {
  DANFEDoModelo().ImprimirDANFEPDF(&fNFe);
}

void NotaFiscal::ImprimirPDF(QIODevice &aStream) {
  // The PDF is complete in memory before the stream is touched, so a failed generation writes
  // nothing to it.
  GravarPDF(aStream, PDFDoDANFE(DANFEDoModelo(), &fNFe));
}

void NotaFiscal::EnviarEmail(const QString &aPara, const QString &aAssunto,
                             const QString &aMensagem, bool aEnviaPDF, const QStringList &aCC,
                             const QList<TAnexoEmail> &aAnexos, const QString &aResponderPara,
                             const QStringList &aCCO) {
  TOvraMail *mail = fOwner.Mail ? fOwner.Mail() : nullptr;
  if (!mail) throw EOvraNFeException(QStringLiteral("Componente OvraMail não associado"));
  if (fXMLOriginal.isEmpty()) GerarXML();
  TMensagemEmail m;
  m.Para = TMailSmtp::doSeparaEnderecos(aPara);
  m.Cc = aCC;
  m.Cco = aCCO;
  m.ResponderPara = aResponderPara;
  m.Assunto = aAssunto;
  m.CorpoTexto = aMensagem;
  // The XML comes first, then the PDF if asked for, then the caller's own attachments. A PDF that
  // cannot be made raises here, before anything is sent.
  m.Anexos << TAnexoEmail{NumID() + QStringLiteral("-nfe.xml"), fXMLOriginal.toUtf8(),
                          QStringLiteral("application/xml"), QString(), false};
  if (aEnviaPDF)
    m.Anexos << TAnexoEmail{NumID() + QStringLiteral("-nfe.pdf"), PDFDoDANFE(DANFEDoModelo(), &fNFe),
                            QStringLiteral("application/pdf"), QString(), false};
  m.Anexos << aAnexos;
  mail->Enviar(m);
}

void TNotasFiscais::ImprimirPDF(QIODevice &aStream) {
  iOvraNFeDANFE *danfe = DANFE ? DANFE() : nullptr;
  if (!danfe) doFalhaSemDANFE();
  // The null document puts all loaded notes into one PDF.
  GravarPDF(aStream, PDFDoDANFE(*danfe, nullptr));
}

void TNotasFiscais::Imprimir() {
  iOvraNFeDANFE *danfe = DANFE ? DANFE() : nullptr;
  if (!danfe) doFalhaSemDANFE();
  danfe->ImprimirDANFE(nullptr);
}

void TNotasFiscais::ImprimirPDF() {
  iOvraNFeDANFE *danfe = DANFE ? DANFE() : nullptr;
  if (!danfe) doFalhaSemDANFE();
  danfe->ImprimirDANFEPDF(nullptr);
}

bool TNotasFiscais::LoadFromString(const QString &aXML, bool aGerarNFe) {
  doCarregar(aXML, aGerarNFe);
  // Tells whether the list holds anything, earlier notes included; LoadFromFile instead tells
  // whether this call added a note.
  return Count() > 0;
}

bool TNotasFiscais::LoadFromStream(QIODevice &aStream, bool aGerarNFe) {
  return LoadFromString(DecodificarXML(aStream.readAll()), aGerarNFe);
}

bool TNotasFiscais::LoadFromFile(const QString &aCaminhoArquivo, bool aGerarNFe) {
  QFile f(aCaminhoArquivo);
  if (!f.open(QIODevice::ReadOnly))
    throw EOvraNFeException(QStringLiteral("Arquivo: %1 não encontrado").arg(aCaminhoArquivo));
  // A file without declaration is read as UTF-8, like one that declares it.
  const int antes = Count();
  const int adicionados = doCarregar(DecodificarXML(f.readAll()), aGerarNFe);
  // New notes are at the end: with two loaded before and three in the file, notes 2, 3 and 4 take
  // the path. GravarXML without arguments works out a new name and does not reuse this one.
  for (int i = antes; i < antes + adicionados; ++i)
    Items(i).NomeArq = aCaminhoArquivo;
  return adicionados > 0;
}

bool TNotasFiscais::GravarXML(const QString &aPathNomeArquivo) {
  QString nome;
  QString pasta;
  if (!aPathNomeArquivo.isEmpty()) {
    const QFileInfo info(QDir::fromNativeSeparators(aPathNomeArquivo));
    nome = info.fileName();
    // "out/" gives an empty name and the folder "out", so each note uses its own name there.
    // "x.xml" gives no folder, and each note works out its own.
    if (aPathNomeArquivo.contains(QLatin1Char('/')) || aPathNomeArquivo.contains(QLatin1Char('\\')))
      pasta = info.path();
  }
  for (auto &item : fItens)
    if (!item->GravarXML(nome, pasta)) return false;
  return true;
}

QString TNotasFiscais::GravarArquivo(const QString &aNome, const QString &aConteudo,
                                     const QString &aPasta) {
  try {
    return GravarArquivoXML(fConfiguracoes.Arquivos, aNome, aConteudo, aPasta);
  } catch (const EOvraNFeException &e) {
    bool tratado = false;
    // A handler that sets tratado takes charge of the failure: nothing is raised and the empty
    // path below tells the caller that no file was written.
    if (OnGerarLog) OnGerarLog(QStringLiteral("ERRO: ") + e.Mensagem(), tratado);
    if (!tratado) throw;
  } catch (const std::exception &e) {
    // Other exceptions skip the log and reach the caller as the engine's type.
    throw EOvraNFeException(QStringLiteral("Erro ao salvar.\r\n") + QString::fromUtf8(e.what()));
  }
  return {};
}
