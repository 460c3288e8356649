// Filling the print-outs' data sets from a document, an event or a voiding answer.
#include "engine/docs/Docs.Funcoes.h"
#include "engine/report/DANFE.Report.h"

#include <QFile>
#include <cmath>

namespace {

QString Dinheiro(double aValor) {
  return FormataNumeroBR(aValor, 2);
}
QString Dinheiro(const TDecimal &aValor) {
  return FormataNumeroBR(aValor.ToDouble(), 2);
}
double D(const TDecimal &a) {
  return a.ToDouble();
}
// An unset date prints as blank text, so callers can pass the field straight through; DataHora
// keeps the same rule with the time added.
QString Data(const TDataHora &d) {
  return d.IsVazio() ? QString() : d.Data().toString("dd/MM/yyyy");
}
QString DataHora(const TDataHora &d) {
  return d.IsVazio() ? QString() : d.ToDateTime().toString("dd/MM/yyyy HH:mm:ss");
}
// The model holds the CEP as a number, which loses leading zeros, so it is padded back to eight
// digits before formatting: 1310100 becomes 01310100. Zero or a negative number counts as not
// informed and prints blank.
QString CEP(int aCEP) {
  return aCEP <= 0 ? QString() : FormatarCEP(QStringLiteral("%1").arg(aCEP, 8, 10, QChar('0')));
}
// Wider than IsCanceladaProtocolo by one code, 135, the answer to a registered event. That code is
// enough for the cancelled mark on the page, but not to title the document's own protocol as a
// cancellation protocol.
bool IsCancelada(int acStat) {
  return acStat == 101 || acStat == 135 || acStat == 151 || acStat == 155;
}
bool IsCanceladaProtocolo(int acStat) {
  return acStat == 101 || acStat == 151 || acStat == 155;
}
bool IsDenegada(int acStat) {
  return acStat == 110 || (acStat >= 301 && acStat <= 303);
}
// Decimals a value carries, counted up to aMaximo (10^-12 tolerance for the binary form).
int CasasDoValor(double aValor, int aMaximo) {
  // Rounding to aMaximo places hides the noise of the binary form: 0.1 with four places becomes
  // 0.1000, not a long tail of digits. The sign is dropped because it would not change the count.
  const QString t = QString::number(std::fabs(aValor), 'f', aMaximo);
  int casas = aMaximo;
  // The index points at the last decimal still counted. For 2.5 and aMaximo 4 the text is 2.5000:
  // positions 5, 4 and 3 hold zeros and are dropped, position 2 holds the 5, and the result is 1.
  // For a whole number casas reaches 0 and the loop ends before it looks at the decimal point.
  while (casas > 0 && t.at(t.size() - aMaximo + casas - 1) == '0')
    --casas;
  return casas;
}

// Decides between CSOSN and CST, both for the column title and for the code printed on each item,
// so the two stay in step.
bool IsSimples(TpcnCRT aCRT) {
  return aCRT == crtSimplesNacional || aCRT == crtMEI;
}

// The key comes from the document's Id; when that does not give 44 characters, the key in the
// protocol takes its place. The fallback is not measured, so the result can be empty or of another
// length when neither holds a full key.
QString ChaveDoDocumento(const TNFe &aNFe) {
  QString chave = DigitosDoDocumento(aNFe.infNFe.ID);
  if (chave.size() != 44) chave = DigitosDoDocumento(aNFe.ProcNFe.chNFe);
  return chave;
}

QString DescricaoOrigemProcesso(TpcnIndicadorProcesso a) {
  switch (a) {
  case ipSEFAZ:
    return "SEFAZ";
  case ipJusticaFederal:
    return "JUSTIÇA FEDERAL";
  case ipJusticaEstadual:
    return "JUSTIÇA ESTADUAL";
  case ipSecexRFB:
    return "SECEX/RFB";
  case ipCONFAZ:
    return "CONFAZ";
  default:
    return "OUTROS";
  }
}

// Empty parts are left out together with their comma: a street without a number but with a
// complement gives "Rua A, Sala 2".
QString Endereco(const QString &aLgr, const QString &aNro, const QString &aCpl) {
  QString r = aLgr;
  if (!aNro.isEmpty()) r += ", " + aNro;
  if (!aCpl.isEmpty()) r += ", " + aCpl;
  return r;
}

} // namespace

// Loads one document into the data sets the page layouts read. Each loader fills its own set from
// aNFe and the print settings, and most of them append rows, so they depend on the clearing done
// first.
void TOvraNFeDANFEFR::doCarregaDadosNFe(const TNFe &aNFe) {
  // Without this a second document would add its items, volumes and payments to those of the
  // first. Eventos and Inutilizacao are spared because their own loaders clear and fill them, so
  // an event already loaded survives the loading of its document.
  for (auto &ds : fDataSets)
    if (ds->Nome() != "Eventos" && ds->Nome() != "Inutilizacao") ds->doLimpa();
  doCarregaParametros(&aNFe);
  doCarregaIdentificacao(aNFe);
  doCarregaEmitente(aNFe);
  doCarregaDestinatario(aNFe);
  doCarregaDadosProdutos(aNFe);
  doCarregaCalculoImposto(aNFe);
  doCarregaTransportador(aNFe);
  doCarregaVeiculo(aNFe);
  doCarregaVolumes(aNFe);
  doCarregaDuplicatas(aNFe);
  doCarregaISSQN(aNFe);
  doCarregaLocalEntrega(aNFe);
  doCarregaLocalRetirada(aNFe);
  doCarregaFatura(aNFe);
  doCarregaPagamento(aNFe);
  doCarregaInformacoesAdicionais(aNFe);
}

