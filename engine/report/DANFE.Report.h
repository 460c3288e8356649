// The DANFE and the print-outs of events and number voidings. TOvraNFeDANFEFR turns a loaded
// document, event or voiding answer into the named data sets the templates read
// (Identificacao, Emitente, DadosProdutos ...; the field names are the templates' contract),
// loads the template and prints, previews or writes a PDF through the report engine.
//
// The engine (Qt Gui only) cannot open windows: previewing and printing go through
// fImpressora, which the program's window layer installs (engine/report/ui). Documents,
// events and the voiding answer come from the owner through iOvraNFeImpressao.
#pragma once

#include "engine/model/NFe.Classes.h"
#include "engine/nfe/NFe.Impressao.h"
#include "engine/report/Report.Engine.h"

#include <QDateTime>
#include <functional>
#include <memory>

enum TImprimeValor { ivComercial, ivTributavel, ivAmbos };
enum TImprimeTributos { trbNenhum, trbNormal, trbSeparadamente };
enum TExibeInforAdicProduto { infNenhum, infDescricao };
enum TImprimeDescAcrescItem { idaiSempre, idaiNunca, idaiComValor };
enum TPosCanhoto { prCabecalho, prRodape };
enum TPosCanhotoLayout { prlPadrao, prlBarra };
enum TTributosPercentual { ptValorProdutos, ptValorNF, ptPersonalizado };
enum TExibeCampoDePagamento { eipNunca, eipAdicionais, eipQuadro };
enum TDetalheEspecifico {
  DetVeiculos = 1,
  DetMedicamentos = 2,
  DetArmamentos = 4,
  DetCombustiveis = 8,
  DetRastros = 16
};

struct TCasasDecimais {
  enum TFormato { tdetInteger, tdetMascara } Formato = tdetInteger;
  int qCom = 2, vUnCom = 2, Aliquota = 2;
  QString MaskqCom = QStringLiteral(",0.00"), MaskvUnCom = QStringLiteral(",0.00"),
          MaskAliquota = QStringLiteral(",0.00");
  void SetqCom(int a) { qCom = qBound(0, a, 4); }
  void SetvUnCom(int a) { vUnCom = qBound(0, a, 10); }
  void SetAliquota(int a) { Aliquota = qBound(0, a, 4); }
  // Decimals in effect: the count, or the zeros after the point of the mask.
  int DecimaisqCom() const;
  int DecimaisvUnCom() const;
};

// General print settings.
class TOvraDFeReport {
public:
  virtual ~TOvraDFeReport() = default;
  // Program folder + "pdf/" unless set; a value with a file extension names the document.
  QString PathPDF() const { return fPathPDF; }
  void SetPathPDF(const QString &aPath);
  QString NomeDocumento;
  QString Impressora;
  int NumCopias = 1;
  bool MostraSetup = false, MostraPreview = true, MostraStatus = true;
  QString Logo; // a file path, or the image bytes themselves
  QString Sistema, Usuario, Site, Email;
  double MargemSuperior = 8, MargemInferior = 8, MargemEsquerda = 6, MargemDireita = 5.1;
  TCasasDecimais CasasDecimais;
  bool ExpandeLogoMarca = false;
  QString PArquivoPDF; // last PDF written

protected:
  QString fPathPDF;
};

// DANFE settings shared by the document kinds.
class TOvraDFeDANFeReport : public TOvraDFeReport {
public:
  TpcnTipoImpressao TipoDANFE = tiRetrato;
  QString ProtocoloNFe;
  bool NFeCancelada = false;
  bool ImprimeTotalLiquido = false, ImprimeCodigoEan = false;
  bool ImprimeInfContr = true, ImprimeNomeFantasia = false, ImprimeXPedNItemPed = false;
  bool ExibeICMSDesoneradoComoDesconto = false;
  TImprimeTributos ImprimeTributos = trbNormal;
  bool ExibeTotalTributosItem = false;
  QString FonteTributos, ChaveTributos;
  double vTribFed = 0, vTribEst = 0, vTribMun = 0;
  TExibeInforAdicProduto ExibeInforAdicProduto = infDescricao;
  bool QuebraLinhaEmDetalhamentos = true;
  QString QuebradeLinha = QStringLiteral("|");

