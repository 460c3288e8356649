// NF-e writer: the classic taxes of an item (ICMS by CST/CSOSN, IPI, II, ISSQN, PIS, COFINS
// and the interstate partition to the destination state).
#include "engine/xml/NFe.XmlWriter.Impl.h"

// Builds the imposto group of one item by passing the same node to one writer per tax. The call
// order becomes the element order of the XML, which the NF-e schema fixes, so a new tax has to go
// in at its schema position. GerarIPI, GerarII, GerarPIS and GerarCOFINS test for themselves
// whether there is anything to write. GerarISSQN and GerarICMSUFDest open their group
// unconditionally and depend on the tests made here.
void TNFeXmlWriter::TImpl::GerarImposto(xmlNodePtr det, TDetCollectionItem &item) {
  TImposto &im = item.Imposto;
  xmlNodePtr g = Grupo(det, "imposto");
  Val(g, "M02", "vTotTrib", 0, im.vTotTrib, "Valor aproximado dos tributos");
  // Credit and debit notes, and notes whose tpNFCredito is tcRetorno, carry no ICMS, IPI, II or
  // ISSQN group even when the item has values for them. PIS, COFINS and the groups after them stay
  // outside this condition.
  const bool notaCreditoDebito = nfe.Ide.finNFe == fnCredito || nfe.Ide.finNFe == fnDebito ||
                                 nfe.Ide.tpNFCredito == tcRetorno;
  if (!notaCreditoDebito) {
    // One of the two fields is enough to make the item a service. With cListServ "14.01" and a
    // blank cSitTrib the ISSQN path is taken and the item's ICMS and II data are ignored. Both are
    // trimmed first, so a field holding just spaces counts as empty.
    const bool issqn =
        !im.ISSQN.cSitTrib.trimmed().isEmpty() || !im.ISSQN.cListServ.trimmed().isEmpty();
    if (issqn) {
      // The schema puts IPI before ISSQN on a service item but after ICMS on a goods item, which
      // is why the call appears in both branches instead of once outside them.
      GerarIPI(g, im.IPI);
      GerarISSQN(g, im.ISSQN);
    } else {
      GerarICMS(g, im.ICMS);
      GerarIPI(g, im.IPI);
      GerarII(g, im.II);
    }
  }
  GerarPIS(g, im);
  GerarCOFINS(g, im);
  // The partition percentage alone switches this group on. With pICMSInterPart at 100 the group is
  // written; at 0 it is left out even if vICMSUFDest holds a value.
  if (im.ICMSUFDest.pICMSInterPart > TDecimal()) GerarICMSUFDest(g, im.ICMSUFDest);
  GerarIS(g, im.ISel);
  GerarIBSCBS(g, im.IBSCBS);
}

// Optional ICMS sequences: all tags written together, only when one of them has a value.
bool TNFeXmlWriter::TImpl::Algum(std::initializer_list<TDecimal> aValores) {
  // The comparison is strictly greater than a default TDecimal, so zero and negative amounts do
  // not count as a value. The list {0, 0, 5} gives true at its third entry, {0, -5} gives false,
  // and so does an empty list.
  for (TDecimal v : aValores)
    if (v > TDecimal()) return true;
  return false;
}

// Writes the FCP tags of the own operation. One positive field is enough to bring in the others,
// so pFCP 2 with vFCP 0 still writes the zero amount. The option tested through Forcar opens the
// sequence even when the fields are all zero.
void TNFeXmlWriter::TImpl::FCP(xmlNodePtr g, const TICMS &c, bool aComBase) {
  if (!Algum({c.vBCFCP, c.pFCP, c.vFCP}) && !Forcar(op.ForcarGerarTagRejeicao906)) return;
  if (aComBase) Val(g, "N17a", "vBCFCP", 1, c.vBCFCP, "Base de cálculo do FCP");
  Pct(g, "N17b", "pFCP", 1, c.pFCP, "Percentual do FCP");
  Val(g, "N17c", "vFCP", 1, c.vFCP, "Valor do FCP");
}

// FCP withheld by ST, with the same all-or-nothing rule as FCP but no option that forces it. ST
// calls this as its last step, so a group that writes ST must not call it again or the tags would
// appear twice.
void TNFeXmlWriter::TImpl::FCPST(xmlNodePtr g, const TICMS &c) {
  if (!Algum({c.vBCFCPST, c.pFCPST, c.vFCPST})) return;
  Val(g, "N23a", "vBCFCPST", 1, c.vBCFCPST, "Base de cálculo do FCP retido por ST");
  Pct(g, "N23b", "pFCPST", 1, c.pFCPST, "Percentual do FCP retido por ST");
  Val(g, "N23d", "vFCPST", 1, c.vFCPST, "Valor do FCP retido por ST");
}

// Writes the ST block and ends with its FCP part. There is no test here on whether ST applies:
// modBCST, vBCST, pICMSST and vICMSST are requested as required, so zeros are written as they
// stand. Groups in which ST is optional, ICMS90 and ICMSSN900, test the values before calling.
void TNFeXmlWriter::TImpl::ST(xmlNodePtr g, const TICMS &c) {
  Cod(g, "N18", "modBCST", 1, c.modBCST, "Modalidade de determinação da BC do ICMS ST");
  Pct(g, "N19", "pMVAST", 0, c.pMVAST, "Percentual da margem de valor adicionado do ICMS ST");
  Pct(g, "N20", "pRedBCST", 0, c.pRedBCST, "Percentual da redução de BC do ICMS ST");
  Val(g, "N21", "vBCST", 1, c.vBCST, "Valor da BC do ICMS ST");
  Pct(g, "N22", "pICMSST", 1, c.pICMSST, "Alíquota do imposto do ICMS ST");
  Val(g, "N23", "vICMSST", 1, c.vICMSST, "Valor do ICMS ST");
  FCPST(g, c);
}

