// A small, complete document for the print-out tests: authorized in homologation, two items
// (one with details), two instalments, one volume, a carrier and additional data.
#pragma once

#include "engine/model/NFe.Classes.h"

// Builds the note from constants and returns it by value, so a caller can alter its own copy
// without touching another test's. aItens sets the number of items and the totals follow it: the
// default 2 gives a vNF of 201.00 and a vICMS of 36.18. With 0 the item list is empty and the
// totals are zero, while carrier, volume and instalments are still filled.
inline TNFe NFeExemplo(int aItens = 2) {
  TNFe n;
  // The 44 digits after "NFe" repeat values set below: 41 (cUF), 1707 (year and month), the CNPJ,
  // 55, 001, 000046320, 1, 61275652 (cNF) and 7 (cDV). Altering Ide later does not rebuild this
  // key.
  n.infNFe.ID = "NFe41170706117473000150550010000463201612756527";
  n.infNFe.Versao = 4.0;
  auto &ide = n.Ide;
  ide.cUF = 41;
  ide.cNF = 61275652;
  ide.natOp = "VENDA DE MERCADORIA";
  ide.modelo = 55;
  ide.serie = 1;
  ide.nNF = 46320;
  ide.dEmi = TDataHora::De(QDate(2017, 7, 12), QTime(10, 20, 30));
  ide.dSaiEnt = TDataHora::De(QDate(2017, 7, 13), QTime(8, 0, 5));
  ide.tpNF = tnSaida;
  ide.tpEmis = teNormal;
  ide.tpAmb = taHomologacao;
  ide.cDV = 7;
  auto &e = n.Emit;
  e.CNPJCPF = "06117473000150";
  e.xNome = "EMITENTE DE TESTE LTDA";
  e.xFant = "LOJA TESTE";
  e.enderEmit.xLgr = "RUA DAS FLORES";
  e.enderEmit.nro = "100";
  e.enderEmit.xBairro = "CENTRO";
  e.enderEmit.cMun = 4106902;
  e.enderEmit.xMun = "São José dos Pinhais";
  e.enderEmit.UF = "PR";
  e.enderEmit.CEP = 83005000;
  e.enderEmit.fone = "4132221111";
  e.IE = "9012345678";
  e.CRT = crtRegimeNormal;
  auto &d = n.Dest;
  d.CNPJCPF = "11222333000181";
  d.xNome = "CLIENTE DESTINATARIO S/A";
  d.EnderDest.xLgr = "AV BRASIL";
  d.EnderDest.nro = "2000";
  d.EnderDest.xBairro = "JARDIM";
  d.EnderDest.xMun = "CURITIBA";
  d.EnderDest.UF = "PR";
  d.EnderDest.CEP = 80000000;
  d.IE = "1234567890";
  for (int i = 1; i <= aItens; ++i) {
    auto &det = n.Det.New();
    det.Prod.nItem = i;
    det.Prod.cProd = QStringLiteral("P%1").arg(i, 4, 10, QChar('0'));
    det.Prod.cEAN = "SEM GTIN";
    det.Prod.xProd = QStringLiteral("PRODUTO DE TESTE %1").arg(i);
    det.Prod.NCM = "84713012";
    det.Prod.CFOP = "5102";
    det.Prod.uCom = "UN";
    det.Prod.uTrib = "UN";
    det.Prod.qCom = TDecimal(2);
    det.Prod.qTrib = TDecimal(2);
    det.Prod.vUnCom = 50.25;
    det.Prod.vUnTrib = 50.25;
    // Agrees with the lines around it: 2 x 50.25 = 100.50, and 18% of that is 18.09.
    det.Prod.vProd = TDecimal(100.5);
    det.Imposto.ICMS.CST = cst00;
    det.Imposto.ICMS.vBC = TDecimal(100.5);
    det.Imposto.ICMS.pICMS = TDecimal(18);
    det.Imposto.ICMS.vICMS = TDecimal(18.09);
  }
  // The guard is needed because Det[0] does not exist when aItens is 0.
  if (aItens > 0) n.Det[0].infAdProd = "Garantia de 12 meses";
  auto &t = n.Total.ICMSTot;
  t.vProd = TDecimal(100.5 * aItens);
  t.vNF = TDecimal(100.5 * aItens);
  t.vBC = t.vProd;
  t.vICMS = TDecimal(18.09 * aItens);
  n.Transp.modFrete = mfContaDestinatario;
  n.Transp.Transporta.xNome = "TRANSPORTES RAPIDOS";
  n.Transp.Transporta.xMun = "Maringá";
  auto &vol = n.Transp.Vol.New();
  vol.qVol = 3;
  vol.esp = "CAIXA";
  vol.pesoB = TDecimal(12.5);
  vol.pesoL = TDecimal(12);
  n.Cobr.Fat.nFat = "46320";
  n.Cobr.Fat.vOrig = t.vNF;
  n.Cobr.Fat.vLiq = t.vNF;
  for (int i = 1; i <= 2; ++i) {
    auto &dup = n.Cobr.Dup.New();
    dup.nDup = QStringLiteral("%1").arg(i, 3, 10, QChar('0'));
    dup.dVenc = TDataHora::De(QDate(2017, 7 + i, 12));
    // The two halves add up to vNF, due on 12 August and 12 September.
    dup.vDup = TDecimal(100.5 * aItens / 2);
  }
  n.InfAdic.infCpl = "Pedido 123|Total aproximado de tributos: R$ 10,00";
  n.ProcNFe.nProt = "141170000123456";
  n.ProcNFe.cStat = 100;
  n.ProcNFe.dhRecbto = TDataHora::De(QDate(2017, 7, 12), QTime(10, 21, 0));
  return n;
}
