// TdmNFe: the client e-mail of an invoice, the DANFE by status as the invoice list prints it,
// and the XML export.
#include "issuing/DataModule.Nfe.h"

#include "core/Helper.Constantes.h"
#include "core/Helper.Excecao.h"
#include "core/Helper.Ini.h"
#include "core/Helper.Segredo.h"
#include "core/Helper.System.h"
#include "engine/docs/Docs.Funcoes.h"
#include "issuing/Service.NfeEvento.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>

namespace {

// Text of a column in the table's current row. It is not trimmed here; callers do that where
// blanks would matter.
QString Campo(TTabelaMemoria *t, const char *aNome) {
  return t->FieldByName(QString::fromLatin1(aNome))->AsString();
}

// Throws instead of returning an empty array, so an unreadable PDF stops the e-mail rather than
// going out as an empty attachment.
QByteArray LeArquivo(const QString &aArquivo) {
  QFile f(aArquivo);
  if (!f.open(QIODevice::ReadOnly))
    throw EVelarix(QStringLiteral("Não foi possível ler o arquivo %1").arg(aArquivo));
  return f.readAll();
}

// Several prepared reports one after the other in one PDF.
void GravaPdf(const QList<const TReport *> &aReports, const QString &aArquivo,
              const QString &aTitulo) {
  // The order of declaration matters: the painter below is destroyed before the writer, and the
  // writer before the file it writes to.
  QFile f(aArquivo);
  if (!QDir().mkpath(QFileInfo(aArquivo).absolutePath()) ||
      !f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw EVelarix(QStringLiteral("Não foi possível gravar o PDF \"%1\".").arg(aArquivo));
  QPdfWriter pdf(&f);
  // Dots per inch of the writer. Divided by 25.4 it gives the dots per millimetre passed to
  // doPintaPagina, about 11.81 at 300, so both must come from the same constant.
  const int dpi = 300;
  pdf.setResolution(dpi);
  pdf.setTitle(aTitulo);
  pdf.setCreator(TOvraNFeDANFEFR::SistemaPadrao());
  // QPageSize expects the upright sheet, with the turn given by the orientation. A prepared page
  // of 297 x 210 mm becomes 210 x 297 mm plus Landscape; a 210 x 297 mm page goes in as it is.
  // With no margins, the coordinates start at the edge of the paper.
  auto layout = [](const QSizeF &mm) {
    const bool paisagem = mm.width() > mm.height();
    return QPageLayout(QPageSize(paisagem ? mm.transposed() : mm, QPageSize::Millimeter),
                       paisagem ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0));
  };
  bool primeira = true;
  std::unique_ptr<QPainter> p;
  for (const TReport *r : aReports) {
    for (int i = 0; i < r->Paginas(); ++i) {
      // A new layout takes effect only on a page that has not begun, so it is set before the
      // painter opens the first page and before each newPage. This lets an upright DANFE and a
      // page of another size share one PDF.
      pdf.setPageLayout(layout(r->PaginasPreparadas()[i].Tamanho));
      if (primeira) {
        // Opening the painter already begins the first page; calling newPage here too would leave
        // a blank sheet at the front.
        p = std::make_unique<QPainter>(&pdf);
        primeira = false;
      } else {
        pdf.newPage();
      }
      r->doPintaPagina(*p, i, dpi / 25.4);
    }
  }
  // The painter exists only once a page was met, so a null one means the reports had no pages at
  // all.
  if (!p) throw EVelarix(QStringLiteral("Nada a imprimir."));
  p->end();
}

} // namespace

// Always ends in a slash, so callers can append a file name. With PastaDocumentos set to
// "/srv/docs" the result is "/srv/docs/ARQUIVOS/"; when it is empty, DOCUMENTOS/ARQUIVOS/ under
// the program's base folder is used.
QString TdmNFe::PastaArquivos() const {
  QString documentos = PastaDocumentos.isEmpty() ? PastaProgramaBase() + QStringLiteral("DOCUMENTOS/")
                                                 : PastaDocumentos;
  if (!documentos.endsWith(QLatin1Char('/'))) documentos += QLatin1Char('/');
  return documentos + QStringLiteral("ARQUIVOS/");
}

// Report templates come from the installed resources unless a base folder was given, in which case
// that folder must have its own Report subfolder.
QString TdmNFe::PastaModelos() const {
  if (PastaBase.isEmpty()) return THelperSystem::doCaminhoRecurso(QStringLiteral("Report")) + '/';
  return PastaProgramaBase() + QStringLiteral("Report/");
}

