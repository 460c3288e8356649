// Composition: the stored invoice (header, client, carrier, items with products) becomes the
// engine's document, group by group, in a fixed order (the recipient step sets indFinal, which
// items and totals read; the items step sets the state the totals read).
#include "issuing/DataModule.Nfe.h"

#include "core/Helper.Excecao.h"
#include "core/Helper.Ini.h"
#include "core/Helper.System.h"
#include "db/DataModule.Dados.h"
#include "db/Dataset.Factory.h"
#include "engine/docs/Docs.Funcoes.h"
#include "engine/model/NFe.Digitos.h"

namespace {
// Reads the row the table stands on now, so the same call gives another value once the items loop
// has moved cdsItem on.
QString Txt(TTabelaMemoria *t, const char *c) {
  return t->FieldByName(QString::fromLatin1(c))->AsString();
}
int Int(TTabelaMemoria *t, const char *c) {
  return t->FieldByName(QString::fromLatin1(c))->AsInteger();
}
// Plain double with no range check. Code that computes first (sums, products, rounding) uses this
// and hands the result to TDecimal::De itself; columns copied straight into a decimal go through
// Dec.
double Dbl(TTabelaMemoria *t, const char *c) {
  return t->FieldByName(QString::fromLatin1(c))->AsFloat();
}
// A column that does not fit the document's decimal type stops the composition naming it.
TDecimal Dec(TTabelaMemoria *t, const char *c) {
  return TDecimal::De(Dbl(t, c), c);
}
// Strips punctuation by keeping digits in their order: "80010-000" becomes "80010000", and a text
// such as "ISENTO" becomes empty, which callers use to tell that there is no number.
QString Digitos(const QString &a) {
  QString r;
  for (const QChar ch : a)
    if (ch.isDigit()) r += ch;
  return r;
}
// Integer of a text that must hold one ("" gives 0); anything else raises the conversion error.
int Inteiro(const QString &aTexto) {
  const QString t = aTexto.trimmed();
  if (t.isEmpty()) return 0;
  bool ok = false;
  // toInt fails on stray characters and also on numbers too large for an int, so both end in the
  // same error, which quotes the text as it came, untrimmed.
  const int v = t.toInt(&ok);
  if (!ok) throw EVelarix(QStringLiteral("'%1' não é um valor inteiro válido").arg(aTexto));
  return v;
}
double ABNT(double aValor, int aCasas) {
  return THelperSystem::doArredondaABNT(aValor, aCasas);
}
// Runs one composition step and puts the step's title before the message of whatever
// std::exception escapes. The exception leaves as EVelarix, so code further out can no longer tell
// the original type apart. A return inside the body ends just that step, not the composition.
template <class F> void Etapa(const char *aPrefixo, F &&aCorpo) {
  try {
    aCorpo();
  } catch (const std::exception &e) {
    throw EVelarix(QString::fromUtf8(aPrefixo) + MensagemDaExcecao(e));
  }
}
// The items step: a value out of range also names the item being filled (the last created).
template <class F> void EtapaItens(const TDetCollection &aItens, const char *aPrefixo, F &&aCorpo) {
  Etapa(aPrefixo, [&] {
    // This inner try has to sit inside Etapa: the item number is added first and the step title
    // afterwards, giving title, then "Item 3: ", then the range message. Other exceptions pass by
    // here and get the title alone.
    try {
      aCorpo();
    } catch (const EDecimalFaixa &e) {
      throw EVelarix(QStringLiteral("Item %1: ").arg(aItens.Count()) + e.Mensagem());
    }
  });
}
// Accepts exactly 13 characters, all digits, that also pass IsGTINValido. Comparing with
// Digitos(aGtin) is what rejects letters or blanks inside a text of the right length.
bool IsEan13Valido(const QString &aGtin) {
  return aGtin.size() == 13 && Digitos(aGtin) == aGtin && IsGTINValido(aGtin);
}
QString Moeda(double v) {
  return doFormataNumero(v, QStringLiteral("##,##0.00"));
}
} // namespace

// Decides whether the tax reform groups are written. Two ways lead to true: an issuer with CRT 3
// while RPA_REFORMA_TRIBUTARIA is 1 (also its default), or FORCA_REFORMA_TRIBUTARIA set to 1,
// which works for other CRT values and even with no issuer row. The header, items, totals and
// footer steps ask it separately, so they agree as long as the settings stay the same during one
// composition.
bool TdmNFe::IsPreencheTagsRTC() const {
  const bool normal = !cdsEmissor->IsVazia() &&
                      cdsEmissor->FieldByName(QStringLiteral("CRT"))->AsInteger() == 3;
  return (normal && THelperIni::doLeInteger(QStringLiteral("PARAMETROS"),
                                            QStringLiteral("RPA_REFORMA_TRIBUTARIA"), 1) == 1) ||
         THelperIni::doLeInteger(QStringLiteral("PARAMETROS"),
                                 QStringLiteral("FORCA_REFORMA_TRIBUTARIA"), 0) == 1;
}

// Reads the current header row, so the invoice must be loaded first. The recipient step turns the
// answer into indFinal, and later steps look at that field instead of calling this again.
bool TdmNFe::IsClienteConsumidorFinal() const {
  return cdsCabecalho->FieldByName(QStringLiteral("CLIENTE_CONSUMIDOR_FINAL"))->AsInteger() == 1;
}

// Loads the four tables the steps read and refuses an invoice that lacks its header, its items or
// a client that was asked for. A missing carrier is accepted here, since the carrier step copes
// with an empty table. The checks throw inside the try, so their messages get the same title as a
// failed query.
void TdmNFe::doCarregaDadosPreenchimentoNFe(int aNumero, int aSerie, const QString &aAmbiente,
                                            int aIdCliente) {
  try {
    TServiceNfe::doCarregaDataSetNotaFiscal(aNumero, aSerie, aAmbiente, aIdCliente,
                                            {cdsCabecalho, cdsCliente, cdsTransportadora, cdsItem});
    // Zero-padded to five places for the messages only: 42 shows as "00042".
    const QString numero = QStringLiteral("%1").arg(aNumero, 5, 10, QLatin1Char('0'));
    if (cdsCabecalho->IsVazia())
      throw EVelarix(QStringLiteral("DADOS DA NF-E ") + numero + QStringLiteral(" NÃO ENCONTRADOS !"));
    // A client id of 0 means an invoice without an identified client, so an empty client table is
    // an error only for another id. The recipient step then leaves the recipient group unfilled.
    if (aIdCliente != 0 && cdsCliente->IsVazia())
      throw EVelarix(QStringLiteral("DADOS DO CLIENTE CÓD.: %1 NÃO ENCONTRADOS !").arg(aIdCliente));
    if (cdsItem->IsVazia())
      throw EVelarix(QStringLiteral("ITENS DA NF-E ") + numero + QStringLiteral(" NÃO ENCONTRADOS !"));
    // The steps read whatever row is current, and only the items step moves through its table, so
    // the others depend on this positioning.
    cdsCabecalho->First();
    cdsCliente->First();
    cdsTransportadora->First();
    cdsItem->First();
  } catch (const std::exception &e) {
    throw EVelarix(QStringLiteral("[CARREGAR DADOS DA NF-E]\r\n") + MensagemDaExcecao(e));
  }
}