// Either an amount or a reason opens the exemption sequence. A reason with vICMSDeson 0 therefore
// writes both tags, which keeps the reason from being lost when no amount was calculated.
// indDeduzDeson is optional and does not open the sequence by itself.
void TNFeXmlWriter::TImpl::Desoneracao(xmlNodePtr g, const TICMS &c) {
  if (!Algum({c.vICMSDeson}) && c.motDesICMS == mdiNenhum) return;
  Val(g, "N28a", "vICMSDeson", 1, c.vICMSDeson, "Valor do ICMS desonerado");
  Cod(g, "N28", "motDesICMS", 1, c.motDesICMS, "Motivo da desoneração do ICMS");
  Cod(g, "N28b", "indDeduzDeson", 0, c.indDeduzDeson, "Indica se deduz o ICMS desonerado");
}

// ST counterpart of Desoneracao, with its own amount and reason. The two are tested separately, so
// an item in ICMS70 or ICMS90 can carry one, both or neither.
void TNFeXmlWriter::TImpl::DesoneracaoST(xmlNodePtr g, const TICMS &c) {
  if (!Algum({c.vICMSSTDeson}) && c.motDesICMSST == mdiNenhum) return;
  Val(g, "N33a", "vICMSSTDeson", 1, c.vICMSSTDeson, "Valor do ICMS ST desonerado");
  Cod(g, "N33b", "motDesICMSST", 1, c.motDesICMSST, "Motivo da desoneração do ICMS ST");
}

// Writes ICMS withheld earlier by ST, shared by ICMS60 and ICMSSN500. A positive vICMSSubstituto
// alone is enough to open the first sequence, and then base, rate and withheld amount are written
// as well, at zero if need be. The FCP part below has its own test.
void TNFeXmlWriter::TImpl::Retido(xmlNodePtr g, const TICMS &c, bool aSempre) {
  if (aSempre || Algum({c.vBCSTRet, c.pST, c.vICMSSTRet, c.vICMSSubstituto}) ||
      Forcar(op.ForcarGerarTagRejeicao938)) {
    Val(g, "N26", "vBCSTRet", 1, c.vBCSTRet, "Valor da BC do ICMS ST retido");
    Pct(g, "N26a", "pST", aSempre ? 0 : 1, c.pST, "Alíquota suportada pelo consumidor final");
    Val(g, "N26b", "vICMSSubstituto", 0, c.vICMSSubstituto, "Valor do ICMS do substituto");
    Val(g, "N27", "vICMSSTRet", 1, c.vICMSSTRet, "Valor do ICMS ST retido");
  }
  // Independent of the sequence above: FCP withheld earlier is written when one of its three
  // fields is positive, whether or not the ICMS values were.
  if (Algum({c.vBCFCPSTRet, c.pFCPSTRet, c.vFCPSTRet})) {
    Val(g, "N27a", "vBCFCPSTRet", 1, c.vBCFCPSTRet, "Base do FCP retido anteriormente");
    Pct(g, "N27b", "pFCPSTRet", 1, c.pFCPSTRet, "Percentual do FCP retido anteriormente");
    Val(g, "N27d", "vFCPSTRet", 1, c.vFCPSTRet, "Valor do FCP retido anteriormente");
  }
}

// Effective ICMS closes the groups that report earlier withholding: ICMS60, ICMSST and ICMSSN500.
// All four tags go out once one is positive. For instance, a pICMSEfet of 18 with no reduction
// also writes pRedBCEfet as zero.
void TNFeXmlWriter::TImpl::Efetivo(xmlNodePtr g, const TICMS &c) {
  if (!Algum({c.pRedBCEfet, c.vBCEfet, c.pICMSEfet, c.vICMSEfet})) return;
  Pct(g, "N34", "pRedBCEfet", 1, c.pRedBCEfet, "Percentual de redução da BC efetiva");
  Val(g, "N35", "vBCEfet", 1, c.vBCEfet, "Valor da BC efetiva");
  Pct(g, "N36", "pICMSEfet", 1, c.pICMSEfet, "Alíquota do ICMS efetiva");
  Val(g, "N37", "vICMSEfet", 1, c.vICMSEfet, "Valor do ICMS efetivo");
}

// Own-operation ICMS for ICMS00, ICMS10, ICMS20 and ICMS70. The reduction goes between modBC and
// vBC, the order those groups use. ICMS90, ICMSPart and ICMSSN900 need vBC before pRedBC, so they
// write these tags themselves instead of calling this method.
void TNFeXmlWriter::TImpl::Proprio(xmlNodePtr g, const TICMS &c, bool aComReducao) {
  Cod(g, "N13", "modBC", 1, c.modBC, "Modalidade de determinação da BC do ICMS");
  if (aComReducao) Pct(g, "N14", "pRedBC", 1, c.pRedBC, "Percentual da redução de BC");
  Val(g, "N15", "vBC", 1, c.vBC, "Valor da BC do ICMS");
  Pct(g, "N16", "pICMS", 1, c.pICMS, "Alíquota do imposto");
  Val(g, "N17", "vICMS", 1, c.vICMS, "Valor do ICMS");
}