// Reads the current row of cdsEmissor, so doCarregaEmissor must have run before.
TConfigEnvioSmtp TdmNFe::doConfigSmtp() const {
  TConfigEnvioSmtp c;
  c.Servidor = Campo(cdsEmissor, "SMTP_SERVIDOR").trimmed();
  c.Usuario = Campo(cdsEmissor, "SMTP_USUARIO").trimmed();
  const int porta = Campo(cdsEmissor, "SMTP_PORTA").trimmed().toInt();
  // toInt gives 0 for a blank or non-numeric column, and then the default port of TConfigEnvioSmtp
  // stays.
  if (porta > 0) c.Porta = porta;
  // The password column is stored ciphered. The second argument is the folder that holds the ini
  // file, not the path of the file itself.
  c.Senha = THelperSegredo::doDecifra(
      Campo(cdsEmissor, "SMTP_SENHA"),
      QFileInfo(THelperIni::doCaminhoArquivo(Constantes::ARQUIVO_INI)).absolutePath());
  // Only an exact "T" switches the option on; blank or anything else leaves it off. SSL and TLS
  // are read independently.
  c.SSL = Campo(cdsEmissor, "SMTP_SSL").trimmed() == QLatin1String("T");
  c.TLS = Campo(cdsEmissor, "SMTP_TLS").trimmed() == QLatin1String("T");
  // The CA given to the command wins; otherwise the one of the settings, as the emitter
  // window's SMTP test uses it.
  c.CAExtra = ArquivoCAExtraSmtp.isEmpty()
                  ? THelperIni::doLeString(QStringLiteral("PARAMETROS"), QStringLiteral("SMTP_CA"))
                  : ArquivoCAExtraSmtp;
  return c;
}

// One list item per line of the message, an empty item being a blank line; the caller joins them
// with CRLF. Protocol, key and authorization date come from ProcNFe, so the invoice must be loaded
// from an XML that carries its protocol.
QStringList TdmNFe::doGetMensagemEmail(const TNFe &aNFe) const {
  const QString portal = THelperIni::doLeString(
      QStringLiteral("PARAMETROS"), QStringLiteral("PORTAL_NFE"),
      QStringLiteral("http://www.nfe.fazenda.gov.br/portal"));
  const TEndereco &end = aNFe.Emit.enderEmit;
  // Number and series are padded with zeros as on the printed document: invoice 123 of series 1
  // shows as 000000123 and 001.
  return {QStringLiteral("Prezados,"),
          QString(),
          QStringLiteral("Vocês estão recebendo o arquivo XML referente a seguinte nota fiscal "
                         "eletrônica:"),
          QStringLiteral("Número:%1").arg(aNFe.Ide.nNF, 9, 10, QLatin1Char('0')),
          QStringLiteral("Série: %1").arg(aNFe.Ide.serie, 3, 10, QLatin1Char('0')),
          QStringLiteral("Data de Emissão: ") +
              aNFe.Ide.dEmi.Data().toString(QStringLiteral("dd/MM/yyyy")),
          QStringLiteral("Emitente: ") + aNFe.Emit.xNome,
          QStringLiteral("Destinatário: ") + aNFe.Dest.xNome,
          QString(),
          QStringLiteral("Autorizada em: ") +
              aNFe.ProcNFe.dhRecbto.Data().toString(QStringLiteral("dd/MM/yyyy")),
          QStringLiteral("Número do protocolo: ") + aNFe.ProcNFe.nProt,
          QStringLiteral("Chave de acesso: ") + aNFe.ProcNFe.chNFe,
          QString(),
          QStringLiteral("Além disso, junto a mercadoria seguirá o DANFE (Documento Auxiliar da "
                         "Nota Fiscal Eletrônica), impresso em papel que acompanha o transporte "
                         "das mesmas."),
          QString(),
          QStringLiteral("O arquivo XML anexado deve ser armazenado eletronicamente por sua "
                         "empresa pelo prazo de 05 (cinco) anos, conforme previsto na legislação "
                         "tributária Artigo. 173 do Código Tributário Nacional e § 4º da Lei "
                         "5.172 de 25/10/1966."),
          QString(),
          QStringLiteral("O DANFE em papel pode ser arquivado para apresentação ao fisco quando "
                         "solicitado. Todavia, se sua empresa também for emitente de NF-e, o "
                         "arquivamento eletrônico do XML de seus fornecedores é obrigatório, "
                         "sendo passível de fiscalização."),
          QString(),
          QStringLiteral("Para se certificar que esta NF-e é válida, queira por favor consultar "
                         "sua autenticidade no portal nacional da nota fiscal eletrônica em ") +
              portal + QStringLiteral(", utilizando a chave de acesso contida no DANFE."),
          QString(),
          QString(),
          QStringLiteral("Atenciosamente,"),
          QString(),
          aNFe.Emit.xNome,
          end.xMun + QStringLiteral("/") + end.UF,
          FormatarFone(end.fone)};
}