// Builds the whole document by running the steps of the table below one after the other, showing
// each step's text as status. The first step that throws stops the rest, and the document stays
// partly filled.
void TdmNFe::doPreencherDadosNFe() {
  // The items step only sets this flag and adds to the two sums, it does not clear them. Without
  // this reset the totals of the next invoice would include the items of the previous one.
  fPossuiCsosn900 = false;
  fICMSMonoRet = 0;
  fqBCMonoRet = 0;
  struct TPasso {
    const char *Texto;
    void (TdmNFe::*Operacao)();
  };
  // Besides what the items and totals need, the header must come first because it creates the
  // invoice behind fNotaF and sets finNFe, which the referenced-invoice step tests. The recipient
  // must come before the items because fuel items copy the recipient's state. A new step belongs
  // after the ones whose fields it reads.
  static const TPasso passos[] = {
      {"Preenchendo Cabeçalho ...", &TdmNFe::doPreencherCabecalho},
      {"Preenchendo Dados do Emitente ...", &TdmNFe::doPreencherEmitente},
      {"Preenchendo Dados do Destinatário ...", &TdmNFe::doPreencherDestinatario},
      {"Preenchendo Transportadora ...", &TdmNFe::doPreencherTransportadora},
      {"Preenchendo Volumes da Nota ...", &TdmNFe::doPreencherVolume},
      {"Preenchendo NF-e Referenciada ...", &TdmNFe::doPreencherNFeRerenciada},
      {"Preenchendo Itens da Nota ...", &TdmNFe::doPreencherItens},
      {"Preenchendo Formas de Pagamento ...", &TdmNFe::doPreencherFormaPagamento},
      {"Preenchendo Totalizadores ...", &TdmNFe::doPreencherTotalizadores},
      {"Preenchendo CNPJs Autorizados ...", &TdmNFe::doPreencherCnpjAutorizados},
      {"Preenchendo Guias de Trânsito ...", &TdmNFe::doPreencheGuiaTransitoAnimal},
      {"Preenchendo Rodapé ...", &TdmNFe::doPreencherRodape},
  };
  try {
    for (const TPasso &p : passos) {
      doMensagemStatus(QString(), QString::fromUtf8(p.Texto));
      (this->*p.Operacao)();
    }
    doFecharStatus();
  } catch (...) {
    // The status display is closed on failure as well, and the bare throw passes on the same
    // exception, so the step title and its type reach the caller unchanged.
    doFecharStatus();
    throw;
  }
}

// Creates the invoice and fills its identification group from the header row, the issuer row, the
// engine configuration and the settings file. The other steps write through the fNotaF set here.
void TdmNFe::doPreencherCabecalho() {
  Etapa("[CABEÇALHO NF-E]\r\n", [this] {
    // Emptying the collection drops the invoice of an earlier composition, so the engine holds
    // just this one. Pointers or references into the old invoice are dead from here on, which is
    // why fNotaF is renewed on the next line.
    OvraNFe.NotasFiscais.Clear();
    fNotaF = &OvraNFe.NotasFiscais.Add();
    TIde &ide = fNotaF->NFe().Ide;
    TTabelaMemoria *c = cdsCabecalho;
    // Only "P" selects production. An empty or unexpected value falls to the test environment, so
    // a bad column cannot produce a production document.
    ide.tpAmb = Txt(c, "AMBIENTE") == QLatin1String("P") ? taProducao : taHomologacao;
    ide.natOp = Txt(c, "NATUREZA_OPERACAO");
    // The stored number is forced into the enum's range before the cast: 7 becomes 2 and -1
    // becomes 0. A value out of range is therefore altered silently, not reported.
    ide.indPag = static_cast<TpcnIndicadorPagamento>(qBound(0, Int(c, "FORMA_PAGAMENTO"), 2));
    ide.modelo = 55;
    ide.serie = Int(c, "SERIE");
    ide.nNF = Int(c, "NUMERO");
    // The stored times are instants of this machine's clock; the document holds them as the
    // clock of the offset it is sent in.
    const TFusoHorario &fuso = OvraNFe.Configuracoes.Geral.FusoHorario;
    // The issuer's state goes along with each time, so that the offset can follow the place of the
    // issuer.
    const int cUFEmissor = CodigoDaUF(Txt(cdsEmissor, "UF"));
    ide.dEmi = fuso.DataHora(c->FieldByName(QStringLiteral("DT_EMISSAO"))->AsDateTime(), cUFEmissor);
    ide.dSaiEnt =
        fuso.DataHora(c->FieldByName(QStringLiteral("DTHR_SAIDA"))->AsDateTime(), cUFEmissor);
    // 0 is an incoming invoice; any other stored value counts as outgoing.
    ide.tpNF = Int(c, "TIPO_NFE") == 0 ? tnEntrada : tnSaida;
    ide.verProc = QStringLiteral("1.0.0.0");
    ide.cUF = CodigoDaUF(Txt(cdsEmissor, "UF"));
    ide.cMunFG = Inteiro(Txt(cdsEmissor, "CIDADE"));
    // The column counts from 1 and the enum from 0: stored 1 becomes 0 and stored 4 becomes 3.
    // Stored 0 would give -1 and is raised to 0. The referenced-invoice, items and totals steps
    // all branch on this field.
    ide.finNFe = static_cast<TpcnFinalidadeNFe>(qBound(0, Int(c, "FINALIDADE") - 1, 5));
    ide.tpImp = tiRetrato;
    ide.cNF = Inteiro(Txt(c, "CODIGO_NUMERICO"));
    ide.indPres = static_cast<TpcnPresencaComprador>(qBound(0, Int(c, "TIPO_ATENDIMENTO"), 6));
    ide.indIntermed = iiNenhum;
    ide.idDest = static_cast<TpcnDestinoOperacao>(qBound(0, Int(c, "DESTINO_OPERACAO"), 2));
    ide.tpEmis = OvraNFe.Configuracoes.Geral.FormaEmissao;
    // A contingency document tells when the contingency began and why.
    if ((ide.tpEmis == teSVCAN || ide.tpEmis == teSVCRS) && fContingencia.IsAtiva() &&
        fContingencia.FormaEmissao() == ide.tpEmis) {
      // Reached only when the configured emission form is one of the two SVC forms and the active
      // contingency is for that same form. If the two disagree, start and reason stay unset
      // instead of describing another contingency.
      ide.dhCont = fuso.DataHora(fContingencia.Entrada, cUFEmissor);
      ide.xJust = fContingencia.Justificativa;
    }
    // A plain date without time, so it needs no clock conversion. A null column leaves the field
    // unset.
    if (IsPreencheTagsRTC() && !c->FieldByName(QStringLiteral("D_PREV_ENTREGA"))->IsNulo())
      ide.dPrevEntrega = TDataHora::De(c->FieldByName(QStringLiteral("D_PREV_ENTREGA"))->AsDate());
    // Off unless the settings ask for it. The data comes from the SOFTWARE_HOUSE section of the
    // settings, not from the database, so it is the same for whichever issuer is loaded.
    if (THelperIni::doLeBoolean(QStringLiteral("PARAMETROS"),
                                QStringLiteral("EXIGE_RESPONSAVEL_TECNICO"), false)) {
      const QString sh = QStringLiteral("SOFTWARE_HOUSE");
      TinfRespTec &r = fNotaF->NFe().infRespTec;
      r.CNPJ = THelperIni::doLeString(sh, QStringLiteral("CNPJ"));
      r.xContato = THelperIni::doLeString(sh, QStringLiteral("CONTATO"));
      r.email = THelperIni::doLeString(sh, QStringLiteral("EMAIL"));
      r.fone = THelperIni::doLeString(sh, QStringLiteral("FONE"));
      r.idCSRT = THelperIni::doLeInteger(sh, QStringLiteral("ID_CSRT"), 0);
      r.hashCSRT = THelperIni::doLeString(sh, QStringLiteral("HASH_CRT"));
    }
  });
}

