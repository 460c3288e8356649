// NF-e writer: totals, transport, billing, payment, additional data and the closing groups
// (sugar cane, technical contact, agricultural data).
#include "engine/xml/NFe.XmlWriter.Impl.h"

#include <QCryptographicHash>

// Writes the later blocks of an NF-e, from the totals to the agricultural data, each under the
// infNFe node it receives. The methods share one pattern: open a group with Grupo, then emit its
// fields in layout order, because the order of the calls is the order of the elements in the
// document. Optional blocks test their source data before calling Grupo, so that a note without
// that data gets no empty element. Amounts and sums are taken from nfe as they stand; nothing is
// added up or cross-checked here. GerarRespTec also stores its results in nfe and needs the
// finished access key, so the key must be composed first.
void TNFeXmlWriter::TImpl::GerarTotal(xmlNodePtr inf) {
  TTotal &t = nfe.Total;
  const TICMSTot &i = t.ICMSTot;
  xmlNodePtr total = Grupo(inf, "total");
  xmlNodePtr g = Grupo(total, "ICMSTot");
  // The 1 or 0 after the tag marks a field as required or optional, here and in the other field
  // helpers. Changing it alters what the note must contain, not just how it looks.
  Val(g, "W03", "vBC", 1, i.vBC, "Base de cálculo do ICMS");
  Val(g, "W04", "vICMS", 1, i.vICMS, "Valor total do ICMS");
  Val(g, "W04a", "vICMSDeson", 1, i.vICMSDeson, "Valor total do ICMS desonerado");
  Val(g, "W04c", "vFCPUFDest", 0, i.vFCPUFDest, "Valor total do FCP da UF de destino");
  Val(g, "W04e", "vICMSUFDest", 0, i.vICMSUFDest, "Valor total do ICMS da UF de destino");
  Val(g, "W04g", "vICMSUFRemet", 0, i.vICMSUFRemet, "Valor total do ICMS da UF do remetente");
  Val(g, "W04h", "vFCP", 1, i.vFCP, "Valor total do FCP");
  Val(g, "W05", "vBCST", 1, i.vBCST, "Base de cálculo do ICMS ST");
  Val(g, "W06", "vST", 1, i.vST, "Valor total do ICMS ST");
  Val(g, "W06a", "vFCPST", 1, i.vFCPST, "Valor total do FCP retido por ST");
  Val(g, "W06b", "vFCPSTRet", 1, i.vFCPSTRet, "Valor total do FCP retido anteriormente");
  Dec(g, "W06c", "qBCMono", 0, 2, i.qBCMono, "Quantidade tributada do ICMS monofásico");
  Val(g, "W06d", "vICMSMono", 0, i.vICMSMono, "Valor total do ICMS monofásico");
  Dec(g, "W06e", "qBCMonoReten", 0, 2, i.qBCMonoReten, "Quantidade sujeita a retenção");
  Val(g, "W06f", "vICMSMonoReten", 0, i.vICMSMonoReten, "Valor do ICMS monofásico retido");
  Dec(g, "W06g", "qBCMonoRet", 0, 2, i.qBCMonoRet, "Quantidade retida anteriormente");
  Val(g, "W06h", "vICMSMonoRet", 0, i.vICMSMonoRet, "Valor do ICMS retido anteriormente");
  Val(g, "W07", "vProd", 1, i.vProd, "Valor total dos produtos e serviços");
  Val(g, "W08", "vFrete", 1, i.vFrete, "Valor total do frete");
  Val(g, "W09", "vSeg", 1, i.vSeg, "Valor total do seguro");
  Val(g, "W10", "vDesc", 1, i.vDesc, "Valor total do desconto");
  Val(g, "W11", "vII", 1, i.vII, "Valor total do II");
  Val(g, "W12", "vIPI", 1, i.vIPI, "Valor total do IPI");
  Val(g, "W12a", "vIPIDevol", 1, i.vIPIDevol, "Valor total do IPI devolvido");
  Val(g, "W13", "vPIS", 1, i.vPIS, "Valor do PIS");
  Val(g, "W14", "vCOFINS", 1, i.vCOFINS, "Valor da COFINS");
  Val(g, "W15", "vOutro", 1, i.vOutro, "Outras despesas acessórias");
  Val(g, "W16", "vNF", 1, i.vNF, "Valor total da NF-e");
  Val(g, "W16a", "vTotTrib", 0, i.vTotTrib, "Valor aproximado total de tributos");

  const TISSQNtot &s = t.ISSQNtot;
  // One filled amount, or the service date alone, opens the group. cRegTrib is not part of the
  // test, so a note that has only cRegTrib filled gets no ISSQNtot.
  if (Algum({s.vServ, s.vBC, s.vISS, s.vPIS, s.vCOFINS, s.vDeducao, s.vOutro, s.vDescIncond,
             s.vDescCond, s.vISSRet}) ||
      !s.dCompet.IsVazio()) {
    xmlNodePtr x = Grupo(total, "ISSQNtot");
    Val(x, "W18", "vServ", 0, s.vServ, "Valor total dos serviços");
    Val(x, "W19", "vBC", 0, s.vBC, "Base de cálculo do ISS");
    Val(x, "W20", "vISS", 0, s.vISS, "Valor total do ISS");
    Val(x, "W21", "vPIS", 0, s.vPIS, "Valor do PIS sobre serviços");
    Val(x, "W22", "vCOFINS", 0, s.vCOFINS, "Valor da COFINS sobre serviços");
    // dCompet is the one required field of this group, so a group opened by an amount still asks
    // for the date.
    Dat(x, "W22a", "dCompet", 1, s.dCompet, "Data da prestação do serviço");
    Val(x, "W22b", "vDeducao", 0, s.vDeducao, "Valor dedução");
    Val(x, "W22c", "vOutro", 0, s.vOutro, "Valor outras retenções");
    Val(x, "W22d", "vDescIncond", 0, s.vDescIncond, "Valor desconto incondicionado");
    Val(x, "W22e", "vDescCond", 0, s.vDescCond, "Valor desconto condicionado");
    Val(x, "W22f", "vISSRet", 0, s.vISSRet, "Valor total retenção ISS");
    Cod(x, "W22g", "cRegTrib", 0, s.cRegTrib, "Regime especial de tributação");
  }
  const TretTrib &r = t.retTrib;
  // The test lists exactly the seven fields written below, so the group is never opened with
  // nothing to put in it. A field added to the group must be added here too, or it is lost when it
  // is the only one filled.
  if (Algum(
          {r.vRetPIS, r.vRetCOFINS, r.vRetCSLL, r.vBCIRRF, r.vIRRF, r.vBCRetPrev, r.vRetPrev})) {
    xmlNodePtr x = Grupo(total, "retTrib");
    Val(x, "W24", "vRetPIS", 0, r.vRetPIS, "Valor retido de PIS");
    Val(x, "W25", "vRetCOFINS", 0, r.vRetCOFINS, "Valor retido de COFINS");
    Val(x, "W26", "vRetCSLL", 0, r.vRetCSLL, "Valor retido de CSLL");
    Val(x, "W27", "vBCIRRF", 0, r.vBCIRRF, "Base de cálculo do IRRF");
    Val(x, "W28", "vIRRF", 0, r.vIRRF, "Valor retido do IRRF");
    Val(x, "W29", "vBCRetPrev", 0, r.vBCRetPrev, "Base de cálculo da previdência");
    Val(x, "W30", "vRetPrev", 0, r.vRetPrev, "Valor da retenção da previdência");
  }
  // The group is created inside the call, so a zero vIS leaves no empty ISTot behind.
  if (t.ISTot.vIS != 0)
    Dbl(Grupo(total, "ISTot"), "W31", "vIS", 1, 2, t.ISTot.vIS, "Valor total do IS");
  // The gerarIBSCBSTot flag decides here, not the amounts: with it set, the group is asked for
  // even if the totals are zero. The call has to stay between ISTot and vNFTot to keep the element
  // order.
  if (gerarIBSCBSTot) GerarIBSCBSTot(total, t.IBSCBSTot);
  // vNFTot hangs directly on total, beside the subgroups, and closes it.
  Dbl(total, "W60", "vNFTot", 0, 2, t.vNFTot, "Valor total da NF-e com IBS/CBS/IS");
}