  // Item additional information separator: CRLF, or " - " when details stay on one line.
  QString SeparadorDetalhamentos() const { return QuebraLinhaEmDetalhamentos ? "\r\n" : " - "; }
  // Every configured line-break character of aTexto replaced by aTroca.
  QString ManterQuebraLinha(const QString &aTexto, const QString &aTroca) const;
};

// NF-e specific settings.
class TOvraNFeDANFEClass : public TOvraDFeDANFeReport {
public:
  TImprimeValor ImprimeValor = ivComercial;
  bool ImprimeDetalhamentoEspecifico = true;
  int DetalhamentosEspecificos =
      DetVeiculos | DetMedicamentos | DetArmamentos | DetCombustiveis | DetRastros;
  bool ImprimeDescPorPercentual = false;
  TImprimeDescAcrescItem ImprimeDescAcrescItem = idaiSempre;
  TPosCanhoto PosCanhoto = prCabecalho;
  TPosCanhotoLayout PosCanhotoLayout = prlPadrao;
  bool ExibeResumoCanhoto = true;
  QString TextoResumoCanhoto;
  bool ExibeCampoFatura = true, ExibeCampoDuplicata = true, ExibeDadosISSQN = false;
  bool ExibeDadosDocReferenciados = true, ExibeDadosInscricaoSuframa = true;
  TTributosPercentual TributosPercentual() const { return fTributosPercentual; }
  double TributosPercentualPersonalizado() const { return fTributosPercentualPersonalizado; }
  void SetTributosPercentual(TTributosPercentual a);
  void SetTributosPercentualPersonalizado(double a);
  bool ExpandirDadosAdicionaisAuto = false;
  TExibeCampoDePagamento ExibeCampoDePagamento = eipNunca;
  // With ExibeCampoDePagamento "never": a document without fatura and duplicatas still shows
  // its means of payment in a one-line block; off keeps it out entirely.
  bool QuadroPagamentoSemFatura = true;
  bool FormatarNumeroDocumento = true;

protected:
  TTributosPercentual fTributosPercentual = ptValorProdutos;
  double fTributosPercentualPersonalizado = 0;
};

// The print component the engine holds as its DANFE.
class TOvraNFeDANFEFR : public TOvraNFeDANFEClass, public iOvraNFeDANFE {
public:
  TOvraNFeDANFEFR();

  // Template settings: a file path ending in the template suffix, or the template text itself.
  QString FastFile, FastFileEvento, FastFileInutilizacao;
  QString MarcaDaguaMSG;
  bool ExibeCaptionButton = false, ThreadSafe = false;
  bool IncorporarFontesPdf = true, IncorporarBackgroundPdf = true, OtimizaImpressaoPdf = true;
  int IndexImpressaoIndividual = 0, IndexImpressaoEventosIndividual = 0;

  static constexpr const char *SufixoModelo = ".VXR";
  // Text of the credit line when Sistema is empty.
  static QString SistemaPadrao();
  // Default template folder: program folder + "Report".
  static QString PastaModelosPadrao();

  void SetOvraNFe(iOvraNFeImpressao *aOvraNFe) override { fOvraNFe = aOvraNFe; }
  iOvraNFeImpressao *OvraNFe() const { return fOvraNFe; }
  // Shows or prints a prepared report; installed by the window layer.
  using TImpressora = std::function<void(const TReport &, const TOvraNFeDANFEFR &, bool aPreview)>;
  void SetImpressora(TImpressora aImpressora) { fImpressora = std::move(aImpressora); }

  void ImprimirDANFE(const TNFe *aNFe = nullptr) override;
  void ImprimirDANFECancelado(const TNFe *aNFe = nullptr);
  void ImprimirDANFEPDF(const TNFe *aNFe = nullptr) override;
  void ImprimirDANFEPDF(QByteArray &aStream, const TNFe *aNFe = nullptr) override;
  TpcnTipoImpressao TipoImpressao() const override { return TipoDANFE; }
  void ImprimirEVENTO(const TNFe *aNFe = nullptr) override;
  void ImprimirEVENTOPDF(const TNFe *aNFe = nullptr) override;
  void ImprimirINUTILIZACAO(const TNFe *aNFe = nullptr) override;
  void ImprimirINUTILIZACAOPDF(const TNFe *aNFe = nullptr) override;

