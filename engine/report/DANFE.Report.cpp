/*
 * Produces the printed and PDF forms of an invoice, its events and a number voiding. A prepare
 * method loads the template, empties the old pages, fills the named datasets and has fReport build
 * pages from them; the output methods then pass those pages to the installed print callback or
 * export them as PDF. All outputs share fReport and fDataSets, so a new prepare replaces what the
 * previous one left, and data must be filled before doPrepara runs. The helpers at the top format
 * keys, numbers and descriptions and match events to invoices.
 */
#include "engine/report/DANFE.Report.h"

#include "engine/base/EOvraNFeException.h"
#include "engine/docs/Docs.Funcoes.h"
#include "engine/model/NFe.Chave.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString ChaveDoDocumento(const TNFe &aNFe) {
  // The invoice's own ID wins when it yields 44 digits; otherwise the protocol's key is returned
  // whatever its length, so callers may get an empty string.
  QString chave = DigitosDoDocumento(aNFe.infNFe.ID);
  if (chave.size() != 44) chave = DigitosDoDocumento(aNFe.ProcNFe.chNFe);
  return chave;
}

// Restores a flag when the call that set it ends, however it ends.
struct TRestaura {
  bool &fAlvo;
  // Copied when the struct is built, so the struct must be created before the flag is changed.
  bool fValor;
  ~TRestaura() { fAlvo = fValor; }
};

} // namespace

// ------------------------------------------------------------------------------ helpers