void TNFeXmlWriter::TImpl::GerarTransp(xmlNodePtr inf) {
  const TTransp &t = nfe.Transp;
  xmlNodePtr g = Grupo(inf, "transp");
  // modFrete is required and sits outside any condition, so transp is written for every note,
  // including one with no carrier, vehicle or volumes.
  Cod(g, "X02", "modFrete", 1, t.modFrete, "Modalidade do frete");
  const TTransporta &tr = t.Transporta;
  // Joining the six texts lets one trim test them all: a single non-blank character in any of them
  // opens the group, while fields holding only spaces count as empty.
  if (!(tr.CNPJCPF + tr.xNome + tr.IE + tr.xEnder + tr.xMun + tr.UF).trimmed().isEmpty()) {
    xmlNodePtr x = Grupo(g, "transporta");
    // A carrier may be known by name alone, so the document, the state registration and the UF are
    // each attempted only when they have text.
    if (!tr.CNPJCPF.trimmed().isEmpty()) CNPJCPF(x, "X04", "X05", tr.CNPJCPF, 0);
    Str(x, "X06", "xNome", 2, 60, 0, tr.xNome, "Razão social ou nome do transportador");
    if (!tr.IE.trimmed().isEmpty()) IE(x, "X07", 0, tr.IE, "Inscrição estadual do transportador");
    Str(x, "X08", "xEnder", 1, 60, 0, tr.xEnder, "Endereço completo");
    Str(x, "X09", "xMun", 1, 60, 0, tr.xMun, "Nome do município");
    if (!tr.UF.trimmed().isEmpty()) UF(x, "X10", "UF", 0, tr.UF);
  }
  const TretTransp &r = t.retTransp;
  // An amount, the rate or the CFOP opens the group, and from then on all six fields are required.
  // cMunFG does not open it by itself.
  if (Algum({r.vServ, r.vBCRet, r.pICMSRet, r.vICMSRet}) || !r.CFOP.trimmed().isEmpty()) {
    xmlNodePtr x = Grupo(g, "retTransp");
    Val(x, "X12", "vServ", 1, r.vServ, "Valor do serviço");
    Val(x, "X13", "vBCRet", 1, r.vBCRet, "BC da retenção do ICMS");
    Pct(x, "X14", "pICMSRet", 1, r.pICMSRet, "Alíquota da retenção");
    Val(x, "X15", "vICMSRet", 1, r.vICMSRet, "Valor do ICMS retido");
    Dig(x, "X16", "CFOP", 4, 4, 1, r.CFOP, "CFOP");
    Municipio(x, "X17", "cMunFG", 1, r.cMunFG);
  }
  // Shared by the towing vehicle and the trailers, which differ only in their tag. It captures g
  // by reference and appends to it at once, so the calls below must keep their order: veicTransp
  // first, then the trailers.
  auto veiculo = [&](const char *tag, const TVeiculo &v) {
    xmlNodePtr x = Grupo(g, tag);
    Str(x, "X19", "placa", 1, 8, 1, v.placa, "Placa do veículo", false);
    if (!v.UF.trimmed().isEmpty()) UF(x, "X20", "UF", 0, v.UF);
    Str(x, "X21", "RNTC", 1, 20, 0, v.RNTC, "Registro nacional de transportador de carga");
  };
  // veicTransp is a single record that always exists, so its plate tells whether it was filled. A
  // record with only UF or RNTC is not written. Trailers come from a list, where being present is
  // enough, and a blank plate then meets the required field X19.
  if (!t.veicTransp.placa.trimmed().isEmpty()) veiculo("veicTransp", t.veicTransp);
  // The limit check does not shorten the list: with six trailers the count of 6 goes against the
  // limit of 5, and the loop still writes all six.
  AlertaOcorrencias("X22", "reboque", "Reboque", t.Reboque.Count(), 5);
  for (const auto &r2 : t.Reboque)
    veiculo("reboque", r2);
  Str(g, "X25a", "vagao", 1, 20, 0, t.vagao, "Identificação do vagão");
  Str(g, "X25b", "balsa", 1, 20, 0, t.balsa, "Identificação da balsa");
  for (const auto &v : t.Vol) {
    xmlNodePtr x = Grupo(g, "vol");
    Int(x, "X27", "qVol", 1, 15, 0, v.qVol, "Quantidade de volumes transportados");
    Str(x, "X28", "esp", 1, 60, 0, v.esp, "Espécie dos volumes transportados");
    Str(x, "X29", "marca", 1, 60, 0, v.marca, "Marca dos volumes transportados");
    Str(x, "X30", "nVol", 1, 60, 0, v.nVol, "Numeração dos volumes transportados");
    Dec(x, "X31", "pesoL", 0, 3, v.pesoL, "Peso líquido (em kg)", 12);
    Dec(x, "X32", "pesoB", 0, 3, v.pesoB, "Peso bruto (em kg)", 12);
    // Each seal gets its own lacres group: three seals on a volume give three lacres elements with
    // one nLacre each, not one element with three numbers.
    for (const auto &l : v.Lacres)
      Str(Grupo(x, "lacres"), "X34", "nLacre", 1, 60, 1, l.nLacre, "Número dos lacres");
  }
}

