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

namespace {

const QString kDeclaracao = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
const QString kCRLF = QStringLiteral("\r\n");

const QRegularExpression &ReDeclaracao() {
  static const QRegularExpression re(QStringLiteral("<\\?xml[^>]*\\?>"));
  return re;
}

bool IsDeclaracaoUTF8(const QString &aDeclaracao) {
  static const QRegularExpression re(QStringLiteral("encoding\\s*=\\s*[\"']utf-8[\"']"),
                                     QRegularExpression::CaseInsensitiveOption);
  return re.match(aDeclaracao).hasMatch();
}

QString ComDeclaracaoUTF8(const QString &aXML) {
  static const QRegularExpression reInicio(QStringLiteral("^\\s*<\\?xml[^>]*\\?>"));
  const auto m = reInicio.match(aXML);
  if (!m.hasMatch()) return kDeclaracao + aXML;
  if (IsDeclaracaoUTF8(m.captured())) return aXML;
  QString r = aXML;
  r.replace(m.capturedStart(), m.capturedLength(), kDeclaracao);
  return r;
}

QString ValorTag(const QString &aXML, const QString &aTag) {
  const QRegularExpression re(QStringLiteral("<%1(?:\\s[^>]*)?>([^<]*)</%1>").arg(aTag));
  return re.match(aXML).captured(1);
}

// The NFe element of a text (a bare NFe or inside nfeProc), with the NF-e namespace declared on
// it so that it validates on its own.
QString ExtrairNFe(const QString &aXML) {
  static const QRegularExpression reInicio(QStringLiteral("<NFe[\\s>]"));
  const auto m = reInicio.match(aXML);
  const qsizetype fim = aXML.indexOf(QStringLiteral("</NFe>"));
  if (!m.hasMatch() || fim < m.capturedStart()) return {};
  QString nfe = aXML.mid(m.capturedStart(), fim + 6 - m.capturedStart());
  const qsizetype fimTag = nfe.indexOf(QLatin1Char('>'));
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

NotaFiscal::NotaFiscal(TNotasFiscais &aOwner) : fOwner(aOwner) {
  fNFe.Ide.modelo = aOwner.Configuracoes().Geral.ModeloDF;
  fNFe.infNFe.Versao = aOwner.Configuracoes().Geral.VersaoDF;
}

void NotaFiscal::SetXMLOriginal(const QString &aXML) {
  fXMLOriginal = aXML.isEmpty() ? QString() : ComDeclaracaoUTF8(aXML);
  fXMLAssinado = fXMLOriginal.contains(QLatin1String("<Signature")) ? fXMLOriginal : QString();
}

QString NotaFiscal::NumID() const {
  return DigitosDoDocumento(fNFe.infNFe.ID);
}

bool NotaFiscal::Cancelada() const {
  const int s = cStat();
  return s == 101 || s == 135 || s == 151 || s == 155;
}

QString NotaFiscal::GerarXML() {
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
  writer.GerarXml();

  SetXMLOriginal(writer.Xml());
  Alertas = writer.ListaDeAlertas().join(kCRLF);
  if (!NomeArq.isEmpty() && fNFe.infNFe.ID != idAnterior)
    NomeArq = QFileInfo(NomeArq).path() + QLatin1Char('/') + CalcularNomeArquivo();
  return fXMLOriginal;
}

void NotaFiscal::Assinar() {
  TDFeSSL &ssl = fOwner.SSL();
  if (!ssl.IsAntesDeAssinar()) ssl.ValidarCNPJCertificado(fNFe.Emit.CNPJCPF);
  GerarXML();
  SetXMLOriginal(ssl.Assinar(fXMLOriginal, QStringLiteral("NFe"), QStringLiteral("infNFe")));
  fXMLAssinado = fXMLOriginal;

  static const QRegularExpression reURI(QStringLiteral("<Reference URI=\"([^\"]*)\""));
  fNFe.Signature.URI = reURI.match(fXMLAssinado).captured(1);
  fNFe.Signature.DigestValue = ValorTag(fXMLAssinado, QStringLiteral("DigestValue"));
  fNFe.Signature.SignatureValue = ValorTag(fXMLAssinado, QStringLiteral("SignatureValue"));
  fNFe.Signature.X509Certificate = ValorTag(fXMLAssinado, QStringLiteral("X509Certificate"));

  const TConfArquivos &arquivos = fOwner.Configuracoes().Arquivos;
  if (arquivos.Salvar && !arquivos.SalvarApenasNFeProcessadas)
    fOwner.GravarArquivo(NomeArq.isEmpty() ? CalcularNomeArquivoCompleto() : NomeArq, fXMLAssinado);
}

void NotaFiscal::Validar() {
  const TConfiguracoesNFe &conf = fOwner.Configuracoes();
  const QString nfe = ExtrairNFe(fXMLAssinado.isEmpty() ? fXMLOriginal : fXMLAssinado);
  QString erro;
  bool ok = false;
  if (nfe.isEmpty()) {
    erro = QStringLiteral("NFe não encontrada no XML");
  } else {
    // Layout 4.00 is always sent through the authorization service: its schema is "nfe".
    const QString schema = NomeArquivoSchema(conf.Arquivos.GetPathSchemas(), QStringLiteral("nfe"),
                                             conf.Geral.VersaoDF);
    ok = fOwner.SSL().Validar(nfe, schema, erro);
  }
  if (ok) return;
  ErroValidacao = QStringLiteral("Falha na validação dos dados da nota: ") +
                  QString::number(fNFe.Ide.nNF) + kCRLF + Alertas;
  ErroValidacaoCompleto = ErroValidacao + kCRLF + erro;
  throw EOvraNFeException(conf.Geral.ExibirErroSchema ? ErroValidacaoCompleto : ErroValidacao);
}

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
  regras.VersaoDF = conf.Geral.VersaoDF;
  regras.Ambiente = conf.WebServices.Ambiente;
  regras.tpEmis = conf.Geral.FormaEmissao;
  regras.CodigoUF = conf.WebServices.UFCodigo();
  regras.UF = conf.WebServices.UF();
  const bool ok = regras.Validar(QDateTime::currentDateTime());
  ErroRegrasdeNegocios = regras.Erros;
  return ok;
}

bool NotaFiscal::LerXML(const QString &aXML) {
  SetXMLOriginal(aXML);
  TNFeXmlReader reader(&fNFe);
  reader.SetArquivo(fXMLOriginal);
  return reader.LerXml();
}

bool NotaFiscal::GravarXML(const QString &aNomeArquivo, const QString &aPathArquivo) {
  if (fXMLOriginal.isEmpty()) GerarXML();
  NomeArq = CalcularNomeArquivoCompleto(aNomeArquivo, aPathArquivo);
  // The routine may choose another name (an accepted proof is never replaced).
  const QString gravado = fOwner.GravarArquivo(NomeArq, fXMLOriginal);
  if (!gravado.isEmpty()) NomeArq = gravado;
  return true;
}

bool NotaFiscal::GravarStream(QIODevice &aStream) {
  if (fXMLOriginal.isEmpty()) GerarXML();
  const QByteArray bytes = fXMLOriginal.toUtf8();
  return aStream.write(bytes) == bytes.size();
}

QString NotaFiscal::CalcularNomeArquivo() const {
  const QString id = NumID();
  if (id.isEmpty()) throw EOvraNFeException(QStringLiteral("ID Inválido. Impossível Salvar XML"));
  return id + QStringLiteral("-nfe.xml");
}

QString NotaFiscal::CalcularPathArquivo() {
  const TConfArquivos &arquivos = fOwner.Configuracoes().Arquivos;
  const QDate data = arquivos.EmissaoPathNFe && !fNFe.Ide.dEmi.IsVazio() ? fNFe.Ide.dEmi.Data()
                                                                         : QDate::currentDate();
  return arquivos.GetPath(arquivos.PathNFe, QStringLiteral("NFe"), fNFe.Emit.CNPJCPF, fNFe.Emit.IE,
                          QStringLiteral("NFe"), data, &fOwner.SSL());
}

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

NotaFiscal &TNotasFiscais::Add() {
  fItens.push_back(std::make_unique<NotaFiscal>(*this));
  return *fItens.back();
}

NotaFiscal &TNotasFiscais::Insert(int aIndice) {
  const auto pos = fItens.begin() + qBound(0, aIndice, Count());
  return **fItens.insert(pos, std::make_unique<NotaFiscal>(*this));
}

void TNotasFiscais::GerarNFe() {
  for (auto &item : fItens)
    item->GerarXML();
}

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
    if (!vistos.contains(item->ErroRegrasdeNegocios)) {
      vistos << item->ErroRegrasdeNegocios;
      aErros += item->ErroRegrasdeNegocios + kCRLF;
    }
  }
  return ok;
}

