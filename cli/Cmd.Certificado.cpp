// Certificate and signature commands:
//   velarix certificado (--pfx FILE --senha S | --pkcs11 [MODULE] --serie SERIAL --pin P)
//   velarix certificados [--pkcs11 MODULE]
//   velarix assinar FILE (certificate options) [--sha256] [-o OUT]
//   velarix verificar FILE
//   velarix validar FILE [--schemas DIR]
// The document kind (NF-e, event, voiding) is taken from the root element.
#include "cli/Comando.h"

#include "core/Helper.System.h"
#include "engine/base/EOvraNFeException.h"
#include "engine/base/XmlSeguro.h"
#include "engine/ssl/DFeSSL.XmlSign.h"
#include "engine/ssl/DFeSSL.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

// Shows or lists certificates, and signs, verifies or validates one XML file per run. The commands
// that take a file read it through LerTexto and derive from its text the signed element, the
// signer's data or the schema name. Showing and signing fill a local TDFeSSL through
// ConfigurarCertificado before asking it for anything, while verifying and validating use static
// functions and need no certificate options. Exit code 2 stands for wrong use or missing
// certificate options, 1 for a failed operation and 0 for success.
const char *const kUsoCertificado =
    "Uso: velarix certificado (--pfx ARQUIVO --senha SENHA | --pkcs11 [MODULO] --serie SERIE "
    "--pin PIN)\n";
const char *const kUsoCertificados = "Uso: velarix certificados [--pkcs11 MODULO]\n";
const char *const kUsoAssinar =
    "Uso: velarix assinar ARQUIVO (--pfx ARQUIVO --senha SENHA | --pkcs11 [MODULO] "
    "--serie SERIE --pin PIN) [--sha256] [-o SAIDA]\n"
    "  A senha pode vir de --senha-arquivo ARQUIVO ou da variável VELARIX_SENHA_CERTIFICADO.\n";
const char *const kUsoVerificar =
    "Uso: velarix verificar ARQUIVO [--ca PEM] [--somente-integridade]\n"
    "  Confere o resumo e o valor da assinatura e, sem --somente-integridade, a "
    "cadeia do certificado (ICP-Brasil e --ca), sua validade na data do documento e "
    "se é da empresa emitente.\n";
const char *const kUsoValidar = "Uso: velarix validar ARQUIVO [--schemas PASTA]\n";

// Options whose next word is their value, so that Posicionais does not count that word as a file:
// "nota.xml --pfx c.pfx" leaves one positional argument. --pkcs11 is left out because its value is
// optional; SemModulo takes that word away instead.
const QStringList kOpcoesComValor = {QStringLiteral("--pfx"),           QStringLiteral("--senha"),
                                     QStringLiteral("--senha-arquivo"), QStringLiteral("--serie"),
                                     QStringLiteral("--pin"),           QStringLiteral("-o"),
                                     QStringLiteral("--schemas"),       QStringLiteral("--ca")};

// Raiz and DocElement differ when the signed document is wrapped: a file with the root nfeProc
// gives Raiz nfeProc, DocElement NFe and InfElement infNFe. Signing and verifying use the last
// two, the choice of the schema uses Raiz.
struct TTipoDocumento {
  QString Raiz;       // root element of the file
  QString DocElement; // element that receives the signature
  QString InfElement; // signed element
};

// A false return has already printed its message, so the callers just exit 1. aTexto may hold
// decoded text even then, because it is assigned before the second check, and must not be used.
bool LerTexto(const QString &aArquivo, QString &aTexto) {
  QFile f(aArquivo);
  if (!f.open(QIODevice::ReadOnly)) {
    Erro() << "Arquivo: " << aArquivo << " não encontrado\n";
    return false;
  }
  // The bytes must hold their declared encoding, and the text must be a document without a
  // DOCTYPE, before anything is signed, verified or validated.
  try {
    aTexto = XmlSeguro::Decodificar(f.readAll());
    XmlSeguro::LerOuFalhar(aTexto.toUtf8());
  } catch (const EOvraNFeException &e) {
    Erro() << e.Mensagem() << "\n";
    return false;
  }
  return true;
}