namespace DANFE {

QString FormatarChave(const QString &aChave) {
  const QString d = DigitosDoDocumento(aChave);
  QStringList grupos;
  // A key of 44 digits gives 11 groups; a shorter text keeps its incomplete last group, so
  // "1234567890" becomes "1234 5678 90".
  for (int i = 0; i < d.size(); i += 4)
    grupos << d.mid(i, 4);
  return grupos.join(' ');
}

QString FormatarNumeroDocumento(int aNumero) {
  // 1234 is padded to "000001234" and printed as "000.001.234"; a number of ten digits is not cut,
  // its last group just grows to four.
  const QString n = QStringLiteral("%1").arg(aNumero, 9, 10, QChar('0'));
  return n.left(3) + "." + n.mid(3, 3) + "." + n.mid(6);
}

QString NormalizarMunicipio(const QString &aNome) {
  QString r;
  for (QChar c : aNome.toUpper()) {
    // Decomposition splits an accented letter into base letter plus mark, and keeping the first
    // unit drops the mark: "São João" becomes "SAO JOAO".
    const QString base = QString(c).normalized(QString::NormalizationForm_D);
    const QChar b = base.isEmpty() ? c : base[0];
    if (b.unicode() < 128) {
      // ASCII punctuation other than the apostrophe and hyphen vanishes without leaving a space,
      // so "MOGI (SP)" becomes "MOGI SP".
      if (b.isLetterOrNumber() || b == ' ' || b == '\'' || b == '-') r += b;
    } else if (b.isLetter()) {
      r += ' '; // a letter outside ASCII with no plain base letter
    } else {
      r += ' ';
    }
  }
  return r;
}

// Joins fixed-width fields in a fixed order: state 2, emission type, recipient 14, total 14, two
// tax flags, day 2 and a check digit. With a one-digit emission type that makes 35 digits plus the
// check digit, 36 in all.
QString ChaveContingencia(const TNFe &aNFe) {
  const auto &t = aNFe.Total.ICMSTot;
  QString s = QStringLiteral("%1").arg(aNFe.Ide.cUF, 2, 10, QChar('0'));
  s += CodigoDe(aNFe.Ide.tpEmis);
  s += DigitosDoDocumento(aNFe.Dest.CNPJCPF).rightJustified(14, '0');
  // The total goes in cents: 1234.56 becomes "00000000123456". Rounding is needed because the
  // product of a binary double may land just below the whole number, and truncation would lose a
  // cent.
  s += QString::number(std::llround(t.vNF.ToDouble() * 100)).rightJustified(14, '0');
  // "1" says the tax has a value and "2" that it is zero; the next line does the same for vST.
  s += t.vICMS.IsZero() ? "2" : "1";
  s += t.vST.IsZero() ? "2" : "1";
  s += QStringLiteral("%1").arg(aNFe.Ide.dEmi.Data().day(), 2, 10, QChar('0'));
  // The check digit covers everything joined so far, so a change of field or order above changes
  // it as well.
  return s + QString::number(DigitoModulo11(s));
}

QString DescricaoTipoEvento(const QString &atpEvento) {
  static const QHash<QString, QString> d = {
      {"110110", "CARTA DE CORREÇÃO ELETRÔNICA"},  {"110111", "CANCELAMENTO"},
      {"110112", "CANCELAMENTO POR SUBSTITUIÇÃO"}, {"110140", "EPEC"},
      {"210200", "CONFIRMAÇÃO DA OPERAÇÃO"},       {"210210", "CIÊNCIA DA OPERAÇÃO"},
      {"210220", "DESCONHECIMENTO DA OPERAÇÃO"},   {"210240", "OPERAÇÃO NÃO REALIZADA"}};
  // A type outside the table is still printable: "999999" gives "EVENTO 999999".
  return d.value(atpEvento, QStringLiteral("EVENTO ") + atpEvento);
}

QString DescricaoModFrete(TpcnModalidadeFrete aMod) {
  switch (aMod) {
  case mfContaEmitente:
    return "0 - Contratação do Frete por conta do Remetente (CIF)";
  case mfContaDestinatario:
    return "1 - Contratação do Frete por conta do Destinatário (FOB)";
  case mfContaTerceiros:
    return "2 - Contratação do Frete por conta de Terceiros";
  case mfProprioRemetente:
    return "3 - Transporte Próprio por conta do Remetente";
  case mfProprioDestinatario:
    return "4 - Transporte Próprio por conta do Destinatário";
  default:
    // Any value without a case of its own, including one added to the enum later, prints as no
    // transport.
    return "9 - Sem Ocorrência de Transporte";
  }
}

QString DescricaoFormaPagamento(TpcnFormaPagamento a) {
  switch (a) {
  case fpDinheiro:
    return "Dinheiro";
  case fpCheque:
    return "Cheque";
  case fpCartaoCredito:
    return "Cartão de Crédito";
  case fpCartaoDebito:
    return "Cartão de Débito";
  case fpCreditoLoja:
    return "Crédito Loja";
  case fpValeAlimentacao:
    return "Vale Alimentação";
  case fpValeRefeicao:
    return "Vale Refeição";
  case fpValePresente:
    return "Vale Presente";
  case fpValeCombustivel:
    return "Vale Combustível";
  case fpDuplicataMercantil:
    return "Duplicata Mercantil";
  case fpBoletoBancario:
    return "Boleto Bancário";
  case fpDepositoBancario:
    return "Depósito Bancário";
  case fpPagamentoInstantaneo:
    return "Pagamento Instantâneo (PIX)";
  case fpTransfBancario:
    return "Transferência bancária, Carteira Digital";
  case fpProgramaFidelidade:
    return "Programa de fidelidade, Cashback, Crédito Virtual";
  case fpPagamentoInstantaneoEstatico:
    return "Pagamento Instantâneo (PIX) - Estático";
  case fpCreditoEmLojaPorDevolucao:
    return "Crédito em Loja por Devolução";
  case fpFalhaHardware:
    return "Pagamento Eletrônico não Informado - falha de hardware";
  case fpSemPagamento:
    return "Sem Pagamento";
  case fpRegimeEspecial:
    return "Pagamento Posterior";
  default:
    // Payment forms without a case fall here, so a new enum value needs its own case to print its
    // name.
    return "Outros";
  }
}

QString ChaveDaNFe(const TNFe &aNFe) {
  return ChaveDoDocumento(aNFe);
}

void doConfereEventoDaNFe(const TEventoImpressao &aEvento, const TNFe &aNFe) {
  const QString chaveEvento = DigitosDoDocumento(aEvento.chNFe);
  const QString chaveNota = ChaveDoDocumento(aNFe);
  // An event without a key is refused even when the invoice has none either, as two empty keys
  // prove no match.
  if (chaveEvento.isEmpty() || chaveEvento != chaveNota)
    throw EOvraNFeException(
        QStringLiteral("O evento informado é de outro documento: chave do evento %1, chave da "
                       "NF-e %2.")
            .arg(chaveEvento.isEmpty() ? QStringLiteral("(ausente)") : chaveEvento,
                 chaveNota.isEmpty() ? QStringLiteral("(ausente)") : chaveNota));
}

QString SiglaUF(int acUF) {
  static const QHash<int, QString> ufs = {
      {11, "RO"}, {12, "AC"}, {13, "AM"}, {14, "RR"}, {15, "PA"}, {16, "AP"}, {17, "TO"},
      {21, "MA"}, {22, "PI"}, {23, "CE"}, {24, "RN"}, {25, "PB"}, {26, "PE"}, {27, "AL"},
      {28, "SE"}, {29, "BA"}, {31, "MG"}, {32, "ES"}, {33, "RJ"}, {35, "SP"}, {41, "PR"},
      {42, "SC"}, {43, "RS"}, {50, "MS"}, {51, "MT"}, {52, "GO"}, {53, "DF"}, {91, "AN"}};
  // An unknown code gives an empty string, not an error.
  return ufs.value(acUF);
}

} // namespace DANFE