void TNFeXmlWriter::TImpl::GerarCobr(xmlNodePtr inf) {
  const TCobr &c = nfe.Cobr;
  const TFat &f = c.Fat;
  // The invoice counts as present when it has a number or any of its three amounts. The
  // instalments are judged separately, so either part can appear without the other.
  const bool fat = !f.nFat.trimmed().isEmpty() || Algum({f.vOrig, f.vDesc, f.vLiq});
  // Returning before Grupo avoids an empty cobr. With no invoice data but two entries in Dup, the
  // method goes on and cobr holds just the two dup elements.
  if (!fat && c.Dup.Count() == 0) return;
  xmlNodePtr g = Grupo(inf, "cobr");
  if (fat) {
    // The option switches all four invoice fields together between required and optional. It
    // matters only once fat is being written and never causes the group to appear.
    const int oc = op.CamposFatObrigatorios ? 1 : 0;
    xmlNodePtr x = Grupo(g, "fat");
    Str(x, "Y03", "nFat", 1, 60, oc, f.nFat, "Número da fatura");
    Val(x, "Y04", "vOrig", oc, f.vOrig, "Valor original da fatura");
    Val(x, "Y05", "vDesc", oc, f.vDesc, "Valor do desconto");
    Val(x, "Y06", "vLiq", oc, f.vLiq, "Valor líquido da fatura");
  }
  AlertaOcorrencias("Y07", "dup", "Duplicatas", c.Dup.Count(), 120);
  for (const auto &d : c.Dup) {
    xmlNodePtr x = Grupo(g, "dup");
    Str(x, "Y08", "nDup", 1, 60, 0, d.nDup, "Número da duplicata");
    Dat(x, "Y09", "dVenc", 0, d.dVenc, "Data de vencimento");
    Val(x, "Y10", "vDup", 1, d.vDup, "Valor da duplicata");
  }
}

