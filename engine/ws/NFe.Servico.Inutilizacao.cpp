// Voiding of a number range (inutNFe) and its processed file.
#include "engine/base/EOvraNFeException.h"
#include "engine/docs/Docs.Funcoes.h"
#include "engine/model/NFe.Chave.h"
#include "engine/ws/NFe.XmlTexto.h"
#include "engine/ws/OvraNFe.h"

#include <QFile>

using namespace NFeXmlTexto;

// Unlike the consultation there is no key to take a state from, so outside contingency the
// configured state is used.
QString TNFeInutilizacao::ChaveEndpoint() const {
  const int forma = fOwner.Configuracoes.Geral.FormaEmissao;
  if (forma == teSVCAN) return QStringLiteral("SVC-AN");
  if (forma == teSVCRS) return QStringLiteral("SVC-RS");
  return fOwner.Configuracoes.WebServices.UF();
}

QStringList TNFeInutilizacao::NomesResultado() const {
  return {QStringLiteral("nfeResultMsg"), QStringLiteral("nfeInutilizacaoNF2Result"),
          QStringLiteral("nfeInutilizacaoNFResult")};
}

// Depends on ID, which doDefinirDadosMsg builds; before that it reflects the previous request or
// nothing.
QString TNFeInutilizacao::PrefixoArquivo() const {
  return DigitosDoDocumento(ID);
}

void TNFeInutilizacao::doLimpar() {
  TWebServiceNFe::doLimpar();
  Protocolo.clear();
  NomeArquivo.clear();
  XML_ProcInutNFe.clear();
  XML_InutNFe.clear();
}

void TNFeInutilizacao::doDefinirDadosMsg() {
  const auto &ws = fOwner.Configuracoes.WebServices;
  if (Modelo != 55 && Modelo != 65)
    throw EOvraNFeException(QStringLiteral("Modelo Inválido: ") + QString::number(Modelo));
  // Accepts the year in either form: 2024 becomes 24, and 24 stays as it is.
  const int ano = Ano > 2000 ? Ano - 2000 : Ano;
  const QString doc = DigitosDoDocumento(CNPJ);
  // The CPF form applies only when the configured state code is 51; elsewhere an 11-digit number
  // is sent as a CNPJ.
  const bool cpf = doc.size() == 11 && ws.UFCodigo() == 51;
  const QString docId =
      cpf ? QStringLiteral("000") + doc : doc.rightJustified(14, QLatin1Char('0'));
  // Fixed-width fields: state 2, year 2, document 14, model 2, series 3, first and last number 9
  // each, 41 digits after "ID". Series 1 with numbers 10 to 12 ends in 001000000010000000012. The
  // signature refers to this Id, so it must be final before signing.
  ID = QStringLiteral("ID") + QString::number(ws.UFCodigo()).rightJustified(2, QLatin1Char('0')) +
       QString::number(ano).rightJustified(2, QLatin1Char('0')) + docId +
       QString::number(Modelo).rightJustified(2, QLatin1Char('0')) +
       QString::number(Serie).rightJustified(3, QLatin1Char('0')) +
       QString::number(NumeroInicial).rightJustified(9, QLatin1Char('0')) +
       QString::number(NumeroFinal).rightJustified(9, QLatin1Char('0'));
  const QString pedido =
      QStringLiteral("<inutNFe xmlns=\"") + kNsNFe + QStringLiteral("\" versao=\"") +
      VersaoTexto() + QStringLiteral("\"><infInut Id=\"") + ID + QStringLiteral("\">") +
      Tag("tpAmb", QString::number(ws.CodigoAmbiente())) +
      Tag("xServ", QStringLiteral("INUTILIZAR")) + Tag("cUF", QString::number(ws.UFCodigo())) +
      Tag("ano", QString::number(ano).rightJustified(2, QLatin1Char('0'))) +
      Tag(cpf ? QStringLiteral("CPF") : QStringLiteral("CNPJ"), doc) +
      Tag("mod", QString::number(Modelo)) + Tag("serie", QString::number(Serie)) +
      Tag("nNFIni", QString::number(NumeroInicial)) + Tag("nNFFin", QString::number(NumeroFinal)) +
      Tag("xJust", SemAcentos(Justificativa)) + QStringLiteral("</infInut></inutNFe>");
  try {
    // Only the signed element is kept, without a declaration, because the same text is sent now
    // and embedded in the processed file later. Changing it after this point would break the
    // signature.
    XML_InutNFe = ElementoTexto(SemDeclaracao(fOwner.SSL.Assinar(pedido, QStringLiteral("inutNFe"),
                                                                 QStringLiteral("infInut"))),
                                QStringLiteral("inutNFe"));
  } catch (const EOvraNFeException &e) {
    throw EOvraNFeException(
        QStringLiteral("Falha ao assinar Inutilização Nota Fiscal Eletrônica ") + e.Mensagem());
  }
  DadosMsg = XML_InutNFe;
}