// Builds the whole message before handing it to the e-mail queue, whose delivery object is
// returned to the caller. The emitter is loaded first because the SMTP settings and the sender's
// data are read from its row. A failure in any attachment aborts the message, so it is never
// handed over incomplete.
TEntregaEmailNfePtr TdmNFe::doEnviarEmailAutomatico(int aNumero, int aSerie,
                                                    const QString &aAmbiente,
                                                    const QString &aEmailContador,
                                                    const QString &aEmailCopia,
                                                    const QString &aEmailDestinatario) {
  try {
    doCarregaEmissor();
    if (aEmailDestinatario.trimmed().isEmpty())
      throw EVelarix(QStringLiteral("Informe o e-mail do destinatário!"));
    // The copy and accountant fields are both optional and may each hold several addresses; all of
    // them end up in Cc, the accountant's last.
    QStringList copias;
    if (!aEmailCopia.trimmed().isEmpty()) copias << TMailSmtp::doSeparaEnderecos(aEmailCopia);
    if (!aEmailContador.trimmed().isEmpty())
      copias << TMailSmtp::doSeparaEnderecos(aEmailContador);

    doConfiguraNFe();
    doCarregarXMLNFeFromNumero(aNumero, aSerie, aAmbiente);
    // Pointer and reference lead into the engine's own invoice list, so they hold only while that
    // list is not cleared or reloaded. The event loop below clears EventoNFe, which is a different
    // list.
    fNotaF = &OvraNFe.NotasFiscais[0];
    NotaFiscal &nota = OvraNFe.NotasFiscais[0];
    const TNFe &nfe = nota.NFe();

    TMensagemEmail m;
    const TConfigEnvioSmtp config = doConfigSmtp();
    // The sender address is derived from the SMTP server and user, while answers go to the
    // company's EMAIL column, since the two may differ.
    m.De = TMailSmtp::doEnderecoRemetente(config.Servidor, config.Usuario);
    m.NomeDe = Campo(cdsEmissor, "RAZAO_SOCIAL");
    m.ResponderPara = Campo(cdsEmissor, "EMAIL").trimmed();
    m.Para = TMailSmtp::doSeparaEnderecos(aEmailDestinatario);
    m.Cc = copias;
    m.Assunto = QStringLiteral("Nota Eletrônica %1/%2 - %3")
                    .arg(nfe.Ide.nNF, 9, 10, QLatin1Char('0'))
                    .arg(nfe.Ide.serie, 3, 10, QLatin1Char('0'))
                    .arg(nfe.Emit.xNome);
    m.CorpoTexto = doGetMensagemEmail(nfe).join(QStringLiteral("\r\n"));

    // The document itself, named by its key, and its DANFE.
    m.Anexos << TAnexoEmail{nota.NumID() + QStringLiteral("-nfe.xml"),
                            nota.XMLOriginal().toUtf8(), QStringLiteral("application/xml"),
                            QString()};
    // The component reports the file it produced in PArquivoPDF. The DANFE is read into memory
    // straight away because the event print-outs below reuse the same property.
    OvraNFeDANFEFR.ImprimirDANFEPDF(&nfe);
    if (OvraNFeDANFEFR.PArquivoPDF.isEmpty())
      throw EVelarix(QStringLiteral("Não foi possível gerar o DANFE em PDF."));
    m.Anexos << TAnexoEmail{QFileInfo(OvraNFeDANFEFR.PArquivoPDF).fileName(),
                            LeArquivo(OvraNFeDANFEFR.PArquivoPDF), QStringLiteral("application/pdf"),
                            QString()};

    // The print-outs of its events, in the order they happened.
    TTabelaMemoria eventos;
    TServiceNfeEvento::doCapturaEventos(aNumero, aSerie, &eventos);
    for (eventos.First(); !eventos.Eof(); eventos.Next()) {
      const QString tipo = Campo(&eventos, "TIPO").trimmed().toUpper();
      // Anything that is not CANC is named as a correction letter with its sequence, for example
      // Carta_Correção_Seq_2.pdf, so several letters do not collide.
      const QString nome = tipo == QLatin1String("CANC")
                               ? QStringLiteral("Cancelamento.pdf")
                               : QStringLiteral("Carta_Correção_Seq_") +
                                     Campo(&eventos, "SEQUENCIA").trimmed() +
                                     QStringLiteral(".pdf");
      // Cleared on each turn so that only the current event is loaded; index 0 below then refers
      // to it.
      OvraNFe.EventoNFe.Clear();
      OvraNFe.EventoNFe.LerXMLFromString(Campo(&eventos, "XML"));
      OvraNFeDANFEFR.IndexImpressaoEventosIndividual = 0;
      OvraNFe.ImprimirEventoPDF();
      const QString gerado = OvraNFeDANFEFR.PArquivoPDF;
      if (gerado.isEmpty())
        throw EVelarix(QStringLiteral("Não foi possível gerar o PDF do evento %1.").arg(nome));
      const QString destino = QFileInfo(gerado).absolutePath() + QLatin1Char('/') + nome;
      // QFile::rename does not overwrite, so a file left by an earlier e-mail has to go first. The
      // result of the removal is not tested because there may be nothing to remove; if the old
      // file stays, the rename fails and reports it.
      QFile::remove(destino);
      if (!QFile::rename(gerado, destino))
        throw EVelarix(QStringLiteral("Não foi possível gravar o arquivo %1").arg(destino));
      m.Anexos << TAnexoEmail{nome, LeArquivo(destino), QStringLiteral("application/pdf"),
                              QString()};
    }
    // Leaves no event of this invoice loaded in the shared engine for the next operation.
    OvraNFe.EventoNFe.Clear();

    doFecharStatus();
    return TFilaEmailNfe::doEntregar(config, m,
                                     QStringLiteral("NF-e %1/%2")
                                         .arg(aNumero, 9, 10, QLatin1Char('0'))
                                         .arg(aSerie, 3, 10, QLatin1Char('0')));
  } catch (const std::exception &e) {
    doFecharStatus();
    throw EVelarix(QStringLiteral("[ENVIAR E-MAIL NF-E]\r\n") + MensagemDaExcecao(e));
  }
}