// Chooses the name of the element below ICMS. The name also drives GerarICMS, which compares it as
// text to decide which tags follow, so a name changed here has to change there too. An empty
// result means that no tax situation was found.
QString TNFeXmlWriter::TImpl::NomeGrupoICMS(const TICMS &c) const {
  // These four CSTs are tested before the tax regime because they apply to Simples Nacional
  // issuers too. An issuer with CRT crtMEI and CST cst61 gets ICMS61, and its CSOSN is not looked
  // at.
  switch (c.CST) {
  case cst02:
    return QStringLiteral("ICMS02");
  case cst15:
    return QStringLiteral("ICMS15");
  case cst53:
    return QStringLiteral("ICMS53");
  case cst61:
    return QStringLiteral("ICMS61");
  default:
    break;
  }
  // Under these two regimes the CSOSN decides and any CST other than the four above is ignored.
  const bool simples = nfe.Emit.CRT == crtSimplesNacional || nfe.Emit.CRT == crtMEI;
  if (simples) {
    switch (c.CSOSN) {
    case csosn101:
      return QStringLiteral("ICMSSN101");
    // Several CSOSN codes share one group named after the first of them. For CSOSN 300 the element
    // is ICMSSN102, while the CSOSN tag inside still carries the item's own code.
    case csosn102:
    case csosn103:
    case csosn300:
    case csosn400:
      return QStringLiteral("ICMSSN102");
    case csosn201:
      return QStringLiteral("ICMSSN201");
    case csosn202:
    case csosn203:
      return QStringLiteral("ICMSSN202");
    case csosn500:
      return QStringLiteral("ICMSSN500");
    case csosn900:
      return QStringLiteral("ICMSSN900");
    // An unset or unlisted CSOSN gives no name. There is no fallback to the CST, because a group
    // of the normal regime would contradict the issuer's CRT.
    default:
      return QString();
    }
  }
  switch (c.CST) {
  // The three codes share the layout of ICMS40, and the CST tag written later tells them apart.
  case cst40:
  case cst41:
  case cst50:
    return QStringLiteral("ICMS40");
  // The partition and ST transfer groups have enum values of their own because they reuse ordinary
  // CST codes. Without these cases the default branch would build a plain name from the code, and
  // the item would land in the wrong group.
  case cstPart10:
  case cstPart90:
    return QStringLiteral("ICMSPart");
  case cstRep41:
  case cstRep60:
    return QStringLiteral("ICMSST");
  case cstVazio:
    return QString();
  default:
    // The other groups are named after their code: a code text of "20" gives "ICMS20". A CST added
    // to the enum reaches this line without further change, but GerarICMS then writes just origin
    // and CST until it gets a branch for that name.
    return QStringLiteral("ICMS") + CodigoDe(c.CST);
  }
}