// Copies the issuer row into the emitter group. The tax number and registration go in as stored,
// while the recipient step reduces its own to digits.
void TdmNFe::doPreencherEmitente() {
  Etapa("[PREENCHIMENTO EMITENTE DA NF-E]\r\n", [this] {
    TEmit &e = fNotaF->NFe().Emit;
    TTabelaMemoria *c = cdsEmissor;
    e.CNPJCPF = Txt(c, "CNPJ");
    e.IE = Txt(c, "IE");
    e.xNome = Txt(c, "RAZAO_SOCIAL");
    e.enderEmit.fone = Txt(c, "FONE");
    // The postal code is held as a number, so punctuation must go first or Inteiro would raise. A
    // leading zero is not kept: "01310-100" becomes 1310100.
    e.enderEmit.CEP = Inteiro(Digitos(Txt(c, "CEP")));
    e.enderEmit.xLgr = Txt(c, "ENDERECO");
    e.enderEmit.nro = Txt(c, "NUMERO");
    e.enderEmit.xBairro = Txt(c, "BAIRRO");
    e.enderEmit.cMun = Inteiro(Txt(c, "CIDADE"));
    e.enderEmit.xMun = Txt(c, "DESC_CIDADE");
    e.enderEmit.UF = Txt(c, "UF");
    e.enderEmit.cPais = 1058;
    e.enderEmit.xPais = QStringLiteral("BRASIL");
    e.CRT = static_cast<TpcnCRT>(qBound(0, Int(c, "CRT"), 4));
  });
}

// Fills the recipient group and, when the header asks for it, the separate delivery address. The
// early returns leave the groups below them untouched.
void TdmNFe::doPreencherDestinatario() {
  Etapa("[PREENCHIMENTO DESTINATÁRIO NF-E]\r\n", [this] {
    TNFe &nfe = fNotaF->NFe();
    TTabelaMemoria *c = cdsCliente;
    // Set before the check for an empty client table, because the items and totals steps need it
    // even for an invoice without a client.
    nfe.Ide.indFinal = IsClienteConsumidorFinal() ? cfConsumidorFinal : cfNao;
    if (c->IsVazia()) return;
    TDest &d = nfe.Dest;
    d.indIEDest = Txt(c, "CONTRIBUINTE") == QLatin1String("S") ? inContribuinte : inNaoContribuinte;
    // A state registration is taken only from a legal person ("J"), since the same column holds
    // the identity card of a natural person. A text without digits, such as "ISENTO", leaves IE
    // unset.
    if (Txt(c, "TIPO_PESSOA") == QLatin1String("J") && !Digitos(Txt(c, "IE_RG")).isEmpty())
      d.IE = Digitos(Txt(c, "IE_RG"));
    d.CNPJCPF = Digitos(Txt(c, "CNPJ_CPF"));
    d.xNome = Txt(c, "NOME");
    d.EnderDest.fone = Txt(c, "FONE");
    d.EnderDest.CEP = Inteiro(Digitos(Txt(c, "CEP")));
    d.EnderDest.xLgr = Txt(c, "ENDERECO");
    d.EnderDest.nro = Txt(c, "NUMERO");
    d.EnderDest.xBairro = Txt(c, "BAIRRO");
    d.EnderDest.cMun = Inteiro(Txt(c, "CIDADE"));
    d.EnderDest.xMun = Txt(c, "MUNICIPIO");
    d.EnderDest.UF = Txt(c, "UF");
    d.EnderDest.cPais = 1058;
    d.EnderDest.xPais = QStringLiteral("BRASIL");
    // From here on only the delivery address is filled; any value other than 1 ends the step with
    // the recipient complete.
    if (Int(cdsCabecalho, "USAR_ENDERECO_ENTREGA") != 1) return;
    TEntrega &en = nfe.Entrega;
    if (Txt(c, "CONTRIBUINTE") == QLatin1String("S") && !Digitos(Txt(c, "IE_RG_ENTREGA")).isEmpty())
      en.IE = Digitos(Txt(c, "IE_RG_ENTREGA"));
    // Seven columns must all hold something other than blanks. The complement and the delivery tax
    // number are not in the list, so they may be empty. The first gap raises one message that
    // covers the whole address, and the composition stops.
    for (const char *obrigatorio : {"ENDERECO_ENTREGA", "NUMERO_ENTREGA", "BAIRRO_ENTREGA",
                                    "MUNICIPIO_ENTREGA", "CIDADE_ENTREGA", "UF_ENTREGA",
                                    "CEP_ENTREGA"})
      if (Txt(c, obrigatorio).trimmed().isEmpty())
        throw EVelarix(QStringLiteral("Endereço de Entrega está incompleto, verifique:\r\n- CEP, "
                                      "Rua, Número, Bairro, Cidade, UF e Código do IBGE"));
    if (!Txt(c, "CNPJ_CPF_ENTREGA").isEmpty()) en.CNPJCPF = Digitos(Txt(c, "CNPJ_CPF_ENTREGA"));
    // Name and phone come from the client's own columns; the delivery columns supply the address,
    // the tax number and the registration.
    en.xNome = Txt(c, "NOME");
    en.fone = Txt(c, "FONE");
    en.xLgr = Txt(c, "ENDERECO_ENTREGA");
    en.nro = Txt(c, "NUMERO_ENTREGA");
    en.xCpl = Txt(c, "COMPLEMENTO_ENTREGA");
    en.xBairro = Txt(c, "BAIRRO_ENTREGA");
    en.xMun = Txt(c, "MUNICIPIO_ENTREGA");
    en.cMun = Inteiro(Txt(c, "CIDADE_ENTREGA"));
    en.UF = Txt(c, "UF_ENTREGA");
    en.CEP = Inteiro(Digitos(Txt(c, "CEP_ENTREGA")));
    en.cPais = 1058;
    en.xPais = QStringLiteral("BRASIL");
  });
}

