// NF-e writer: the tax-reform groups (IS, IBSCBS with its value, single-phase, credit and
// adjustment groups) and the IBSCBSTot totals.
#include "engine/xml/NFe.XmlWriter.Impl.h"

// Writes the selective tax and the IBS/CBS groups of an item, then the note-wide totals, using
// amounts already stored in the records; no tax is calculated here. GerarIBSCBS lets the CST
// choose the item's main group and hands the work to GerarGIBSCBS, which runs Tributo once per tax
// share, or to GerarMono. The document model and the government purchase data in nfe.Ide change
// which groups appear. An item that gets an IBSCBS group also raises the shared flag
// gerarIBSCBSTot, while GerarIBSCBSTot itself writes whatever totals it is given without reading
// that flag.
void TNFeXmlWriter::TImpl::GerarIS(xmlNodePtr imposto, const TgIS &is) {
  // Both the CST and the classification are needed; if either is missing the item gets no IS
  // element at all.
  if (is.CSTIS == cstNenhum || is.cClassTribIS.trimmed().isEmpty()) return;
  xmlNodePtr g = Grupo(imposto, "IS");
  Cod(g, "UB02", "CSTIS", 1, is.CSTIS, "CST do imposto seletivo");
  Dig(g, "UB03", "cClassTribIS", 6, 6, 1, is.cClassTribIS, "Classificação tributária do IS");
  if (is.vBCIS != 0 || is.vIS != 0 || is.pIS != 0) {
    Dbl(g, "UB05", "vBCIS", 1, 2, is.vBCIS, "Base de cálculo do IS");
    Dbl(g, "UB06", "pIS", 1, 4, is.pIS, "Alíquota do IS", 3);
    Dbl(g, "UB07", "adRemIS", 0, 4, is.pISEspec, "Alíquota específica do IS", 3);
    // Unit and quantity go together and the unit decides: a quantity with a blank unit is not
    // written.
    if (!is.uTrib.trimmed().isEmpty()) {
      Str(g, "UB09", "uTrib", 1, 6, 1, is.uTrib, "Unidade de medida do IS");
      Dbl(g, "UB10", "qTrib", 1, 4, is.qTrib, "Quantidade do IS", 11);
    }
    Dbl(g, "UB11", "vIS", 1, 2, is.vIS, "Valor do IS");
  }
}