// Fills the single row of settings and of texts derived from the document's state: watermark,
// protocol, contingency fields and logo. aNFe may be null; the settings are then still written,
// while marks, contingency texts and item count stay empty or zero. It clears its own set, so it
// can also run outside doCarregaDadosNFe.
void TOvraNFeDANFEFR::doCarregaParametros(const TNFe *aNFe) {
  auto &p = *DataSet("Parametros");
  p.doLimpa();
  p.doNovaLinha();
  p.Set("poscanhoto", int(PosCanhoto)).Set("poscanhotolayout", int(PosCanhotoLayout));
  QString resumo;
  // A text given in the settings replaces the composed summary entirely; the two are not combined.
  if (ExibeResumoCanhoto && aNFe) {
    resumo = !TextoResumoCanhoto.isEmpty()
                 ? TextoResumoCanhoto
                 : "Emissão: " + Data(aNFe->Ide.dEmi) + "  Dest/Reme: " + aNFe->Dest.xNome +
                       "  Valor Total: " + Dinheiro(aNFe->Total.ICMSTot.vNF);
  }
  p.Set("ResumoCanhoto", resumo);

  // The protocol: the document's own, else the one given in the settings ("number - date").
  QString nProt, protocoloTexto;
  QDateTime dhRecbto;
  // The warnings belong to one load, so those of the previous document are dropped before the key
  // comparison may add a new one.
  fAvisos.clear();
  // Having no document counts as a match. That is what lets the warning below dereference aNFe
  // without a null test of its own.
  const bool protocoloConfere = !aNFe || ProtocoloConfere(*aNFe);
  if (!protocoloConfere)
    fAvisos << QStringLiteral("A chave do protocolo (%1) difere da chave do documento (%2): o "
                              "protocolo não foi impresso.")
                   .arg(DigitosDoDocumento(aNFe->ProcNFe.chNFe), ChaveDoDocumento(*aNFe));
  // The cancellation event of this document, when the engine has it loaded.
  const TEventoImpressao *cancelamento = aNFe ? EventoCancelamento(*aNFe) : nullptr;
  // The order sets the precedence. A protocol whose key differs from the document's leaves number
  // and date empty and also blocks the fallback to the settings; otherwise the document's own
  // protocol wins, and ProtocoloNFe is used just when the document has none.
  if (aNFe && !protocoloConfere) {
    // printed as a document without authorization
  } else if (aNFe && !aNFe->ProcNFe.nProt.isEmpty()) {
    nProt = aNFe->ProcNFe.nProt;
    dhRecbto = aNFe->ProcNFe.dhRecbto.ToDateTime();
    protocoloTexto = nProt + " " + DataHora(aNFe->ProcNFe.dhRecbto);
  } else if (!ProtocoloNFe.trimmed().isEmpty()) {
    protocoloTexto = ProtocoloNFe.trimmed();
    // The first hyphen splits number from date: "123 - 01/02/2024 10:20:30" gives nProt 123 and
    // that moment. Without a hyphen the whole text is the number. A date in another format gives
    // an invalid QDateTime, which is later stored as a null value, while the typed text is still
    // printed as it stands.
    const int traco = protocoloTexto.indexOf('-');
    nProt = (traco < 0 ? protocoloTexto : protocoloTexto.left(traco)).trimmed();
    if (traco >= 0)
      dhRecbto =
          QDateTime::fromString(protocoloTexto.mid(traco + 1).trimmed(), "dd/MM/yyyy HH:mm:ss");
  }
  const bool semProtocolo = nProt.isEmpty() && ProtocoloNFe.trimmed().isEmpty();

  // The marks are independent and can add up, one per line: a cancelled document from the test
  // environment shows both SEM VALOR FISCAL and NFE CANCELADA.
  QStringList marcas;
  if (aNFe) {
    // The status of a protocol that belongs to another key is read as 0, so it can mark this
    // document neither cancelled nor denied. NFeCancelada still works, since it comes from the
    // settings and not from the protocol.
    const int cStat = protocoloConfere ? aNFe->ProcNFe.cStat : 0;
    if (aNFe->Ide.tpAmb == taHomologacao) marcas << "SEM VALOR FISCAL";
    if (IsCancelada(cStat) || NFeCancelada) marcas << "NFE CANCELADA";
    if (IsDenegada(cStat)) marcas << "NFe DENEGADA pelo Fisco";
    if (semProtocolo) marcas << "Sem Autorização de Uso da SEFAZ";
    if (aNFe->Ide.tpImp == tiSimplificado) marcas << "EMISSÃO NORMAL";
  }
  QString mensagem = marcas.join("\r\n");
  if (!MarcaDaguaMSG.isEmpty()) {
    if (!mensagem.isEmpty()) mensagem += "\n\r";
    mensagem += MarcaDaguaMSG;
  }
  p.Set("Mensagem0", mensagem);

  QString descricaoChave = "CHAVE DE ACESSO", contingenciaId, contingenciaDescricao,
          contingenciaValor;
  QString consulta = "Consulta de autenticidade no portal nacional da NF-e\r\n"
                     "www.nfe.fazenda.gov.br/portal ou no site da Sefaz Autorizadora";
  if (aNFe) {
    const int cStat = protocoloConfere ? aNFe->ProcNFe.cStat : 0;
    // The emission form decides what the field beside the access key shows: a second key, a
    // registration number or a protocol. The title and the value are chosen together, so a new
    // case has to set both.
    switch (aNFe->Ide.tpEmis) {
    case teContingencia:
    case teFSDA:
      // For these two forms the contingency key takes the place of the protocol. The plain key
      // goes to Contingencia_ID and the formatted one to the visible value, and the portal
      // consultation text is dropped.
      contingenciaId = DANFE::ChaveContingencia(*aNFe);
      contingenciaDescricao = "DADOS DA NF-E";
      contingenciaValor = DANFE::FormatarChave(contingenciaId);
      consulta.clear();
      break;
    case teEPEC:
      // Both tests are needed. nProt may have come from the settings, where for EPEC it is the
      // registration number and not an authorization, and the document's own number may belong to
      // a protocol rejected above for its key. Just an accepted protocol of the document itself
      // gets the authorization title.
      if (!nProt.isEmpty() && !aNFe->ProcNFe.nProt.isEmpty()) {
        contingenciaDescricao = "PROTOCOLO DE AUTORIZAÇÃO DE USO";
        contingenciaValor = protocoloTexto;
      } else {
        contingenciaDescricao = "NÚMERO DE REGISTRO DPEC";
        contingenciaValor = ProtocoloNFe;
      }
      break;
    case teOffLine:
      contingenciaDescricao = "PROTOCOLO DE AUTORIZAÇÃO DE USO";
      contingenciaValor = protocoloTexto;
      break;
    default:
      // The cancellation title goes over a cancellation protocol only: the answer's own
      // (cStat 101, 151, 155) or the cancellation event's; over the authorization protocol
      // of a document marked cancelled it would misstate what the number is.
      if (IsCanceladaProtocolo(cStat)) {
        contingenciaDescricao = "PROTOCOLO DE HOMOLOGAÇÃO DO CANCELAMENTO";
      } else if ((NFeCancelada || IsCancelada(cStat)) && cancelamento) {
        contingenciaDescricao = "PROTOCOLO DE HOMOLOGAÇÃO DO CANCELAMENTO";
        // Number and date are replaced along with the text, because nProt and dhRecbto are written
        // to the data set further down and must name the same protocol as the title.
        nProt = cancelamento->nProt;
        dhRecbto = cancelamento->dhRegEvento;
        protocoloTexto =
            nProt + " " +
            (dhRecbto.isValid() ? dhRecbto.toString("dd/MM/yyyy HH:mm:ss") : QString());
        // Removes the blank left after the number when the event has no valid registration date.
        protocoloTexto = protocoloTexto.trimmed();
      } else if (IsDenegada(cStat)) {
        contingenciaDescricao = "PROTOCOLO DE DENEGAÇÃO DE USO";
      } else {
        contingenciaDescricao = "PROTOCOLO DE AUTORIZAÇÃO DE USO";
      }
      contingenciaValor =
          semProtocolo ? QStringLiteral("NFe sem Autorização de Uso da SEFAZ") : protocoloTexto;
    }
  }
  // An invalid receipt date is stored as a null QVariant, so the layout receives no value instead
  // of an invalid date.
  p.Set("ChaveAcesso_Descricao", descricaoChave)
      .Set("Contingencia_ID", contingenciaId)
      .Set("Contingencia_Descricao", contingenciaDescricao)
      .Set("Contingencia_Valor", contingenciaValor)
      .Set("ConsultaAutenticidade", consulta)
      .Set("nProt", nProt)
      .Set("dhRecbto", dhRecbto.isValid() ? QVariant(dhRecbto) : QVariant());

  p.Set("QtdeItens", aNFe ? aNFe->Det.Count() : 0);
  p.Set("LogoExpandido", ExpandeLogoMarca ? "1" : "0");
  p.Set("Sistema", Sistema.trimmed().isEmpty() ? SistemaPadrao() : Sistema);
  p.Set("Usuario", Usuario.isEmpty() ? QString() : " - " + Usuario);
  p.Set("Site", Site).Set("Email", Email);
  p.Set("Desconto", ImprimeDescPorPercentual ? "%" : "VALOR");
  p.Set("TotalLiquido", ImprimeTotalLiquido ? "LÍQUIDO" : "TOTAL");
  p.Set("ExpandirDadosAdicionaisAuto", ExpandirDadosAdicionaisAuto ? "S" : "N");
  p.Set("sDisplayFormat", ",0.%.*d");
  p.Set("iFormato", int(CasasDecimais.Formato));
  p.Set("Mask_qCom", CasasDecimais.MaskqCom).Set("Mask_vUnCom", CasasDecimais.MaskvUnCom);
  p.Set("Casas_qCom", CasasDecimais.qCom).Set("Casas_vUnCom", CasasDecimais.vUnCom);
  p.Set("ImprimeDescAcrescItem", int(ImprimeDescAcrescItem));
  p.Set("LinhasPorPagina", 0);
  p.Set("DESCR_CST", aNFe && IsSimples(aNFe->Emit.CRT) ? "CSOSN / CST" : "CST");
  p.Set("ExibeICMSDesoneradoComoDesconto", ExibeICMSDesoneradoComoDesconto);
  p.Set("Imagem", Logo);
  QByteArray logo;
  // Logo holds either a file name or the image itself, one byte per character. The length test
  // keeps a long image from being tried as a file name, and toLatin1 turns each character from 0
  // to 255 back into the same byte.
  if (!Logo.isEmpty()) {
    QFile f(Logo);
    if (Logo.size() < 4096 && f.exists() && f.open(QIODevice::ReadOnly))
      logo = f.readAll();
    else
      logo = Logo.toLatin1(); // the setting holds the image bytes themselves
  }
  p.Set("LogoCarregado", logo.isEmpty() ? QVariant() : QVariant(logo));
}