// Sets the freight mode and, if there is a carrier with a name, its data.
void TdmNFe::doPreencherTransportadora() {
  Etapa("[TRANSPORTADORA NF-E]\r\n", [this] {
    TTransp &t = fNotaF->NFe().Transp;
    const QString codigo = Txt(cdsCabecalho, "TIPOFRETE").trimmed();
    bool ok = false;
    // The mode is stored before the returns below, so an invoice without a carrier still states
    // it. An unknown code stops the composition, because ok comes back false.
    t.modFrete = EnumDe<TpcnModalidadeFrete>(codigo, &ok);
    if (!ok)
      throw EVelarix(QStringLiteral("Tipo de Frete \"%1\" desconhecido.").arg(codigo.toInt()));
    // With code "9" the carrier is skipped even if a row was loaded; with other codes an empty
    // table is no error.
    if (codigo == QLatin1String("9") || cdsTransportadora->IsVazia()) return;
    TTabelaMemoria *c = cdsTransportadora;
    if (Txt(c, "RAZAO_SOCIAL").isEmpty()) return;
    t.Transporta.CNPJCPF = Txt(c, "CNPJ_CPF");
    t.Transporta.xNome = Txt(c, "RAZAO_SOCIAL");
    t.Transporta.xEnder = Txt(c, "ENDERECO");
    t.Transporta.xMun = Txt(c, "CIDADE_DESCRICAO");
    t.Transporta.UF = Txt(c, "UF");
    t.Transporta.IE = Txt(c, "IE_RG").size() < 12 ? QString() : Digitos(Txt(c, "IE_RG"));
  });
}

void TdmNFe::doPreencherVolume() {
  Etapa("[VOLUME NF-E]\r\n", [this] {
    TTabelaMemoria *c = cdsCabecalho;
    // The species decides whether a volume exists at all: without it no entry is created, even if
    // quantity or weights are filled.
    if (Txt(c, "VOL_ESPECIE").isEmpty()) return;
    TVolCollectionItem &v = fNotaF->NFe().Transp.Vol.New();
    v.qVol = Int(c, "VOL_QUANTIDADE");
    v.esp = Txt(c, "VOL_ESPECIE");
    v.marca = Txt(c, "VOL_MARCA");
    v.nVol = Txt(c, "VOL_NUMERO");
    v.pesoL = Dec(c, "VOL_PESOLIQUIDO");
    v.pesoB = Dec(c, "VOL_PESOBRUTO");
  });
}

// Adds one reference entry for each access key in the comma-separated header column. Complementary
// and return invoices must have the column filled; for the other purposes it may be empty.
void TdmNFe::doPreencherNFeRerenciada() {
  Etapa("[REFERENCIAR NF-E]\r\n", [this] {
    TNFe &nfe = fNotaF->NFe();
    const QString refs = Txt(cdsCabecalho, "NFE_REFERENCIADA").trimmed();
    if ((nfe.Ide.finNFe == fnComplementar || nfe.Ide.finNFe == fnDevolucao) && refs.isEmpty())
      throw EVelarix(QStringLiteral("NF-e Complementar ou Devolução é necessário informar Chave "
                                    "de Acesso da NF-e de Origem"));
    // Splitting an empty text still yields one empty piece, so the check for an empty key below is
    // what keeps an ordinary invoice free of a blank reference. "A, ,B" gives two entries, A and
    // B.
    for (const QString &peca : refs.split(QLatin1Char(','))) {
      const QString chave = peca.trimmed();
      if (chave.isEmpty() || chave == QLatin1String(",")) continue;
      nfe.Ide.NFref.New().refNFe = chave;
    }
  });
}