// Writes the item's IBSCBS element in layout order: codes, the group chosen by the CST, the credit
// reversal, then at most one presumed credit group.
void TNFeXmlWriter::TImpl::GerarIBSCBS(xmlNodePtr imposto, const TIBSCBS &t) {
  if (t.CST == cstNenhum || t.cClassTrib.trimmed().isEmpty()) return;
  // Set after the guard, so items without IBS/CBS data do not raise it. One qualifying item is
  // enough, and nothing here lowers it again.
  gerarIBSCBSTot = true;
  const bool modelo55 = nfe.Ide.modelo == 55;
  xmlNodePtr g = Grupo(imposto, "IBSCBS");
  Cod(g, "UB12", "CST", 1, t.CST, "CST do IBS/CBS");
  Dig(g, "UB13", "cClassTrib", 6, 6, 1, t.cClassTrib, "Classificação tributária do IBS/CBS");
  // Written only for a donation; otherwise the element is absent instead of carrying a zero.
  if (t.indDoacao == tieSim)
    Emitir(g, "UB13a", "indDoacao", 1, 1, 1, QStringLiteral("1"), false, "Indicador de doação");
  // At most one group results. For example, cst620 gives the single-phase group, and cst550 gives
  // gIBSCBS on model 55 but nothing on model 65. A CST that falls to default leaves only the codes
  // written above, so a new CST needs its own case here to get a group.
  switch (t.CST) {
  case cst000:
  case cst200:
  case cst220:
  case cst510:
    GerarGIBSCBS(g, t.gIBSCBS);
    break;
  case cst515:
  case cst550:
  case cst830:
    if (modelo55) GerarGIBSCBS(g, t.gIBSCBS);
    break;
  case cst620:
    GerarMono(g, t.gIBSCBSMono);
    break;
  case cst800:
    if (modelo55) {
      xmlNodePtr x = Grupo(g, "gTransfCred");
      Dbl(x, "UB107", "vIBS", 1, 2, t.gTransfCred.vIBS, "Valor do IBS transferido");
      Dbl(x, "UB108", "vCBS", 1, 2, t.gTransfCred.vCBS, "Valor da CBS transferida");
    }
    break;
  case cst811:
    if (modelo55) {
      xmlNodePtr x = Grupo(g, "gAjusteCompet");
      // The period takes exactly seven characters, as in "2026-01".
      Str(x, "UB113", "competApur", 7, 7, 1, t.gAjusteCompet.competApur, "Competência", false);
      Dbl(x, "UB114", "vIBS", 1, 2, t.gAjusteCompet.vIBS, "Valor do IBS");
      Dbl(x, "UB115", "vCBS", 1, 2, t.gAjusteCompet.vCBS, "Valor da CBS");
    }
    break;
  default:
    break;
  }
  // Independent of the CST. Any positive amount opens the group, and a model 55 debit note for
  // stock loss opens it even when both amounts are zero.
  if (t.gEstornoCred.vIBSEstCred > 0 || t.gEstornoCred.vCBSEstCred > 0 ||
      (modelo55 && nfe.Ide.tpNFDebito == tdPerdaEmEstoque)) {
    xmlNodePtr x = Grupo(g, "gEstornoCred");
    Dbl(x, "UB117", "vIBSEstCred", 1, 2, t.gEstornoCred.vIBSEstCred, "IBS a estornar");
    Dbl(x, "UB118", "vCBSEstCred", 1, 2, t.gEstornoCred.vCBSEstCred, "CBS a estornar");
  }
  // The two presumed credits exclude each other: a filled cCredPres wins, and the ZFM credit is
  // then ignored even if it is set.
  if (!t.gCredPresOper.cCredPres.trimmed().isEmpty()) {
    const TgCredPresOper &c = t.gCredPresOper;
    xmlNodePtr x = Grupo(g, "gCredPresOper");
    Dbl(x, "UB120", "vBCCredPres", 1, 2, c.vBCCredPres, "Base do crédito presumido");
    Dig(x, "UB121", "cCredPres", 2, 2, 1, c.cCredPres, "Código do crédito presumido");
    // CredPres may write nothing, so a credit for only one of the two taxes leaves the other group
    // out.
    CredPres(x, "gIBSCredPres", c.gIBSCredPres);
    CredPres(x, "gCBSCredPres", c.gCBSCredPres);
  } else if (t.gCredPresIBSZFM.tpCredPresIBSZFM != tcpNenhum) {
    const TgCredPresIBSZFM &z = t.gCredPresIBSZFM;
    xmlNodePtr x = Grupo(g, "gCredPresIBSZFM");
    Str(x, "UB132", "competApur", 7, 7, 1, z.competApur, "Competência", false);
    Cod(x, "UB133", "tpCredPresIBSZFM", 1, z.tpCredPresIBSZFM, "Tipo do crédito presumido");
    Dbl(x, "UB134", "vCredPresIBSZFM", 1, 2, z.vCredPresIBSZFM, "Valor do crédito presumido");
  }
}