// Writes ICMS with one child group. Origin and situation code are common to the groups and come
// first; the chain of name comparisons then adds the tags of the selected one. Tags are repeated
// between branches because their order and their required or optional status differ from group to
// group.
void TNFeXmlWriter::TImpl::GerarICMS(xmlNodePtr imposto, const TICMS &c) {
  const QString nome = NomeGrupoICMS(c);
  xmlNodePtr icms = Grupo(imposto, "ICMS");
  // The ICMS element already exists at this point. Without a name no child can be created, so the
  // problem is reported through Alerta and the method returns, leaving the rest of the item to be
  // written.
  if (nome.isEmpty()) {
    Alerta("N01", "ICMS", QStringLiteral("Grupo do ICMS"),
           QStringLiteral("Nenhum valor informado"));
    return;
  }
  // The byte array has to be a named variable, since constData points into it and must stay valid
  // during the call to Grupo.
  const QByteArray nomeLatin = nome.toLatin1();
  xmlNodePtr g = Grupo(icms, nomeLatin.constData());
  // Derived from the group name and not from the CRT. A Simples Nacional issuer with a
  // single-phase CST such as cst02 is given ICMS02, which identifies itself by CST and not by
  // CSOSN.
  const bool sn = nome.startsWith(QStringLiteral("ICMSSN"));
  Cod(g, "N11", "orig", 1, c.orig, "Origem da mercadoria");
  if (sn)
    Cod(g, "N12a", "CSOSN", 1, c.CSOSN, "Código de situação da operação no Simples Nacional");
  else
    Cod(g, "N12", "CST", 1, c.CST, "Tributação do ICMS");

  if (nome == QStringLiteral("ICMS00")) {
    Proprio(g, c, false);
    // ICMS00 has no tag for the FCP base, so vBCFCP is neither tested nor written here. A base
    // without a rate or an amount leaves the pair out, whereas FCP would have opened on it.
    if (Algum({c.pFCP, c.vFCP}) || Forcar(op.ForcarGerarTagRejeicao906)) {
      Pct(g, "N17b", "pFCP", 1, c.pFCP, "Percentual do FCP");
      Val(g, "N17c", "vFCP", 1, c.vFCP, "Valor do FCP");
    }
  } else if (nome == QStringLiteral("ICMS02")) {
    // Single-phase taxation is charged per unit of quantity, so a quantity and a specific rate
    // take the place of vBC and pICMS. A quantity of 1000 at 1.37 per unit corresponds to a
    // vICMSMono of 1370.00; the amount is taken from the item and not calculated here.
    Dec(g, "N37a", "qBCMono", 0, 4, c.qBCMono, "Quantidade tributada", 11);
    Pct(g, "N37b", "adRemICMS", 1, c.adRemICMS, "Alíquota ad rem do imposto");
    Val(g, "N37c", "vICMSMono", 1, c.vICMSMono, "Valor do ICMS próprio");
  } else if (nome == QStringLiteral("ICMS10")) {
    Proprio(g, c, false);
    FCP(g, c, true);
    ST(g, c);
    DesoneracaoST(g, c);
  } else if (nome == QStringLiteral("ICMS15")) {
    Dec(g, "N37a", "qBCMono", 0, 4, c.qBCMono, "Quantidade tributada", 11);
    Pct(g, "N37b", "adRemICMS", 1, c.adRemICMS, "Alíquota ad rem do imposto");
    Val(g, "N37c", "vICMSMono", 1, c.vICMSMono, "Valor do ICMS próprio");
    Dec(g, "N37d", "qBCMonoReten", 0, 4, c.qBCMonoReten,
        "Quantidade tributada sujeita a retenção", 11);
    Pct(g, "N37e", "adRemICMSReten", 1, c.adRemICMSReten, "Alíquota ad rem com retenção");
    Val(g, "N37f", "vICMSMonoReten", 1, c.vICMSMonoReten, "Valor do ICMS com retenção");
    // The reduction percentage decides for both tags. A reason filled in without a percentage is
    // not written.
    if (Algum({c.pRedAdRem})) {
      Dec(g, "N37g", "pRedAdRem", 1, 2, c.pRedAdRem, "Percentual de redução do ad rem", 3);
      Str(g, "N37h", "motRedAdRem", 1, 1, 1, c.motRedAdRem, "Motivo da redução do ad rem");
    }
  } else if (nome == QStringLiteral("ICMS20")) {
    Proprio(g, c, true);
    FCP(g, c, true);
    Desoneracao(g, c);
  } else if (nome == QStringLiteral("ICMS30")) {
    ST(g, c);
    Desoneracao(g, c);
  } else if (nome == QStringLiteral("ICMS40")) {
    Desoneracao(g, c);
  } else if (nome == QStringLiteral("ICMS51")) {
    // Deferral may be reported with no calculation at all, so the values in this group are
    // optional. modBC is an enum with no zero amount to test, and is therefore tied to the
    // presence of one of the calculation values.
    if (Algum({c.vBC, c.pICMS, c.vICMS, c.vICMSOp, c.pRedBC}))
      Cod(g, "N13", "modBC", 1, c.modBC, "Modalidade de determinação da BC do ICMS");
    Pct(g, "N14", "pRedBC", 0, c.pRedBC, "Percentual da redução de BC");
    Str(g, "N14a", "cBenefRBC", 8, 10, 0, c.cBenefRBC, "Código de benefício fiscal", false);
    Val(g, "N15", "vBC", 0, c.vBC, "Valor da BC do ICMS");
    Pct(g, "N16", "pICMS", 0, c.pICMS, "Alíquota do imposto");
    Val(g, "N16a", "vICMSOp", 0, c.vICMSOp, "Valor do ICMS da operação");
    Pct(g, "N16b", "pDif", 0, c.pDif, "Percentual do diferimento");
    Val(g, "N16c", "vICMSDif", 0, c.vICMSDif, "Valor do ICMS diferido");
    Val(g, "N17", "vICMS", 0, c.vICMS, "Valor do ICMS");
    FCP(g, c, true);
    // The deferred FCP sequence opens on any of the three fields and writes percentage and amount
    // together; the effective amount stays optional.
    if (Algum({c.pFCPDif, c.vFCPDif, c.vFCPEfet})) {
      Pct(g, "N17d", "pFCPDif", 1, c.pFCPDif, "Percentual do diferimento do FCP");
      Val(g, "N17e", "vFCPDif", 1, c.vFCPDif, "Valor do FCP diferido");
      Val(g, "N17f", "vFCPEfet", 0, c.vFCPEfet, "Valor efetivo do FCP");
    }
  } else if (nome == QStringLiteral("ICMS53")) {
    // The same tags as in ICMS02, but rate and amounts are optional here because the tax may be
    // deferred in whole or in part.
    Dec(g, "N37a", "qBCMono", 0, 4, c.qBCMono, "Quantidade tributada", 11);
    Pct(g, "N37b", "adRemICMS", 0, c.adRemICMS, "Alíquota ad rem do imposto");
    Val(g, "N37i", "vICMSMonoOp", 0, c.vICMSMonoOp, "Valor do ICMS da operação");
    Pct(g, "N16b", "pDif", 0, c.pDif, "Percentual do diferimento");
    Val(g, "N37j", "vICMSMonoDif", 0, c.vICMSMonoDif, "Valor do ICMS diferido");
    Val(g, "N37c", "vICMSMono", 0, c.vICMSMono, "Valor do ICMS próprio devido");
  } else if (nome == QStringLiteral("ICMS60")) {
    Retido(g, c, false);
    Efetivo(g, c);
  } else if (nome == QStringLiteral("ICMS61")) {
    Dec(g, "N37k", "qBCMonoRet", 0, 4, c.qBCMonoRet, "Quantidade tributada retida", 11);
    Pct(g, "N37l", "adRemICMSRet", 1, c.adRemICMSRet, "Alíquota ad rem retida");
    Val(g, "N37m", "vICMSMonoRet", 1, c.vICMSMonoRet, "Valor do ICMS retido");
  } else if (nome == QStringLiteral("ICMS70")) {
    Proprio(g, c, true);
    FCP(g, c, true);
    ST(g, c);
    Desoneracao(g, c);
    DesoneracaoST(g, c);
  } else if (nome == QStringLiteral("ICMS90")) {
    // ICMS90 covers remaining cases, so its own-operation block is conditional. A base of 1000 at
    // 18 percent with vICMS 0 still opens it. With all three at zero nothing inside is written,
    // including the deferral and FCP sequences.
    if (Algum({c.vBC, c.pICMS, c.vICMS})) {
      Cod(g, "N13", "modBC", 1, c.modBC, "Modalidade de determinação da BC do ICMS");
      Val(g, "N15", "vBC", 1, c.vBC, "Valor da BC do ICMS");
      Pct(g, "N14", "pRedBC", 0, c.pRedBC, "Percentual da redução de BC");
      Str(g, "N14a", "cBenefRBC", 8, 10, 0, c.cBenefRBC, "Código de benefício fiscal", false);
      Pct(g, "N16", "pICMS", 1, c.pICMS, "Alíquota do imposto");
      // Nested in the block above, these three go out together and must stand between pICMS and
      // vICMS.
      if (Algum({c.vICMSOp, c.pDif, c.vICMSDif})) {
        Val(g, "N16a", "vICMSOp", 1, c.vICMSOp, "Valor do ICMS da operação");
        Pct(g, "N16b", "pDif", 1, c.pDif, "Percentual do diferimento");
        Val(g, "N16c", "vICMSDif", 1, c.vICMSDif, "Valor do ICMS diferido");
      }
      Val(g, "N17", "vICMS", 1, c.vICMS, "Valor do ICMS");
      FCP(g, c, true);
      if (Algum({c.pFCPDif, c.vFCPDif, c.vFCPEfet})) {
        Pct(g, "N17d", "pFCPDif", 1, c.pFCPDif, "Percentual do diferimento do FCP");
        Val(g, "N17e", "vFCPDif", 1, c.vFCPDif, "Valor do FCP diferido");
        Val(g, "N17f", "vFCPEfet", 0, c.vFCPEfet, "Valor efetivo do FCP");
      }
    }
    // ST has no test of its own, so calling it unguarded would add zero ST tags to items without
    // ST. pMVAST or pRedBCST alone does not open it.
    if (Algum({c.vBCST, c.pICMSST, c.vICMSST})) ST(g, c);
    Desoneracao(g, c);
    DesoneracaoST(g, c);
  } else if (nome == QStringLiteral("ICMSPart")) {
    Cod(g, "N13", "modBC", 1, c.modBC, "Modalidade de determinação da BC do ICMS");
    Val(g, "N15", "vBC", 1, c.vBC, "Valor da BC do ICMS");
    Pct(g, "N14", "pRedBC", 0, c.pRedBC, "Percentual da redução de BC");
    Pct(g, "N16", "pICMS", 1, c.pICMS, "Alíquota do imposto");
    Val(g, "N17", "vICMS", 1, c.vICMS, "Valor do ICMS");
    ST(g, c);
    // pBCOp precedes UFST although its identifier is higher. The schema order counts here, not the
    // numbering of the identifiers.
    Pct(g, "N25", "pBCOp", 1, c.pBCOp, "Percentual da BC da operação própria");
    UF(g, "N24", "UFST", 1, c.UFST);
    Desoneracao(g, c);
  } else if (nome == QStringLiteral("ICMSST")) {
    // Close to Retido but without its opening test: the withheld base and amount are required when
    // ST is passed on to the destination state, so they are written even at zero.
    Val(g, "N26", "vBCSTRet", 1, c.vBCSTRet, "Valor da BC do ICMS ST retido");
    Pct(g, "N26a", "pST", 0, c.pST, "Alíquota suportada pelo consumidor final");
    Val(g, "N26b", "vICMSSubstituto", 0, c.vICMSSubstituto, "Valor do ICMS do substituto");
    Val(g, "N27", "vICMSSTRet", 1, c.vICMSSTRet, "Valor do ICMS ST retido");
    if (Algum({c.vBCFCPSTRet, c.pFCPSTRet, c.vFCPSTRet})) {
      Val(g, "N27a", "vBCFCPSTRet", 1, c.vBCFCPSTRet, "Base do FCP retido anteriormente");
      Pct(g, "N27b", "pFCPSTRet", 1, c.pFCPSTRet, "Percentual do FCP retido anteriormente");
      Val(g, "N27d", "vFCPSTRet", 1, c.vFCPSTRet, "Valor do FCP retido anteriormente");
    }
    // The destination amounts stand between the withheld values and the effective ICMS, so Efetivo
    // has to stay last.
    Val(g, "N31", "vBCSTDest", 1, c.vBCSTDest, "Valor da BC do ICMS ST da UF de destino");
    Val(g, "N32", "vICMSSTDest", 1, c.vICMSSTDest, "Valor do ICMS ST da UF de destino");
    Efetivo(g, c);
  } else if (nome == QStringLiteral("ICMSSN101")) {
    Pct(g, "N29", "pCredSN", 1, c.pCredSN, "Alíquota aplicável de cálculo do crédito");
    Val(g, "N30", "vCredICMSSN", 1, c.vCredICMSSN, "Valor do crédito do ICMS");
  } else if (nome == QStringLiteral("ICMSSN201")) {
    ST(g, c);
    Pct(g, "N29", "pCredSN", 1, c.pCredSN, "Alíquota aplicável de cálculo do crédito");
    Val(g, "N30", "vCredICMSSN", 1, c.vCredICMSSN, "Valor do crédito do ICMS");
  } else if (nome == QStringLiteral("ICMSSN202")) {
    ST(g, c);
  } else if (nome == QStringLiteral("ICMSSN500")) {
    Retido(g, c, false);
    Efetivo(g, c);
  } else if (nome == QStringLiteral("ICMSSN900")) {
    // The same idea as ICMS90 in a shorter form. Own ICMS, ST and the Simples credit are three
    // independent blocks, and with all of them at zero the group holds just origin and CSOSN.
    if (Algum({c.vBC, c.pICMS, c.vICMS})) {
      Cod(g, "N13", "modBC", 1, c.modBC, "Modalidade de determinação da BC do ICMS");
      Val(g, "N15", "vBC", 1, c.vBC, "Valor da BC do ICMS");
      Pct(g, "N14", "pRedBC", 0, c.pRedBC, "Percentual da redução de BC");
      Pct(g, "N16", "pICMS", 1, c.pICMS, "Alíquota do imposto");
      Val(g, "N17", "vICMS", 1, c.vICMS, "Valor do ICMS");
    }
    if (Algum({c.vBCST, c.pICMSST, c.vICMSST})) ST(g, c);
    if (Algum({c.pCredSN, c.vCredICMSSN})) {
      Pct(g, "N29", "pCredSN", 1, c.pCredSN, "Alíquota aplicável de cálculo do crédito");
      Val(g, "N30", "vCredICMSSN", 1, c.vCredICMSSN, "Valor do crédito do ICMS");
    }
  }
}