// Turns each item row into a document item: product data, taxable quantity, ICMS, PIS and COFINS
// by tax regime, the tax reform groups, and IPI. On the way it gathers the single-phase ICMS sums
// and the 90/900 flag for the totals step.
void TdmNFe::doPreencherItens() {
  // The collection is fetched before the wrapper starts, so fNotaF must already point to the
  // invoice, and an error here would carry no step title.
  EtapaItens(fNotaF->NFe().Det, "[PREENCHIMENO ITEM NF-E]\r\n", [this] {
    TNFe &nfe = fNotaF->NFe();
    TTabelaMemoria *c = cdsItem;
    // Shifted down by one: CRT 2 and 3 give 1 and 2, the values treated as normal, while CRT 1 and
    // 4 give 0 and 3 and take the simplified branch. The totals step compares the unshifted CRT
    // with 2 and 3, which is the same test.
    const int regime = Int(cdsEmissor, "CRT") - 1;
    const bool normal = regime == 1 || regime == 2;
    const bool devolucao = nfe.Ide.finNFe == fnDevolucao;
    const bool consumidorFinal = nfe.Ide.indFinal == cfConsumidorFinal;
    // Asked once before the loop so that the items of one invoice are all composed under the same
    // answer.
    const bool rtc = IsPreencheTagsRTC();
    int nItem = 1;
    for (c->First(); !c->Eof(); c->Next(), ++nItem) {
      // The item is created before any of its values is converted. EtapaItens names the item by
      // the collection's count, so a conversion placed above this line would be blamed on the
      // previous item.
      TDetCollectionItem &det = nfe.Det.New();
      TProd &p = det.Prod;
      p.IndTot = itSomaTotalNFe;
      p.nItem = nItem;
      p.xPed = Txt(c, "PEDIDO");
      p.nItemPed = c->FieldByName(QStringLiteral("ITEM_PEDIDO"))->IsNulo() ? QString()
                                                                          : Txt(c, "ITEM_PEDIDO");
      // The product's own code wins; the internal id stands in when there is none.
      p.cProd = Txt(c, "CODIGO").isEmpty() ? Txt(c, "ID_PRODUTO") : Txt(c, "CODIGO");
      const QString gtin = Txt(c, "GTIN").trimmed();
      // Both barcode fields get the same value. Whatever fails the 13-digit check, an empty column
      // included, becomes the literal "SEM GTIN".
      p.cEAN = p.cEANTrib = IsEan13Valido(gtin) ? gtin : QStringLiteral("SEM GTIN");
      p.xProd = Txt(c, "DESCRICAO");
      p.NCM = Txt(c, "NCM");
      p.CFOP = Txt(c, "CFOP");
      p.CEST = Txt(c, "CEST_1");
      p.uCom = Txt(c, "UND");
      const double qtd = Dbl(c, "QUANTIDADE");
      const double unit = Dbl(c, "VL_UNITARIO");
      p.qCom = TDecimal::De(qtd, "qCom");
      p.vUnCom = unit;
      // The line total is rounded to cents before use: 3 x 3.333 = 9.999 gives 10.00. The taxable
      // unit price below is derived from this rounded total, not from the raw product.
      const double vProd = ABNT(qtd * unit, 2);
      p.vProd = TDecimal::De(vProd, "vProd");
      p.uTrib = Txt(c, "UND_TRIBUTAVEL").isEmpty() ? Txt(c, "UND_VENDA") : Txt(c, "UND_TRIBUTAVEL");
      // How many taxable units one sold unit holds. With 10 boxes of 12 at 24.00, vProd is 240.00,
      // the taxable quantity is 120.00 and the taxable unit price 240.00 / 120 = 2.00000.
      const double qTribUnid = Dbl(c, "QUANTIDADE_TRIBUTAVEL");
      double qTrib = qtd;
      if (qtd > 0 && qTribUnid > 0) {
        // Very small quantities can vanish in this rounding: 0.01 x 0.3 = 0.003 becomes 0.00.
        qTrib = ABNT(qtd * qTribUnid, 2);
        // The unit value divides by this quantity: a product that rounds to zero would give
        // 0/0 and no valid document.
        if (!(qTrib > 0))
          throw EVelarix(QStringLiteral("Item %1 (%2): a quantidade tributável (%3 x %4) "
                                        "arredonda para zero em duas casas. Aumente a QUANTIDADE "
                                        "ou a QUANTIDADE TRIBUTÁVEL do produto.")
                             .arg(nItem)
                             .arg(p.xProd.trimmed())
                             .arg(qtd, 0, 'g', 15)
                             .arg(qTribUnid, 0, 'g', 15));
        p.qTrib = TDecimal::De(qTrib, "qTrib");
        // Five decimals keep quantity times price close to the line total: 10.00 over 3 gives
        // 3.33333, and 3 x 3.33333 is 9.99999.
        p.vUnTrib = ABNT(vProd / qTrib, 5);
      } else {
        // Without a conversion factor, or with a quantity that is not positive, the taxable
        // quantity and price equal the commercial ones and nothing is divided.
        p.qTrib = TDecimal::De(qtd, "qTrib");
        p.vUnTrib = unit;
      }
      const QString anp = Txt(c, "ANP").trimmed();
      // Both an empty code and "0" mean that the item is no fuel, and the fuel group stays
      // untouched.
      if (!anp.isEmpty() && anp != QLatin1String("0")) {
        p.comb.cProdANP = Inteiro(anp);
        p.comb.UFcons = nfe.Dest.EnderDest.UF;
        p.comb.descANP = Txt(c, "DESCRICAO_ANP");
        p.comb.pGLP = Dec(c, "PORCENTAGEM_GLP");
        p.comb.pGNn = Dec(c, "PORCENTAGEM_GNN");
        p.comb.pGNi = Dec(c, "PORCENTAGEM_GNI");
        p.comb.vPart = Dec(c, "VALOR_PARTIDA");
      }
      p.vOutro = Dec(c, "VL_OUTROS");
      p.vFrete = Dec(c, "VL_FRETE");
      p.vSeg = Dec(c, "VL_SEGURO");
      p.vDesc = Dec(c, "VL_DESCONTO");
      if (!Txt(c, "C_BENEF").isEmpty()) p.cBenef = Txt(c, "C_BENEF");

      TImposto &imp = det.Imposto;
      // Approximate taxes are shown only to a final consumer and not on a return. The totals step
      // repeats this condition for its sum, so the two must change together.
      if (!devolucao && consumidorFinal) imp.vTotTrib = Dec(c, "VAPROXI_IMPOSTO");
      TICMS &icms = imp.ICMS;
      icms.orig = EnumDe<TpcnOrigemMercadoria>(Txt(c, "ORIGEM").trimmed());
      const QString cst = Txt(c, "CST").trimmed();
      // Normal regime: the item is classified by CST and carries the stored ICMS, substitution,
      // PIS and COFINS amounts in full.
      if (normal) {
        icms.CST = EnumDe<TpcnCSTIcms>(cst);
        icms.modBC = EnumDe<TpcnDeterminacaoBaseIcms>(Txt(c, "MODALIDADE_ICMS").trimmed());
        icms.vBC = Dec(c, "ICMS_VBASE");
        icms.pICMS = Dec(c, "ICMS_ALIQUOTA");
        icms.vICMS = Dec(c, "ICMS_VIMPOSTO");
        icms.pRedBC = Dec(c, "REDUCAO_BC_ICMS");
        icms.vICMSDif = Dec(c, "VIMPOSTO_ICMS_DIFERIMENTO");
        // ICMS of the operation before deferral, rebuilt as the due part plus the deferred part:
        // 70.00 due and 30.00 deferred give 100.00. The sum is range-checked under the field's
        // name because no single column holds it.
        icms.vICMSOp =
            TDecimal::De(Dbl(c, "ICMS_VIMPOSTO") + Dbl(c, "VIMPOSTO_ICMS_DIFERIMENTO"), "vICMSOp");
        icms.pDif = Dec(c, "ALIQUOTA_ICMS_DIFERIMENTO");
        icms.modBCST = EnumDe<TpcnDeterminacaoBaseIcmsST>(Txt(c, "MODALIDADE_ICMS_ST").trimmed());
        icms.pMVAST = Dec(c, "ICMSST_MVA");
        icms.vBCST = Dec(c, "ICMSST_VBASE");
        icms.pICMSST = Dec(c, "ICMSST_ALIQUOTA");
        icms.vICMSST = Dec(c, "ICMSST_VIMPOSTO");
        icms.pRedBCST = Dec(c, "REDUCAO_BC_ICMS_ST");
        imp.PIS.CST = EnumDe<TpcnCstPis>(Txt(c, "PIS_CST").trimmed());
        imp.PIS.vBC = Dec(c, "PIS_VBASE");
        imp.PIS.pPIS = Dec(c, "PIS_ALIQUOTA");
        imp.PIS.vPIS = Dec(c, "PIS_VIMPOSTO");
        imp.COFINS.CST = EnumDe<TpcnCstCofins>(Txt(c, "COFINS_CST").trimmed());
        imp.COFINS.vBC = Dec(c, "COFINS_VBASE");
        imp.COFINS.pCOFINS = Dec(c, "COFINS_ALIQUOTA");
        imp.COFINS.vCOFINS = Dec(c, "COFINS_VIMPOSTO");
        // The interstate share goes in only when the destination state has a positive amount;
        // otherwise the group is left alone.
        if (Dbl(c, "V_ICMS_UF_DEST") > 0) {
          TICMSUFDest &u = imp.ICMSUFDest;
          u.vBCUFDest = Dec(c, "V_BC_UF_DEST");
          u.pICMSUFDest = Dec(c, "P_ICMS_UF_DEST");
          u.pICMSInter = Dec(c, "P_ICMS_INTER");
          u.pICMSInterPart = Dec(c, "P_ICMS_INTER_PART");
          u.vICMSUFDest = Dec(c, "V_ICMS_UF_DEST");
          u.vICMSUFRemet = Dec(c, "V_ICMS_UF_REMET");
        }
      } else {
        icms.pCredSN = Dec(c, "SN_ALIQCREDITO");
        icms.vCredICMSSN = Dec(c, "SN_VCREDITO");
        // Code 61 is set as a CST even under the simplified regime; every other code here is read
        // as a CSOSN.
        if (cst == QLatin1String("61"))
          icms.CST = cst61;
        else
          icms.CSOSN = EnumDe<TpcnCSOSNIcms>(cst);
        icms.modBC = EnumDe<TpcnDeterminacaoBaseIcms>(Txt(c, "MODALIDADE_ICMS").trimmed());
        // Own ICMS starts at zero under the simplified regime, while the substitution values are
        // kept. Only CSOSN 900 fills these four again further down, so that block must stay after
        // this line.
        icms.vBC = icms.pICMS = icms.vICMS = icms.pRedBC = TDecimal();
        icms.modBCST = EnumDe<TpcnDeterminacaoBaseIcmsST>(Txt(c, "MODALIDADE_ICMS_ST").trimmed());
        icms.pMVAST = Dec(c, "ICMSST_MVA");
        icms.vBCST = Dec(c, "ICMSST_VBASE");
        icms.pICMSST = Dec(c, "ICMSST_ALIQUOTA");
        icms.vICMSST = Dec(c, "ICMSST_VIMPOSTO");
        icms.pRedBCST = TDecimal();
        // The PIS and COFINS codes are stated for each simplified item, but their amounts are
        // filled only for CSOSN 900.
        imp.PIS.CST = EnumDe<TpcnCstPis>(Txt(c, "PIS_CST").trimmed());
        imp.COFINS.CST = EnumDe<TpcnCstCofins>(Txt(c, "COFINS_CST").trimmed());
        if (icms.CSOSN == csosn900) {
          icms.vBC = Dec(c, "ICMS_VBASE");
          icms.pICMS = Dec(c, "ICMS_ALIQUOTA");
          icms.vICMS = Dec(c, "ICMS_VIMPOSTO");
          icms.pRedBC = Dec(c, "REDUCAO_BC_ICMS");
          // Overrides the substitution base mode read from the item a few lines above; for CSOSN
          // 900 the stored mode has no effect.
          icms.modBCST = dbisMargemValorAgregado;
          imp.PIS.vBC = Dec(c, "PIS_VBASE");
          imp.PIS.pPIS = Dec(c, "PIS_ALIQUOTA");
          imp.PIS.vPIS = Dec(c, "PIS_VIMPOSTO");
          imp.COFINS.vBC = Dec(c, "COFINS_VBASE");
          imp.COFINS.pCOFINS = Dec(c, "COFINS_ALIQUOTA");
          imp.COFINS.vCOFINS = Dec(c, "COFINS_VIMPOSTO");
        }
      }

      if (rtc) {
        // Loads the rule row for this item's classification code, replacing the one of the
        // previous item. Its flags decide which of the optional groups below are filled.
        TFactoryDataset::New()
            ->Connection(dmDados()->fConexao)
            ->Sql(QStringLiteral("SELECT * FROM TB_REF_CCLASSTRIB_IBS_CBS WHERE CCLASSTRIB = :C"))
            ->ParamString(QStringLiteral("C"), Txt(c, "CCLASSTRIB"))
            ->OpenSQL(cdsRegra);
        cdsRegra->First();
        // True only if a rule row was found and the flag is 1. An unknown classification therefore
        // turns off each group tested below, while the code, the base and vIBS are still written.
        auto regra = [this](const char *n) {
          return !cdsRegra->IsVazia() && Int(cdsRegra, n) == 1;
        };
        det.vItem = Dec(c, "V_ITEM");
        det.DFeReferenciado.chaveAcesso = Txt(c, "CHAVE_ACESSO");
        det.DFeReferenciado.nItem = Int(c, "N_ITEM");
        TIBSCBS &ib = imp.IBSCBS;
        ib.indDoacao = Int(c, "IND_DOACAO") == 1 ? tieSim : tieNenhum;
        ib.CST = EnumDe<TCSTIBSCBS>(Txt(c, "IBSCBS_CST").trimmed());
        ib.cClassTrib = Txt(c, "CCLASSTRIB");
        TgIBSCBS &g = ib.gIBSCBS;
        g.vBC = Dbl(c, "IBSCBS_V_BC");
        // The ordinary rates and amounts are left out when the rule asks for regular taxation;
        // those figures then go into gTribRegular further down.
        if (regra("IND_GIBS_CBS") && !regra("IND_GTRIB_REGULAR")) {
          g.gIBSUF.pIBSUF = Dbl(c, "IBSCBS_P_UF");
          g.gIBSUF.vIBSUF = Dbl(c, "IBSCBS_V_UF");
          g.gIBSMun.pIBSMun = Dbl(c, "IBSCBS_P_MUN");
          g.gIBSMun.vIBSMun = Dbl(c, "IBSCBS_V_MUN");
          g.gCBS.pCBS = Dbl(c, "IBSCBS_P_FED");
          g.gCBS.vCBS = Dbl(c, "IBSCBS_V_FED");
        }
        // Reduction and deferral each follow their own flag, independent of the test above, so
        // they may be filled together, singly or not at all.
        if (regra("IND_GRED")) {
          g.gIBSUF.gRed.pRedAliq = Dbl(c, "IBSCBS_P_RED_UF");
          g.gIBSUF.gRed.pAliqEfet = Dbl(c, "IBSCBS_P_ALIQ_EFET_UF");
          g.gIBSMun.gRed.pRedAliq = Dbl(c, "IBSCBS_P_RED_MUN");
          g.gIBSMun.gRed.pAliqEfet = Dbl(c, "IBSCBS_P_ALIQ_EFET_MUN");
          g.gCBS.gRed.pRedAliq = Dbl(c, "IBSCBS_P_RED_FED");
          g.gCBS.gRed.pAliqEfet = Dbl(c, "IBSCBS_P_ALIQ_EFET_FED");
        }
        if (regra("IND_GDIF")) {
          g.gIBSUF.gDif.pDif = Dbl(c, "IBSCBS_P_DIF_UF");
          g.gIBSUF.gDif.vDif = Dbl(c, "IBSCBS_V_DIF_UF");
          g.gIBSMun.gDif.pDif = Dbl(c, "IBSCBS_P_DIF_MUN");
          g.gIBSMun.gDif.vDif = Dbl(c, "IBSCBS_V_DIF_MUN");
          g.gCBS.gDif.pDif = Dbl(c, "IBSCBS_P_DIF_FED");
          g.gCBS.gDif.vDif = Dbl(c, "IBSCBS_V_DIF_FED");
        }
        g.vIBS = Dbl(c, "IBSCBS_V_IBS");
        if (regra("IND_GTRIB_REGULAR")) {
          TgTribRegular &r = g.gTribRegular;
          // The regular code and classification come from the rule row, while the rates and
          // amounts beside them come from the item row.
          r.CSTReg = EnumDe<TCSTIBSCBS>(Txt(cdsRegra, "RF_REG_CST").trimmed());
          r.cClassTribReg = Txt(cdsRegra, "RF_REG_CCLASSTRIB");
          r.pAliqEfetRegIBSUF = Dbl(c, "REG_IBSCBS_P_UF");
          r.vTribRegIBSUF = Dbl(c, "REG_IBSCBS_V_UF");
          r.pAliqEfetRegIBSMun = Dbl(c, "REG_IBSCBS_P_MUN");
          r.vTribRegIBSMun = Dbl(c, "REG_IBSCBS_V_MUN");
          r.pAliqEfetRegCBS = Dbl(c, "REG_IBSCBS_P_FED");
          r.vTribRegCBS = Dbl(c, "REG_IBSCBS_V_FED");
        }
      }

      // Single-phase ICMS withheld earlier, charged per quantity. It reads the taxable quantity,
      // so it must come after qTrib is set, and it applies to both regimes.
      if (cst == QLatin1String("61")) {
        icms.qBCMonoRet = p.qTrib;
        icms.adRemICMSRet = Dec(c, "ALIQUOTA_ADREM_ICMS_RET");
        // Amount per unit times quantity, kept to four decimals: 1.2345 per unit on 100.00 units
        // gives 123.4500.
        icms.vICMSMonoRet = TDecimal::De(ABNT(icms.adRemICMSRet.ToDouble() * p.qTrib.ToDouble(), 4),
                                         "vICMSMonoRet");
        // The running sums are rounded to two decimals after each item. Items of 1.2345 and 2.3456
        // give 1.23, then 1.23 + 2.3456 = 3.5756, stored as 3.58. The totals step writes these
        // sums to the document.
        fICMSMonoRet = ABNT(fICMSMonoRet + icms.vICMSMonoRet.ToDouble(), 2);
        fqBCMonoRet = ABNT(fqBCMonoRet + icms.qBCMonoRet.ToDouble(), 2);
      }
      // Substitution tax withheld earlier in the chain, for code 60 of the normal regime and 500
      // of the simplified one. It is left out for a final consumer.
      if (!consumidorFinal && (cst == QLatin1String("500") || cst == QLatin1String("60"))) {
        icms.pST = Dec(c, "ICMSSTRET_ALIQUOTA");
        icms.vBCSTRet = TDecimal::De(ABNT(Dbl(c, "ICMSST_RETVALOR_BASE"), 2), "vBCSTRet");
        icms.vICMSSTRet =
            TDecimal::De(ABNT(Dbl(c, "ICMSSTRET_RETIDO_ANTERIORMENTE"), 2), "vICMSSTRet");
        icms.vICMSSubstituto =
            TDecimal::De(ABNT(Dbl(c, "ICMSSTRET_SUBSTITUTO"), 2), "vICMSSubstituto");
      }
      // Code 90 sets the flag too, despite its name. One such item is enough, and the totals step
      // then copies the header's ICMS, PIS and COFINS sums even for a simplified issuer.
      if (cst == QLatin1String("90") || cst == QLatin1String("900")) fPossuiCsosn900 = true;
      if (devolucao) {
        det.pDevol = Dec(c, "DEVOLUCAO_PORCENTAGEM");
        det.vIPIDevol = Dec(c, "IPI_VDEVOLUCAO");
      }
      const QString cstIpi = Txt(c, "IPI_CST").trimmed();
      // An item without an IPI code gets no IPI data at all. A code that is present but unknown
      // stops the composition instead of being dropped.
      if (!cstIpi.isEmpty()) {
        bool ok = false;
        imp.IPI.CST = EnumDe<TpcnCstIpi>(cstIpi, &ok);
        if (!ok)
          throw EVelarix(QStringLiteral("Situação tributária do IPI \"%1\" desconhecida.").arg(cstIpi));
        // 999 ("tributação normal") when the product names no legal framework: the layout
        // requires one with every IPI CST.
        imp.IPI.cEnq = Txt(c, "IPI_ENQUADRAMENTO").trimmed();
        if (imp.IPI.cEnq.isEmpty()) imp.IPI.cEnq = QStringLiteral("999");
        imp.IPI.vBC = Dec(c, "IPI_VBASE");
        imp.IPI.pIPI = Dec(c, "IPI_ALIQUOTA");
        imp.IPI.vIPI = Dec(c, "IPI_VIMPOSTO");
      }
      det.infAdProd = Txt(c, "INF_ADICIONAL");
    }
  });
}