// Writes the presumed credit of one tax under the tag given, or nothing when rate and both amounts
// are zero.
void TNFeXmlWriter::TImpl::CredPres(xmlNodePtr p, const char *aTag, const TgCredPres &c) {
  if (c.pCredPres == 0 && c.vCredPres == 0 && c.vCredPresCondSus == 0) return;
  xmlNodePtr x = Grupo(p, aTag);
  Dbl(x, "UB123", "pCredPres", 1, 4, c.pCredPres, "Percentual do crédito presumido", 3);
  // Only one of the two amounts is written, and the conditional one has priority: with
  // vCredPresCondSus 5 and vCredPres 8, just the 5 appears.
  if (c.vCredPresCondSus != 0)
    Dbl(x, "UB125", "vCredPresCondSus", 1, 2, c.vCredPresCondSus, "Crédito sob condição");
  else
    Dbl(x, "UB124", "vCredPres", 1, 2, c.vCredPres, "Valor do crédito presumido");
}

// The state, municipal and CBS records share the members gDif, gDevTrib and gRed, which the
// template reads directly. Their rate and value members have different names, so the caller passes
// those with their tags. The body lives in this source file, so a call from another one would not
// find a definition to instantiate.
template <class G>
void TNFeXmlWriter::TImpl::Tributo(xmlNodePtr p, const char *aTag, const char *aTagAliq, const char *aTagValor,
             const G &grupo, double aAliq, double aValor) {
  const bool compraGov = nfe.Ide.gCompraGov.tpEnteGov != tegNenhum;
  xmlNodePtr x = Grupo(p, aTag);
  Dbl(x, "UB18", aTagAliq, 1, 4, aAliq, "Alíquota", 3);
  // The percentage alone decides; vDif is not tested.
  if (grupo.gDif.pDif > 0) {
    xmlNodePtr d = Grupo(x, "gDif");
    Dbl(d, "UB22", "pDif", 1, 4, grupo.gDif.pDif, "Percentual do diferimento", 3);
    Dbl(d, "UB23", "vDif", 1, 2, grupo.gDif.vDif, "Valor do diferimento");
  }
  // The group node is created inside the guarded call, so no empty gDevTrib remains when nothing
  // is returned.
  if (grupo.gDevTrib.vDevTrib > 0)
    Dbl(Grupo(x, "gDevTrib"), "UB27", "vDevTrib", 1, 2, grupo.gDevTrib.vDevTrib,
        "Valor do tributo devolvido");
  // A government purchase forces the reduction group even with both rates at zero; in other cases
  // one positive rate is needed.
  if (grupo.gRed.pRedAliq > 0 || grupo.gRed.pAliqEfet > 0 || compraGov) {
    xmlNodePtr r = Grupo(x, "gRed");
    Dbl(r, "UB29", "pRedAliq", 1, 4, grupo.gRed.pRedAliq, "Percentual de redução", 3);
    Dbl(r, "UB30", "pAliqEfet", 1, 4, grupo.gRed.pAliqEfet, "Alíquota efetiva", 3);
  }
  Dbl(x, "UB35", aTagValor, 1, 2, aValor, "Valor do tributo");
}