void TNFeXmlWriter::TImpl::GerarPag(xmlNodePtr inf) {
  // Unlike cobr, this group has no condition: pag is created even when the payment list is empty.
  xmlNodePtr g = Grupo(inf, "pag");
  AlertaOcorrencias("YA01", "pag", "Formas de pagamento", nfe.pag.Count(), 100);
  for (const auto &p : nfe.pag) {
    xmlNodePtr x = Grupo(g, "detPag");
    Cod(x, "YA01b", "indPag", 0, p.indPag, "Indicador da forma de pagamento");
    Cod(x, "YA02", "tPag", 1, p.tPag, "Meio de pagamento");
    Str(x, "YA02a", "xPag", 2, 60, 0, p.xPag, "Descrição do meio de pagamento");
    Val(x, "YA03", "vPag", 1, p.vPag, "Valor do pagamento");
    Dat(x, "YA03a", "dPag", 0, p.dPag, "Data do pagamento");
    // The layout takes the two together: a filled one is never dropped, and its missing
    // partner is written empty with the "Nenhum valor informado" alert.
    if (!p.CNPJPag.trimmed().isEmpty() || !p.UFPag.trimmed().isEmpty()) {
      Dig(x, "YA03b", "CNPJPag", 14, 14, 1, p.CNPJPag, "CNPJ do estabelecimento do pagamento");
      UF(x, "YA03c", "UFPag", 1, p.UFPag);
    }
    // tpIntegra alone decides whether card exists. Card data such as tBand or cAut is not written
    // while tpIntegra is tiNaoInformado.
    if (p.tpIntegra != tiNaoInformado) {
      xmlNodePtr c = Grupo(x, "card");
      Cod(c, "YA04a", "tpIntegra", 1, p.tpIntegra, "Tipo de integração para pagamento");
      Dig(c, "YA05", "CNPJ", 14, 14, 0, p.CNPJ, "CNPJ da credenciadora");
      Str(c, "YA06", "tBand", 2, 2, 0, p.tBand, "Bandeira da operadora");
      Str(c, "YA07", "cAut", 1, 128, 0, p.cAut, "Número de autorização");
      Dig(c, "YA07a", "CNPJReceb", 14, 14, 0, p.CNPJReceb, "CNPJ do beneficiário");
      Str(c, "YA07b", "idTermPag", 1, 40, 0, p.idTermPag, "Identificador do terminal");
    }
  }
  // The change belongs to the payment as a whole, so it is written once on pag, after the last
  // detPag. nfe.pag is both the list walked above and the holder of this amount.
  Val(g, "YA09", "vTroco", 0, nfe.pag.vTroco, "Valor do troco");
}

