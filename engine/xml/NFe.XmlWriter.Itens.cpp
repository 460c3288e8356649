// NF-e writer: the items (det) with their product group and the specific-product groups
// (import declarations, vehicles, fuel).
#include "engine/xml/NFe.XmlWriter.Impl.h"

// Writes one item: product, taxes, returned IPI, and then notes and references. Each step adds to
// the same det node and the order follows the schema. The item is taken by non-const reference
// because GerarProd may fill in its GTIN fields.
void TNFeXmlWriter::TImpl::GerarDet(xmlNodePtr inf, TDetCollectionItem &item) {
  xmlNodePtr det = Grupo(inf, "det");
  // The number comes from the item data and not from a loop counter, so the caller must have
  // numbered the items already. xmlNewProp copies the text, which allows a temporary byte array.
  xmlNewProp(det, BAD_CAST "nItem", X(QByteArray::number(item.Prod.nItem)));
  GerarProd(det, item.Prod);
  GerarImposto(det, item);
  // The returned percentage decides for the whole group. A vIPIDevol without a positive pDevol is
  // not written.
  if (item.pDevol > TDecimal()) {
    xmlNodePtr d = Grupo(det, "impostoDevol");
    Dec(d, "UA02", "pDevol", 1, 2, item.pDevol, "Percentual da mercadoria devolvida", 3);
    Val(Grupo(d, "IPI"), "UA04", "vIPIDevol", 1, item.vIPIDevol, "Valor do IPI devolvido");
  }
  Str(det, "V01", "infAdProd", 1, 500, 0, item.infAdProd, "Informações adicionais do produto");
  // obsItem is created when at least one text is present, which avoids an empty group. The texts
  // are tested again inside because one may be filled without the other. A note with a field name
  // but no text is skipped.
  if (!item.obsCont.xTexto.trimmed().isEmpty() || !item.obsFisco.xTexto.trimmed().isEmpty()) {
    xmlNodePtr o = Grupo(det, "obsItem");
    if (!item.obsCont.xTexto.trimmed().isEmpty()) GerarObs(o, "obsCont", item.obsCont, 60);
    if (!item.obsFisco.xTexto.trimmed().isEmpty()) GerarObs(o, "obsFisco", item.obsFisco, 60);
  }
  Val(det, "VA01", "vItem", 0, item.vItem, "Valor total do item");
  // The referenced key switches the group on, and an nItem without a key is ignored.
  if (!item.DFeReferenciado.chaveAcesso.trimmed().isEmpty()) {
    xmlNodePtr r = Grupo(det, "DFeReferenciado");
    Dig(r, "VB02", "chaveAcesso", 44, 44, 1, item.DFeReferenciado.chaveAcesso,
        "Chave de acesso do documento referenciado");
    Int(r, "VB03", "nItem", 1, 3, 0, item.DFeReferenciado.nItem, "Item do documento");
  }
}

// Writes one note whose field name is an attribute and whose text is a child element. The tag name
// and maximum text length come from the caller, so one method serves both obsCont and obsFisco.
void TNFeXmlWriter::TImpl::GerarObs(xmlNodePtr aPai, const char *aTag, const TobsItem &o, int aMaxTexto) {
  xmlNodePtr g = Grupo(aPai, aTag);
  // The attribute bypasses the Str helper, so trimming, Normalizar and the check for an empty name
  // are done by hand. It is written even when empty, and the alert follows.
  xmlNewProp(g, BAD_CAST "xCampo", X(Normalizar(o.xCampo.trimmed()).toUtf8()));
  if (o.xCampo.trimmed().isEmpty())
    Alerta("Z05", "xCampo", QStringLiteral("Identificação do campo"),
           QStringLiteral("Nenhum valor informado"));
  Str(g, "Z06", "xTexto", 1, aMaxTexto, 1, o.xTexto, "Conteúdo do campo");
}

