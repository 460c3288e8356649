/*
 * Builds what the accountant receives for a period: PDF listings, zips of the XML files, and the
 * e-mail that carries them. A package first checks that the period has authorized invoices, then
 * looks at which folders exist for the month and produces a listing, a zip or both for each,
 * returning the file paths in attachment order. Those paths go to doMensagem, which reads the
 * files into memory, and doEnviar sends the result. The emitter held by the shared invoice data
 * module supplies the folder, the company name and the SMTP settings, so it is loaded before any
 * of them is read. The SMTP settings themselves can be fetched from a service and stored in the
 * company's row.
 */
#include "issuing/Contador.Nfe.h"

#include "core/Beans.Smtp.h"
#include "core/Helper.Excecao.h"
#include "core/Helper.RequestPadrao.h"
#include "core/Helper.Segredo.h"
#include "core/Helper.System.h"
#include "db/DataModule.Dados.h"
#include "db/Dataset.Factory.h"
#include "db/Helper.Registro.h"
#include "db/Tabela.Memoria.h"
#include "engine/report/Report.Engine.h"
#include "issuing/DataModule.Nfe.h"
#include "issuing/Service.Nfe.h"
#include "issuing/Service.NfeEvento.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <zip.h>

namespace {

const QString kSemDados = QStringLiteral("Não existem dados para o período !");
const QString kSemArquivos = QStringLiteral("Não existem arquivos para o período !");

// File names are appended directly to the result, so it must end in a slash; on Windows,
// "C:\saida" becomes "C:/saida/".
QString ComBarra(QString aPasta) {
  aPasta = QDir::fromNativeSeparators(aPasta);
  if (!aPasta.endsWith(QLatin1Char('/'))) aPasta += QLatin1Char('/');
  return aPasta;
}

// Strips the punctuation of a document number for use in a folder name: "12.345/0001" gives
// "123450001".
QString Digitos(const QString &aTexto) {
  QString d;
  for (const QChar c : aTexto)
    if (c.isDigit()) d += c;
  return d;
}

// With no output folder the listings go to the program's folder, unlike the zips, which then stay
// in the month's folder.
QString PastaListagens(const QString &aSaida) {
  return aSaida.isEmpty() ? ComBarra(THelperSystem::doPastaPrograma()) : ComBarra(aSaida);
}

// Reads the emitter already in the data module without loading it, so callers run
// doCarregaEmissor() first.
QString RazaoSocial() {
  return dmNFe().cdsEmissor->FieldByName(QStringLiteral("RAZAO_SOCIAL"))->AsString();
}

} // namespace

TPeriodoContador TContadorNfe::doPeriodoMes(int aAno, int aMes) {
  const QDate inicio(aAno, aMes, 1);
  // The last day is found by stepping back from the next month, which handles month lengths and
  // leap years: February 2024 goes to 1 March and back to the 29th.
  return {inicio, inicio.addMonths(1).addDays(-1)};
}

TPeriodoContador TContadorNfe::doPeriodoAno(int aAno) {
  return {QDate(aAno, 1, 1), QDate(aAno, 12, 31)};
}

QDate TContadorNfe::doMesProposto(const QDate &aHoje) {
  // Proposes the month before the current one, as its first day. January rolls back into the
  // previous year: 15/01/2025 gives 01/12/2024.
  const QDate d = QDate(aHoje.year(), aHoje.month(), 1).addMonths(-1);
  return d;
}

QString TContadorNfe::NomeMes(int aMes) {
  static const QStringList meses = {"JANEIRO", "FEVEREIRO", "MARÇO",    "ABRIL",
                                    "MAIO",    "JUNHO",     "JULHO",    "AGOSTO",
                                    "SETEMBRO", "OUTUBRO",  "NOVEMBRO", "DEZEMBRO"};
  // Months count from 1; a number outside 1 to 12 gives an empty name.
  return meses.value(aMes - 1);
}

// The path ends in a slash and callers append subfolder names to it. Year and month are
// zero-padded, so March 2024 ends in "/NFe/202403/". Nothing is created here.
QString TContadorNfe::doPastaMes(int aAno, int aMes) {
  TdmNFe &m = dmNFe();
  m.doCarregaEmissor();
  if (m.cdsEmissor->IsVazia()) throw EVelarix(QStringLiteral("Nenhum emissor selecionado !"));
  return m.PastaArquivos() + Digitos(m.cdsEmissor->FieldByName(QStringLiteral("CNPJ"))->AsString()) +
         QStringLiteral("/NFe/%1%2/").arg(aAno, 4, 10, QLatin1Char('0')).arg(aMes, 2, 10, QLatin1Char('0'));
}