bool TNFeInutilizacao::doTratarResposta() {
  TLeitor l(RetWS);
  xmlNodePtr r = RaizResposta(l, "retInutNFe");
  xmlNodePtr inf = TLeitor::Filho(r, "infInut");
  // The status sits inside infInut here, so that node is passed along with the root.
  doLerCabecalho(r, inf);
  Protocolo = TLeitor::Texto(inf, "nProt");
  // Both a new voiding (102) and one already registered (563) produce the processed file, made of
  // the signed request followed by the server's answer.
  if (cStat == 102 || cStat == 563) {
    XML_ProcInutNFe = kDeclaracao + QStringLiteral("<ProcInutNFe versao=\"") + VersaoTexto() +
                      QStringLiteral("\" xmlns=\"") + kNsNFe + QStringLiteral("\">") + XML_InutNFe +
                      ElementoTexto(RetWS, QStringLiteral("retInutNFe")) +
                      QStringLiteral("</ProcInutNFe>");
    const QString pasta = fOwner.PastaPorRegra(
        fOwner.Configuracoes.Arquivos.PathInu, QStringLiteral("Inu"), CNPJ,
        Modelo == 65 ? QStringLiteral("NFCe") : QStringLiteral("NFe"), QDate());
    NomeArquivo = pasta + DigitosDoDocumento(ID) + QStringLiteral("-procInutNFe.xml");
    // A range voided before ("already voided", 563) keeps the accepted proof on disk.
    QFile anterior(NomeArquivo);
    // The old file is opened only for 563. If it is missing or does not hold an accepted answer,
    // the new one is written; a 102 is written whatever is there.
    const bool jaAceita = cStat == 563 && anterior.open(QIODevice::ReadOnly) &&
                          IsComprovanteAceito(QString::fromUtf8(anterior.readAll()));
    if (fOwner.Configuracoes.Arquivos.Salvar && !jaAceita) {
      const QString gravado = fOwner.GravarArquivo(NomeArquivo, XML_ProcInutNFe);
      // Takes over the path returned by GravarArquivo; an empty result leaves the computed one.
      if (!gravado.isEmpty()) NomeArquivo = gravado;
    }
  }
  // 563 returns false even though its file was handled above, so Inutiliza reports it with the
  // server's message.
  return cStat == 102;
}

bool TWebServicesNFe::Inutiliza(const QString &aCNPJ, const QString &aJustificativa,
                                int aNumeroFinal, int aNumeroInicial, int aSerie, int aModelo,
                                int aAno) {
  const QString doc = DigitosDoDocumento(aCNPJ);
  // The validators return an error text, so empty means valid. Any length other than 14 is checked
  // as a CPF.
  if (!(doc.size() == 14 ? ValidarCNPJ(doc) : ValidarCPF(doc)).isEmpty())
    fOwner.GerarException(QStringLiteral("CNPJ: ") + doc + QStringLiteral(", inválido."));
  // Trimmed before the length check, so surrounding spaces do not count towards the 15 characters.
  const QString just = aJustificativa.trimmed();
  if (just.isEmpty())
    fOwner.GerarException(QStringLiteral(
        "Informar uma Justificativa para Inutilização de numeração da Nota Fiscal Eletronica"));
  if (just.size() < 15)
    fOwner.GerarException(QStringLiteral("A Justificativa para Inutilização de numeração da Nota "
                                         "Fiscal Eletronica deve ter no minimo 15 caracteres"));
  // The request is built from these fields, so all of them must be set before Executar; the
  // doLimpar override above clears results and leaves them alone.
  Inutilizacao.CNPJ = doc;
  Inutilizacao.Justificativa = just;
  Inutilizacao.NumeroFinal = aNumeroFinal;
  Inutilizacao.NumeroInicial = aNumeroInicial;
  Inutilizacao.Serie = aSerie;
  Inutilizacao.Modelo = aModelo;
  Inutilizacao.Ano = aAno;
  const bool ok = Inutilizacao.Executar();
  if (!ok) fOwner.GerarException(Inutilizacao.Msg);
  return ok;
}