// ------------------------------------------------------------------------------ settings

int TCasasDecimais::DecimaisqCom() const {
  // With tdetInteger the count is set directly; otherwise it is the number of characters after the
  // first dot of the mask. "0.000" has size 5 and its dot at 1, giving 5 - 1 - 1 = 3; a mask
  // without a dot gives 0.
  if (Formato == tdetInteger) return qCom;
  const int p = MaskqCom.indexOf('.');
  return p < 0 ? 0 : static_cast<int>(MaskqCom.size() - p - 1);
}

int TCasasDecimais::DecimaisvUnCom() const {
  // Same rule as DecimaisqCom, applied to the unit price's own count and mask.
  if (Formato == tdetInteger) return vUnCom;
  const int p = MaskvUnCom.indexOf('.');
  return p < 0 ? 0 : static_cast<int>(MaskvUnCom.size() - p - 1);
}

void TOvraDFeReport::SetPathPDF(const QString &aPath) {
  QString p = QDir::fromNativeSeparators(aPath.trimmed());
  const QFileInfo fi(p);
  // A path with a suffix is taken as a file: "out/nota.pdf" sets NomeDocumento to "nota.pdf" and
  // leaves "out" as the folder. A folder with a dot in its last name needs a trailing slash to be
  // read as a folder.
  if (!fi.suffix().isEmpty() && !p.endsWith('/')) {
    NomeDocumento = fi.fileName();
    p = fi.path();
  }
  // A non-empty fPathPDF ends in a slash, which doArquivoPdf relies on when it joins folder and
  // name directly; an empty path stays empty.
  if (!p.isEmpty() && !p.endsWith('/')) p += '/';
  fPathPDF = p;
}

QString TOvraDFeDANFeReport::ManterQuebraLinha(const QString &aTexto, const QString &aTroca) const {
  // Replacing an empty string would insert aTroca between all the characters, so no marker means
  // the text stays as it is.
  if (QuebradeLinha.isEmpty()) return aTexto;
  return QString(aTexto).replace(QuebradeLinha, aTroca);
}

void TOvraNFeDANFEClass::SetTributosPercentual(TTributosPercentual a) {
  fTributosPercentual = a;
  // Leaving the custom mode drops the custom percentage, so it cannot reappear when that mode is
  // chosen again.
  if (a != ptPersonalizado) fTributosPercentualPersonalizado = 0;
}

void TOvraNFeDANFEClass::SetTributosPercentualPersonalizado(double a) {
  // The mode must be set to ptPersonalizado first: a value given under another mode is stored as
  // 0.
  fTributosPercentualPersonalizado = fTributosPercentual == ptPersonalizado ? a : 0;
}

// ------------------------------------------------------------------------------ component

TOvraNFeDANFEFR::TOvraNFeDANFEFR() {
  // applicationDirPath() needs a living QCoreApplication; without one the folder is relative to
  // the current directory.
  fPathPDF = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() + "/pdf/"
                                          : QStringLiteral("pdf/");
  doCriaDataSets();
}

QString TOvraNFeDANFEFR::SistemaPadrao() {
  return QStringLiteral("Velarix - Emissor de NF-e");
}

QString TOvraNFeDANFEFR::PastaModelosPadrao() {
  return (QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                       : QDir::currentPath()) +
         "/Report";
}