// Writes IPI when the item has a CST. The four taxed codes lead to IPITrib and the others to
// IPINT, which carries nothing but the CST.
void TNFeXmlWriter::TImpl::GerarIPI(xmlNodePtr imposto, const TIPI &ipi) {
  if (ipi.CST == ipiVazio) return;
  const bool tributado =
      ipi.CST == ipi00 || ipi.CST == ipi49 || ipi.CST == ipi50 || ipi.CST == ipi99;
  // Untaxed IPI is written at the choice of the caller's options. With GerarTagIPIparaNaoTributado
  // off, such an item has no IPI group at all, not even cEnq.
  if (!tributado && !op.GerarTagIPIparaNaoTributado) return;
  xmlNodePtr g = Grupo(imposto, "IPI");
  Dig(g, "O03", "CNPJProd", 14, 14, 0, ipi.CNPJProd, "CNPJ do produtor da mercadoria");
  Str(g, "O04", "cSelo", 1, 60, 0, ipi.cSelo, "Código do selo de controle IPI");
  Int(g, "O05", "qSelo", 1, 12, 0, ipi.qSelo, "Quantidade de selo de controle");
  Str(g, "O06", "cEnq", 1, 3, 1, ipi.cEnq, "Código de enquadramento legal do IPI");
  if (tributado) {
    xmlNodePtr t = Grupo(g, "IPITrib");
    Cod(t, "O09", "CST", 1, ipi.CST, "Código da situação tributária do IPI");
    // The tax is either per unit or a percentage, and the schema accepts one pair or the other. A
    // positive quantity or unit value selects the per-unit pair, and then vBC and pIPI are not
    // written even if filled.
    if (Algum({ipi.qUnid, ipi.vUnid})) {
      Dec(t, "O11", "qUnid", 1, 4, ipi.qUnid, "Quantidade total na unidade padrão", 12);
      Dec(t, "O12", "vUnid", 1, 4, ipi.vUnid, "Valor por unidade tributável", 11);
    } else {
      Val(t, "O10", "vBC", 1, ipi.vBC, "Valor da BC do IPI");
      Pct(t, "O13", "pIPI", 1, ipi.pIPI, "Alíquota do IPI");
    }
    Val(t, "O14", "vIPI", 1, ipi.vIPI, "Valor do IPI");
  } else {
    Cod(Grupo(g, "IPINT"), "O09", "CST", 1, ipi.CST, "Código da situação tributária do IPI");
  }
}

