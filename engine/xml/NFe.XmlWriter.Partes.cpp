// NF-e writer: identification (ide, referenced documents) and the parties (emitter, issuing
// office, recipient, pick-up and delivery places).
#include "engine/xml/NFe.XmlWriter.Impl.h"

// Turns the in-memory note into libxml2 nodes: each method opens a group under the parent it
// receives and adds fields one call at a time. The statement order is therefore the element order,
// which the NF-e schema fixes, so calls must not be rearranged. GerarIde passes each referenced
// document to GerarNFref, while GerarEmit and GerarDest share GerarEndereco, whose flag selects
// the emitter's or the recipient's rules. The methods read the shared nfe record, and the model
// and environment in its Ide also steer what GerarDest writes.
void TNFeXmlWriter::TImpl::GerarIde(xmlNodePtr inf) {
  TIde &ide = nfe.Ide;
  xmlNodePtr g = Grupo(inf, "ide");
  // Zero counts as not filled; a non-zero code that IsCodigoUFValido rejects is still passed on,
  // together with an error text. An accepted code such as 35 passes a null string, meaning no
  // error.
  Emitir(g, "B02", "cUF", 2, 2, 1, QString::number(ide.cUF), ide.cUF == 0,
         "Código IBGE da UF do emitente",
         IsCodigoUFValido(ide.cUF) ? QString() : QStringLiteral("Conteúdo inválido"));
  Int(g, "B03", "cNF", 8, 8, 1, ide.cNF, "Código numérico que compõe a chave de acesso");
  Str(g, "B04", "natOp", 1, 60, 1, ide.natOp, "Descrição da natureza da operação");
  Int(g, "B06", "mod", 2, 2, 1, ide.modelo, "Modelo do documento fiscal");
  Int(g, "B07", "serie", 1, 3, 1, ide.serie, "Série do documento fiscal");
  Int(g, "B08", "nNF", 1, 9, 1, ide.nNF, "Número do documento fiscal");
  DHF(g, "B09", "dhEmi", 1, ide.dEmi, "Data e hora de emissão");
  // Only model 55 (NF-e) carries the exit or entry time; for a consumer note, model 65, a filled
  // dSaiEnt is ignored.
  if (ide.modelo == 55)
    DHF(g, "B10", "dhSaiEnt", 0, ide.dSaiEnt, "Data e hora de saída ou entrada");
  Dat(g, "B10a", "dPrevEntrega", 0, ide.dPrevEntrega, "Data da previsão de entrega");
  Cod(g, "B11", "tpNF", 1, ide.tpNF, "Tipo do documento fiscal");
  Cod(g, "B11a", "idDest", 1, ide.idDest, "Identificador de local de destino da operação");
  Municipio(g, "B12", "cMunFG", 1, ide.cMunFG, "Código do município do fato gerador");
  // The outer test makes the field optional: it is passed as required, but only once a positive
  // code exists.
  if (ide.cMunFGIBS > 0)
    Municipio(g, "B12b", "cMunFGIBS", 1, ide.cMunFGIBS, "Município de incidência do IBS");
  Cod(g, "B21", "tpImp", 1, ide.tpImp, "Formato de impressão do DANFE");
  Cod(g, "B22", "tpEmis", 1, ide.tpEmis, "Forma de emissão");
  Int(g, "B23", "cDV", 1, 1, 1, ide.cDV, "Dígito verificador da chave de acesso");
  Cod(g, "B24", "tpAmb", 1, ide.tpAmb, "Identificação do ambiente");
  Cod(g, "B25", "finNFe", 1, ide.finNFe, "Finalidade de emissão");
  // The debit type belongs to debit notes alone, and the credit type below to credit notes, so a
  // value left in either field is ignored for other purposes.
  if (ide.finNFe == fnDebito)
    Cod(g, "B25c", "tpNFDebito", 1, ide.tpNFDebito, "Tipo de nota de débito");
  if (ide.finNFe == fnCredito)
    Cod(g, "B25d", "tpNFCredito", 1, ide.tpNFCredito, "Tipo de nota de crédito");
  Cod(g, "B25a", "indFinal", 1, ide.indFinal, "Operação com consumidor final");
  Cod(g, "B25b", "indPres", 1, ide.indPres, "Indicador de presença do comprador");
  Cod(g, "B25c", "indIntermed", 0, ide.indIntermed, "Indicador de intermediador");
  Cod(g, "B26", "procEmi", 1, ide.procEmi, "Processo de emissão");
  Str(g, "B27", "verProc", 1, 20, 1, ide.verProc, "Versão do processo de emissão");
  // Either half of the pair opens both fields, and both are then passed as required. A
  // justification without a date thus reaches the date helper as an empty required value instead
  // of being dropped silently.
  if (!ide.dhCont.IsVazio() || !ide.xJust.trimmed().isEmpty()) {
    DHF(g, "B28", "dhCont", 1, ide.dhCont, "Data e hora da entrada em contingência");
    Str(g, "B29", "xJust", 1, 256, 1, ide.xJust, "Justificativa da entrada em contingência");
  }
  // The count is checked once for the whole list, before writing; the loop below still covers
  // every entry, even past 999.
  AlertaOcorrencias("BA01", "NFref", "Documentos referenciados", ide.NFref.Count(), 999);
  for (const auto &r : ide.NFref)
    GerarNFref(g, r);
  // tegNenhum means no government purchase. Tributo and GerarGIBSCBS test the same field for the
  // item groups, so a change to this condition has to be matched there.
  if (ide.gCompraGov.tpEnteGov != tegNenhum) {
    xmlNodePtr c = Grupo(g, "gCompraGov");
    Cod(c, "B31", "tpEnteGov", 1, ide.gCompraGov.tpEnteGov, "Tipo de ente governamental");
    Dbl(c, "B32", "pRedutor", 1, 4, ide.gCompraGov.pRedutor, "Percentual de redução", 3);
    Cod(c, "B33", "tpOperGov", 1, ide.gCompraGov.tpOperGov, "Tipo de operação com o ente");
  }
  // One group holds all the keys, so it is created once outside the loop, and an empty list leaves
  // no empty element behind.
  if (!ide.gPagAntecipado.refNFe.isEmpty()) {
    AlertaOcorrencias("B34", "gPagAntecipado", "Pagamento antecipado",
                      int(ide.gPagAntecipado.refNFe.size()), 99);
    xmlNodePtr a = Grupo(g, "gPagAntecipado");
    for (const QString &ref : ide.gPagAntecipado.refNFe)
      Dig(a, "B35", "refNFe", 44, 44, 1, ref, "Chave de acesso da NF-e de antecipação");
  }
}