// Works on the text, without a tree. The pattern steps over "<?" and "<!" and drops a namespace
// prefix, so "<?xml ...?><nfeProc ...>" gives nfeProc. The kind comes from the signed element and
// not from the root, which lets an envEvento and a bare evento share one answer; a text with
// neither infEvento nor infInut is taken as an NF-e.
TTipoDocumento TipoDoDocumento(const QString &aXML) {
  static const QRegularExpression reRaiz(
      QStringLiteral("<(?!\\?|!)(?:[A-Za-z_][\\w.-]*:)?([A-Za-z_][\\w.-]*)"));
  const QString raiz = reRaiz.match(aXML).captured(1);
  if (aXML.contains(QLatin1String("<infEvento")))
    return {raiz, QStringLiteral("evento"), QStringLiteral("infEvento")};
  if (aXML.contains(QLatin1String("<infInut")))
    return {raiz, QStringLiteral("inutNFe"), QStringLiteral("infInut")};
  return {raiz, QStringLiteral("NFe"), QStringLiteral("infNFe")};
}

// Emitter and date of a document, as its signer must match them.
struct TAssinante {
  QString CNPJ;
  QDateTime Data;
};

// In an NF-e the CNPJ must stand right after <emit>, so that the recipient's is not taken for it;
// in the other kinds the first CNPJ of the text is used. Whatever is not found stays empty: a
// blank CNPJ, or an invalid Data when the document has neither dhEmi nor dhEvento.
TAssinante DadosDoAssinante(const QString &aXML, const TTipoDocumento &aTipo) {
  static const QRegularExpression reEmit(QStringLiteral("<emit>\\s*<CNPJ>(\\d+)</CNPJ>"));
  static const QRegularExpression reCNPJ(QStringLiteral("<CNPJ>(\\d+)</CNPJ>"));
  static const QRegularExpression reData(
      QStringLiteral("<(?:dhEmi|dhEvento)>([^<]+)</(?:dhEmi|dhEvento)>"));
  TAssinante r;
  r.CNPJ = (aTipo.InfElement == QLatin1String("infNFe") ? reEmit : reCNPJ).match(aXML).captured(1);
  // ISODate reads the UTC offset too: 2025-03-14T10:00:00-03:00 is the instant 13:00 UTC, whatever
  // the time zone of the machine.
  r.Data = QDateTime::fromString(reData.match(aXML).captured(1).trimmed(), Qt::ISODate);
  return r;
}

// Module of "--pkcs11 [MODULE]" or "--pkcs11=MODULE": the next argument when it names a
// library; empty means the default module.
QString ModuloPKCS11(const QStringList &aArgs) {
  for (qsizetype i = 0; i < aArgs.size(); ++i) {
    // 9 is the length of "--pkcs11=", so "--pkcs11=/usr/lib/p11.so" gives "/usr/lib/p11.so".
    if (aArgs.at(i).startsWith(QLatin1String("--pkcs11="))) return aArgs.at(i).mid(9);
    // The next word is a module only if it contains ".so" and does not begin with "-". In
    // "--pkcs11 nota.xml --serie 1A" the file therefore stays a positional argument and the
    // default module is used.
    if (aArgs.at(i) == QLatin1String("--pkcs11") && i + 1 < aArgs.size() &&
        !aArgs.at(i + 1).startsWith(QLatin1Char('-')) &&
        aArgs.at(i + 1).contains(QLatin1String(".so")))
      return aArgs.at(i + 1);
  }
  return {};
}