// Import tax is written when at least one amount is positive. An import with just vIOF 12.50 still
// gets the four tags, three of them zero.
void TNFeXmlWriter::TImpl::GerarII(xmlNodePtr imposto, const TII &ii) {
  if (!Algum({ii.vBc, ii.vDespAdu, ii.vII, ii.vIOF})) return;
  xmlNodePtr g = Grupo(imposto, "II");
  Val(g, "P02", "vBC", 1, ii.vBc, "Valor da BC do imposto de importação");
  Val(g, "P03", "vDespAdu", 1, ii.vDespAdu, "Valor das despesas aduaneiras");
  Val(g, "P04", "vII", 1, ii.vII, "Valor do imposto de importação");
  Val(g, "P05", "vIOF", 1, ii.vIOF, "Valor do IOF");
}

void TNFeXmlWriter::TImpl::GerarISSQN(xmlNodePtr imposto, const TISSQN &s) {
  xmlNodePtr g = Grupo(imposto, "ISSQN");
  Val(g, "U02", "vBC", 1, s.vBC, "Valor da BC do ISSQN");
  Pct(g, "U03", "vAliq", 1, s.vAliq, "Alíquota do ISSQN");
  Val(g, "U04", "vISSQN", 1, s.vISSQN, "Valor do ISSQN");
  Municipio(g, "U05", "cMunFG", 1, s.cMunFG);
  Str(g, "U06", "cListServ", 5, 5, 1, s.cListServ, "Item da lista de serviços", false);
  Val(g, "U07", "vDeducao", 0, s.vDeducao, "Valor dedução");
  Val(g, "U08", "vOutro", 0, s.vOutro, "Valor outras retenções");
  Val(g, "U09", "vDescIncond", 0, s.vDescIncond, "Valor desconto incondicionado");
  Val(g, "U10", "vDescCond", 0, s.vDescCond, "Valor desconto condicionado");
  Val(g, "U11", "vISSRet", 0, s.vISSRet, "Valor retenção ISS");
  Cod(g, "U12", "indISS", 1, s.indISS, "Indicador da exigibilidade do ISS");
  Str(g, "U13", "cServico", 1, 20, 0, s.cServico, "Código do serviço no município");
  // A zero municipality code means none was given, so the call is skipped; cMunFG has no such test
  // because it is required.
  if (s.cMun != 0) Municipio(g, "U14", "cMun", 0, s.cMun);
  Int(g, "U15", "cPais", 4, 4, 0, s.cPais, "Código do país");
  Str(g, "U16", "nProcesso", 1, 30, 0, s.nProcesso, "Número do processo judicial");
  Cod(g, "U17", "indIncentivo", 1, s.indIncentivo, "Indicador de incentivo fiscal");
}