// Writes one NFref holding a single kind of reference. The tests run in priority order and the
// first filled kind wins: an item with both refNFe and refCTe set yields only refNFe.
void TNFeXmlWriter::TImpl::GerarNFref(xmlNodePtr ide, const TNFrefCollectionItem &r) {
  xmlNodePtr g = Grupo(ide, "NFref");
  if (!r.refNFe.trimmed().isEmpty()) {
    Dig(g, "BA02", "refNFe", 44, 44, 1, r.refNFe, "Chave de acesso da NF-e referenciada");
  } else if (!r.refNFeSig.trimmed().isEmpty()) {
    Dig(g, "BA02a", "refNFeSig", 44, 44, 1, r.refNFeSig, "Chave de acesso referenciada");
  } else if (!r.RefNF.CNPJ.trimmed().isEmpty()) {
    xmlNodePtr n = Grupo(g, "refNF");
    Int(n, "BA04", "cUF", 2, 2, 1, r.RefNF.cUF, "Código da UF do emitente");
    Dig(n, "BA05", "AAMM", 4, 4, 1, r.RefNF.AAMM, "Ano e mês de emissão");
    Dig(n, "BA06", "CNPJ", 14, 14, 1, r.RefNF.CNPJ, "CNPJ do emitente");
    Int(n, "BA07", "mod", 2, 2, 1, r.RefNF.modelo, "Modelo do documento fiscal");
    Int(n, "BA08", "serie", 1, 3, 1, r.RefNF.serie, "Série do documento fiscal");
    Int(n, "BA09", "nNF", 1, 9, 1, r.RefNF.nNF, "Número do documento fiscal");
  } else if (!(r.RefNFP.CNPJCPF + r.RefNFP.IE).trimmed().isEmpty()) {
    // Number and state registration are joined for the test, so either one alone selects the rural
    // producer's note; both are then passed as required.
    xmlNodePtr n = Grupo(g, "refNFP");
    Int(n, "BA11", "cUF", 2, 2, 1, r.RefNFP.cUF, "Código da UF do emitente");
    Dig(n, "BA12", "AAMM", 4, 4, 1, r.RefNFP.AAMM, "Ano e mês de emissão");
    CNPJCPF(n, "BA13", "BA14", r.RefNFP.CNPJCPF, 1);
    IE(n, "BA15", 1, r.RefNFP.IE);
    Str(n, "BA16", "mod", 2, 2, 1, r.RefNFP.modelo, "Modelo do documento fiscal");
    Int(n, "BA17", "serie", 1, 3, 1, r.RefNFP.serie, "Série do documento fiscal");
    Int(n, "BA18", "nNF", 1, 9, 1, r.RefNFP.nNF, "Número do documento fiscal");
  } else if (!r.refCTe.trimmed().isEmpty()) {
    Dig(g, "BA19", "refCTe", 44, 44, 1, r.refCTe, "Chave de acesso do CT-e referenciado");
  } else {
    // Reached when no other kind is filled, without testing RefECF itself, so a wholly blank item
    // also ends here.
    xmlNodePtr n = Grupo(g, "refECF");
    Str(n, "BA21", "mod", 2, 2, 1, r.RefECF.modelo, "Modelo do documento fiscal");
    Dig(n, "BA22", "nECF", 3, 3, 1, r.RefECF.nECF, "Número de ordem do ECF");
    Dig(n, "BA23", "nCOO", 6, 6, 1, r.RefECF.nCOO, "Número do contador de ordem de operação");
  }
}