// Returns the written path, or an empty string when the status has nothing to print. Status A is
// composed from the tables, signed and validated; E and C are printed from the stored XML, and C
// also gets the pages of its cancellation event. A denied invoice (D) is an error.
QString TdmNFe::doGerarDanfePdf(int aNumero, int aSerie, const QString &aAmbiente,
                                const QString &aArquivo) {
  try {
    TTabelaMemoria linha;
    TServiceNfe::doConsultarNfe(aNumero, aSerie, aAmbiente, &linha);
    if (linha.IsVazia())
      throw EVelarix(QStringLiteral("NF-e %1 não encontrada !").arg(aNumero));
    linha.First();
    const QString situacao = Campo(&linha, "SITUACAO").trimmed().toUpper();
    const QString chave = Campo(&linha, "CHAVE_ACESSO").trimmed();
    if (situacao == QLatin1String("D"))
      throw EVelarix(QStringLiteral("NOTA FISCAL DENEGADA NÃO PODE SER IMPRESSA !"));
    // Not a failure: callers must test for the empty result before opening the file.
    if (situacao != QLatin1String("A") && situacao != QLatin1String("E") &&
        situacao != QLatin1String("C"))
      return QString();
    doConfiguraNFe();
    std::unique_ptr<TReport> danfe, evento;
    if (situacao == QLatin1String("A")) {
      doCarregaDadosPreenchimentoNFe(aNumero, aSerie, aAmbiente,
                                     linha.FieldByName(QStringLiteral("ID_PESSOA"))->AsInteger());
      doPreencherDadosNFe();
      doAssinaValidaPreenchimentoNFe();
      danfe = OvraNFeDANFEFR.GetPreparedReport();
    } else {
      // The watermark has to be in place before the report is prepared and is cleared right after,
      // because the print component is shared and would stamp the next DANFE too.
      if (situacao == QLatin1String("C"))
        OvraNFeDANFEFR.MarcaDaguaMSG = QStringLiteral("NOTA FISCAL\r\nCANCELADA");
      OvraNFe.NotasFiscais.Clear();
      const QString xml = TServiceNfe::doRetornaXMLNFePorChave(chave);
      // Both tests are needed: a load that reports success without yielding an invoice would leave
      // nothing to prepare.
      if (!OvraNFe.NotasFiscais.LoadFromString(xml) || OvraNFe.NotasFiscais.Count() == 0)
        throw EVelarix(
            QStringLiteral("Não foi possível carregar o XML da Nota Eletrônica informada!"));
      danfe = OvraNFeDANFEFR.GetPreparedReport();
      OvraNFeDANFEFR.MarcaDaguaMSG.clear();
      if (situacao == QLatin1String("C")) {
        TTabelaMemoria t;
        // Only the first CANC row is used. A cancelled invoice without its event XML is an error,
        // not a DANFE printed alone.
        TServiceNfeEvento::doCapturaXMLEvento(aNumero, aSerie, &t, QStringLiteral("CANC"));
        t.First();
        if (t.IsVazia() || Campo(&t, "XML").isEmpty())
          throw EVelarix(QStringLiteral("XML DO EVENTO NÃO ENCONTRADO"));
        OvraNFe.EventoNFe.Clear();
        OvraNFe.EventoNFe.LerXMLFromString(Campo(&t, "XML"));
        OvraNFeDANFEFR.IndexImpressaoEventosIndividual = 0;
        // The engine hands its loaded events to the print component when it prints; the
        // report prepared for that PDF is the one appended here.
        OvraNFe.ImprimirEventoPDF();
        // A copy of the component's report, so it survives the clearing of the events below. The
        // PDF the engine wrote along the way is only a by-product and is deleted; its pages go
        // into the common file.
        evento = std::make_unique<TReport>(OvraNFeDANFEFR.Report());
        if (!OvraNFeDANFEFR.PArquivoPDF.isEmpty()) QFile::remove(OvraNFeDANFEFR.PArquivoPDF);
        OvraNFe.EventoNFe.Clear();
      }
    }
    if (!danfe || danfe->Paginas() == 0)
      throw EVelarix(QStringLiteral("Não foi possível preparar o DANFE."));
    // The list holds plain pointers; danfe and evento keep ownership and outlive the call to
    // GravaPdf. The DANFE comes first and the event follows it.
    QList<const TReport *> reports{danfe.get()};
    if (evento) reports << evento.get();
    GravaPdf(reports, aArquivo, QStringLiteral("Nota Fiscal Eletrônica"));
    return aArquivo;
  } catch (const std::exception &e) {
    // A failure between setting the watermark and clearing it would otherwise leave the cancelled
    // mark on later print-outs.
    OvraNFeDANFEFR.MarcaDaguaMSG.clear();
    throw EVelarix(QStringLiteral("[IMPRIMIR DANFE]\r\n") + MensagemDaExcecao(e));
  }
}