// Writes a single payment entry for the whole invoice, with the header's total as its amount.
void TdmNFe::doPreencherFormaPagamento() {
  Etapa("[PREENCHIMENTO FORMAS DE PAGAMENTO DA NF-E]\r\n", [this] {
    TpagCollectionItem &pag = fNotaF->NFe().pag.New();
    const QString codigo = Txt(cdsCabecalho, "MEIO_PAGAMENTO").trimmed();
    pag.tPag = EnumDe<TpcnFormaPagamento>(codigo);
    if (pag.tPag == fpCartaoCredito || pag.tPag == fpCartaoDebito) pag.tpIntegra = tiPagNaoIntegrado;
    // When the code says there is no payment the amount stays unset, although the invoice total
    // may be positive.
    if (pag.tPag != fpSemPagamento) pag.vPag = Dec(cdsCabecalho, "VL_TOTAL_NF");
    // The free description accompanies only the code for other means of payment.
    if (pag.tPag == fpOutro) pag.xPag = QStringLiteral("Outra Forma de Pagamento");
  });
}

// Copies the totals from the header row; they are not added up from the items here. The exceptions
// are the single-phase sums gathered by the items step and the import tax, fixed at zero.
void TdmNFe::doPreencherTotalizadores() {
  Etapa("[PREENCHIMENTO TOTALIZADORES DA NF-E]\r\n", [this] {
    TNFe &nfe = fNotaF->NFe();
    TTabelaMemoria *c = cdsCabecalho;
    TICMSTot &t = nfe.Total.ICMSTot;
    const int crt = Int(cdsEmissor, "CRT");
    // Own ICMS, PIS and COFINS totals are shown for the normal regime, or for a simplified issuer
    // with a 90/900 item. Otherwise they are zero, in line with items whose own ICMS was zeroed.
    if (fPossuiCsosn900 || crt == 2 || crt == 3) {
      t.vBC = Dec(c, "VL_BASE_ICMS");
      t.vICMS = Dec(c, "VL_ICMS");
      t.vPIS = Dec(c, "VL_PIS");
      t.vCOFINS = Dec(c, "VL_COFINS");
      if (Dbl(c, "V_ICMS_UF_DEST") > 0) {
        t.vICMSUFDest = Dec(c, "V_ICMS_UF_DEST");
        t.vICMSUFRemet = Dec(c, "V_ICMS_UF_REMET");
      }
    } else {
      t.vBC = t.vICMS = t.vPIS = t.vCOFINS = TDecimal();
    }
    // Needs a positive base as well as the setting, so an invoice without reform values gets no
    // empty totals group. The deferred amounts inside are set only when positive.
    if (IsPreencheTagsRTC() && Dbl(c, "IBSCBS_V_BC") > 0) {
      TIBSCBSTot &r = nfe.Total.IBSCBSTot;
      r.vBCIBSCBS = Dbl(c, "IBSCBS_V_BC");
      r.gIBS.vIBS = Dbl(c, "IBSCBS_V_IBS");
      r.gIBS.gIBSUF.vIBSUF = Dbl(c, "IBSCBS_V_IBS_UF");
      r.gIBS.gIBSMun.vIBSMun = Dbl(c, "IBSCBS_V_IBS_MUN");
      r.gCBS.vCBS = Dbl(c, "IBSCBS_V_CBS");
      if (Dbl(c, "IBSCBS_V_DIF_UF") > 0) r.gIBS.gIBSUF.vDif = Dbl(c, "IBSCBS_V_DIF_UF");
      if (Dbl(c, "IBSCBS_V_DIF_MUN") > 0) r.gIBS.gIBSMun.vDif = Dbl(c, "IBSCBS_V_DIF_MUN");
      if (Dbl(c, "IBSCBS_V_DIF_CBS") > 0) r.gCBS.vDif = Dbl(c, "IBSCBS_V_DIF_CBS");
      nfe.Total.vNFTot = Dbl(c, "IBSCBS_V_NF_TOTAL");
    }
    t.vProd = Dec(c, "VL_PRODUTOS");
    t.vFrete = Dec(c, "VL_FRETE");
    t.vSeg = Dec(c, "VL_SEGURO");
    t.vDesc = Dec(c, "VL_DESCONTO");
    t.vBCST = Dec(c, "VL_BASE_ICMS_ST");
    t.vST = Dec(c, "VL_ICMS_ST");
    t.vII = TDecimal();
    t.vIPI = Dec(c, "VL_IPI");
    t.vIPIDevol = Dec(c, "VL_IPI_DEVOLUCAO");
    t.vOutro = Dec(c, "VL_OUTRAS");
    t.vNF = Dec(c, "VL_TOTAL_NF");
    // Same condition as the items' vTotTrib; on returns and for other buyers the total is zero
    // whatever the header holds.
    t.vTotTrib = nfe.Ide.finNFe != fnDevolucao && nfe.Ide.indFinal == cfConsumidorFinal
                     ? Dec(c, "VL_APROXI_IMPOSTO")
                     : TDecimal();
    // The withheld amount decides for both fields: if it sums to zero, the quantity is not written
    // either.
    if (fICMSMonoRet > 0) {
      t.vICMSMonoRet = TDecimal::De(fICMSMonoRet, "vICMSMonoRet");
      t.qBCMonoRet = TDecimal::De(fqBCMonoRet, "qBCMonoRet");
    }
  });
}