// Writes the prod group: identification, quantities and prices, then import, export and batch
// data, and at the end at most one specific-product group. The occurrence checks before the loops
// do not shorten them, so entries above a limit are still written.
void TNFeXmlWriter::TImpl::GerarProd(xmlNodePtr det, TProd &p) {
  xmlNodePtr g = Grupo(det, "prod");
  Str(g, "I02", "cProd", 1, 60, 1, p.cProd, "Código do produto ou serviço");
  const QDate emissao = nfe.Ide.dEmi.Data();
  // An invalid issue date turns the requirement off. The comparison is strict: a note dated 2
  // December 2018 is covered, one dated 1 December is not.
  const bool exigeGTIN = emissao.isValid() && emissao > QDate(2018, 12, 1);
  // Shared by cEAN and cEANTrib so that both follow the same rule. An empty field on a note that
  // requires it becomes "SEM GTIN", and this is stored in the item itself, so later readers of the
  // product see the filled value.
  auto gtin = [&](const char *id, const char *tag, QString &campo) {
    if (campo.trimmed().isEmpty() && exigeGTIN) campo = QStringLiteral("SEM GTIN");
    const QString valor = campo.trimmed();
    // Empty and "SEM GTIN" are accepted without a check-digit test. Any other text that fails
    // IsGTINValido is still handed to Emitir, together with the message.
    const bool invalido =
        !valor.isEmpty() && valor != QStringLiteral("SEM GTIN") && !IsGTINValido(valor);
    Emitir(g, id, tag, 0, 14, 1, valor, valor.isEmpty(), "GTIN do produto",
           invalido ? QStringLiteral("Conteúdo inválido") : QString());
  };
  gtin("I03", "cEAN", p.cEAN);
  Str(g, "I03a", "cBarra", 3, 30, 0, p.cBarra, "Código de barras diferente do GTIN");
  Str(g, "I04", "xProd", 1, 120, 1, p.xProd, "Descrição do produto ou serviço");
  Dig(g, "I05", "NCM", 2, 8, 1, p.NCM, "Código NCM");
  AlertaOcorrencias("I05a", "NVE", "Nomenclatura de valor aduaneiro", int(p.NVE.size()), 8);
  for (const QString &nve : p.NVE)
    Str(g, "I05a", "NVE", 6, 6, 1, nve, "Nomenclatura de valor aduaneiro", false);
  // The scale indicator and the manufacturer's CNPJ qualify the CEST, so they are written just
  // when there is one.
  if (!p.CEST.trimmed().isEmpty()) {
    Dig(g, "I05c", "CEST", 7, 7, 1, p.CEST, "Código CEST");
    Cod(g, "I05d", "indEscala", 0, p.indEscala, "Indicador de escala relevante");
    Dig(g, "I05e", "CNPJFab", 14, 14, 0, p.CNPJFab, "CNPJ do fabricante");
  }
  Str(g, "I05f", "cBenef", 8, 10, 0, p.cBenef, "Código de benefício fiscal", false);
  AlertaOcorrencias("I05g", "gCred", "Crédito presumido", p.CredPresumido.Count(), 4);
  for (const auto &c : p.CredPresumido) {
    xmlNodePtr cr = Grupo(g, "gCred");
    Str(cr, "I05h", "cCredPresumido", 8, 10, 1, c.cCredPresumido, "Código do crédito presumido",
        false);
    Dbl(cr, "I05i", "pCredPresumido", 1, 4, c.pCredPresumido, "Percentual do crédito", 3);
    Dbl(cr, "I05j", "vCredPresumido", 1, 2, c.vCredPresumido, "Valor do crédito");
  }
  Cod(g, "I05k", "tpCredPresIBSZFM", 0, p.tpCredPresIBSZFM, "Crédito presumido da ZFM");
  Dig(g, "I06", "EXTIPI", 2, 3, 0, p.EXTIPI, "EX da TIPI");
  Dig(g, "I08", "CFOP", 4, 4, 1, p.CFOP, "CFOP");
  Str(g, "I09", "uCom", 1, 6, 1, p.uCom, "Unidade comercial");
  Dec(g, "I10", "qCom", 1, 4, p.qCom, "Quantidade comercial", 11);
  // Unit prices are passed with 10 decimals where quantities use 4, because a price rounded early
  // would no longer multiply up to vProd. For 3000 units at 0.0333333333 the total is 100.00, but
  // at 0.0333 it is 99.90.
  Dbl(g, "I10a", "vUnCom", 1, 10, p.vUnCom, "Valor unitário de comercialização", 11);
  Val(g, "I11", "vProd", 1, p.vProd, "Valor total bruto dos produtos");
  gtin("I12", "cEANTrib", p.cEANTrib);
  Str(g, "I12a", "cBarraTrib", 3, 30, 0, p.cBarraTrib, "Código de barras da unidade tributável");
  Str(g, "I13", "uTrib", 1, 6, 1, p.uTrib, "Unidade tributável");
  Dec(g, "I14", "qTrib", 1, 4, p.qTrib, "Quantidade tributável", 11);
  Dbl(g, "I14a", "vUnTrib", 1, 10, p.vUnTrib, "Valor unitário de tributação", 11);
  Val(g, "I15", "vFrete", 0, p.vFrete, "Valor total do frete");
  Val(g, "I16", "vSeg", 0, p.vSeg, "Valor total do seguro");
  Val(g, "I17", "vDesc", 0, p.vDesc, "Valor do desconto");
  Val(g, "I17a", "vOutro", 0, p.vOutro, "Outras despesas acessórias");
  Cod(g, "I17b", "indTot", 1, p.IndTot, "Indicador de composição do valor total");
  // The tag exists just for the positive case. For any other value it is left out, and no "0" is
  // written.
  if (p.indBemMovelUsado == tieSim)
    Emitir(g, "I17c", "indBemMovelUsado", 1, 1, 1, QStringLiteral("1"), false, "Bem móvel usado");

  AlertaOcorrencias("I18", "DI", "Declaração de importação", p.DI.Count(), 100);
  for (const auto &di : p.DI)
    GerarDI(g, di);
  AlertaOcorrencias("I50", "detExport", "Grupo de exportação", p.detExport.Count(), 500);
  for (const auto &e : p.detExport) {
    xmlNodePtr x = Grupo(g, "detExport");
    Dig(x, "I51", "nDraw", 9, 11, 0, e.nDraw, "Número do ato concessório de drawback");
    // exportInd describes an indirect export. Either the export registration or the NF-e key opens
    // it, and the fields inside are then requested as required, so a half-filled entry is not
    // passed over silently.
    if (!e.chNFe.trimmed().isEmpty() || !e.nRE.trimmed().isEmpty()) {
      xmlNodePtr ind = Grupo(x, "exportInd");
      Dig(ind, "I53", "nRE", 12, 12, 1, e.nRE, "Registro de exportação");
      Dig(ind, "I54", "chNFe", 44, 44, 1, e.chNFe, "Chave de acesso da NF-e recebida");
      Dec(ind, "I55", "qExport", 1, 4, e.qExport, "Quantidade exportada", 11);
    }
  }
  Str(g, "I60", "xPed", 1, 15, 0, p.xPed, "Número do pedido de compra");
  Dig(g, "I61", "nItemPed", 1, 6, 0, p.nItemPed, "Item do pedido de compra");
  Str(g, "I70", "nFCI", 36, 36, 0, p.nFCI, "Número de controle da FCI", false);
  AlertaOcorrencias("I80", "rastro", "Rastreabilidade", p.Rastro.Count(), 500);
  for (const auto &r : p.Rastro) {
    xmlNodePtr x = Grupo(g, "rastro");
    Str(x, "I81", "nLote", 1, 20, 1, r.nLote, "Número do lote");
    Dec(x, "I82", "qLote", 1, 3, r.qLote, "Quantidade do lote", 8);
    Dat(x, "I83", "dFab", 1, r.dFab, "Data de fabricação");
    Dat(x, "I84", "dVal", 1, r.dVal, "Data de validade");
    Str(x, "I85", "cAgreg", 1, 20, 0, r.cAgreg, "Código de agregação");
  }

  // The specific groups exclude one another in the schema, so the first match wins: vehicle,
  // medicine, weapon, fuel, then RECOPI. An item with both a chassis and a cProdANP is written as
  // a vehicle and its fuel data is not used.
  if (!p.veicProd.chassi.trimmed().isEmpty()) {
    GerarVeiculo(g, p.veicProd);
  } else if (p.med.Count() > 0) {
    AlertaOcorrencias("K01", "med", "Medicamentos", p.med.Count(), 1);
    for (const auto &m : p.med) {
      xmlNodePtr x = Grupo(g, "med");
      Str(x, "K01a", "cProdANVISA", 1, 13, 1, m.cProdANVISA, "Código ANVISA", false);
      Str(x, "K01b", "xMotivoIsencao", 1, 255, 0, m.xMotivoIsencao, "Motivo da isenção");
      Val(x, "K06", "vPMC", 1, m.vPMC, "Preço máximo ao consumidor");
    }
  } else if (p.arma.Count() > 0) {
    AlertaOcorrencias("L01", "arma", "Armamentos", p.arma.Count(), 500);
    for (const auto &a : p.arma) {
      xmlNodePtr x = Grupo(g, "arma");
      Str(x, "L02", "tpArma", 1, 1, 1, a.tpArma, "Tipo de arma");
      Str(x, "L03", "nSerie", 1, 15, 1, a.nSerie, "Número de série da arma");
      Str(x, "L04", "nCano", 1, 15, 1, a.nCano, "Número de série do cano");
      Str(x, "L05", "descr", 1, 256, 1, a.descr, "Descrição da arma");
    }
  } else if (p.comb.cProdANP > 0) {
    GerarComb(g, p.comb);
  } else if (!p.nRECOPI.trimmed().isEmpty()) {
    const QString recopi = p.nRECOPI.trimmed();
    // A number in the wrong format is still passed on, with a message next to it. It was trimmed
    // beforehand because the format test counts characters.
    Emitir(g, "LB01", "nRECOPI", 20, 20, 1, recopi, false, "Número do RECOPI",
           IsRECOPIValido(recopi) ? QString() : QStringLiteral("Conteúdo inválido"));
  }
}