void TOvraNFeDANFEFR::doCriaDataSets() {
  // Each entry is a dataset name with its column names. They are plain strings, so the compiler
  // will not catch a rename that leaves a template or a filling method behind.
  const QList<QPair<QString, QStringList>> definicoes = {
      {"Parametros",
       {"poscanhoto",
        "ResumoCanhoto",
        "Mensagem0",
        "Imagem",
        "Sistema",
        "Usuario",
        "Site",
        "Email",
        "Desconto",
        "TotalLiquido",
        "ChaveAcesso_Descricao",
        "Contingencia_ID",
        "Contingencia_Descricao",
        "Contingencia_Valor",
        "LinhasPorPagina",
        "LogoExpandido",
        "DESCR_CST",
        "ConsultaAutenticidade",
        "sDisplayFormat",
        "iFormato",
        "Casas_qCom",
        "Casas_vUnCom",
        "Mask_qCom",
        "Mask_vUnCom",
        "LogoCarregado",
        "QrCodeCarregado",
        "QrCodeLateral",
        "ImprimeEm1Linha",
        "ImprimeEmDuasLinhas",
        "DescricaoViaEstabelec",
        "QtdeItens",
        "ExpandirDadosAdicionaisAuto",
        "ImprimeDescAcrescItem",
        "nProt",
        "dhRecbto",
        "poscanhotolayout",
        "ExibeICMSDesoneradoComoDesconto"}},
      {"Identificacao",
       {"Id",        "Versao",         "Chave", "cUF",   "cNF",     "NatOp",   "IndPag",
        "Mod_",      "Serie",          "NNF",   "DEmi",  "DSaiEnt", "TpNF",    "CMunFG",
        "TpImp",     "TpEmis",         "CDV",   "TpAmb", "FinNFe",  "ProcEmi", "VerProc",
        "HoraSaida", "MensagemFiscal", "URL",   "xPed"}},
      {"Emitente", {"CNPJ", "XNome", "XFant", "XLgr", "Nro",       "XCpl",          "XBairro",
                    "CMun", "XMun",  "UF",    "CEP",  "CPais",     "XPais",         "Fone",
                    "IE",   "IM",    "IEST",  "CRT",  "DESCR_CST", "DADOS_ENDERECO"}},
      {"Destinatario",
       {"CNPJCPF", "XNome", "XLgr", "Nro", "XCpl", "XBairro", "CMun", "XMun", "UF", "CEP", "CPais",
        "XPais", "Fone", "IE", "Consumidor"}},
      {"DadosProdutos",
       {"ChaveNFe",
        "CProd",
        "cEAN",
        "XProd",
        "infAdProd",
        "NCM",
        "EXTIPI",
        "genero",
        "CFOP",
        "UCom",
        "QCom",
        "VUnCom",
        "VProd",
        "cEANTrib",
        "UTrib",
        "QTrib",
        "vUnTrib",
        "vFrete",
        "vOutro",
        "vSeg",
        "vDesc",
        "ORIGEM",
        "CST",
        "vBC",
        "pICMS",
        "vICMS",
        "vIPI",
        "vIPIDevol",
        "pIPI",
        "VTotTrib",
        "vISSQN",
        "vBcISSQN",
        "vBcST",
        "pMVAST",
        "pICMSST",
        "vICMSST",
        "DescricaoProduto",
        "Unidade",
        "Quantidade",
        "ValorUnitario",
        "ValorLiquido",
        "ValorAcrescimos",
        "ValorDescontos",
        "xPed",
        "nItemPed"}},
      {"CalculoImposto",
       {"VBC",
        "VICMS",
        "VBCST",
        "VST",
        "VProd",
        "VFrete",
        "VSeg",
        "VDesc",
        "vICMSDeson",
        "VII",
        "VIPI",
        "VPIS",
        "VCOFINS",
        "VOutro",
        "VNF",
        "VTotTrib",
        "VTribPerc",
        "VTribFonte",
        "vTotPago",
        "vTroco",
        "ValorApagar",
        "VFCP",
        "VFCPST",
        "VFCPSTRet",
        "VIPIDevol",
        "VICMSUFRemet",
        "VFCPUFDest",
        "VICMSUFDest",
        "PossuiPartilha",
        "PossuiIBSCBS",
        "VBCIBSCBS",
        "VIBSUF",
        "VIBSMun",
        "VIBS",
        "VCBS",
        "VIBSCBSTotal",
        "PossuiOutrosTotais",
        "VNFTot"}},
      {"Transportador", {"ModFrete", "CNPJCPF", "XNome", "IE", "XEnder", "XMun", "UF"}},
      {"Veiculo", {"PLACA", "UF", "RNTC"}},
      {"Volumes", {"QVol", "Esp", "Marca", "NVol", "PesoL", "PesoB"}},
      {"Duplicatas", {"NDup", "DVenc", "VDup", "ChaveNFe"}},
      {"ISSQN", {"vSERV", "vBC", "vISS", "vDescIncond", "vISSRet"}},
      {"LocalEntrega",
       {"CNPJ", "XLgr", "Nro", "XCpl", "XBairro", "CMun", "XMun", "UF", "XNome", "CEP", "CPais",
        "XPais", "Fone", "IE"}},
      {"LocalRetirada",
       {"CNPJ", "XLgr", "Nro", "XCpl", "XBairro", "CMun", "XMun", "UF", "XNome", "CEP", "CPais",
        "XPais", "Fone", "IE"}},
      {"Fatura", {"iForma", "Pagamento", "nFat", "vOrig", "vDesc", "vLiq"}},
      {"Pagamento", {"tPag", "vPag", "vTroco", "CNPJ", "tBand", "cAut"}},
      {"InformacoesAdicionais", {"OBS", "LinhasOBS", "MensagemSEFAZ"}},
      {"Eventos",
       {"DescricaoTipoEvento",
        "Modelo",
        "Serie",
        "Numero",
        "MesAno",
        "Barras",
        "ChaveAcesso",
        "cOrgao",
        "tpAmb",
        "dhEvento",
        "TipoEvento",
        "DescEvento",
        "nSeqEvento",
        "versaoEvento",
        "cStat",
        "xMotivo",
        "nProt",
        "dhRegEvento",
        "xJust",
        "xCondUso",
        "xCorrecao",
        "dhEmi",
        "tpNF",
        "IE",
        "UFDest",
        "CNPJCPFDest",
        "IEDest",
        "vNF",
        "vICMS",
        "vST"}},
      {"Inutilizacao",
       {"ID", "CNPJ", "nProt", "Modelo", "Serie", "Ano", "nNFIni", "nNFFin", "xJust", "versao",
        "TpAmb", "verAplic", "cStat", "xMotivo", "cUF", "dhRecbto"}},
  };
  for (const auto &[nome, campos] : definicoes) {
    auto ds = std::make_shared<TReportDataSet>(nome, campos);
    // The map and the report receive the same object, so values filled through the map are what
    // the report prints. The upper-case key makes the lookup in DataSet() ignore case.
    fDataSets.insert(nome.toUpper(), ds);
    fReport.doRegistraDataSet(ds);
  }
}