// Lists who else may fetch the document. Without a list on the issuer, only one from Bahia (BA)
// gets an entry, taken from the settings with a built-in default; issuers of other states get
// none.
void TdmNFe::doPreencherCnpjAutorizados() {
  Etapa("[CNPJ AUTORIZADO NF-E]\r\n", [this] {
    TNFe &nfe = fNotaF->NFe();
    const QString autorizados = Txt(cdsEmissor, "CNPJ_AUTORIZADO");
    if (autorizados.isEmpty()) {
      if (Txt(cdsEmissor, "UF") == QLatin1String("BA"))
        nfe.autXML.New().CNPJCPF = THelperIni::doLeString(
            QStringLiteral("PARAMETROS"), QStringLiteral("CNPJ_AUTORIZADO_PADRAO"),
            QStringLiteral("29429254446072"));
      return;
    }
    // The issuer's column is a comma-separated list, and blanks around each number are removed.
    for (const QString &peca : autorizados.split(QLatin1Char(',')))
      nfe.autXML.New().CNPJCPF = peca.trimmed();
  });
}

void TdmNFe::doPreencheGuiaTransitoAnimal() {
  Etapa("[GUIA DE TRÂNSITO ANIMAL NF-E]\r\n", [this] {
    TTabelaMemoria *c = cdsCabecalho;
    // State and number together identify the guide. If either is missing the group is left
    // untouched, even when type or series is filled.
    if (Txt(c, "UF_GUIA").isEmpty() || Txt(c, "N_GUIA").isEmpty()) return;
    TguiaTransito &g = fNotaF->NFe().agropecuario.guiaTransito;
    g.tpGuia = Txt(c, "TP_GUIA");
    g.UFGuia = Txt(c, "UF_GUIA");
    g.serieGuia = Txt(c, "SERIE_GUIA");
    g.nGuia = Txt(c, "N_GUIA");
  });
}