// Order matters: the IBS total follows its state and municipal shares and comes before the CBS.
// vIBS is taken from the record, not summed from the two shares here.
void TNFeXmlWriter::TImpl::GerarGIBSCBS(xmlNodePtr p, const TgIBSCBS &g) {
  xmlNodePtr x = Grupo(p, "gIBSCBS");
  Dbl(x, "UB16", "vBC", 1, 2, g.vBC, "Base de cálculo do IBS e da CBS");
  Tributo(x, "gIBSUF", "pIBSUF", "vIBSUF", g.gIBSUF, g.gIBSUF.pIBSUF, g.gIBSUF.vIBSUF);
  Tributo(x, "gIBSMun", "pIBSMun", "vIBSMun", g.gIBSMun, g.gIBSMun.pIBSMun, g.gIBSMun.vIBSMun);
  Dbl(x, "UB54", "vIBS", 1, 2, g.vIBS, "Valor do IBS");
  Tributo(x, "gCBS", "pCBS", "vCBS", g.gCBS, g.gCBS.pCBS, g.gCBS.vCBS);
  // CSTReg acts as the presence mark: while it is cstNenhum, any regular-taxation amounts in the
  // record are ignored.
  if (g.gTribRegular.CSTReg != cstNenhum) {
    const TgTribRegular &r = g.gTribRegular;
    xmlNodePtr t = Grupo(x, "gTribRegular");
    Cod(t, "UB69", "CSTReg", 1, r.CSTReg, "CST da tributação regular");
    Dig(t, "UB70", "cClassTribReg", 6, 6, 1, r.cClassTribReg, "Classificação regular");
    Dbl(t, "UB71", "pAliqEfetRegIBSUF", 1, 4, r.pAliqEfetRegIBSUF, "Alíquota IBS UF", 3);
    Dbl(t, "UB72", "vTribRegIBSUF", 1, 2, r.vTribRegIBSUF, "Valor IBS UF");
    Dbl(t, "UB73", "pAliqEfetRegIBSMun", 1, 4, r.pAliqEfetRegIBSMun, "Alíquota IBS Mun", 3);
    Dbl(t, "UB74", "vTribRegIBSMun", 1, 2, r.vTribRegIBSMun, "Valor IBS Mun");
    Dbl(t, "UB75", "pAliqEfetRegCBS", 1, 4, r.pAliqEfetRegCBS, "Alíquota CBS", 3);
    Dbl(t, "UB76", "vTribRegCBS", 1, 2, r.vTribRegCBS, "Valor CBS");
  }
  // Stricter than the test in Tributo, since the operation type must be set as well. With an
  // entity but no operation type, the reduction groups are still forced but this group is left
  // out.
  if (nfe.Ide.gCompraGov.tpEnteGov != tegNenhum && nfe.Ide.gCompraGov.tpOperGov != togNenhum) {
    const TgTribCompraGov &c = g.gTribCompraGov;
    xmlNodePtr t = Grupo(x, "gTribCompraGov");
    Dbl(t, "UB83", "pAliqIBSUF", 1, 4, c.pAliqIBSUF, "Alíquota IBS UF", 3);
    Dbl(t, "UB84", "vTribIBSUF", 1, 2, c.vTribIBSUF, "Valor IBS UF");
    Dbl(t, "UB85", "pAliqIBSMun", 1, 4, c.pAliqIBSMun, "Alíquota IBS Mun", 3);
    Dbl(t, "UB86", "vTribIBSMun", 1, 2, c.vTribIBSMun, "Valor IBS Mun");
    Dbl(t, "UB87", "pAliqCBS", 1, 4, c.pAliqCBS, "Alíquota CBS", 3);
    Dbl(t, "UB88", "vTribCBS", 1, 2, c.vTribCBS, "Valor CBS");
  }
}