  // Prepared reports (nothing when the template setting is empty).
  std::unique_ptr<TReport> GetPreparedReport();
  std::unique_ptr<TReport> GetPreparedReportEvento();
  std::unique_ptr<TReport> GetPreparedReportInutilizacao();

  // The data sets of the last preparation, by name (for callers that check what was fed).
  TReportDataSetPtr DataSet(const QString &aNome) const;
  QVariant Variavel(const QString &aNome) const { return fReport.Variavel(aNome); }
  const TReport &Report() const { return fReport; }

  // Warnings of the last preparation a reader must see (the command line prints them, the
  // preview shows them): e.g. a protocol whose key is not the document's.
  const QStringList &Avisos() const { return fAvisos; }
  // Whether the protocol belongs to the document: its key, when it has one, is the document's.
  static bool ProtocoloConfere(const TNFe &aNFe);

  // Fills every data set from one document (no template needed).
  void doCarregaDadosNFe(const TNFe &aNFe);
  void doCarregaDadosEventos(const TEventoImpressao &aEvento);
  void doCarregaDadosInutilizacao(const TInutilizacaoImpressao &aInut);

private:
  enum class TTipoModelo { DANFE, Evento, Inutilizacao };
  void doCarregaModelo(TTipoModelo aTipo);
  bool PrepareReport(const TNFe *aNFe);
  bool PrepareReportEvento(const TNFe *aNFe);
  bool PrepareReportInutilizacao();
  void doPreparaDocumento(const TNFe &aNFe, bool aAcrescenta);
  void doImprime(bool aPreview);
  TReportPdfInfo InfoPdf(const QString &aTitulo) const;
  QString doArquivoPdf(const QString &aNomePadrao) const;
  void doGravaPdf(const QString &aArquivo, const QString &aTitulo);
  void doCriaDataSets();

  // data-set builders, in the order they are registered
  void doCarregaParametros(const TNFe *aNFe);
  void doCarregaIdentificacao(const TNFe &aNFe);
  void doCarregaEmitente(const TNFe &aNFe);
  void doCarregaDestinatario(const TNFe &aNFe);
  void doCarregaDadosProdutos(const TNFe &aNFe);
  void doCarregaCalculoImposto(const TNFe &aNFe);
  void doCarregaTransportador(const TNFe &aNFe);
  void doCarregaVeiculo(const TNFe &aNFe);
  void doCarregaVolumes(const TNFe &aNFe);
  void doCarregaDuplicatas(const TNFe &aNFe);
  void doCarregaISSQN(const TNFe &aNFe);
  void doCarregaLocalEntrega(const TNFe &aNFe);
  void doCarregaLocalRetirada(const TNFe &aNFe);
  void doCarregaFatura(const TNFe &aNFe);
  void doCarregaPagamento(const TNFe &aNFe);
  void doCarregaInformacoesAdicionais(const TNFe &aNFe);
  QString DescricaoProduto(const TDetCollectionItem &aDet) const;
  const TEventoImpressao *EventoCancelamento(const TNFe &aNFe) const;
  QStringList fAvisos;

  iOvraNFeImpressao *fOvraNFe = nullptr;
  TImpressora fImpressora;
  TReport fReport;
  QHash<QString, TReportDataSetPtr> fDataSets;
  bool fModeloCarregado = false;
};

// Helpers of the print-outs, exposed because the listings and tests use them too.
namespace DANFE {
// "4117 0706 1174 ..." from any text holding the digits.
QString FormatarChave(const QString &aChave);
// Nine digits in groups of three: 46320 -> "000.046.320".
QString FormatarNumeroDocumento(int aNumero);
// Upper case without accents: the rule the municipality names follow on the print-outs.
QString NormalizarMunicipio(const QString &aNome);
// The 36 digits that identify a document printed in FS/FS-DA contingency.
QString ChaveContingencia(const TNFe &aNFe);
QString DescricaoTipoEvento(const QString &atpEvento);
QString DescricaoModFrete(TpcnModalidadeFrete aMod);
QString DescricaoFormaPagamento(TpcnFormaPagamento atPag);
QString SiglaUF(int acUF);
// Digits of the document's access key: its Id, else its protocol's key.
QString ChaveDaNFe(const TNFe &aNFe);
// Fails, naming both keys, when the event is not about this document.
void doConfereEventoDaNFe(const TEventoImpressao &aEvento, const TNFe &aNFe);
} // namespace DANFE