// RECOPI number: 20 digits. Its check digits are not verified here (their rule is not in
// the layout); the format alone is.
bool TNFeXmlWriter::TImpl::IsRECOPIValido(const QString &aNumero) {
  // Both tests are needed: the length alone would accept letters, and the digit test alone a
  // number of 19 digits. Spaces count as characters, so the caller trims first.
  return aNumero.size() == 20 && IsSomenteDigitos(aNumero);
}

// Writes one import declaration followed by its additions. GerarProd calls it once per
// declaration, so several DI elements may stand side by side in prod.
void TNFeXmlWriter::TImpl::GerarDI(xmlNodePtr prod, const TDICollectionItem &di) {
  xmlNodePtr g = Grupo(prod, "DI");
  Str(g, "I19", "nDI", 1, 15, 1, di.nDi, "Número da DI");
  Dat(g, "I20", "dDI", 1, di.dDi, "Data de registro da DI");
  Str(g, "I21", "xLocDesemb", 1, 60, 1, di.xLocDesemb, "Local do desembaraço");
  UF(g, "I22", "UFDesemb", 1, di.UFDesemb);
  Dat(g, "I23", "dDesemb", 1, di.dDesemb, "Data do desembaraço");
  Dig(g, "I23a", "tpViaTransp", 1, 2, 1, di.tpViaTransp, "Via de transporte");
  Val(g, "I23b", "vAFRMM", 0, di.vAFRMM, "Valor do AFRMM");
  Dig(g, "I23c", "tpIntermedio", 1, 1, 1, di.tpIntermedio, "Forma de importação");
  // The CNPJ and the state of the third party apply to imports made through another company. UF
  // and CNPJCPF are called just when there is content, so an ordinary import has neither tag.
  if (!di.CNPJ.trimmed().isEmpty()) CNPJCPF(g, "I23d", "I23d1", di.CNPJ, 0);
  if (!di.UFTerceiro.trimmed().isEmpty()) UF(g, "I23e", "UFTerceiro", 0, di.UFTerceiro);
  Str(g, "I24", "cExportador", 1, 60, 1, di.cExportador, "Código do exportador");
  AlertaOcorrencias("I25", "adi", "Adições", di.adi.Count(), 999);
  // An addition belongs to its declaration and is nested in it. nAdicao is optional while nSeqAdic
  // is required.
  for (const auto &a : di.adi) {
    xmlNodePtr x = Grupo(g, "adi");
    Int(x, "I26", "nAdicao", 1, 3, 0, a.nAdicao, "Número da adição");
    Int(x, "I27", "nSeqAdic", 1, 5, 1, a.nSeqAdi, "Número sequencial do item");
    Str(x, "I28", "cFabricante", 1, 60, 1, a.cFabricante, "Código do fabricante");
    Val(x, "I29", "vDescDI", 0, a.vDescDI, "Desconto do item da DI");
    Dig(x, "I29a", "nDraw", 9, 11, 0, a.nDraw, "Número do ato concessório de drawback");
  }
}