TReportDataSetPtr TOvraNFeDANFEFR::DataSet(const QString &aNome) const {
  // An unknown name gives a null pointer.
  return fDataSets.value(aNome.toUpper());
}

void TOvraNFeDANFEFR::doCarregaModelo(TTipoModelo aTipo) {
  // Each kind of print-out has its own setting, and that setting holds either a template file's
  // path or the template's text.
  const QString config = (aTipo == TTipoModelo::DANFE    ? FastFile
                          : aTipo == TTipoModelo::Evento ? FastFileEvento
                                                         : FastFileInutilizacao)
                             .trimmed();
  const QString nome = aTipo == TTipoModelo::DANFE    ? QStringLiteral("do DANFE")
                       : aTipo == TTipoModelo::Evento ? QStringLiteral("do EVENTO")
                                                      : QStringLiteral("de INUTILIZAÇÃO");
  if (config.isEmpty())
    throw EOvraNFeException(
        QStringLiteral("Caminho do arquivo de impressão %1 não assinalado.").arg(nome));
  // The last four characters decide: with SufixoModelo in any letter case the setting is a path,
  // and anything else is parsed as template text. A path with another suffix therefore goes to the
  // parser, not to the file check.
  if (config.right(4).toUpper() != QLatin1String(SufixoModelo)) {
    fReport.doCarregaTexto(config);
  } else {
    if (!QFileInfo(config).isFile())
      throw EOvraNFeException(
          QStringLiteral("Caminho do arquivo de impressão %1 \"%2\" inválido.").arg(nome, config));
    fReport.doCarregaArquivo(config);
  }
  auto &m = fReport.Modelo();
  // Margins are applied after loading because they override what the template brought. Zero or a
  // negative value keeps the template's margin, so a margin of 0 can only come from the template
  // itself.
  if (MargemSuperior > 0) m.MargemSuperior = MargemSuperior;
  if (MargemInferior > 0) m.MargemInferior = MargemInferior;
  if (MargemEsquerda > 0) m.MargemEsquerda = MargemEsquerda;
  if (MargemDireita > 0) m.MargemDireita = MargemDireita;
  // Reached only when loading raised nothing.
  fModeloCarregado = true;
}

void TOvraNFeDANFEFR::doPreparaDocumento(const TNFe &aNFe, bool aAcrescenta) {
  // The datasets hold one document at a time, so its pages must be built before the next document
  // is loaded over it.
  doCarregaDadosNFe(aNFe);
  fReport.doPrepara(aAcrescenta);
}