void TOvraNFeDANFEFR::doCarregaIdentificacao(const TNFe &aNFe) {
  const auto &ide = aNFe.Ide;
  auto &d = *DataSet("Identificacao");
  d.doNovaLinha();
  const QString chave = ChaveDoDocumento(aNFe);
  // The separate time field has priority; without it the time part of the exit date is used, and
  // without either the time stays invalid and prints blank.
  QTime saida = ide.hSaiEnt.IsVazio() ? (ide.dSaiEnt.IsVazio() ? QTime() : ide.dSaiEnt.Hora())
                                      : ide.hSaiEnt.Hora();
  // Midnight taken from the exit date means that the date came without a time, so it is not
  // printed. Midnight informed in hSaiEnt is a real time and stays: it prints as 00:00:00.
  if (saida == QTime(0, 0) && ide.hSaiEnt.IsVazio()) saida = QTime();
  // cNF is a number in the model and is padded back to the eight digits it has in the key: 1234
  // prints as 00001234. Id keeps the plain key, while Chave carries the same key formatted for
  // reading.
  d.Set("Id", chave)
      .Set("Versao", aNFe.infNFe.Versao)
      .Set("Chave", DANFE::FormatarChave(chave))
      .Set("cUF", ide.cUF)
      .Set("cNF", QStringLiteral("%1").arg(ide.cNF, 8, 10, QChar('0')))
      .Set("NatOp", ide.natOp)
      .Set("IndPag", CodigoDe(ide.indPag))
      .Set("Mod_", ide.modelo)
      .Set("Serie", ide.serie)
      .Set("NNF", FormatarNumeroDocumento ? DANFE::FormatarNumeroDocumento(ide.nNF)
                                          : QString::number(ide.nNF))
      .Set("DEmi", Data(ide.dEmi))
      .Set("DSaiEnt", Data(ide.dSaiEnt))
      .Set("TpNF", CodigoDe(ide.tpNF))
      .Set("CMunFG", ide.cMunFG)
      .Set("TpImp", CodigoDe(ide.tpImp))
      .Set("TpEmis", CodigoDe(ide.tpEmis))
      .Set("CDV", ide.cDV)
      .Set("TpAmb", CodigoDe(ide.tpAmb))
      .Set("FinNFe", CodigoDe(ide.finNFe))
      .Set("ProcEmi", CodigoDe(ide.procEmi))
      .Set("VerProc", ide.verProc)
      .Set("HoraSaida", saida.isValid() ? saida.toString("HH:mm:ss") : QString())
      .Set("MensagemFiscal", QString())
      .Set("URL", aNFe.infNFeSupl.urlChave)
      .Set("xPed", aNFe.compra.xPed);
}

// Besides the separate fields it builds DADOS_ENDERECO, the whole address block in one text, for
// which phone, site and e-mail each add a line just when they are filled.
void TOvraNFeDANFEFR::doCarregaEmitente(const TNFe &aNFe) {
  const auto &e = aNFe.Emit;
  const auto &end = e.enderEmit;
  auto &d = *DataSet("Emitente");
  d.doNovaLinha();
  const QString xMun = DANFE::NormalizarMunicipio(end.xMun);
  const QString fone = FormatarFone(end.fone);
  // The city's blanks do not break: a wrapped address never splits the city's name.
  QString dados = Endereco(end.xLgr, end.nro, end.xCpl) + " - " + end.xBairro + " - " +
                  QString(xMun).replace(' ', QChar(0x00A0)) + " - " + end.UF +
                  " - CEP: " + CEP(end.CEP);
  if (!fone.trimmed().isEmpty()) dados += "\r Fone: " + fone;
  if (!Site.isEmpty()) dados += "\r" + Site;
  if (!Email.isEmpty()) dados += "\r" + Email;
  // XNome receives the trade name when the setting asks for it and the name is not blank;
  // otherwise the registered name is kept, so the heading does not go empty for lack of a trade
  // name. XFant carries the trade name in either case.
  d.Set("CNPJ", FormatarCNPJouCPF(e.CNPJCPF))
      .Set("XNome", ImprimeNomeFantasia && !e.xFant.trimmed().isEmpty() ? e.xFant : e.xNome)
      .Set("XFant", e.xFant)
      .Set("XLgr", end.xLgr)
      .Set("Nro", end.nro)
      .Set("XCpl", end.xCpl)
      .Set("XBairro", end.xBairro)
      .Set("CMun", end.cMun)
      .Set("XMun", xMun)
      .Set("UF", end.UF)
      .Set("CEP", CEP(end.CEP))
      .Set("CPais", end.cPais)
      .Set("XPais", end.xPais)
      .Set("Fone", fone)
      .Set("IE", e.IE)
      .Set("IM", e.IM)
      .Set("IEST", e.IEST)
      .Set("CRT", CodigoDe(e.CRT))
      .Set("DESCR_CST", IsSimples(e.CRT) ? "CSOSN / CST" : "CST")
      .Set("DADOS_ENDERECO", dados);
}