// Status E exports the stored XML of the invoice. Any other status composes it again from the
// tables through GerarNFe, without the signing and validation step that doGerarDanfePdf takes.
void TdmNFe::doExportarXMLNFe(int aNumero, int aSerie, int aIdCliente, const QString &aAmbiente,
                              const QString &aArquivo, const QString &aStatus) {
  try {
    if (aStatus.trimmed().toUpper() == QLatin1String("E")) {
      doCarregarXMLNFeFromNumero(aNumero, aSerie, aAmbiente);
    } else {
      doConfiguraNFe();
      doCarregaDadosPreenchimentoNFe(aNumero, aSerie, aAmbiente, aIdCliente);
      doPreencherDadosNFe();
      OvraNFe.NotasFiscais.GerarNFe();
    }
    // Folder and file are both taken from the absolute path, so a relative aArquivo is resolved in
    // the same way for creating the folder and for writing.
    const QFileInfo destino(aArquivo);
    if (!QDir().mkpath(destino.absolutePath()))
      throw EVelarix(QStringLiteral("Não foi possível criar a pasta ") + destino.absolutePath());
    if (!OvraNFe.NotasFiscais.GravarXML(destino.absoluteFilePath()))
      throw EVelarix(QStringLiteral("Não foi possível gravar o arquivo ") + aArquivo);
    doDialogoSucesso(QStringLiteral("AVISO"), QStringLiteral("XML GRAVADO COM SUCESSO !"));
  } catch (const std::exception &e) {
    throw EVelarix(QStringLiteral("[EXPORTAR XML NF-E]\r\n") + MensagemDaExcecao(e));
  }
}