void TNFeXmlWriter::TImpl::GerarInfAdic(xmlNodePtr inf) {
  const TInfAdic &a = nfe.InfAdic;
  // All five sources must be empty for the group to be left out. A new kind of content in infAdic
  // needs its own term here, or a note carrying only that content would lose it.
  if (a.infAdFisco.trimmed().isEmpty() && a.infCpl.trimmed().isEmpty() &&
      a.obsCont.Count() == 0 && a.obsFisco.Count() == 0 && a.procRef.Count() == 0)
    return;
  xmlNodePtr g = Grupo(inf, "infAdic");
  Str(g, "Z02", "infAdFisco", 1, 2000, 0, a.infAdFisco,
      "Informações adicionais de interesse do fisco");
  Str(g, "Z03", "infCpl", 1, 5000, 0, a.infCpl, "Informações complementares");
  AlertaOcorrencias("Z04", "obsCont", "Observações do contribuinte", a.obsCont.Count(), 10);
  for (const auto &o : a.obsCont)
    GerarObs(g, "obsCont", o, 60);
  AlertaOcorrencias("Z07", "obsFisco", "Observações do fisco", a.obsFisco.Count(), 10);
  for (const auto &o : a.obsFisco)
    GerarObs(g, "obsFisco", o, 60);
  AlertaOcorrencias("Z10", "procRef", "Processos referenciados", a.procRef.Count(), 100);
  for (const auto &p : a.procRef) {
    xmlNodePtr x = Grupo(g, "procRef");
    Str(x, "Z11", "nProc", 1, 60, 1, p.nProc, "Identificador do processo");
    Cod(x, "Z12", "indProc", 1, p.indProc, "Origem do processo");
    Cod(x, "Z13", "tpAto", 0, p.tpAto, "Tipo do ato concessório");
  }
}

void TNFeXmlWriter::TImpl::GerarCana(xmlNodePtr inf) {
  const Tcana &c = nfe.cana;
  // The harvest identification is the switch for the whole block: without it, daily supplies,
  // deductions and totals are all skipped, even when filled.
  if (c.safra.trimmed().isEmpty()) return;
  xmlNodePtr g = Grupo(inf, "cana");
  Str(g, "ZC02", "safra", 4, 9, 1, c.safra, "Identificação da safra");
  Str(g, "ZC03", "ref", 7, 7, 1, c.ref, "Mês e ano de referência", false);
  AlertaOcorrencias("ZC04", "forDia", "Fornecimento diário", c.fordia.Count(), 31);
  for (const auto &d : c.fordia) {
    xmlNodePtr x = Grupo(g, "forDia");
    // The day goes out as an attribute of forDia, not as a child element. libxml2 copies the
    // value, so the temporary byte array only has to last until the end of this statement.
    xmlNewProp(x, BAD_CAST "dia", X(QByteArray::number(d.dia)));
    Dec(x, "ZC06", "qtde", 1, 10, d.qtde, "Quantidade", 11);
  }
  // The three quantities come from the record, not from the forDia entries just written, so the
  // caller has to keep them consistent. The same goes for vTotDed and the deductions below.
  Dbl(g, "ZC07", "qTotMes", 1, 10, c.qTotMes, "Quantidade total do mês", 11);
  Dbl(g, "ZC08", "qTotAnt", 1, 10, c.qTotAnt, "Quantidade total anterior", 11);
  Dbl(g, "ZC09", "qTotGer", 1, 10, c.qTotGer, "Quantidade total geral", 11);
  AlertaOcorrencias("ZC10", "deduc", "Deduções", c.deduc.Count(), 10);
  for (const auto &d : c.deduc) {
    xmlNodePtr x = Grupo(g, "deduc");
    Str(x, "ZC11", "xDed", 1, 60, 1, d.xDed, "Descrição da dedução");
    Val(x, "ZC12", "vDed", 1, d.vDed, "Valor da dedução");
  }
  Val(g, "ZC13", "vFor", 1, c.vFor, "Valor dos fornecimentos");
  Val(g, "ZC14", "vTotDed", 1, c.vTotDed, "Valor total das deduções");
  Val(g, "ZC15", "vLiqFor", 1, c.vLiqFor, "Valor líquido dos fornecimentos");
}