// Without this the module of "--pkcs11 MODULE" would count as a second file in doAssinar. In the
// "--pkcs11=MODULE" form the module is not a word of its own, so removeOne normally finds nothing
// to remove.
QStringList SemModulo(const QStringList &aArgs) {
  QStringList r = aArgs;
  const QString modulo = ModuloPKCS11(aArgs);
  if (!modulo.isEmpty()) r.removeOne(modulo);
  return r;
}

// Configures the certificate from the options; false (with a message) when they are missing.
bool ConfigurarCertificado(const QStringList &aArgs, TDFeSSL &aSSL) {
  // The token is tested first: when both --pkcs11 and --pfx are given, --pfx is ignored.
  if (IsOpcao(aArgs, QStringLiteral("--pkcs11"))) {
    const QString serie = ValorOpcao(aArgs, QStringLiteral("--serie"));
    if (serie.isEmpty()) {
      Erro() << "Informe --serie com o número de série do certificado do token\n";
      return false;
    }
    // Despite its name, libWinCrypt is the value set here together with a PKCS#11 module and a
    // serial number; a .pfx file goes with libOpenSSL.
    aSSL.SetSSLLib(TSSLLib::libWinCrypt);
    aSSL.SetModuloPKCS11(ModuloPKCS11(aArgs));
    aSSL.SetNumeroSerie(serie);
    bool ok = false;
    // SetSenha runs even when ok comes back false, so a caller must test the result of this
    // function before it uses aSSL.
    aSSL.SetSenha(SenhaCertificado(aArgs, QStringLiteral("--pin"), ok));
    return ok;
  }
  const QString pfx = ValorOpcao(aArgs, QStringLiteral("--pfx"));
  if (pfx.isEmpty()) {
    Erro() << "Informe --pfx ARQUIVO (--senha SENHA, --senha-arquivo ARQUIVO ou a variável "
              "VELARIX_SENHA_CERTIFICADO) ou --pkcs11 [MODULO] --serie SERIE --pin PIN\n";
    return false;
  }
  aSSL.SetSSLLib(TSSLLib::libOpenSSL);
  aSSL.SetArquivoPFX(pfx);
  bool ok = false;
  aSSL.SetSenha(SenhaCertificado(aArgs, QStringLiteral("--senha"), ok));
  return ok;
}

void MostrarCertificado(const TDadosCertificado &aDados) {
  Saida() << "Titular: " << aDados.RazaoSocial << "\n"
          << "CNPJ: " << aDados.CNPJ << "\n"
          << "Validade: " << aDados.DataVenc.toString(QStringLiteral("dd/MM/yyyy")) << "\n"
          << "Série: " << aDados.NumeroSerie << "\n"
          << "Emissor: " << aDados.IssuerName() << "\n";
}

int doCertificado(const QStringList &aArgs) {
  TDFeSSL ssl;
  if (!ConfigurarCertificado(aArgs, ssl)) return 2;
  try {
    MostrarCertificado(ssl.DadosCertificado());
    Saida().flush();
    return 0;
  } catch (const EOvraNFeException &e) {
    Erro() << e.Mensagem() << "\n";
    return 1;
  }
}

// Needs neither a serial number nor a PIN option. Each certificate is one line of tab-separated
// columns, the first being the serial number, by which ConfigurarCertificado selects a
// certificate. An empty list prints nothing and still exits 0.
int doCertificados(const QStringList &aArgs) {
  TDFeSSL ssl;
  ssl.SetSSLLib(TSSLLib::libWinCrypt);
  ssl.SetModuloPKCS11(ModuloPKCS11(aArgs));
  try {
    ssl.LerCertificadosStore();
  } catch (const EOvraNFeException &e) {
    Erro() << e.Mensagem() << "\n";
    return 1;
  }
  for (const TDadosCertificado &d : ssl.ListaCertificados())
    Saida() << d.NumeroSerie << "\t" << d.DataVenc.toString(QStringLiteral("dd/MM/yyyy")) << "\t"
            << d.CNPJ << "\t" << d.RazaoSocial << "\n";
  Saida().flush();
  return 0;
}