// Serves both emitter and recipient. With aEmitente true the address is domestic, the CEP is
// required and the country is fixed; otherwise the foreign rules may apply and CEP and country are
// optional.
void TNFeXmlWriter::TImpl::GerarEndereco(xmlNodePtr g, const TEndereco &e, bool aEmitente) {
  // 1058 is Brazil's country code. A country of 0 means not filled and does not make the address
  // foreign, but a UF of " ex " does after trimming and upper-casing.
  const bool exterior = !aEmitente && ((e.cPais != 0 && e.cPais != 1058) ||
                                       e.UF.trimmed().toUpper() == QStringLiteral("EX"));
  Str(g, "C06", "xLgr", 2, 60, 1, e.xLgr, "Logradouro");
  QString nro = e.nro.trimmed();
  // Pads short numeric house numbers to three digits: "7" becomes "007", while "5A" and "1234"
  // stay as they are. An empty number is left empty so that the required check still sees it.
  if (op.AjustarTagNro && !nro.isEmpty() && nro.size() < 3 && IsSomenteDigitos(nro))
    nro = nro.rightJustified(3, QLatin1Char('0'));
  Str(g, "C07", "nro", 1, 60, 1, nro, "Número");
  Str(g, "C08", "xCpl", 1, 60, 0, e.xCpl, "Complemento");
  Str(g, "C09", "xBairro", 2, 60, 1, e.xBairro, "Bairro");
  if (exterior) {
    // Foreign addresses get these fixed values in place of the stored city and state; the record
    // itself is not changed.
    Municipio(g, "C10", "cMun", 1, 9999999);
    Str(g, "C11", "xMun", 2, 60, 1, QStringLiteral("EXTERIOR"), "Nome do município");
    UF(g, "C12", "UF", 1, QStringLiteral("EX"));
  } else {
    Municipio(g, "C10", "cMun", 1, e.cMun);
    Str(g, "C11", "xMun", 2, 60, 1, e.xMun, "Nome do município");
    UF(g, "C12", "UF", 1, e.UF);
  }
  Int(g, "C13", "CEP", 8, 8, aEmitente ? 1 : 0, e.CEP, "Código do CEP");
  if (aEmitente) {
    // The stored cPais is ignored for the emitter.
    Int(g, "C14", "cPais", 4, 4, 1, 1058, "Código do país");
  } else {
    Int(g, "C14", "cPais", 2, 4, 0, e.cPais, "Código do país");
  }
  Str(g, "C15", "xPais", 1, 60, 0, e.xPais, "Nome do país");
  // Punctuation goes first so that the 6 to 14 limit counts digits only: "(11) 5555-0000" becomes
  // "1155550000". Text without digits counts as empty.
  const QString fone = SomenteDigitos(e.fone);
  Emitir(g, "C16", "fone", 6, 14, 0, fone, fone.isEmpty(), "Telefone");
}