bool TOvraNFeDANFEFR::PrepareReport(const TNFe *aNFe) {
  doCarregaModelo(TTipoModelo::DANFE);
  fReport.doLimpaPaginas();
  // fReport outlives a call, and an earlier event print-out may have left this variable set.
  fReport.SetVariavel("PossuiNFe", QVariant());
  if (aNFe) {
    doPreparaDocumento(*aNFe, false);
  } else {
    if (!fOvraNFe) throw EOvraNFeException(QStringLiteral("Propriedade OvraNFe não assinalada."));
    // The index counts from 1, and anything lower means all documents. With three loaded, the
    // second argument runs false, true, true: the first starts the report and the others add their
    // pages to it.
    if (IndexImpressaoIndividual < 1) {
      for (int i = 0; i < fOvraNFe->QtdeNFe(); ++i)
        doPreparaDocumento(fOvraNFe->NFe(i), i > 0);
    } else if (IndexImpressaoIndividual <= fOvraNFe->QtdeNFe()) {
      doPreparaDocumento(fOvraNFe->NFe(IndexImpressaoIndividual - 1), false);
    }
  }
  return fReport.Paginas() > 0;
}

bool TOvraNFeDANFEFR::PrepareReportEvento(const TNFe *aNFe) {
  doCarregaModelo(TTipoModelo::Evento);
  fReport.doLimpaPaginas();
  // 0 stands for the first event; the field itself is changed and stays at 1 unless the caller
  // resets it, as ImprimirEVENTOPDF does.
  if (IndexImpressaoEventosIndividual == 0) IndexImpressaoEventosIndividual = 1;
  if (!fOvraNFe) throw EOvraNFeException(QStringLiteral("Propriedade OvraNFe não assinalada."));
  if (fOvraNFe->QtdeEventos() == 0 || IndexImpressaoEventosIndividual > fOvraNFe->QtdeEventos())
    throw EOvraNFeException(QStringLiteral("Evento não foi assinalado."));
  const TEventoImpressao &evento = fOvraNFe->Evento(IndexImpressaoEventosIndividual - 1);
  const TNFe *documento = aNFe;
  // With no invoice given, the loaded ones are searched by key, and the first match is used.
  if (!documento) {
    // The event names its document by key; the key is also inside the event Id.
    QString chave = DigitosDoDocumento(evento.chNFe);
    // The digits of the Id begin with the six of the event type, so for "ID110111" followed by the
    // key, mid(6, 44) is the key.
    if (chave.size() != 44) chave = DigitosDoDocumento(evento.Id).mid(6, 44);
    for (int i = 0; i < fOvraNFe->QtdeNFe() && !documento; ++i)
      if (ChaveDoDocumento(fOvraNFe->NFe(i)) == chave) documento = &fOvraNFe->NFe(i);
  }
  if (documento) {
    doCarregaDadosNFe(*documento);
  } else {
    // An event can be printed without its invoice; clearing keeps the data of an earlier document
    // off the page.
    for (auto &ds : fDataSets)
      ds->doLimpa();
    doCarregaParametros(nullptr);
  }
  // Must follow the branch above, whose clearing would wipe the event data.
  doCarregaDadosEventos(evento);
  // Lets the template tell whether invoice data is present; the inner single quotes are part of
  // the value.
  fReport.SetVariavel("PossuiNFe", documento ? QVariant(QStringLiteral("'S'")) : QVariant());
  fReport.doPrepara(false);
  return fReport.Paginas() > 0;
}

bool TOvraNFeDANFEFR::PrepareReportInutilizacao() {
  doCarregaModelo(TTipoModelo::Inutilizacao);
  fReport.doLimpaPaginas();
  if (!fOvraNFe || !fOvraNFe->Inutilizacao())
    throw EOvraNFeException(QStringLiteral("INUTILIZAÇÃO não foi assinalada."));
  // A request SEFAZ has not answered voided nothing: printing it would pass it off as done.
  if (fOvraNFe->Inutilizacao()->cStat == 0)
    throw EOvraNFeException(QStringLiteral(
        "A inutilização não tem a resposta da SEFAZ (cStat ausente): não há o que imprimir."));
  // Cleared before filling, since the datasets may still hold an invoice or event from an earlier
  // call.
  for (auto &ds : fDataSets)
    ds->doLimpa();
  doCarregaParametros(nullptr);
  doCarregaDadosInutilizacao(*fOvraNFe->Inutilizacao());
  fReport.doPrepara(false);
  return fReport.Paginas() > 0;
}