// Unlike the issuer's row, XLgr here already joins street, number and complement. Nro and XCpl are
// filled as well, so a layout that prints all three would repeat them.
void TOvraNFeDANFEFR::doCarregaDestinatario(const TNFe &aNFe) {
  const auto &e = aNFe.Dest;
  const auto &end = e.EnderDest;
  auto &d = *DataSet("Destinatario");
  d.doNovaLinha();
  // A foreign identification replaces the CNPJ or CPF and goes out as typed, since the CNPJ/CPF
  // mask does not apply to it.
  d.Set("CNPJCPF", !e.idEstrangeiro.isEmpty() ? e.idEstrangeiro : FormatarCNPJouCPF(e.CNPJCPF))
      .Set("XNome", e.xNome)
      .Set("XLgr", Endereco(end.xLgr, end.nro, end.xCpl))
      .Set("Nro", end.nro)
      .Set("XCpl", end.xCpl)
      .Set("XBairro", end.xBairro)
      .Set("CMun", end.cMun)
      .Set("XMun", DANFE::NormalizarMunicipio(end.xMun))
      .Set("UF", end.UF)
      .Set("CEP", CEP(end.CEP))
      .Set("CPais", end.cPais)
      .Set("XPais", end.xPais)
      .Set("Fone", FormatarFone(end.fone))
      .Set("IE", e.IE)
      .Set("Consumidor", QString());
}

// Builds the item's description cell: product name first, then the optional parts, each preceded
// by the separator from SeparadorDetalhamentos. It changes nothing in the object, and
// doCarregaDadosProdutos calls it once per item.
QString TOvraNFeDANFEFR::DescricaoProduto(const TDetCollectionItem &aDet) const {
  const auto &prod = aDet.Prod;
  const QString sep = SeparadorDetalhamentos();
  QString r = ManterQuebraLinha(prod.xProd, "\r");
  const double vTotTrib = D(aDet.Imposto.vTotTrib);
  if (ExibeTotalTributosItem && vTotTrib > 0) {
    // The percentage is taken over the item's gross value: taxes of 25 on a product of 200 give
    // 12.5 percent. A zero product value yields 0 instead of a division by zero.
    const double vProd = D(prod.vProd);
    r += sep + "Val Aprox Tributos: " + Dinheiro(vTotTrib) + " (" +
         Dinheiro(vProd > 0 ? vTotTrib * 100 / vProd : 0) + "%)";
  }
  if (ExibeInforAdicProduto == infDescricao && !aDet.infAdProd.trimmed().isEmpty())
    r += sep + ManterQuebraLinha(aDet.infAdProd, sep);
  if (ImprimeDetalhamentoEspecifico) {
    // Adds a labelled detail just when its value is not blank, so a field the item lacks leaves no
    // lone label. It appends to r directly, which makes the order of the calls the printed order.
    auto linha = [&](const QString &rotulo, const QString &valor) {
      if (!valor.trimmed().isEmpty()) r += sep + rotulo + valor;
    };
    const auto &v = prod.veicProd;
    // DetalhamentosEspecificos is a bit mask with one bit per kind of detail. The vehicle group is
    // always part of the product structure, so a filled chassis is what shows that the item is a
    // vehicle.
    if ((DetalhamentosEspecificos & DetVeiculos) && !v.chassi.isEmpty()) {
      linha("CHASSI: ", v.chassi);
      linha("COR: ", v.xCor);
      linha("POTÊNCIA: ", v.pot);
      linha("CILINDRADAS: ", v.Cilin);
      linha("PESO LÍQUIDO: ", v.pesoL);
      linha("PESO BRUTO: ", v.pesoB);
      linha("No. SÉRIE: ", v.nSerie);
      linha("COMBUSTÍVEL: ", v.tpComb);
      linha("No. MOTOR: ", v.nMotor);
      linha("CMT: ", v.CMT);
      linha("DIST. ENTRE EIXOS: ", v.dist);
      // The years are numbers, and a missing one would become the text 0, which the blank test in
      // linha lets through; hence the test before the conversion. The same goes for the maximum
      // price of medicines below.
      if (v.anoMod) linha("ANO MODELO: ", QString::number(v.anoMod));
      if (v.anoFab) linha("ANO FABRICAÇÃO: ", QString::number(v.anoFab));
      linha("TIPO PINTURA: ", v.tpPint);
      linha("VIN: ", v.VIN);
      linha("CONDIÇÃO DO VEÍCULO: ", v.condVeic);
      linha("CÓD. MARCA MODELO: ", v.cMod);
    }
    if (DetalhamentosEspecificos & DetMedicamentos)
      for (const auto &m : prod.med) {
        linha("C.P. ANVISA: ", m.cProdANVISA);
        linha("MOTIVO ISENÇÃO: ", m.xMotivoIsencao);
        if (!m.vPMC.IsZero()) linha("PMC: R$ ", Dinheiro(m.vPMC));
      }
    if (DetalhamentosEspecificos & DetRastros)
      for (const auto &ra : prod.Rastro) {
        linha("LOTE: ", ra.nLote);
        linha("QTDADE: ", FormataNumeroBR(D(ra.qLote), 3));
        linha("FAB.: ", Data(ra.dFab));
        linha("VAL.: ", Data(ra.dVal));
        linha("C.AGREGAÇÃO: ", ra.cAgreg);
      }
    if (DetalhamentosEspecificos & DetArmamentos)
      for (const auto &a : prod.arma) {
        linha("TIPO ARMA: ", a.tpArma);
        linha("No. SÉRIE ARMA: ", a.nSerie);
        linha("No. SÉRIE CANO: ", a.nCano);
        linha("DESCRIÇÃO ARMA: ", a.descr);
      }
    const auto &c = prod.comb;
    if ((DetalhamentosEspecificos & DetCombustiveis) && c.cProdANP > 0) {
      linha("CÓD. PRODUTO ANP: ", QString::number(c.cProdANP));
      linha("DESCRIÇÃO ANP: ", c.descANP);
      linha("CODIF: ", c.CODIF);
      linha("UF CONSUMO: ", c.UFcons);
    }
  }
  // One of the two order fields is enough to print both labels. The leading semicolon stands for
  // the break and is exchanged for the separator in use.
  if (ImprimeXPedNItemPed && (!prod.xPed.isEmpty() || !prod.nItemPed.isEmpty()))
    r += QString(";N.Pedido = " + prod.xPed + "  " + "N.Item = " + prod.nItemPed).replace(";", sep);
  return r;
}