void TNFeXmlWriter::TImpl::GerarEmit(xmlNodePtr inf) {
  TEmit &e = nfe.Emit;
  xmlNodePtr g = Grupo(inf, "emit");
  CNPJCPF(g, "C02", "C02a", e.CNPJCPF, 1);
  Str(g, "C03", "xNome", 2, 60, 1, e.xNome, "Razão social ou nome do emitente");
  Str(g, "C04", "xFant", 1, 60, 0, e.xFant, "Nome fantasia");
  GerarEndereco(Grupo(g, "enderEmit"), e.enderEmit, true);
  // The address UF goes along because the format of a state registration differs from state to
  // state.
  IE(g, "C17", 1, e.IE, "Inscrição estadual do emitente", e.enderEmit.UF);
  Dig(g, "C18", "IEST", 2, 14, 0, e.IEST, "Inscrição estadual do substituto tributário");
  // CNAE is tied to the municipal registration: without IM, a filled CNAE is not written.
  if (!e.IM.trimmed().isEmpty()) {
    Str(g, "C19", "IM", 1, 15, 1, e.IM, "Inscrição municipal");
    Dig(g, "C20", "CNAE", 7, 7, 0, e.CNAE, "CNAE fiscal");
  }
  Cod(g, "C21", "CRT", 1, e.CRT, "Código de regime tributário");
}

// Opens the group without looking for data, so the caller decides whether the note has an issuing
// office.
void TNFeXmlWriter::TImpl::GerarAvulsa(xmlNodePtr inf) {
  const TAvulsa &a = nfe.Avulsa;
  xmlNodePtr g = Grupo(inf, "avulsa");
  Dig(g, "D02", "CNPJ", 14, 14, 1, a.CNPJ, "CNPJ do órgão emitente");
  Str(g, "D03", "xOrgao", 1, 60, 1, a.xOrgao, "Órgão emitente");
  Str(g, "D04", "matr", 1, 60, 1, a.matr, "Matrícula do agente");
  Str(g, "D05", "xAgente", 1, 60, 1, a.xAgente, "Nome do agente");
  Emitir(g, "D06", "fone", 6, 14, 0, SomenteDigitos(a.fone), SomenteDigitos(a.fone).isEmpty(),
         "Telefone");
  UF(g, "D07", "UF", 1, a.UF);
  Str(g, "D08", "nDAR", 1, 60, 0, a.nDAR, "Número do DAR");
  Dat(g, "D09", "dEmi", 0, a.dEmi, "Data de emissão do DAR");
  Val(g, "D10", "vDAR", 0, a.vDAR, "Valor do DAR");
  Str(g, "D11", "repEmi", 1, 60, 1, a.repEmi, "Repartição fiscal emitente");
  Dat(g, "D12", "dPag", 0, a.dPag, "Data de pagamento do DAR");
}

