// Print-outs to PDF from stored files:
//   velarix danfe FILE --pdf OUT.pdf [--paisagem] [--logo IMG] [--cancelada] [--evento EVENT-FILE]
//   velarix evento-pdf FILE --pdf OUT.pdf [--nfe NFE-FILE]
//   velarix inutilizacao-pdf FILE --pdf OUT.pdf
// Templates come from the program folder's "Report" folder, as in the program.
#include "cli/Comando.h"

#include "core/Helper.System.h"
#include "engine/base/XmlSeguro.h"

#include "engine/base/EOvraNFeException.h"
#include "engine/report/DANFE.Leitura.h"
#include "engine/report/DANFE.Report.h"
#include "engine/xml/NFe.XmlReader.h"

#include <QFile>
#include <QFileInfo>
#include <optional>

namespace {

// The engine's lists as the print component sees them, for one command run.
class TFonteComando : public iOvraNFeImpressao {
public:
  // Each command fills only the fields it has data for, and an empty optional is reported to the
  // print component as a count of 0.
  std::optional<TNFe> Nota;
  std::optional<TEventoImpressao> EventoLido;
  std::optional<TInutilizacaoImpressao> Inut;
  int QtdeNFe() const override { return Nota ? 1 : 0; }
  // Dereferences without a test and ignores the index, so it may be called only after QtdeNFe()
  // has returned 1. Evento() follows the same rule with QtdeEventos().
  const TNFe &NFe(int) const override { return *Nota; }
  int QtdeEventos() const override { return EventoLido ? 1 : 0; }
  const TEventoImpressao &Evento(int) const override { return *EventoLido; }
  // There is no count for this one: a null pointer is what says that nothing was loaded.
  const TInutilizacaoImpressao *Inutilizacao() const override { return Inut ? &*Inut : nullptr; }
};

// Reads the raw bytes and leaves the conversion to text to XmlSeguro, so that notes, events and
// number voidings all enter the readers by the same route. A file that cannot be opened throws
// rather than giving an empty text.
QString doLeArquivo(const QString &aArquivo) {
  QFile f(aArquivo);
  if (!f.open(QIODevice::ReadOnly))
    throw EOvraNFeException(QStringLiteral("Não foi possível abrir o arquivo: %1").arg(aArquivo));
  return XmlSeguro::Decodificar(f.readAll());
}

// The reader works on a pointer to the local nfe, which must therefore outlive it. SetArquivo
// receives the content of the file here, not its path, and has to come before LerXml.
TNFe doLeNFe(const QString &aArquivo) {
  TNFe nfe;
  TNFeXmlReader leitor(&nfe);
  leitor.SetArquivo(doLeArquivo(aArquivo));
  leitor.LerXml();
  return nfe;
}

// Arguments common to the three commands: one input file and --pdf.
const char *const kUsoDanfe = "velarix danfe ARQUIVO --pdf SAIDA.pdf [--paisagem] [--logo IMAGEM] "
                              "[--cancelada] [--evento ARQUIVO-EVENTO]";
const char *const kUsoEventoPdf = "velarix evento-pdf ARQUIVO --pdf SAIDA.pdf [--nfe ARQUIVO-NFE]";
const char *const kUsoInutilizacaoPdf = "velarix inutilizacao-pdf ARQUIVO --pdf SAIDA.pdf";

// Requires exactly one positional argument and a non-empty --pdf; otherwise it prints the usage to
// the error stream and the caller returns 2. aComValor must name each option that takes a value.
// If "--logo" were left out for danfe, "nota.xml --logo a.png --pdf b.pdf" would yield two
// positionals, nota.xml and a.png, and be refused.
bool doArgumentos(const QStringList &aArgs, const QStringList &aComValor, const char *aUso,
                  QString &aArquivo, QString &aPdf) {
  const QStringList posicionais = Posicionais(aArgs, aComValor);
  aPdf = ValorOpcao(aArgs, QStringLiteral("--pdf"));
  if (posicionais.size() != 1 || aPdf.isEmpty()) {
    Erro() << "Uso: " << QString::fromUtf8(aUso) << "\n";
    return false;
  }
  aArquivo = posicionais.first();
  return true;
}

// Sets what the three commands share. aDanfe is given the address of aFonte, so the source must
// live as long as the printing does; the callers declare it first, which also destroys it last.
void doConfigura(TOvraNFeDANFEFR &aDanfe, TFonteComando &aFonte, const QString &aPdf) {
  const QString pasta = THelperSystem::doCaminhoRecurso(QStringLiteral("Report")) + "/";
  aDanfe.FastFile = pasta + "DANFeRetrato.vxr";
  aDanfe.FastFileEvento = pasta + "EVENTOS.vxr";
  aDanfe.FastFileInutilizacao = pasta + "INUTILIZACAO.vxr";
  // A relative name such as "out.pdf" is resolved against the current folder, so the full path of
  // the output file is what gets stored.
  aDanfe.SetPathPDF(QFileInfo(aPdf).absoluteFilePath());
  aDanfe.SetOvraNFe(&aFonte);
  // The decimals the program configures: quantities 3, unit values 4 (more when the
  // document carries more).
  aDanfe.CasasDecimais.SetqCom(3);
  aDanfe.CasasDecimais.SetvUnCom(4);
  // The masks repeat the decimals set above, three zeros for 3 and four for 4, so each pair has to
  // be changed together.
  aDanfe.CasasDecimais.MaskqCom = QStringLiteral(",0.000");
  aDanfe.CasasDecimais.MaskvUnCom = QStringLiteral(",0.0000");
}

int doDanfe(const QStringList &aArgs) {
  QString arquivo, pdf;
  if (!doArgumentos(
          aArgs, {"--pdf", "--logo", "--evento"},
          kUsoDanfe,
          arquivo, pdf))
    return 2;
  TFonteComando fonte;
  fonte.Nota = doLeNFe(arquivo);
  TOvraNFeDANFEFR danfe;
  doConfigura(danfe, fonte, pdf);
  // Must follow doConfigura, which always sets the portrait template and would overwrite this
  // choice.
  if (IsOpcao(aArgs, "--paisagem")) {
    danfe.TipoDANFE = tiPaisagem;
    danfe.FastFile = THelperSystem::doCaminhoRecurso(QStringLiteral("Report/DANFePaisagem.vxr"));
  }
  // The logo is optional, but a given path has to be an existing file; a folder is refused too.
  // The check comes before printing, so a mistyped path stops the command without a PDF.
  danfe.Logo = ValorOpcao(aArgs, "--logo");
  if (!danfe.Logo.isEmpty() && !QFileInfo(danfe.Logo).isFile())
    throw EOvraNFeException(
        QStringLiteral("Arquivo do logotipo não encontrado: %1").arg(danfe.Logo));
  // The cancellation event, when given, supplies the protocol of a cancelled document.
  if (const QString evento = ValorOpcao(aArgs, "--evento"); !evento.isEmpty()) {
    fonte.EventoLido = LerEventoImpressao(doLeArquivo(evento));
    // An event of another document would lend this one a protocol that is not its own.
    DANFE::doConfereEventoDaNFe(*fonte.EventoLido, *fonte.Nota);
  }
  // This flag is independent of --evento: giving an event does not set it here.
  danfe.NFeCancelada = IsOpcao(aArgs, "--cancelada");
  danfe.ImprimirDANFEPDF(&*fonte.Nota);
  // Warnings go to the error stream, which leaves the PDF path alone on standard output for a
  // script to capture.
  for (const QString &aviso : danfe.Avisos())
    Erro() << "AVISO: " << aviso << "\n";
  Saida() << danfe.PArquivoPDF << "\n";
  // An empty PArquivoPDF is taken as the sign that no PDF was made, and gives exit code 1. The
  // other two commands use the same test.
  return danfe.PArquivoPDF.isEmpty() ? 1 : 0;
}

int doEventoPdf(const QStringList &aArgs) {
  QString arquivo, pdf;
  if (!doArgumentos(aArgs, {"--pdf", "--nfe"},
                    kUsoEventoPdf, arquivo, pdf))
    return 2;
  TFonteComando fonte;
  fonte.EventoLido = LerEventoImpressao(doLeArquivo(arquivo));
  // The note is optional: without --nfe the source reports zero notes and only the event is
  // available to the print component.
  if (const QString nfe = ValorOpcao(aArgs, "--nfe"); !nfe.isEmpty()) fonte.Nota = doLeNFe(nfe);
  TOvraNFeDANFEFR danfe;
  doConfigura(danfe, fonte, pdf);
  danfe.ImprimirEVENTOPDF();
  Saida() << danfe.PArquivoPDF << "\n";
  return danfe.PArquivoPDF.isEmpty() ? 1 : 0;
}

int doInutilizacaoPdf(const QStringList &aArgs) {
  QString arquivo, pdf;
  if (!doArgumentos(aArgs, {"--pdf"}, kUsoInutilizacaoPdf, arquivo,
                    pdf))
    return 2;
  TFonteComando fonte;
  // Only Inut is filled, so the source reports zero notes and zero events for this print-out.
  fonte.Inut = LerInutilizacaoImpressao(doLeArquivo(arquivo));
  TOvraNFeDANFEFR danfe;
  doConfigura(danfe, fonte, pdf);
  danfe.ImprimirINUTILIZACAOPDF();
  Saida() << danfe.PArquivoPDF << "\n";
  return danfe.PArquivoPDF.isEmpty() ? 1 : 0;
}

} // namespace

VELARIX_COMANDO("danfe", "gera o DANFE em PDF de um arquivo de NF-e", doDanfe);
VELARIX_COMANDO("evento-pdf", "gera o PDF de um evento (CC-e, cancelamento)", doEventoPdf);
VELARIX_COMANDO("inutilizacao-pdf", "gera o PDF de uma inutilização de numeração",
                doInutilizacaoPdf);
// Starting from a QByteArray makes the + signs join text; two plain C strings cannot be added.
VELARIX_USO_DE("danfe", QByteArray("Uso: ") + kUsoDanfe + "\n");
VELARIX_USO_DE("evento-pdf", QByteArray("Uso: ") + kUsoEventoPdf + "\n");
VELARIX_USO_DE("inutilizacao-pdf", QByteArray("Uso: ") + kUsoInutilizacaoPdf + "\n");