void TOvraNFeDANFEFR::doImprime(bool aPreview) {
  // Printing goes through a callback that has to be installed beforehand; the PDF methods work
  // without it.
  if (!fImpressora)
    throw EOvraNFeException(
        QStringLiteral("Impressão indisponível: nenhuma janela de impressão instalada."));
  fImpressora(fReport, *this, aPreview);
}

TReportPdfInfo TOvraNFeDANFEFR::InfoPdf(const QString &aTitulo) const {
  // A blank Sistema falls back to the default, and the one name fills the first three fields, the
  // title the last three.
  const QString sistema = Sistema.trimmed().isEmpty() ? SistemaPadrao() : Sistema;
  return {sistema, sistema, sistema, aTitulo, aTitulo, aTitulo};
}

QString TOvraNFeDANFEFR::doArquivoPdf(const QString &aNomePadrao) const {
  QString pasta = PathPDF();
  QString nome = aNomePadrao;
  // NomeDocumento overrides the default name, and its folder, if it has one, overrides PathPDF.
  // "nota" becomes "nota.pdf" in PathPDF, and "saida/nota" becomes "saida/nota.pdf".
  if (!NomeDocumento.trimmed().isEmpty()) {
    const QString doc = QDir::fromNativeSeparators(NomeDocumento.trimmed());
    const QFileInfo fi(doc);
    if (doc.contains('/')) pasta = fi.path() + "/";
    nome = fi.fileName();
    if (fi.suffix().isEmpty()) nome += ".pdf";
  }
  // mkpath creates missing parents and succeeds on an existing folder, but fails on an empty path,
  // hence the first test.
  if (!pasta.isEmpty() && !QDir().mkpath(pasta))
    throw EOvraNFeException(QStringLiteral("Não foi possível criar a pasta \"%1\".").arg(pasta));
  return pasta + nome;
}

void TOvraNFeDANFEFR::doGravaPdf(const QString &aArquivo, const QString &aTitulo) {
  fReport.doExportaPdf(aArquivo, InfoPdf(aTitulo));
  // Set after the export, so a failed export does not leave its name here; after a run of several
  // files it holds the last one.
  PArquivoPDF = aArquivo;
}

void TOvraNFeDANFEFR::ImprimirDANFE(const TNFe *aNFe) {
  if (PrepareReport(aNFe)) doImprime(MostraPreview);
}

void TOvraNFeDANFEFR::ImprimirDANFECancelado(const TNFe *aNFe) {
  // Binds the flag and copies its present value before the next line changes it, so the flag
  // returns to that value even if printing raises.
  TRestaura restaura{NFeCancelada, NFeCancelada};
  NFeCancelada = true;
  ImprimirDANFE(aNFe);
}

void TOvraNFeDANFEFR::ImprimirDANFEPDF(const TNFe *aNFe) {
  // Cleared first so that a failure does not leave the path of an earlier file.
  PArquivoPDF.clear();
  static const QString titulo = QStringLiteral("Nota Fiscal Eletrônica");
  if (aNFe) {
    if (PrepareReport(aNFe)) doGravaPdf(doArquivoPdf(ChaveDoDocumento(*aNFe) + "-nfe.pdf"), titulo);
    return;
  }
  if (!fOvraNFe) throw EOvraNFeException(QStringLiteral("Propriedade OvraNFe não assinalada."));
  // Writes one file per invoice. Passing each one explicitly makes PrepareReport bypass
  // IndexImpressaoIndividual, so all loaded invoices are exported.
  for (int i = 0; i < fOvraNFe->QtdeNFe(); ++i) {
    const TNFe &nfe = fOvraNFe->NFe(i);
    if (PrepareReport(&nfe)) doGravaPdf(doArquivoPdf(ChaveDoDocumento(nfe) + "-nfe.pdf"), titulo);
  }
}

void TOvraNFeDANFEFR::ImprimirDANFEPDF(QByteArray &aStream, const TNFe *aNFe) {
  aStream.clear();
  // Unlike the file version, a null aNFe puts the loaded invoices together in one PDF, or just the
  // one IndexImpressaoIndividual selects. The stream stays empty when no page results.
  if (PrepareReport(aNFe))
    aStream = fReport.doExportaPdf(InfoPdf(QStringLiteral("Nota Fiscal Eletrônica")));
}

void TOvraNFeDANFEFR::ImprimirEVENTO(const TNFe *aNFe) {
  if (PrepareReportEvento(aNFe)) doImprime(MostraPreview);
}