QString TContadorNfe::TituloListagem(const QString &aTipo, int aAno, int aMes) {
  if (aTipo == QLatin1String("C")) return QStringLiteral("NOTAS FISCAIS CANCELADAS");
  if (aTipo == QLatin1String("I"))
    return QStringLiteral("INUTILIZAÇÕES - %1 / %2").arg(NomeMes(aMes)).arg(aAno);
  if (aTipo == QLatin1String("A"))
    return QStringLiteral("RELATÓRIO ANUAL - NOTAS FISCAIS AUTORIZADAS");
  return QStringLiteral("NOTAS FISCAIS AUTORIZADAS");
}

// aTipo is "C" for cancelled, "I" for voided number ranges and "A" for the whole year; anything
// else lists the month's authorized invoices. An empty result raises an exception before the
// report is touched.
void TContadorNfe::doPreparaListagem(const QString &aTipo, int aAno, int aMes, TReport &aReport) {
  TdmNFe &m = dmNFe();
  m.doCarregaEmissor();
  const bool inutilizacao = aTipo == QLatin1String("I");
  // Only the annual listing ignores aMes; it then runs the same authorized query as the monthly
  // one, over 1 January to 31 December.
  const TPeriodoContador p = aTipo == QLatin1String("A") ? doPeriodoAno(aAno) : doPeriodoMes(aAno, aMes);
  TTabelaMemoria t;
  if (inutilizacao)
    TServiceNfeInutilizacao::doConsultaInutilizacaoPorData(&t, p.Inicio, p.Fim);
  else
    TServiceNfe::doConsultarNfeStatusPeriodo(aTipo == QLatin1String("C") ? QStringLiteral("C")
                                                                         : QStringLiteral("E"),
                                             &t, p.Inicio, p.Fim);
  if (t.IsVazia())
    throw EVelarix(inutilizacao ? QStringLiteral("Não existem inutilizações para o período !")
                                : kSemDados);
  // The report's columns are whatever fields the query returned, in upper case. campos keeps the
  // field order, so index i means the same column when the rows are copied below.
  QStringList campos;
  for (int i = 0; i < t.QtdeCampos(); ++i) campos << t.Campo(i)->Nome().toUpper();
  auto ds = std::make_shared<TReportDataSet>(
      inutilizacao ? QStringLiteral("Inutilizacoes") : QStringLiteral("NFe"), campos);
  for (t.First(); !t.Eof(); t.Next()) {
    const int linha = ds->doNovaLinha();
    for (int i = 0; i < t.QtdeCampos(); ++i) ds->doSetValor(linha, campos[i], t.Campo(i)->Valor());
  }
  // The report may have been used before, so its old data and variables go first. The data set and
  // variables must be in place before doPrepara() composes the pages.
  aReport.doLimpaDataSets();
  aReport.doLimpaVariaveis();
  aReport.doCarregaArquivo(m.PastaModelos() + (inutilizacao ? QStringLiteral("RelatorioInutilizacao.vxr")
                                                            : QStringLiteral("RelatorioNFe.vxr")));
  aReport.doRegistraDataSet(ds);
  aReport.SetVariavel(QStringLiteral("titulo"), TituloListagem(aTipo, aAno, aMes));
  aReport.SetVariavel(QStringLiteral("empresa"), RazaoSocial());
  aReport.doPrepara();
}

void TContadorNfe::doExportaListagem(const QString &aTipo, int aAno, int aMes,
                                     const QString &aArquivo) {
  TReport r;
  // Prepared before the folder is created, so a period without data leaves no empty folder behind.
  doPreparaListagem(aTipo, aAno, aMes, r);
  if (!QDir().mkpath(QFileInfo(aArquivo).absolutePath()))
    throw EVelarix(QStringLiteral("Não foi possível criar a pasta ") +
                   QFileInfo(aArquivo).absolutePath());
  const QString titulo = TituloListagem(aTipo, aAno, aMes);
  r.doExportaPdf(aArquivo, {TOvraNFeDANFEFR::SistemaPadrao(), TOvraNFeDANFEFR::SistemaPadrao(),
                            TOvraNFeDANFEFR::SistemaPadrao(), titulo, titulo, titulo});
}