int doAssinar(const QStringList &aArgs) {
  const QStringList posicionais = Posicionais(SemModulo(aArgs), kOpcoesComValor);
  if (posicionais.size() != 1) {
    Erro() << kUsoAssinar;
    return 2;
  }
  QString xml;
  // The file comes before the certificate: an unreadable or refused document exits 1 even if the
  // certificate options are missing as well.
  if (!LerTexto(posicionais.at(0), xml)) return 1;
  TDFeSSL ssl;
  if (!ConfigurarCertificado(aArgs, ssl)) return 2;
  // The digest has to be chosen before Assinar; without the option the one TDFeSSL starts with is
  // kept.
  if (IsOpcao(aArgs, QStringLiteral("--sha256"))) ssl.SetSSLDgst(TSSLDgst::dgstSHA256);
  const TTipoDocumento tipo = TipoDoDocumento(xml);
  try {
    // The same certificate checks as the send: nothing is signed with an expired certificate
    // or with another company's.
    const QDateTime venc = ssl.GetCertDataVenc();
    // Compares with the clock of the machine and not with the date in the document, unlike
    // doVerificar, which hands over the document's own date.
    if (venc.isValid() && venc < QDateTime::currentDateTime()) {
      Erro() << "Data de Validade do Certificado já expirou: "
             << venc.toString(QStringLiteral("dd/MM/yyyy")) << "\n";
      return 1;
    }
    // Returns nothing that is used here: a refusal has to arrive as an EOvraNFeException, which
    // skips both the signing and the output.
    ssl.ValidarCNPJCertificado(DadosDoAssinante(xml, tipo).CNPJ);
    const QString assinado = ssl.Assinar(xml, tipo.DocElement, tipo.InfElement);
    const QString saida = ValorOpcao(aArgs, QStringLiteral("-o"));
    if (saida.isEmpty()) {
      // The standard output gets a line break after the XML; the file of -o receives the signed
      // bytes alone.
      Saida() << assinado << "\n";
      Saida().flush();
      return 0;
    }
    QSaveFile f(saida);
    const QByteArray bytes = assinado.toUtf8();
    // QSaveFile writes to a temporary file and puts it in place only at commit(), so an existing
    // output file survives a failed write. The chain stops at the first failure, and a short write
    // counts as one, so commit() is reached only with all bytes written.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
      Erro() << "Erro ao salvar.\r\nNão foi possível gravar o arquivo " << saida << ": "
             << f.errorString() << "\n";
      return 1;
    }
    return 0;
  } catch (const EOvraNFeException &e) {
    Erro() << e.Mensagem() << "\n";
    return 1;
  }
}

int doVerificar(const QStringList &aArgs) {
  const QStringList posicionais = Posicionais(aArgs, kOpcoesComValor);
  if (posicionais.size() != 1) {
    Erro() << kUsoVerificar;
    return 2;
  }
  QString xml;
  if (!LerTexto(posicionais.at(0), xml)) return 1;
  const TTipoDocumento tipo = TipoDoDocumento(xml);
  QString erro;
  // Integrity comes first, because the CNPJ and the date used further down are read from this same
  // text and mean something only if it was not altered after signing.
  if (!TDFeSSLXmlSignLibXml2::VerificarAssinatura(xml, erro, tipo.InfElement)) {
    Erro() << erro << "\n";
    return 1;
  }
  if (!IsOpcao(aArgs, QStringLiteral("--somente-integridade"))) {
    const TAssinante assinante = DadosDoAssinante(xml, tipo);
    QStringList cas = {
        THelperSystem::doCaminhoRecurso(QStringLiteral("icp-brasil/icp-brasil-bundle.pem"))};
    // --ca adds a file to the ICP-Brasil bundle and does not replace it.
    if (!ValorOpcao(aArgs, QStringLiteral("--ca")).isEmpty())
      cas << ValorOpcao(aArgs, QStringLiteral("--ca"));
    if (!TDFeSSLXmlSignLibXml2::VerificarAssinante(xml, tipo.InfElement, cas, assinante.Data,
                                                   assinante.CNPJ, erro)) {
      Erro() << erro << "\n";
      return 1;
    }
  }
  // The same line is printed with --somente-integridade, where it covers the digest and the
  // signature value but not the signer.
  Saida() << "Assinatura válida\n";
  Saida().flush();
  return 0;
}