void TNFeXmlWriter::TImpl::GerarDest(xmlNodePtr inf) {
  TDest &d = nfe.Dest;
  // d is a reference, so this overwrites the name in nfe itself and later readers see the test
  // text too. It must stay ahead of the xNome call.
  if (nfe.Ide.tpAmb == taHomologacao) d.xNome = kNomeHomologacao;
  xmlNodePtr g = Grupo(inf, "dest");
  const bool estrangeiro = !d.idEstrangeiro.trimmed().isEmpty() ||
                           (d.EnderDest.cPais != 0 && d.EnderDest.cPais != 1058);
  // A recipient can be foreign by country alone, with no id. The minimum size of 0 and the false
  // empty flag let that blank id through as a value, not as a missing field.
  if (estrangeiro)
    Emitir(g, "E03a", "idEstrangeiro", 0, 20, 1, d.idEstrangeiro.trimmed(), false,
           "Identificação do destinatário estrangeiro");
  else
    CNPJCPF(g, "E02", "E03", d.CNPJCPF, nfe.Ide.modelo == 55 ? 1 : 0);
  Str(g, "E04", "xNome", 2, 60, nfe.Ide.modelo == 55 ? 1 : 0, d.xNome,
      "Razão social ou nome do destinatário");
  // Model 55 gets an address group even when blank; other models need a street name first.
  if (nfe.Ide.modelo == 55 || !d.EnderDest.xLgr.trimmed().isEmpty())
    GerarEndereco(Grupo(g, "enderDest"), d.EnderDest, false);
  Cod(g, "E16a", "indIEDest", 1, d.indIEDest, "Indicador da IE do destinatário");
  // A registration stored for an exempt recipient is left out.
  if (d.indIEDest != inIsento && !d.IE.trimmed().isEmpty())
    IE(g, "E17", 0, d.IE, "Inscrição estadual do destinatário", d.EnderDest.UF);
  Dig(g, "E18", "ISUF", 8, 9, 0, d.ISUF, "Inscrição na SUFRAMA");
  Str(g, "E18a", "IM", 1, 15, 0, d.IM, "Inscrição municipal do tomador");
  Str(g, "E19", "email", 1, 60, 0, d.email, "E-mail do destinatário", false);
}

// Shared by both places, with aTag naming the group. It does not go through GerarEndereco, so
// neither the number padding nor the foreign city and state values apply here.
void TNFeXmlWriter::TImpl::GerarLocal(xmlNodePtr inf, const char *aTag, const TLocal &l) {
  xmlNodePtr g = Grupo(inf, aTag);
  CNPJCPF(g, "F02", "F02a", l.CNPJCPF, 1);
  Str(g, "F02b", "xNome", 2, 60, 0, l.xNome, "Razão social ou nome");
  Str(g, "F03", "xLgr", 2, 60, 1, l.xLgr, "Logradouro");
  Str(g, "F04", "nro", 1, 60, 1, l.nro, "Número");
  Str(g, "F05", "xCpl", 1, 60, 0, l.xCpl, "Complemento");
  Str(g, "F06", "xBairro", 1, 60, 1, l.xBairro, "Bairro");
  Municipio(g, "F07", "cMun", 1, l.cMun);
  Str(g, "F08", "xMun", 2, 60, 1, l.xMun, "Nome do município");
  UF(g, "F09", "UF", 1, l.UF);
  Int(g, "F10", "CEP", 8, 8, 0, l.CEP, "Código do CEP");
  Int(g, "F11", "cPais", 2, 4, 0, l.cPais, "Código do país");
  Str(g, "F12", "xPais", 1, 60, 0, l.xPais, "Nome do país");
  Emitir(g, "F13", "fone", 6, 14, 0, SomenteDigitos(l.fone), SomenteDigitos(l.fone).isEmpty(),
         "Telefone");
  Str(g, "F14", "email", 1, 60, 0, l.email, "E-mail", false);
  if (!l.IE.trimmed().isEmpty()) IE(g, "F15", 0, l.IE);
}