// Writes PIS and then PISST, two sibling groups tested separately: the first depends on the CST,
// the second on its amounts. GerarCOFINS follows the same structure, so a change of rule here
// normally belongs there too.
void TNFeXmlWriter::TImpl::GerarPIS(xmlNodePtr imposto, const TImposto &im) {
  const TPIS &p = im.PIS;
  if (p.CST != pisVazio) {
    xmlNodePtr pis = Grupo(imposto, "PIS");
    const QString cst = CodigoDe(p.CST);
    // The code is compared as a number so that the 4 to 9 range can be tested. "01" becomes 1, and
    // a text that is not a number becomes 0 and ends in PISOutr.
    const int codigo = cst.toInt();
    if (codigo == 1 || codigo == 2) {
      xmlNodePtr g = Grupo(pis, "PISAliq");
      Cod(g, "Q06", "CST", 1, p.CST, "Código de situação tributária do PIS");
      Val(g, "Q07", "vBC", 1, p.vBC, "Valor da BC do PIS");
      Pct(g, "Q08", "pPIS", 1, p.pPIS, "Alíquota do PIS (em percentual)");
      Val(g, "Q09", "vPIS", 1, p.vPIS, "Valor do PIS");
    } else if (codigo == 3) {
      xmlNodePtr g = Grupo(pis, "PISQtde");
      Cod(g, "Q06", "CST", 1, p.CST, "Código de situação tributária do PIS");
      Dec(g, "Q10", "qBCProd", 1, 4, p.qBCProd, "Quantidade vendida", 12);
      Dec(g, "Q11", "vAliqProd", 1, 4, p.vAliqProd, "Alíquota do PIS (em reais)", 11);
      Val(g, "Q09", "vPIS", 1, p.vPIS, "Valor do PIS");
    } else if (codigo >= 4 && codigo <= 9) {
      Cod(Grupo(pis, "PISNT"), "Q06", "CST", 1, p.CST, "Código de situação tributária do PIS");
    } else {
      // Takes any code outside 1 to 9, for example 49 or 99. These may be charged by quantity or
      // by percentage, and a positive quantity or unit rate selects the first form.
      xmlNodePtr g = Grupo(pis, "PISOutr");
      Cod(g, "Q06", "CST", 1, p.CST, "Código de situação tributária do PIS");
      if (Algum({p.qBCProd, p.vAliqProd})) {
        Dec(g, "Q10", "qBCProd", 1, 4, p.qBCProd, "Quantidade vendida", 12);
        Dec(g, "Q11", "vAliqProd", 1, 4, p.vAliqProd, "Alíquota do PIS (em reais)", 11);
      } else {
        Val(g, "Q07", "vBC", 1, p.vBC, "Valor da BC do PIS");
        Pct(g, "Q08", "pPIS", 1, p.pPIS, "Alíquota do PIS (em percentual)");
      }
      Val(g, "Q09", "vPIS", 1, p.vPIS, "Valor do PIS");
    }
  }
  const TPISST &st = im.PISST;
  // PISST has no CST, so its presence is inferred from the five values. The choice between
  // quantity and percentage is the same as in PISOutr.
  if (Algum({st.vBc, st.pPis, st.qBCProd, st.vAliqProd, st.vPIS})) {
    xmlNodePtr g = Grupo(imposto, "PISST");
    if (Algum({st.qBCProd, st.vAliqProd})) {
      Dec(g, "R04", "qBCProd", 1, 4, st.qBCProd, "Quantidade vendida", 12);
      Dec(g, "R05", "vAliqProd", 1, 4, st.vAliqProd, "Alíquota do PIS ST (em reais)", 11);
    } else {
      Val(g, "R02", "vBC", 1, st.vBc, "Valor da BC do PIS ST");
      Pct(g, "R03", "pPIS", 1, st.pPis, "Alíquota do PIS ST (em percentual)");
    }
    Val(g, "R06", "vPIS", 1, st.vPIS, "Valor do PIS ST");
    Cod(g, "R07", "indSomaPISST", 0, st.indSomaPISST, "Indica se compõe o valor total");
  }
}