// Builds the additional information text from the stored remark followed by the tax notes. The "|"
// characters separate the lines of the text.
void TdmNFe::doPreencherRodape() {
  Etapa("[PREENCHIMENTO DO RODAPÉ NF-E]\r\n", [this] {
    TTabelaMemoria *c = cdsCabecalho;
    QString texto = Txt(c, "OBSERVACAO");
    if (Dbl(c, "V_ICMS_UF_DEST") > 0)
      texto += QStringLiteral("||ICMS Interestadual UF Destino: R$") + Moeda(Dbl(c, "V_ICMS_UF_DEST"));
    // Unlike the totals group, this note does not ask for a positive base: with the setting on, it
    // is written even when the amounts are zero.
    if (IsPreencheTagsRTC()) {
      const double mun = Dbl(c, "IBSCBS_V_IBS_MUN"), uf = Dbl(c, "IBSCBS_V_IBS_UF"),
                   cbs = Dbl(c, "IBSCBS_V_CBS");
      // The last figure adds the three amounts before formatting: 1.00 municipal, 2.00 state and
      // 9.00 CBS give 12.00.
      texto += QStringLiteral("||Valores Reforma Tributária:") + QStringLiteral("|IBS Mun.: R$ ") +
               Moeda(mun) + QStringLiteral("|IBS UF: R$ ") + Moeda(uf) +
               QStringLiteral("|CBS: R$ ") + Moeda(cbs) + QStringLiteral("|Total IVA Dual: R$ ") +
               Moeda(mun + uf + cbs);
    }
    fNotaF->NFe().InfAdic.infCpl = texto;
  });
}