// Writes the vehicle data. Its fields are all requested as required, so a vehicle with just the
// chassis filled in, which is enough for GerarProd to come here, goes through the checks of the
// other fields too.
void TNFeXmlWriter::TImpl::GerarVeiculo(xmlNodePtr prod, const TveicProd &v) {
  xmlNodePtr g = Grupo(prod, "veicProd");
  Str(g, "J02", "tpOp", 1, 1, 1, v.tpOP, "Tipo da operação");
  // The chassis must have exactly 17 characters, unlike most of the other texts here, which have a
  // range.
  Str(g, "J03", "chassi", 17, 17, 1, v.chassi, "Chassi do veículo", false);
  Str(g, "J04", "cCor", 1, 4, 1, v.cCor, "Cor");
  Str(g, "J05", "xCor", 1, 40, 1, v.xCor, "Descrição da cor");
  Str(g, "J06", "pot", 1, 4, 1, v.pot, "Potência do motor");
  Str(g, "J07", "cilin", 1, 4, 1, v.Cilin, "Cilindradas");
  Str(g, "J08", "pesoL", 1, 9, 1, v.pesoL, "Peso líquido");
  Str(g, "J09", "pesoB", 1, 9, 1, v.pesoB, "Peso bruto");
  Str(g, "J10", "nSerie", 1, 9, 1, v.nSerie, "Serial");
  Str(g, "J11", "tpComb", 1, 2, 1, v.tpComb, "Tipo de combustível");
  Str(g, "J12", "nMotor", 1, 21, 1, v.nMotor, "Número do motor");
  Str(g, "J13", "CMT", 1, 9, 1, v.CMT, "Capacidade máxima de tração");
  Str(g, "J14", "dist", 1, 4, 1, v.dist, "Distância entre eixos");
  Int(g, "J16", "anoMod", 4, 4, 1, v.anoMod, "Ano modelo");
  Int(g, "J17", "anoFab", 4, 4, 1, v.anoFab, "Ano de fabricação");
  Str(g, "J18", "tpPint", 1, 1, 1, v.tpPint, "Tipo de pintura");
  Int(g, "J19", "tpVeic", 1, 2, 1, v.tpVeic, "Tipo de veículo");
  Int(g, "J20", "espVeic", 1, 1, 1, v.espVeic, "Espécie de veículo");
  Str(g, "J21", "VIN", 1, 1, 1, v.VIN, "Condição do VIN");
  Str(g, "J22", "condVeic", 1, 1, 1, v.condVeic, "Condição do veículo");
  Str(g, "J23", "cMod", 1, 6, 1, v.cMod, "Código marca modelo");
  Str(g, "J24", "cCorDENATRAN", 1, 2, 1, v.cCorDENATRAN, "Código da cor DENATRAN");
  Int(g, "J25", "lota", 1, 3, 1, v.lota, "Capacidade de lotação");
  Int(g, "J26", "tpRest", 1, 1, 1, v.tpRest, "Restrição");
}