// Packs the XML files directly inside aPasta, without subfolders and sorted by name, and replaces
// any earlier aZip. aStatus may be empty; otherwise it gets each file name before the file is
// added.
void TContadorNfe::doZipar(const QString &aPasta, const QString &aZip, const TStatus &aStatus) {
  QFile::remove(aZip);
  const QDir pasta(aPasta);
  const QStringList arquivos =
      pasta.entryList({QStringLiteral("*.xml"), QStringLiteral("*.XML")}, QDir::Files, QDir::Name);
  int erro = 0;
  zip_t *zip = zip_open(QFile::encodeName(aZip).constData(), ZIP_CREATE | ZIP_TRUNCATE, &erro);
  if (!zip) throw EVelarix(QStringLiteral("Não foi possível criar o arquivo %1").arg(aZip));
  for (const QString &nome : arquivos) {
    if (aStatus) aStatus(nome);
    // This only registers the file, from offset 0 to its end. libzip reads the contents in
    // zip_close(), so the files must stay in place until then.
    zip_source_t *fonte =
        zip_source_file(zip, QFile::encodeName(pasta.filePath(nome)).constData(), 0, -1);
    if (!fonte) {
      zip_discard(zip);
      throw EVelarix(QStringLiteral("Não foi possível ler o arquivo %1").arg(nome));
    }
    const zip_int64_t i = zip_file_add(zip, nome.toUtf8().constData(), fonte,
                                       ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (i < 0) {
      // zip_file_add() takes ownership of the source only when it succeeds, so on failure it has
      // to be freed here, before the archive is discarded.
      zip_source_free(fonte);
      zip_discard(zip);
      throw EVelarix(QStringLiteral("Não foi possível compactar o arquivo %1").arg(nome));
    }
    zip_set_file_compression(zip, zip_uint64_t(i), ZIP_CM_DEFLATE, 9);
  }
  // The archive is actually written here, so disk and read errors can show up this late. A failed
  // close leaves the handle open: the message must be copied from it first, and then zip_discard()
  // releases it.
  if (zip_close(zip) != 0) {
    const QString motivo = QString::fromUtf8(zip_strerror(zip));
    zip_discard(zip);
    throw EVelarix(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(aZip, motivo));
  }
}

QStringList TContadorNfe::doMontaPacoteMensal(int aAno, int aMes, const QString &aSaida,
                                              const TStatus &aStatus) {
  const TPeriodoContador p = doPeriodoMes(aAno, aMes);
  {
    TTabelaMemoria t;
    dmNFe().doCarregaEmissor();
    TServiceNfe::doConsultarNfeStatusPeriodo(QStringLiteral("E"), &t, p.Inicio, p.Fim);
    // Authorized invoices are required for the whole package: a month with only cancellations or
    // voided numbers stops here, even if their folders exist.
    if (t.IsVazia()) throw EVelarix(kSemDados);
  }
  const QString mm = QStringLiteral("%1").arg(aMes, 2, 10, QLatin1Char('0'));
  const QString yyyy = QString::number(aAno);
  const QString f = doPastaMes(aAno, aMes);
  const QString zips = aSaida.isEmpty() ? f : ComBarra(aSaida);
  const QString pdfs = PastaListagens(aSaida);
  if (!QDir().mkpath(zips) || !QDir().mkpath(pdfs))
    throw EVelarix(QStringLiteral("Não foi possível criar a pasta ") + aSaida);
  QStringList anexos;
  // Zips one subfolder of the month and records the result. For March 2024 the prefix "Nfe" gives
  // "Nfe_03_2024.zip".
  auto zipa = [&](const QString &aSub, const QString &aPrefixo) {
    const QString zip = zips + QStringLiteral("%1_%2_%3.zip").arg(aPrefixo, mm, yyyy);
    doZipar(f + aSub, zip, aStatus);
    anexos << zip;
  };
  // The folder decides whether this part is included, but the listing comes from the database. If
  // its query finds nothing, doExportaListagem raises an exception and the package ends there,
  // with the files already made left on disk.
  if (QDir(f + QStringLiteral("NFe")).exists()) {
    const QString pdf = pdfs + QStringLiteral("AutorizadasDoPeriodo_") + mm + yyyy + ".pdf";
    doExportaListagem(QStringLiteral("E"), aAno, aMes, pdf);
    zipa(QStringLiteral("NFe"), QStringLiteral("Nfe"));
    anexos << pdf;
  }
  if (QDir(f + QStringLiteral("Evento/Cancelamento")).exists()) {
    const QString pdf = pdfs + QStringLiteral("CanceladasDoPeriodo_") + mm + yyyy + ".pdf";
    doExportaListagem(QStringLiteral("C"), aAno, aMes, pdf);
    zipa(QStringLiteral("Evento/Cancelamento"), QStringLiteral("NfeCancelada"));
    anexos << pdf;
  }
  // Correction letters have no listing of their own, so only the zip is attached.
  if (QDir(f + QStringLiteral("Evento/CCe")).exists())
    zipa(QStringLiteral("Evento/CCe"), QStringLiteral("NfeCartaCorrecao"));
  if (QDir(f + QStringLiteral("Inu")).exists()) {
    zipa(QStringLiteral("Inu"), QStringLiteral("NfeInutilizacao"));
    const QString pdf = pdfs + QStringLiteral("InutilizaçãoDoPeriodo_") + mm + yyyy + ".pdf";
    doExportaListagem(QStringLiteral("I"), aAno, aMes, pdf);
    anexos << pdf;
  }
  // Reached with nothing when the database has invoices but none of the month's folders exists,
  // hence a different message from the one for missing data.
  if (anexos.isEmpty()) throw EVelarix(kSemArquivos);
  return anexos;
}

// Produces a single PDF and no zip, which is why aStatus goes unused. aMes does not narrow the
// listing; it only picks the month whose NFe folder must exist for the report to be made.
QStringList TContadorNfe::doMontaPacoteAnual(int aAno, int aMes, const QString &aSaida,
                                             const TStatus &aStatus) {
  Q_UNUSED(aStatus);
  const TPeriodoContador p = doPeriodoAno(aAno);
  {
    TTabelaMemoria t;
    dmNFe().doCarregaEmissor();
    TServiceNfe::doConsultarNfeStatusPeriodo(QStringLiteral("E"), &t, p.Inicio, p.Fim);
    if (t.IsVazia()) throw EVelarix(kSemDados);
  }
  QStringList anexos;
  if (QDir(doPastaMes(aAno, aMes) + QStringLiteral("NFe")).exists()) {
    const QString pdf = PastaListagens(aSaida) + QStringLiteral("RelatorioAnualAutorizadas_") +
                        QString::number(aAno) + ".pdf";
    doExportaListagem(QStringLiteral("A"), aAno, aMes, pdf);
    anexos << pdf;
  }
  if (anexos.isEmpty()) throw EVelarix(kSemArquivos);
  return anexos;
}

QString TContadorNfe::AssuntoPadrao(const QString &aRazaoSocial) {
  return QStringLiteral("XML NF-e | ") + aRazaoSocial;
}

QString TContadorNfe::CorpoPadrao(const QString &aRazaoSocial) {
  return QStringLiteral("Olá, \r\n\r\nSegue em anexo arquivo com as Notas Fiscais "
                        "emitidas.\r\n\r\nAtenciosamente\r\n") +
         aRazaoSocial;
}

// The required fields are checked before anything is loaded. Every attachment is read completely
// into memory, so the files are no longer needed once the message is returned, and one unreadable
// file aborts the whole message.
TMensagemEmail TContadorNfe::doMensagem(const QString &aPara, const QString &aCopia,
                                        const QString &aAssunto, const QString &aCorpo,
                                        const QStringList &aArquivos) {
  if (aPara.trimmed().isEmpty()) throw EVelarix(QStringLiteral("Informe o e-mail da CONTABILIDADE !"));
  if (aAssunto.trimmed().isEmpty()) throw EVelarix(QStringLiteral("Informe o ASSUNTO !"));
  if (aCorpo.trimmed().isEmpty()) throw EVelarix(QStringLiteral("Informe o CORPO DO E-MAIL !"));
  TdmNFe &m = dmNFe();
  m.doCarregaEmissor();
  const TConfigEnvioSmtp config = m.doConfigSmtp();
  TMensagemEmail msg;
  msg.De = TMailSmtp::doEnderecoRemetente(config.Servidor, config.Usuario);
  msg.NomeDe = RazaoSocial();
  msg.ResponderPara = m.cdsEmissor->FieldByName(QStringLiteral("EMAIL"))->AsString().trimmed();
  msg.Para = TMailSmtp::doSeparaEnderecos(aPara);
  // The copy is optional, so a blank field leaves Cc empty instead of being parsed.
  if (!aCopia.trimmed().isEmpty()) msg.Cc = TMailSmtp::doSeparaEnderecos(aCopia);
  msg.Assunto = aAssunto;
  // Each "\r\n" becomes "<br>\n", and the remaining "\n" is mere white space in HTML. The break
  // hangs on the "\r", so the text is expected with Windows line ends, as CorpoPadrao() builds it.
  msg.CorpoHtml = QString(aCorpo).replace(QLatin1Char('\r'), QStringLiteral("<br>"));
  for (const QString &a : aArquivos) {
    QFile f(a);
    if (!f.open(QIODevice::ReadOnly))
      throw EVelarix(QStringLiteral("Não foi possível ler o arquivo %1").arg(a));
    TAnexoEmail anexo;
    anexo.Nome = QFileInfo(a).fileName();
    anexo.Dados = f.readAll();
    anexo.DisposicaoInline = true;
    msg.Anexos << anexo;
  }
  return msg;
}

void TContadorNfe::doEnviar(const TConfigEnvioSmtp &aConfig, const TMensagemEmail &aMensagem,
                            const TStatus &aStatus) {
  TMailSmtp::doEnviar(aConfig, aMensagem, aStatus);
}

void TContadorNfe::doAtualizaConfigSmtp() {
  // The fetched settings are owned here and freed on return; doGravaConfigSmtp only borrows them.
  // If the request raises an exception, the stored settings stay as they were.
  const std::unique_ptr<TConfigSmtp> config = THelperRequestPadrao::RequestSmtpApi();
  doGravaConfigSmtp(*config);
}

// Loads the selected company's row, overwrites its SMTP columns and saves it by ID_EMPRESA. The
// query brings only the key and those columns, so the rest of the company's data is not in the
// edited row.
void TContadorNfe::doGravaConfigSmtp(const TConfigSmtp &aConfig) {
  const int id = dmDados()->fIdEmpresaEmissora;
  if (id <= 0) throw EVelarix(QStringLiteral("Selecione uma Empresa Emissora !"));
  TTabelaMemoria t;
  TFactoryDataset::New()
      ->Connection(dmDados()->fConexao)
      ->Sql(QStringLiteral("SELECT ID_EMPRESA, SMTP_SERVIDOR, SMTP_USUARIO, SMTP_SENHA, SMTP_PORTA, "
                           "SMTP_TLS, SMTP_SSL FROM TB_EMPRESA WHERE ID_EMPRESA = :ID"))
      ->ParamInteger(QStringLiteral("ID"), id)
      ->OpenSQL(&t);
  if (t.IsVazia()) throw EVelarix(QStringLiteral("EMISSOR CÓD.: %1 NÃO ENCONTRADO !").arg(id));
  // Normalized once for the two flags below, of which at most one is "T": "tls" sets TLS to "T"
  // and SSL to "F", and a value that is neither leaves both at "F".
  const QString autenticacao = aConfig.FAutenticacao.trimmed().toUpper();
  t.First();
  t.Edit();
  t.FieldByName(QStringLiteral("SMTP_SERVIDOR"))->doAtribui(aConfig.FServidor);
  t.FieldByName(QStringLiteral("SMTP_USUARIO"))->doAtribui(aConfig.FUsuario);
  // The password never reaches the table in plain text.
  t.FieldByName(QStringLiteral("SMTP_SENHA"))
      ->doAtribui(aConfig.FSenha.isEmpty()
                      ? QString()
                      : THelperSegredo::doCifra(aConfig.FSenha, TdmDados::doPastaChaveSegredos()));
  t.FieldByName(QStringLiteral("SMTP_PORTA"))->doAtribui(aConfig.FPorta);
  t.FieldByName(QStringLiteral("SMTP_TLS"))
      ->doAtribui(autenticacao == QLatin1String("TLS") ? QStringLiteral("T") : QStringLiteral("F"));
  t.FieldByName(QStringLiteral("SMTP_SSL"))
      ->doAtribui(autenticacao == QLatin1String("SSL") ? QStringLiteral("T") : QStringLiteral("F"));
  THelperRegistro::doGravar(QStringLiteral("TB_EMPRESA"), &t, QStringLiteral("ID_EMPRESA"),
                            TRegraChave::rcBanco, dmDados()->fConexao);
  // The in-memory emitter list carries the SMTP columns too.
  dmDados()->doCarregaEmissores();
  // After the list is reloaded, the company that was being edited is located again by its id.
  dmDados()->doLocalizaEmissor(id);
}