// Writes one row per item, with most amounts already formatted as text. Besides the raw fields it
// prepares composed ones, such as Unidade, Quantidade, ValorUnitario and ValorLiquido, which
// already reflect the print settings.
void TOvraNFeDANFEFR::doCarregaDadosProdutos(const TNFe &aNFe) {
  auto &d = *DataSet("DadosProdutos");
  const QString chave = ChaveDoDocumento(aNFe);
  // Quantities and unit values keep every decimal the item carries (up to 4 and 10 places),
  // never fewer than the settings ask: quantity x unit value then matches the item's total
  // on the page. Each item counts its own, so one long price does not widen every row.
  const int casasQConfig = CasasDecimais.DecimaisqCom();
  const int casasVConfig = CasasDecimais.DecimaisvUnCom();
  const bool simples = IsSimples(aNFe.Emit.CRT);
  for (const auto &det : aNFe.Det) {
    const auto &prod = det.Prod;
    const auto &icms = det.Imposto.ICMS;
    // The row index is kept so that the set helper writes to this item's row explicitly.
    const int l = d.doNovaLinha();
    auto set = [&](const char *campo, const QVariant &v) { d.doSetValor(l, campo, v); };
    // The text SEM GTIN is what the NF-e layout requires for products without a barcode. It is not
    // a code, so such items fall back to the issuer's own product code.
    const bool usaEan = ImprimeCodigoEan && !prod.cEAN.trimmed().isEmpty() &&
                        prod.cEAN.trimmed().toUpper() != "SEM GTIN";
    set("ChaveNFe", chave);
    set("CProd", usaEan ? prod.cEAN : prod.cProd);
    set("cEAN", prod.cEAN);
    set("XProd", ManterQuebraLinha(prod.xProd, "\r"));
    set("infAdProd", det.infAdProd);
    set("NCM", prod.NCM);
    set("EXTIPI", prod.EXTIPI);
    set("genero", QString());
    set("CFOP", prod.CFOP);
    set("UCom", prod.uCom);
    set("QCom", D(prod.qCom));
    set("VUnCom", prod.vUnCom);
    set("VProd", Dinheiro(ImprimeTotalLiquido ? D(prod.vProd - prod.vDesc) : D(prod.vProd)));
    set("cEANTrib", prod.cEANTrib);
    set("UTrib", prod.uTrib);
    set("QTrib", D(prod.qTrib));
    set("vUnTrib", prod.vUnTrib);
    set("vFrete", Dinheiro(prod.vFrete));
    set("vOutro", Dinheiro(prod.vOutro));
    set("vSeg", Dinheiro(prod.vSeg));
    // With this setting vDesc holds a percentage of quantity times unit value and no longer an
    // amount: 15 off 10 units at 20.00 is 7.5. The three tests keep a zero base from being
    // divided.
    if (ImprimeDescPorPercentual) {
      const double base = prod.vUnCom * D(prod.qCom);
      const double desc = D(prod.vDesc);
      set("vDesc",
          Dinheiro(desc > 0 && prod.vUnCom > 0 && D(prod.qCom) > 0 ? desc * 100 / base : 0));
    } else {
      set("vDesc", Dinheiro(prod.vDesc));
    }
    // An item with neither CST nor CSOSN has no ICMS situation to show. The origin field would
    // still yield a code, so it is blanked rather than printed alone.
    const bool semICMS = icms.CST == cstVazio && icms.CSOSN == csosnVazio;
    set("ORIGEM", semICMS ? QString() : CodigoDe(icms.orig));
    // Simples issuers print the CSOSN, except for CST 02, 15, 53 and 61, the single-phase fuel
    // taxation, which they also report by CST. An item without a CSOSN falls back to its CST too.
    const bool usaCST = !simples || icms.CST == cst02 || icms.CST == cst15 || icms.CST == cst53 ||
                        icms.CST == cst61;
    set("CST", usaCST || icms.CSOSN == csosnVazio ? CodigoDe(icms.CST) : CodigoDe(icms.CSOSN));
    set("vBC", Dinheiro(icms.vBC));
    set("pICMS", Dinheiro(icms.pICMS));
    set("vICMS", Dinheiro(icms.vICMS));
    set("vIPI", Dinheiro(det.Imposto.IPI.vIPI));
    set("vIPIDevol", Dinheiro(det.vIPIDevol));
    set("pIPI", Dinheiro(det.Imposto.IPI.pIPI));
    set("VTotTrib", Dinheiro(ExibeTotalTributosItem ? D(det.Imposto.vTotTrib) : 0.0));
    set("vISSQN", Dinheiro(det.Imposto.ISSQN.vISSQN));
    set("vBcISSQN", Dinheiro(det.Imposto.ISSQN.vBC));
    set("vBcST", Dinheiro(icms.vBCST));
    set("pMVAST", Dinheiro(icms.pMVAST));
    set("pICMSST", Dinheiro(icms.pICMSST));
    set("vICMSST", Dinheiro(icms.vICMSST));
    set("DescricaoProduto", DescricaoProduto(det));

    // The commercial and taxable quantities share one count of decimals, so they line up when both
    // are printed. With 2 places configured, 2.5 and 2.125 need 1 and 3, so both print with 3. The
    // unit values below follow the same rule with a limit of 10.
    const int casasQ = qMax(casasQConfig, qMax(CasasDoValor(D(prod.qCom), 4),
                                               CasasDoValor(D(prod.qTrib), 4)));
    const int casasV = qMax(casasVConfig, qMax(CasasDoValor(prod.vUnCom, 10),
                                               CasasDoValor(prod.vUnTrib, 10)));
    const QString qCom = FormataNumeroBR(D(prod.qCom), casasQ),
                  vUnCom = FormataNumeroBR(prod.vUnCom, casasV);
    const QString qTrib = FormataNumeroBR(D(prod.qTrib), casasQ),
                  vUnTrib = FormataNumeroBR(prod.vUnTrib, casasV);
    QString unidade = prod.uCom, quantidade = qCom, valorUnitario = vUnCom;
    // The taxable unit either replaces the commercial one or goes on a second line below it. The
    // second line appears just when the units differ and a taxable price exists. The three texts
    // must break together, or quantity and price would no longer stand beside their unit.
    if (ImprimeValor == ivTributavel) {
      unidade = prod.uTrib;
      quantidade = qTrib;
      valorUnitario = vUnTrib;
    } else if (ImprimeValor == ivAmbos && prod.uCom.trimmed() != prod.uTrib.trimmed() &&
               prod.vUnTrib > 0) {
      unidade += "\r\n" + prod.uTrib;
      quantidade += "\r\n" + qTrib;
      valorUnitario += "\r\n" + vUnTrib;
    }
    set("Unidade", unidade);
    set("Quantidade", quantidade);
    set("ValorUnitario", valorUnitario);

    // Worked out in TDecimal and formatted last. For a product of 100 with discount 10, relieved
    // ICMS 5 and freight 8, the discounts are 15 with the setting on and the net value is 93; with
    // it off they are 10 and 98.
    TDecimal descontos = prod.vDesc;
    if (ExibeICMSDesoneradoComoDesconto) descontos += icms.vICMSDeson;
    const TDecimal acrescimos = prod.vOutro + prod.vFrete + prod.vSeg;
    set("ValorDescontos", Dinheiro(descontos));
    set("ValorLiquido", Dinheiro(prod.vProd - descontos + acrescimos));
    set("ValorAcrescimos", Dinheiro(acrescimos));
    set("xPed", prod.xPed);
    set("nItemPed", prod.nItemPed);
  }
}