void TOvraNFeDANFEFR::ImprimirEVENTOPDF(const TNFe *aNFe) {
  PArquivoPDF.clear();
  if (!fOvraNFe) throw EOvraNFeException(QStringLiteral("Propriedade OvraNFe não assinalada."));
  const int total = fOvraNFe->QtdeEventos();
  if (total == 0) throw EOvraNFeException(QStringLiteral("Evento não foi assinalado."));
  // Puts the index back to 0 on leaving, also after an exception, so a later single print starts
  // at the first event and not where this loop stopped.
  struct TZera {
    int &f;
    ~TZera() { f = 0; }
  } zera{IndexImpressaoEventosIndividual};
  for (int i = 1; i <= total; ++i) {
    // PrepareReportEvento takes its event from this 1-based field, while Evento() counts from 0.
    IndexImpressaoEventosIndividual = i;
    if (PrepareReportEvento(aNFe))
      doGravaPdf(
          doArquivoPdf(DigitosDoDocumento(fOvraNFe->Evento(i - 1).Id) + "-procEventoNFe.pdf"),
          QStringLiteral("Eventos Nota Fiscal Eletrônica"));
  }
}

// The invoice argument is ignored, as a voiding concerns a range of numbers and not a document.
void TOvraNFeDANFEFR::ImprimirINUTILIZACAO(const TNFe *) {
  if (PrepareReportInutilizacao()) doImprime(MostraPreview);
}

void TOvraNFeDANFEFR::ImprimirINUTILIZACAOPDF(const TNFe *) {
  PArquivoPDF.clear();
  // This call must come first: it raises when no voiding is set, which is why the Id can be read
  // below without a null test.
  if (PrepareReportInutilizacao())
    doGravaPdf(doArquivoPdf(DigitosDoDocumento(fOvraNFe->Inutilizacao()->Id) + "-procInutNFe.pdf"),
               QStringLiteral("Inutilização de Numeração"));
}

std::unique_ptr<TReport> TOvraNFeDANFEFR::GetPreparedReport() {
  // An unset template gives null here, where doCarregaModelo would raise; other failures still
  // raise.
  if (FastFile.trimmed().isEmpty()) return nullptr;
  PrepareReport(nullptr);
  // The caller owns the returned object. The result of PrepareReport is not looked at, so the
  // report may have no pages.
  return std::make_unique<TReport>(fReport);
}

std::unique_ptr<TReport> TOvraNFeDANFEFR::GetPreparedReportEvento() {
  // Same contract as GetPreparedReport, tested against the event template.
  if (FastFileEvento.trimmed().isEmpty()) return nullptr;
  PrepareReportEvento(nullptr);
  return std::make_unique<TReport>(fReport);
}

std::unique_ptr<TReport> TOvraNFeDANFEFR::GetPreparedReportInutilizacao() {
  // Null covers just the missing template; a voiding that is absent or unanswered still raises.
  if (FastFileInutilizacao.trimmed().isEmpty()) return nullptr;
  PrepareReportInutilizacao();
  return std::make_unique<TReport>(fReport);
}

bool TOvraNFeDANFEFR::ProtocoloConfere(const TNFe &aNFe) {
  const QString chaveProtocolo = DigitosDoDocumento(aNFe.ProcNFe.chNFe);
  // False needs two keys that differ: no protocol key, or an ID without 44 digits, leaves nothing
  // to compare and counts as a match.
  if (chaveProtocolo.isEmpty()) return true;
  QString chave = DigitosDoDocumento(aNFe.infNFe.ID);
  return chave.size() != 44 || chave == chaveProtocolo;
}

const TEventoImpressao *TOvraNFeDANFEFR::EventoCancelamento(const TNFe &aNFe) const {
  if (!fOvraNFe) return nullptr;
  // Uses the ID alone, without the fallback to the protocol's key that ChaveDoDocumento has.
  const QString chave = DigitosDoDocumento(aNFe.infNFe.ID);
  for (int i = 0; i < fOvraNFe->QtdeEventos(); ++i) {
    const auto &e = fOvraNFe->Evento(i);
    // Both cancellation types count, but just with a protocol number and one of the three listed
    // answers. A request still without an answer has cStat 0 and is passed over.
    if ((e.tpEvento == "110111" || e.tpEvento == "110112") && !e.nProt.isEmpty() &&
        (e.cStat == 135 || e.cStat == 136 || e.cStat == 155) &&
        DigitosDoDocumento(e.chNFe) == chave)
      return &e;
  }
  return nullptr;
}