// Writes the fuel group, which GerarProd selects by a positive cProdANP. The percentages and vPart
// are optional; CIDE, the pump readings and the origins each have their own condition.
void TNFeXmlWriter::TImpl::GerarComb(xmlNodePtr prod, const TComb &c) {
  xmlNodePtr g = Grupo(prod, "comb");
  Int(g, "LA02", "cProdANP", 9, 9, 1, c.cProdANP, "Código de produto da ANP");
  Str(g, "LA03", "descANP", 2, 95, 1, c.descANP, "Descrição do produto conforme ANP");
  Pct(g, "LA03a", "pGLP", 0, c.pGLP, "Percentual do GLP");
  Pct(g, "LA03b", "pGNn", 0, c.pGNn, "Percentual de gás natural nacional");
  Pct(g, "LA03c", "pGNi", 0, c.pGNi, "Percentual de gás natural importado");
  Val(g, "LA03d", "vPart", 0, c.vPart, "Valor de partida");
  Dig(g, "LA04", "CODIF", 1, 21, 0, c.CODIF, "Código de autorização CODIF");
  Dec(g, "LA05", "qTemp", 0, 4, c.qTemp, "Quantidade faturada à temperatura ambiente", 12);
  UF(g, "LA06", "UFCons", 1, c.UFcons);
  // This uses IsZero and not a greater-than test, so a negative value opens CIDE as well. One
  // non-zero field brings in all three tags.
  if (!c.CIDE.qBCProd.IsZero() || !c.CIDE.vAliqProd.IsZero() || !c.CIDE.vCIDE.IsZero()) {
    xmlNodePtr x = Grupo(g, "CIDE");
    Dec(x, "LA08", "qBCProd", 1, 4, c.CIDE.qBCProd, "Base de cálculo da CIDE", 12);
    Dec(x, "LA09", "vAliqProd", 1, 4, c.CIDE.vAliqProd, "Alíquota da CIDE", 11);
    Val(x, "LA10", "vCIDE", 1, c.CIDE.vCIDE, "Valor da CIDE");
  }
  // The nozzle number identifies the pump reading, so the group depends on it and not on the
  // readings. A reading that starts at 0 is therefore still written. nBomba is optional, nozzle
  // and tank are required.
  if (c.encerrante.nBico > 0) {
    xmlNodePtr x = Grupo(g, "encerrante");
    Int(x, "LA12", "nBico", 1, 3, 1, c.encerrante.nBico, "Número do bico");
    Int(x, "LA13", "nBomba", 1, 3, 0, c.encerrante.nBomba, "Número da bomba");
    Int(x, "LA14", "nTanque", 1, 3, 1, c.encerrante.nTanque, "Número do tanque");
    Dec(x, "LA15", "vEncIni", 1, 3, c.encerrante.vEncIni, "Encerrante inicial", 12);
    Dec(x, "LA16", "vEncFin", 1, 3, c.encerrante.vEncFin, "Encerrante final", 12);
  }
  Pct(g, "LA17", "pBio", 0, c.pBio, "Percentual do biodiesel");
  AlertaOcorrencias("LA18", "origComb", "Origem do combustível", c.origComb.Count(), 30);
  // A blended fuel can have several origins, each with its own share. With 60 and 40 as pOrig two
  // elements are written; the sum of the shares is not checked here.
  for (const auto &o : c.origComb) {
    xmlNodePtr x = Grupo(g, "origComb");
    Str(x, "LA19", "indImport", 1, 1, 1, o.indImport, "Indicador de importação");
    Int(x, "LA20", "cUFOrig", 2, 2, 1, o.cUFOrig, "UF de origem");
    Pct(x, "LA21", "pOrig", 1, o.pOrig, "Percentual originário");
  }
}