// Writes the document's totals as numbers, not as text, so their formatting is left to the layout.
// The S and N fields tell whether a group of totals has something to show.
void TOvraNFeDANFEFR::doCarregaCalculoImposto(const TNFe &aNFe) {
  const auto &t = aNFe.Total.ICMSTot;
  auto &d = *DataSet("CalculoImposto");
  d.doNovaLinha();
  double perc = 0;
  const double vTotTrib = D(t.vTotTrib);
  // The setting chooses the base of the approximate tax percentage: 30 of taxes over 200 of
  // products is 15. A zero base gives 0, the custom choice takes the configured figure as it is,
  // and a choice not listed here leaves 0.
  switch (TributosPercentual()) {
  case ptValorProdutos:
    perc = D(t.vProd) > 0 ? vTotTrib * 100 / D(t.vProd) : 0;
    break;
  case ptValorNF:
    perc = D(t.vNF) > 0 ? vTotTrib * 100 / D(t.vNF) : 0;
    break;
  case ptPersonalizado:
    perc = TributosPercentualPersonalizado();
    break;
  }
  // The change is added back to the document's value to get what the customer handed over: a total
  // of 95 with change of 5 gives vTotPago 100.
  const double troco = D(aNFe.pag.vTroco);
  d.Set("VBC", D(t.vBC))
      .Set("VICMS", D(t.vICMS))
      .Set("VBCST", D(t.vBCST))
      .Set("VST", D(t.vST))
      .Set("VProd", D(t.vProd))
      .Set("VFrete", D(t.vFrete))
      .Set("VSeg", D(t.vSeg))
      .Set("VDesc", D(t.vDesc))
      .Set("vICMSDeson", D(t.vICMSDeson))
      .Set("VII", D(t.vII))
      .Set("VIPI", D(t.vIPI))
      .Set("VPIS", D(t.vPIS))
      .Set("VCOFINS", D(t.vCOFINS))
      .Set("VOutro", D(t.vOutro))
      .Set("VNF", D(t.vNF))
      .Set("VTotTrib", ImprimeTributos == trbNormal ? vTotTrib : 0.0)
      .Set("VTribPerc", perc)
      .Set("VTribFonte", FonteTributos.isEmpty() ? QString() : "(Fonte: " + FonteTributos + ")")
      .Set("vTotPago", D(t.vNF) + troco)
      .Set("vTroco", troco)
      .Set("ValorApagar", D(t.vNF))
      .Set("VFCP", D(t.vFCP))
      .Set("VFCPST", D(t.vFCPST))
      .Set("VFCPSTRet", D(t.vFCPSTRet))
      .Set("VIPIDevol", D(t.vIPIDevol))
      .Set("VICMSUFRemet", D(t.vICMSUFRemet))
      .Set("VFCPUFDest", D(t.vFCPUFDest))
      .Set("VICMSUFDest", D(t.vICMSUFDest))
      .Set("PossuiPartilha", t.vICMSUFRemet.IsZero() && t.vFCPUFDest.IsZero() &&
                                     t.vICMSUFDest.IsZero()
                                 ? "N"
                                 : "S");
  d.Set("PossuiOutrosTotais",
        t.vFCPST.IsZero() && t.vFCPSTRet.IsZero() && t.vICMSDeson.IsZero() && t.vIPIDevol.IsZero()
            ? "N"
            : "S");
  // The IBS/CBS totals group is present whenever an item carries the IBS/CBS group (the
  // schema then requires it), even when every value in it is zero.
  const auto &ibs = aNFe.Total.IBSCBSTot;
  // A totals group equal to a freshly constructed one counts as empty. Any filled field in it, or
  // a non-zero vNFTot, is enough to show the block; the loop over the items then covers the group
  // whose values are all zero.
  bool possuiIBSCBS = !(ibs == TIBSCBSTot()) || aNFe.Total.vNFTot != 0;
  for (const auto &det : aNFe.Det)
    if (det.Imposto.IBSCBS.CST != cstNenhum || !det.Imposto.IBSCBS.cClassTrib.isEmpty())
      possuiIBSCBS = true;
  d.Set("PossuiIBSCBS", possuiIBSCBS ? "S" : "N")
      .Set("VNFTot", aNFe.Total.vNFTot)
      .Set("VBCIBSCBS", ibs.vBCIBSCBS)
      .Set("VIBSUF", ibs.gIBS.gIBSUF.vIBSUF)
      .Set("VIBSMun", ibs.gIBS.gIBSMun.vIBSMun)
      .Set("VIBS", ibs.gIBS.vIBS)
      .Set("VCBS", ibs.gCBS.vCBS)
      .Set("VIBSCBSTotal", ibs.gIBS.vIBS + ibs.gCBS.vCBS);
}

void TOvraNFeDANFEFR::doCarregaTransportador(const TNFe &aNFe) {
  const auto &t = aNFe.Transp.Transporta;
  auto &d = *DataSet("Transportador");
  d.doNovaLinha();
  d.Set("ModFrete", DANFE::DescricaoModFrete(aNFe.Transp.modFrete))
      .Set("CNPJCPF", FormatarCNPJouCPF(t.CNPJCPF))
      .Set("XNome", t.xNome)
      .Set("IE", t.IE)
      .Set("XEnder", t.xEnder)
      .Set("XMun", DANFE::NormalizarMunicipio(t.xMun))
      .Set("UF", t.UF);
}

void TOvraNFeDANFEFR::doCarregaVeiculo(const TNFe &aNFe) {
  const auto &v = aNFe.Transp.veicTransp;
  DataSet("Veiculo")->Set("PLACA", v.placa).Set("UF", v.UF).Set("RNTC", v.RNTC);
}

// One row per volume group; a document without volumes leaves the set without rows.
void TOvraNFeDANFEFR::doCarregaVolumes(const TNFe &aNFe) {
  auto &d = *DataSet("Volumes");
  for (const auto &v : aNFe.Transp.Vol) {
    d.doNovaLinha();
    d.Set("QVol", v.qVol).Set("Esp", v.esp).Set("Marca", v.marca).Set("NVol", v.nVol);
    d.Set("PesoL", D(v.pesoL)).Set("PesoB", D(v.pesoB));
  }
}

// With the setting off the set stays as doCarregaDadosNFe left it, without rows. The document's
// key is repeated on each row to tie the instalment to its document.
void TOvraNFeDANFEFR::doCarregaDuplicatas(const TNFe &aNFe) {
  if (!ExibeCampoDuplicata) return;
  auto &d = *DataSet("Duplicatas");
  const QString chave = ChaveDoDocumento(aNFe);
  for (const auto &dup : aNFe.Cobr.Dup) {
    d.doNovaLinha();
    d.Set("NDup", dup.nDup)
        .Set("DVenc", Data(dup.dVenc))
        .Set("VDup", D(dup.vDup))
        .Set("ChaveNFe", chave);
  }
}

void TOvraNFeDANFEFR::doCarregaISSQN(const TNFe &aNFe) {
  const auto &i = aNFe.Total.ISSQNtot;
  // Printed whenever the document carries service totals; the setting cannot hide a tax
  // the document charges.
  if (i.vServ.IsZero() && i.vBC.IsZero() && i.vISS.IsZero()) return;
  DataSet("ISSQN")
      ->Set("vSERV", D(i.vServ))
      .Set("vBC", D(i.vBC))
      .Set("vISS", D(i.vISS))
      .Set("vDescIncond", D(i.vDescIncond))
      .Set("vISSRet", D(i.vISSRet));
}

namespace {
// Shared by the delivery and pick-up places. Both groups are optional, so without a street and
// without a CNPJ or CPF no row is created and the set stays empty.
void doCarregaLocal(TReportDataSet &d, const TLocal &l) {
  if (l.xLgr.isEmpty() && l.CNPJCPF.isEmpty()) return;
  d.doNovaLinha();
  d.Set("CNPJ", FormatarCNPJouCPF(l.CNPJCPF))
      .Set("XLgr", l.xLgr)
      .Set("Nro", l.nro)
      .Set("XCpl", l.xCpl)
      .Set("XBairro", l.xBairro)
      .Set("CMun", l.cMun)
      .Set("XMun", DANFE::NormalizarMunicipio(l.xMun))
      .Set("UF", l.UF)
      .Set("XNome", l.xNome)
      .Set("CEP", CEP(l.CEP))
      .Set("CPais", l.cPais)
      .Set("XPais", l.xPais)
      .Set("Fone", FormatarFone(l.fone))
      .Set("IE", l.IE);
}
} // namespace