int TNotasFiscais::doCarregar(const QString &aTexto, bool aGerarNFe) {
  QString texto = aTexto;
  if (texto.startsWith(QChar(0xFEFF))) texto.remove(0, 1);
  texto.remove(ReDeclaracao());
  texto = texto.trimmed();

  int adicionados = 0;
  while (texto.contains(QLatin1String("</NFe>"))) {
    // The earliest document comes first, so that nothing in front of a processed one is lost.
    struct TForma {
      QString Inicio, Fim;
    };
    const TForma formas[] = {{QStringLiteral("<nfeProc"), QStringLiteral("</nfeProc>")},
                             {QStringLiteral("<procNFe"), QStringLiteral("</procNFe>")},
                             {QStringLiteral("<NFe"), QStringLiteral("</NFe>")}};
    qsizetype inicio = -1;
    qsizetype fim = -1;
    for (const TForma &f : formas) {
      const qsizetype i = texto.indexOf(f.Inicio);
      const qsizetype j = i >= 0 ? texto.indexOf(f.Fim, i) : -1;
      if (i >= 0 && j >= 0 && (inicio < 0 || i < inicio)) {
        inicio = i;
        fim = j + f.Fim.size();
      }
    }
    if (inicio < 0) break;
    const QString pedaco = texto.mid(inicio, fim - inicio);
    texto = texto.mid(fim).trimmed();

    NotaFiscal &nota = Add();
    try {
      nota.LerXML(pedaco);
      if (aGerarNFe) nota.GerarXML();
    } catch (...) {
      fItens.pop_back();
      throw;
    }
    ++adicionados;
  }
  return adicionados;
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
    if (OnGerarLog) OnGerarLog(QStringLiteral("ERRO: ") + e.Mensagem(), tratado);
    if (!tratado) throw;
  } catch (const std::exception &e) {
    throw EOvraNFeException(QStringLiteral("Erro ao salvar.\r\n") + QString::fromUtf8(e.what()));
  }
  return {};
}