// Same branches as GerarPIS with the COFINS tags: codes 1 and 2 by percentage, 3 by quantity, 4 to
// 9 with the CST alone, and the remaining codes in COFINSOutr.
void TNFeXmlWriter::TImpl::GerarCOFINS(xmlNodePtr imposto, const TImposto &im) {
  const TCOFINS &p = im.COFINS;
  if (p.CST != cofVazio) {
    xmlNodePtr cofins = Grupo(imposto, "COFINS");
    const int codigo = CodigoDe(p.CST).toInt();
    if (codigo == 1 || codigo == 2) {
      xmlNodePtr g = Grupo(cofins, "COFINSAliq");
      Cod(g, "S06", "CST", 1, p.CST, "Código de situação tributária da COFINS");
      Val(g, "S07", "vBC", 1, p.vBC, "Valor da BC da COFINS");
      Pct(g, "S08", "pCOFINS", 1, p.pCOFINS, "Alíquota da COFINS (em percentual)");
      Val(g, "S11", "vCOFINS", 1, p.vCOFINS, "Valor da COFINS");
    } else if (codigo == 3) {
      xmlNodePtr g = Grupo(cofins, "COFINSQtde");
      Cod(g, "S06", "CST", 1, p.CST, "Código de situação tributária da COFINS");
      Dec(g, "S09", "qBCProd", 1, 4, p.qBCProd, "Quantidade vendida", 12);
      Dec(g, "S10", "vAliqProd", 1, 4, p.vAliqProd, "Alíquota da COFINS (em reais)", 11);
      Val(g, "S11", "vCOFINS", 1, p.vCOFINS, "Valor da COFINS");
    } else if (codigo >= 4 && codigo <= 9) {
      Cod(Grupo(cofins, "COFINSNT"), "S06", "CST", 1, p.CST,
          "Código de situação tributária da COFINS");
    } else {
      xmlNodePtr g = Grupo(cofins, "COFINSOutr");
      Cod(g, "S06", "CST", 1, p.CST, "Código de situação tributária da COFINS");
      // With qBCProd 200 and vAliqProd 0 the quantity pair is written, the rate as zero, and vBC
      // and pCOFINS are left out.
      if (Algum({p.qBCProd, p.vAliqProd})) {
        Dec(g, "S09", "qBCProd", 1, 4, p.qBCProd, "Quantidade vendida", 12);
        Dec(g, "S10", "vAliqProd", 1, 4, p.vAliqProd, "Alíquota da COFINS (em reais)", 11);
      } else {
        Val(g, "S07", "vBC", 1, p.vBC, "Valor da BC da COFINS");
        Pct(g, "S08", "pCOFINS", 1, p.pCOFINS, "Alíquota da COFINS (em percentual)");
      }
      Val(g, "S11", "vCOFINS", 1, p.vCOFINS, "Valor da COFINS");
    }
  }
  const TCOFINSST &st = im.COFINSST;
  // Tested apart from the COFINS CST, so an item with an empty CST can still have a COFINSST
  // group.
  if (Algum({st.vBC, st.pCOFINS, st.qBCProd, st.vAliqProd, st.vCOFINS})) {
    xmlNodePtr g = Grupo(imposto, "COFINSST");
    if (Algum({st.qBCProd, st.vAliqProd})) {
      Dec(g, "T04", "qBCProd", 1, 4, st.qBCProd, "Quantidade vendida", 12);
      Dec(g, "T05", "vAliqProd", 1, 4, st.vAliqProd, "Alíquota da COFINS ST (em reais)", 11);
    } else {
      Val(g, "T02", "vBC", 1, st.vBC, "Valor da BC da COFINS ST");
      Pct(g, "T03", "pCOFINS", 1, st.pCOFINS, "Alíquota da COFINS ST (em percentual)");
    }
    Val(g, "T06", "vCOFINS", 1, st.vCOFINS, "Valor da COFINS ST");
    Cod(g, "T07", "indSomaCOFINSST", 0, st.indSomaCOFINSST, "Indica se compõe o valor total");
  }
}

// Writes the partition between origin and destination states without testing whether it applies;
// GerarImposto does that. The FCP tags are optional because not every destination state charges
// it, while the rates and both state amounts are required even at zero.
void TNFeXmlWriter::TImpl::GerarICMSUFDest(xmlNodePtr imposto, const TICMSUFDest &u) {
  xmlNodePtr g = Grupo(imposto, "ICMSUFDest");
  Val(g, "NA03", "vBCUFDest", 1, u.vBCUFDest, "Valor da BC do ICMS na UF de destino");
  Val(g, "NA04", "vBCFCPUFDest", 0, u.vBCFCPUFDest, "Valor da BC do FCP na UF de destino");
  Pct(g, "NA05", "pFCPUFDest", 0, u.pFCPUFDest, "Percentual do FCP na UF de destino");
  Pct(g, "NA07", "pICMSUFDest", 1, u.pICMSUFDest, "Alíquota interna da UF de destino");
  Dec(g, "NA09", "pICMSInter", 1, 2, u.pICMSInter, "Alíquota interestadual", 2);
  Pct(g, "NA11", "pICMSInterPart", 1, u.pICMSInterPart, "Percentual de partilha");
  Val(g, "NA13", "vFCPUFDest", 0, u.vFCPUFDest, "Valor do FCP da UF de destino");
  Val(g, "NA15", "vICMSUFDest", 1, u.vICMSUFDest, "Valor do ICMS da UF de destino");
  Val(g, "NA17", "vICMSUFRemet", 1, u.vICMSUFRemet, "Valor do ICMS da UF do remetente");
}