// Writes the single-phase group, with up to three sub-groups per tax followed by the item totals.
// The totals are written even when no sub-group is.
void TNFeXmlWriter::TImpl::GerarMono(xmlNodePtr p, const TgIBSCBSMono &m) {
  xmlNodePtr x = Grupo(p, "gIBSCBSMono");
  // The flags mix IBS and CBS amounts and are worked out once, so both taxes get the same
  // sub-groups. With vIBSMono 10 and vCBSMono 0, the CBS side still gets gMonoPadrao, holding a
  // zero value.
  const bool padrao = m.gMonoPadrao.qBCMono > 0 || m.gMonoPadrao.vIBSMono > 0 ||
                      m.gMonoPadrao.vCBSMono > 0 || m.gMonoPadrao.adRemIBS > 0 ||
                      m.gMonoPadrao.adRemCBS > 0;
  const bool reten = m.gMonoReten.qBCMonoReten > 0 || m.gMonoReten.vIBSMonoReten > 0 ||
                     m.gMonoReten.vCBSMonoReten > 0;
  const bool ret = m.gMonoRet.vIBSMonoRet > 0 || m.gMonoRet.vCBSMonoRet > 0;
  // The layout keeps the IBS and the CBS parts of each sub-group apart.
  for (int parte = 0; parte < 2; ++parte) {
    // The first pass writes the IBS and the second the CBS. This flag picks both tag and amount,
    // while the quantities are common to the two passes.
    const bool ibs = parte == 0;
    // Leaves before the container is created, so no empty one is written. The flags do not change
    // in the loop, so this can only happen on the first pass.
    if (!padrao && !reten && !ret) break;
    xmlNodePtr a = Grupo(x, ibs ? "gIBSMonoAdRem" : "gCBSMonoAdRem");
    if (padrao) {
      xmlNodePtr g = Grupo(a, "gMonoPadrao");
      Dbl(g, "UB85", "qBCMono", 1, 4, m.gMonoPadrao.qBCMono, "Quantidade tributada", 11);
      Dbl(g, "UB86", ibs ? "adRemIBS" : "adRemCBS", 1, 4,
          ibs ? m.gMonoPadrao.adRemIBS : m.gMonoPadrao.adRemCBS, "Alíquota ad rem", 3);
      Dbl(g, "UB88", ibs ? "vIBSMono" : "vCBSMono", 1, 2,
          ibs ? m.gMonoPadrao.vIBSMono : m.gMonoPadrao.vCBSMono, "Valor monofásico");
    }
    if (reten) {
      xmlNodePtr g = Grupo(a, "gMonoReten");
      Dbl(g, "UB91", "qBCMonoReten", 1, 4, m.gMonoReten.qBCMonoReten,
          "Quantidade sujeita a retenção", 11);
      Dbl(g, "UB92", ibs ? "adRemIBSReten" : "adRemCBSReten", 1, 4,
          ibs ? m.gMonoReten.adRemIBSReten : m.gMonoReten.adRemCBSReten, "Alíquota ad rem", 3);
      Dbl(g, "UB93", ibs ? "vIBSMonoReten" : "vCBSMonoReten", 1, 2,
          ibs ? m.gMonoReten.vIBSMonoReten : m.gMonoReten.vCBSMonoReten, "Valor retido");
    }
    if (ret)
      Dbl(Grupo(a, "gMonoRet"), "UB97", ibs ? "vIBSMonoRet" : "vCBSMonoRet", 1, 2,
          ibs ? m.gMonoRet.vIBSMonoRet : m.gMonoRet.vCBSMonoRet, "Valor retido anteriormente");
  }
  Dbl(x, "UB106", "vTotIBSMonoItem", 1, 2, m.vTotIBSMonoItem, "Total do IBS monofásico");
  Dbl(x, "UB107", "vTotCBSMonoItem", 1, 2, m.vTotCBSMonoItem, "Total da CBS monofásica");
}