void TNFeXmlWriter::TImpl::GerarRespTec(xmlNodePtr inf, const QString &aChave) {
  // A non-const reference, because idCSRT and hashCSRT are filled in below and stay in the note
  // after writing.
  TinfRespTec &r = nfe.infRespTec;
  if (r.CNPJ.trimmed().isEmpty()) return;
  xmlNodePtr g = Grupo(inf, "infRespTec");
  Dig(g, "ZD02", "CNPJ", 14, 14, 1, r.CNPJ, "CNPJ do responsável técnico");
  Str(g, "ZD04", "xContato", 2, 60, 1, r.xContato, "Nome da pessoa de contato");
  Str(g, "ZD05", "email", 6, 60, 1, r.email, "E-mail da pessoa de contato", false);
  // Only the digits are kept before the length check: "(11) 5555-0100" becomes "1155550100", 10
  // characters, within the 6 to 14 allowed. A text without digits reaches Emitir flagged as empty.
  const QString fone = SomenteDigitos(r.fone);
  Emitir(g, "ZD06", "fone", 6, 14, 1, fone, fone.isEmpty(), "Telefone da pessoa de contato");
  // The identifier and its code only work as a pair, so both must be configured on the writer.
  // Otherwise neither field is written and the values in r stay as they were.
  if (w.fIdCSRT > 0 && !w.fCSRT.isEmpty()) {
    r.idCSRT = w.fIdCSRT;
    // The hash covers the code followed directly by the access key, in that order and with no
    // separator. SHA-1 gives 20 bytes, which Base64 turns into 28 characters, hence the fixed
    // length of 28 below. The raw digest is encoded, not its hexadecimal text.
    r.hashCSRT = QString::fromLatin1(
        QCryptographicHash::hash((w.fCSRT + aChave).toUtf8(), QCryptographicHash::Sha1)
            .toBase64());
    Int(g, "ZD08", "idCSRT", 2, 2, 1, r.idCSRT, "Identificador do CSRT");
    Emitir(g, "ZD09", "hashCSRT", 28, 28, 1, r.hashCSRT, false, "Hash do CSRT");
  }
}

void TNFeXmlWriter::TImpl::GerarAgropecuario(xmlNodePtr inf) {
  const Tagropecuario &a = nfe.agropecuario;
  if (a.defensivo.Count() == 0 && a.guiaTransito.nGuia.trimmed().isEmpty()) return;
  xmlNodePtr g = Grupo(inf, "agropecuario");
  // The two kinds of content exclude each other and the pesticides win: with even one defensivo in
  // the list, a filled transit guide is not written. The guide branch is reached only with a
  // non-blank nGuia, because of the test at the top.
  if (a.defensivo.Count() > 0) {
    AlertaOcorrencias("ZF02", "defensivo", "Defensivos agrícolas", a.defensivo.Count(), 20);
    for (const auto &d : a.defensivo) {
      xmlNodePtr x = Grupo(g, "defensivo");
      Str(x, "ZF03", "nReceituario", 1, 30, 1, d.nReceituario, "Número do receituário");
      Dig(x, "ZF04", "CPFRespTec", 11, 11, 1, d.CPFRespTec, "CPF do responsável técnico");
    }
  } else {
    const TguiaTransito &t = a.guiaTransito;
    xmlNodePtr x = Grupo(g, "guiaTransito");
    Str(x, "ZF06", "tpGuia", 1, 1, 1, t.tpGuia, "Tipo da guia");
    UF(x, "ZF07", "UFGuia", 1, t.UFGuia);
    Str(x, "ZF08", "serieGuia", 1, 9, 0, t.serieGuia, "Série da guia");
    Dig(x, "ZF09", "nGuia", 1, 9, 1, t.nGuia, "Número da guia");
  }
}