void TOvraNFeDANFEFR::doCarregaLocalEntrega(const TNFe &aNFe) {
  doCarregaLocal(*DataSet("LocalEntrega"), aNFe.Entrega);
}
void TOvraNFeDANFEFR::doCarregaLocalRetirada(const TNFe &aNFe) {
  doCarregaLocal(*DataSet("LocalRetirada"), aNFe.Retirada);
}

void TOvraNFeDANFEFR::doCarregaFatura(const TNFe &aNFe) {
  if (!ExibeCampoFatura) return;
  // A version of 0 means that it was not filled in, and is treated like layout 4.
  const bool layout4 = aNFe.infNFe.Versao >= 4 || aNFe.infNFe.Versao == 0;
  const auto &fat = aNFe.Cobr.Fat;
  // In layout 4, or when the payment form is "others", the invoice number is what justifies the
  // block. Older layouts with cash or term payment print it even without a number: version 3.10
  // with ipVista still gives a row saying PAGAMENTO À VISTA, with no amounts.
  if ((layout4 || aNFe.Ide.indPag == ipOutras) && fat.nFat.trimmed().isEmpty()) return;
  auto &d = *DataSet("Fatura");
  d.doNovaLinha();
  QString pagamento = "DADOS DA FATURA";
  if (!layout4)
    pagamento = aNFe.Ide.indPag == ipVista   ? "PAGAMENTO À VISTA"
                : aNFe.Ide.indPag == ipPrazo ? "PAGAMENTO A PRAZO"
                                             : "OUTROS";
  d.Set("iForma", CodigoDe(aNFe.Ide.indPag).toInt()).Set("Pagamento", pagamento);
  if (!fat.nFat.trimmed().isEmpty())
    d.Set("nFat", fat.nFat)
        .Set("vOrig", Dinheiro(fat.vOrig))
        .Set("vDesc", Dinheiro(fat.vDesc))
        .Set("vLiq", Dinheiro(fat.vLiq));
}

void TOvraNFeDANFEFR::doCarregaPagamento(const TNFe &aNFe) {
  // The block always with "quadro"; otherwise, unless the payments go to the additional data,
  // in place of a fatura/duplicatas block the document lacks (when the setting allows).
  const bool semFatura = aNFe.Cobr.Fat.nFat.trimmed().isEmpty() && aNFe.Cobr.Dup.Count() == 0;
  const bool quadro = ExibeCampoDePagamento == eipQuadro ||
                      (ExibeCampoDePagamento == eipNunca && QuadroPagamentoSemFatura && semFatura);
  if (!quadro) return;
  auto &d = *DataSet("Pagamento");
  // The change belongs to the whole payment group and is repeated on each row, so a layout must
  // show it once and not add it up. A payment of type "other" prints its own description when it
  // has one.
  for (const auto &p : aNFe.pag) {
    d.doNovaLinha();
    d.Set("tPag",
          p.tPag == fpOutro && !p.xPag.isEmpty() ? p.xPag : DANFE::DescricaoFormaPagamento(p.tPag))
        .Set("vPag", D(p.vPag))
        .Set("vTroco", D(aNFe.pag.vTroco))
        .Set("CNPJ", FormatarCNPJouCPF(p.CNPJ))
        .Set("tBand", p.tBand)
        .Set("cAut", p.cAut);
  }
}

// Builds the additional-data text in printing order: contingency notice, referenced documents,
// payments, SUFRAMA, notes to the tax authority, processes, taxpayer notes and the closing
// contingency notice. Nearly all pieces end with the break mark, which turns into real line breaks
// at the end.
void TOvraNFeDANFEFR::doCarregaInformacoesAdicionais(const TNFe &aNFe) {
  // The mark must not be empty: the final replace searches for it, and an empty search text would
  // insert line breaks all through the result.
  const QString q = QuebradeLinha.isEmpty() ? QStringLiteral("|") : QuebradeLinha;
  const auto &ide = aNFe.Ide;
  QString obs;
  // Date, reason and service are filled in by a single arg call, so a percent sign followed by a
  // digit in the typed reason is not taken for another placeholder.
  if (ide.tpEmis == teSVCAN || ide.tpEmis == teSVCRS)
    obs += QStringLiteral(
               "<b>CONTINGÊNCIA %1 Entrada em contingência em: %2 com justificativa: %3.</b>\r\n")
               .arg(ide.tpEmis == teSVCAN ? "SVC-AN" : "SVC-RS", DataHora(ide.dhCont), ide.xJust);
  // A reference may be an NF-e, a paper invoice, a rural producer's invoice, a CT-e or a fiscal
  // printer coupon. The identifying field of each kind is tested separately, and just the filled
  // kinds give a line.
  if (ExibeDadosDocReferenciados)
    for (const auto &r : ide.NFref) {
      if (!r.refNFe.isEmpty()) obs += "NFe Ref.: " + DANFE::FormatarChave(r.refNFe) + q;
      if (!r.RefNF.CNPJ.isEmpty())
        obs += QStringLiteral("NF Ref.: série: %1 número: %2 emit: %3 modelo: %4")
                   .arg(r.RefNF.serie)
                   .arg(r.RefNF.nNF)
                   .arg(FormatarCNPJouCPF(r.RefNF.CNPJ))
                   .arg(r.RefNF.modelo) +
               q;
      if (!r.RefNFP.CNPJCPF.isEmpty())
        obs += QStringLiteral("NFP Ref.: série: %1 número: %2 emit: %3 modelo: %4 IE: %5")
                   .arg(r.RefNFP.serie)
                   .arg(r.RefNFP.nNF)
                   .arg(FormatarCNPJouCPF(r.RefNFP.CNPJCPF), r.RefNFP.modelo, r.RefNFP.IE) +
               q;
      if (!r.refCTe.isEmpty()) obs += "CTe Ref.: " + DANFE::FormatarChave(r.refCTe) + q;
      if (!r.RefECF.nECF.isEmpty())
        obs += QStringLiteral("ECF Ref.: modelo: %1 ECF: %2 COO: %3")
                   .arg(r.RefECF.modelo, r.RefECF.nECF, r.RefECF.nCOO) +
               q;
    }
  // In this mode doCarregaPagamento leaves its block empty, so the payments are not printed twice.
  if (ExibeCampoDePagamento == eipAdicionais && !aNFe.pag.IsVazia()) {
    QStringList pags;
    for (const auto &p : aNFe.pag)
      pags << (p.tPag == fpOutro && !p.xPag.isEmpty() ? p.xPag
                                                      : DANFE::DescricaoFormaPagamento(p.tPag)) +
                  " R$" + Dinheiro(p.vPag);
    obs += "Pagamento(s): (" + pags.join(", ") + ")" + q;
  }
  if (ExibeDadosInscricaoSuframa && !aNFe.Dest.ISUF.trimmed().isEmpty())
    obs += "INSCRIÇÃO SUFRAMA: " + aNFe.Dest.ISUF + q;
  const auto &ad = aNFe.InfAdic;
  if (!ad.infAdFisco.trimmed().isEmpty()) obs += ad.infAdFisco + q;
  for (const auto &o : ad.obsFisco)
    obs += o.xCampo + ": " + o.xTexto + q;
  for (const auto &p : ad.procRef)
    obs += "PROCESSO OU ATO CONCESSÓRIO Nº: " + p.nProc +
           " - ORIGEM: " + DescricaoOrigemProcesso(p.indProc) + q;
  // The setting governs just the taxpayer's named notes. The notes to the tax authority above and
  // the free text infCpl below are printed regardless of it.
  if (ImprimeInfContr)
    for (const auto &o : ad.obsCont)
      obs += o.xCampo + ": " + o.xTexto + q;
  if (!ad.infCpl.trimmed().isEmpty()) obs += ad.infCpl + q;
  // The SVC forms get this notice besides the one that opens the text. EPEC has its own wording
  // and adds the start and the reason of the contingency.
  switch (ide.tpEmis) {
  case teContingencia:
  case teSCAN:
  case teFSDA:
  case teSVCAN:
  case teSVCRS:
  case teOffLine:
    obs += "DANFE EM CONTINGÊNCIA, IMPRESSO EM DECORRÊNCIA DE PROBLEMAS TÉCNICOS" + q;
    break;
  case teEPEC:
    obs += "DANFE IMPRESSO EM CONTINGÊNCIA - DPEC REGULARMENTE RECEBIDA PELA RECEITA FEDERAL DO "
           "BRASIL" +
           q;
    obs += "DATA/HORA INÍCIO: " + DataHora(ide.dhCont) + q;
    obs += "MOTIVO CONTINGÊNCIA: " + ide.xJust + q;
    break;
  default:
    break;
  }
  // Done last and over the whole text, so marks typed inside infCpl or the notes also become line
  // breaks.
  obs.replace(q, "\r\n");
  // LinhasOBS only tells whether there is text, 1 or 0; it is not a count of lines.
  DataSet("InformacoesAdicionais")
      ->Set("OBS", obs)
      .Set("LinhasOBS", obs.isEmpty() ? 0 : 1)
      .Set("MensagemSEFAZ", aNFe.ProcNFe.xMsg);
}