// Writes the base unconditionally, then each of four sub-groups only if it has an amount. The
// tests use != 0, so a negative total also opens its group.
void TNFeXmlWriter::TImpl::GerarIBSCBSTot(xmlNodePtr total, const TIBSCBSTot &t) {
  xmlNodePtr g = Grupo(total, "IBSCBSTot");
  Dbl(g, "W35", "vBCIBSCBS", 1, 2, t.vBCIBSCBS, "Base de cálculo do IBS e da CBS");
  const TgIBSTot &i = t.gIBS;
  // A single non-zero amount brings in the whole IBS block, zeros included: with only vIBSMun at
  // 12.50, gIBSUF is still written with three zero fields.
  if (i.gIBSUF.vDif != 0 || i.gIBSUF.vDevTrib != 0 || i.gIBSUF.vIBSUF != 0 ||
      i.gIBSMun.vDif != 0 || i.gIBSMun.vDevTrib != 0 || i.gIBSMun.vIBSMun != 0 || i.vIBS != 0 ||
      i.vCredPres != 0 || i.vCredPresCondSus != 0) {
    xmlNodePtr x = Grupo(g, "gIBS");
    xmlNodePtr uf = Grupo(x, "gIBSUF");
    Dbl(uf, "W38", "vDif", 1, 2, i.gIBSUF.vDif, "Total do diferimento");
    Dbl(uf, "W39", "vDevTrib", 1, 2, i.gIBSUF.vDevTrib, "Total de devoluções");
    Dbl(uf, "W40", "vIBSUF", 1, 2, i.gIBSUF.vIBSUF, "Valor total do IBS da UF");
    xmlNodePtr mun = Grupo(x, "gIBSMun");
    Dbl(mun, "W42", "vDif", 1, 2, i.gIBSMun.vDif, "Total do diferimento");
    Dbl(mun, "W43", "vDevTrib", 1, 2, i.gIBSMun.vDevTrib, "Total de devoluções");
    Dbl(mun, "W44", "vIBSMun", 1, 2, i.gIBSMun.vIBSMun, "Valor total do IBS do município");
    Dbl(x, "W45", "vIBS", 1, 2, i.vIBS, "Valor total do IBS");
    Dbl(x, "W46", "vCredPres", 1, 2, i.vCredPres, "Total do crédito presumido");
    Dbl(x, "W47", "vCredPresCondSus", 1, 2, i.vCredPresCondSus, "Crédito sob condição");
  }
  const TgCBSTot &c = t.gCBS;
  // Tested apart from the IBS, so a note may carry either block without the other.
  if (c.vDif != 0 || c.vDevTrib != 0 || c.vCBS != 0 || c.vCredPres != 0 ||
      c.vCredPresCondSus != 0) {
    xmlNodePtr x = Grupo(g, "gCBS");
    Dbl(x, "W49", "vDif", 1, 2, c.vDif, "Total do diferimento");
    Dbl(x, "W50", "vDevTrib", 1, 2, c.vDevTrib, "Total de devoluções");
    Dbl(x, "W51", "vCBS", 1, 2, c.vCBS, "Valor total da CBS");
    Dbl(x, "W52", "vCredPres", 1, 2, c.vCredPres, "Total do crédito presumido");
    Dbl(x, "W53", "vCredPresCondSus", 1, 2, c.vCredPresCondSus, "Crédito sob condição");
  }
  const TgMonoTot &m = t.gMono;
  // The six single-phase totals appear together or not at all; one non-zero value is enough.
  if (m.vIBSMono != 0 || m.vCBSMono != 0 || m.vIBSMonoReten != 0 || m.vCBSMonoReten != 0 ||
      m.vIBSMonoRet != 0 || m.vCBSMonoRet != 0) {
    xmlNodePtr x = Grupo(g, "gMono");
    Dbl(x, "W55", "vIBSMono", 1, 2, m.vIBSMono, "Total do IBS monofásico");
    Dbl(x, "W56", "vCBSMono", 1, 2, m.vCBSMono, "Total da CBS monofásica");
    Dbl(x, "W57", "vIBSMonoReten", 1, 2, m.vIBSMonoReten, "Total do IBS com retenção");
    Dbl(x, "W58", "vCBSMonoReten", 1, 2, m.vCBSMonoReten, "Total da CBS com retenção");
    Dbl(x, "W59", "vIBSMonoRet", 1, 2, m.vIBSMonoRet, "Total do IBS retido");
    Dbl(x, "W59a", "vCBSMonoRet", 1, 2, m.vCBSMonoRet, "Total da CBS retida");
  }
  // Depends on the amounts alone; the type of debit note, which GerarIBSCBS also considers for an
  // item, plays no part here.
  if (t.gEstornoCred.vIBSEstCred != 0 || t.gEstornoCred.vCBSEstCred != 0) {
    xmlNodePtr x = Grupo(g, "gEstornoCred");
    Dbl(x, "W59c", "vIBSEstCred", 1, 2, t.gEstornoCred.vIBSEstCred, "Total do IBS estornado");
    Dbl(x, "W59d", "vCBSEstCred", 1, 2, t.gEstornoCred.vCBSEstCred, "Total da CBS estornada");
  }
}