// Schema of a document by its root element, in the version the document declares.
QString SchemaDoDocumento(const QString &aXML, const QString &aPasta) {
  const TTipoDocumento tipo = TipoDoDocumento(aXML);
  static const QRegularExpression reVersao(QStringLiteral("versao=\"([0-9.]+)\""));
  static const QRegularExpression reTpEvento(QStringLiteral("<tpEvento>(\\d+)</tpEvento>"));
  // The first versao attribute of the text counts, which in a wrapped document is the wrapper's if
  // it has one. versao="4.00" gives 4.0; without the attribute the result is 0.
  const double versao = reVersao.match(aXML).captured(1).toDouble();
  QString base;
  // The base name follows the root: nfeProc gives procNFe, and an evento with tpEvento 110111
  // gives e110111. Other roots serve as the name themselves.
  if (tipo.Raiz == QLatin1String("NFe"))
    base = QStringLiteral("nfe");
  else if (tipo.Raiz == QLatin1String("nfeProc"))
    base = QStringLiteral("procNFe");
  else if (tipo.Raiz == QLatin1String("evento"))
    base = QStringLiteral("e") + reTpEvento.match(aXML).captured(1);
  else
    base = tipo.Raiz; // envEvento, procEventoNFe, inutNFe, procInutNFe ...
  return NomeArquivoSchema(aPasta, base, versao);
}

int doValidar(const QStringList &aArgs) {
  const QStringList posicionais = Posicionais(aArgs, kOpcoesComValor);
  if (posicionais.size() != 1) {
    Erro() << kUsoValidar;
    return 2;
  }
  QString xml;
  if (!LerTexto(posicionais.at(0), xml)) return 1;
  // A folder given with --schemas takes the place of the installed one; the two are not searched
  // in turn.
  const QString pasta =
      ValorOpcao(aArgs, QStringLiteral("--schemas"),
                 THelperSystem::doCaminhoRecurso(QStringLiteral("Schemas/NFe")));
  try {
    const QString schema = SchemaDoDocumento(xml, pasta);
    QString erro;
    if (!TDFeSSLXmlSignLibXml2::Validar(xml, schema, erro)) {
      Erro() << erro << "\n";
      return 1;
    }
    Saida() << "XML válido (" << QFileInfo(schema).fileName() << ")\n";
    Saida().flush();
    return 0;
  } catch (const EOvraNFeException &e) {
    Erro() << e.Mensagem() << "\n";
    return 1;
  }
}

} // namespace

VELARIX_COMANDO("certificado", "mostra titular, CNPJ, validade, série e emissor de um certificado",
                doCertificado);
VELARIX_COMANDO("certificados", "lista os certificados dos tokens PKCS#11", doCertificados);
VELARIX_COMANDO("assinar", "assina uma NF-e, um evento ou uma inutilização", doAssinar);
VELARIX_COMANDO("verificar", "verifica a assinatura de um documento", doVerificar);
VELARIX_COMANDO("validar", "valida um documento contra os schemas", doValidar);
// kUsoAssinar, kUsoVerificar and kUsoValidar are also printed by their commands on a wrong count
// of files, so one edit changes both uses.
VELARIX_USO_DE("certificado", kUsoCertificado);
VELARIX_USO_DE("certificados", kUsoCertificados);
VELARIX_USO_DE("assinar", kUsoAssinar);
VELARIX_USO_DE("verificar", kUsoVerificar);
VELARIX_USO_DE("validar", kUsoValidar);