// Fills the single row of an event print-out. It clears the set itself, because doCarregaDadosNFe
// leaves Eventos alone. Model, series, number and month are cut out of the access key, so they do
// not need the document to be loaded.
void TOvraNFeDANFEFR::doCarregaDadosEventos(const TEventoImpressao &aEvento) {
  auto &d = *DataSet("Eventos");
  d.doLimpa();
  d.doNovaLinha();
  // The cuts below follow the key's fixed layout, counted from 0: year and month at 2, model at
  // 20, series at 22, number at 25. A key with 2403 at position 2 gives 03/24. With a shorter key,
  // mid returns less text or none.
  const QString chave = DigitosDoDocumento(aEvento.chNFe);
  QString condUso = aEvento.xCondUso;
  condUso.replace("com: I", "com:\r I");
  // The mark stays in the text and a break is added after it: with a semicolon as the mark, "a;b"
  // prints "a;" and then "b" on the next line.
  if (!QuebradeLinha.isEmpty()) condUso.replace(QuebradeLinha, QuebradeLinha + "\r");
  d.Set("DescricaoTipoEvento", DANFE::DescricaoTipoEvento(aEvento.tpEvento))
      .Set("Modelo", chave.mid(20, 2))
      .Set("Serie", chave.mid(22, 3))
      .Set("Numero", chave.mid(25, 9))
      .Set("MesAno", chave.mid(4, 2) + "/" + chave.mid(2, 2))
      .Set("Barras", chave)
      .Set("ChaveAcesso", DANFE::FormatarChave(chave))
      .Set("cOrgao", aEvento.cOrgao)
      .Set("tpAmb", aEvento.tpAmb == taProducao ? "PRODUÇÃO" : "HOMOLOGAÇÃO - SEM VALOR FISCAL")
      .Set("dhEvento", aEvento.dhEvento)
      .Set("TipoEvento", aEvento.tpEvento)
      .Set("DescEvento", aEvento.descEvento)
      .Set("nSeqEvento", aEvento.nSeqEvento)
      .Set("versaoEvento", aEvento.versaoEvento)
      .Set("cStat", aEvento.cStat)
      .Set("xMotivo", aEvento.xMotivo)
      .Set("nProt", aEvento.nProt)
      .Set("dhRegEvento", aEvento.dhRegEvento);
  // Type 110140 is the EPEC, which carries a summary of the document instead of a reason, so xJust
  // is set blank. The recipient's identification is masked just at 11 or 14 characters; another
  // length, such as a foreign identification, goes out as it is.
  if (aEvento.tpEvento == "110140") {
    d.Set("xJust", QString())
        .Set("dhEmi", aEvento.dhEmi)
        .Set("tpNF", aEvento.tpNF == 0 ? "0 - ENTRADA" : aEvento.tpNF == 1 ? "1 - SAÍDA" : "")
        .Set("IE", aEvento.IE)
        .Set("UFDest", aEvento.UFDest)
        .Set("CNPJCPFDest", aEvento.CNPJCPFDest.size() == 11 || aEvento.CNPJCPFDest.size() == 14
                                ? FormatarCNPJouCPF(aEvento.CNPJCPFDest)
                                : aEvento.CNPJCPFDest)
        .Set("IEDest", aEvento.IEDest)
        .Set("vNF", aEvento.vNF)
        .Set("vICMS", aEvento.vICMS)
        .Set("vST", aEvento.vST);
  } else if (aEvento.tpEvento == "110110") {
    // Type 110110 is the correction letter, the one event that prints the conditions of use
    // prepared above together with the correction text.
    d.Set("xCondUso", condUso).Set("xCorrecao", ManterQuebraLinha(aEvento.xCorrecao, "\r"));
  } else {
    d.Set("xJust", aEvento.xJust);
  }
}

// Fills the single row for a voided number range. Like the event loader it clears its own set,
// since loading a document does not touch it.
void TOvraNFeDANFEFR::doCarregaDadosInutilizacao(const TInutilizacaoImpressao &aInut) {
  auto &d = *DataSet("Inutilizacao");
  d.doLimpa();
  d.doNovaLinha();
  d.Set("ID", DigitosDoDocumento(aInut.Id))
      .Set("CNPJ", FormatarCNPJouCPF(aInut.CNPJ))
      .Set("nProt", aInut.nProt)
      .Set("Modelo", aInut.Modelo)
      .Set("Serie", aInut.Serie)
      .Set("Ano", aInut.Ano)
      .Set("nNFIni", aInut.nNFIni)
      .Set("nNFFin", aInut.nNFFin)
      .Set("xJust", aInut.xJust)
      .Set("versao", aInut.versao)
      .Set("TpAmb", aInut.tpAmb == taProducao ? "PRODUÇÃO" : "HOMOLOGAÇÃO - SEM VALOR FISCAL")
      .Set("verAplic", aInut.verAplic)
      .Set("cStat", aInut.cStat)
      .Set("xMotivo", aInut.xMotivo)
      .Set("cUF", DANFE::SiglaUF(aInut.cUF))
      .Set("dhRecbto", aInut.dhRecbto);
}
