/*
 * Runs a filled-in invoice through numbered business rules and gathers a text line for each one
 * that fails. Validar resets the state and calls the rule groups in a fixed order; a group works
 * out its conditions and hands them to doRegra, which records a timed step and, on failure,
 * appends the rejection to fRejeicoes. A failed rule does not stop the later ones, so a single run
 * reports all the problems it finds. The joined lines become Erros, and Log turns the recorded
 * steps into a readable trace. Besides the invoice, the groups depend on Agora, set by Validar,
 * and on CodigoUF, VersaoDF, tpEmis and Ambiente, which must hold their values before the run.
 */
#include "engine/regras/TNFeValidarRegras.h"

#include "engine/docs/Docs.Funcoes.h"
#include "engine/model/NFe.Chave.h"

#include <QStringList>
#include <cstdlib>

namespace {

// Ends the log lines and also separates the rejections: Rejeicoes splits on it, so a rule text
// that contained a line break would come back as two rejections.
const QString kCRLF = QStringLiteral("\r\n");
// Text that stands in a barcode field when the product has none. The comparison is exact, so other
// spellings or casing count as a real GTIN and go through the digit check.
const QString kSemGTIN = QStringLiteral("SEM GTIN");
// Product code that marks an item as GLP: rules 854 and 855 apply to items that carry it, rule 461
// to items that do not.
constexpr int kANPGLP = 210203001;
// Totals may differ by up to 0.001 (raw units of the 4-decimal type).
constexpr int64_t kTolerancia = 10;

// Works on the raw integers, so no floating-point rounding enters the comparison. The limit itself
// still counts as equal: with the default, 100.0000 against 100.0010 is a raw distance of 10 and
// passes, while 100.0011 is 11 and differs.
bool IsDiferente(TDecimal a, TDecimal b, int64_t aTolerancia = kTolerancia) {
  return std::llabs(a.Bruto() - b.Bruto()) > aTolerancia;
}

// The document without punctuation: an alphanumeric CNPJ keeps its letters.
QString SemPontuacao(const QString &aTexto) {
  // Upper-casing makes comparisons between two documents independent of case, and the bare length
  // then tells a CPF (11) from a CNPJ (14). For example "12.abc.345/01de-35" becomes
  // "12ABC34501DE35", 14 characters.
  QString limpo;
  for (const QChar c : aTexto)
    if (c.isLetterOrNumber()) limpo += c.toUpper();
  return limpo;
}

// Formats a duration, not a time of day, so the hours do not wrap at 24. For 3723004 ms the
// remainder is 4 ms and the 3723 s split into 1 h, 2 min and 3 s, giving "01:02:03:004".
QString Hora(qint64 aMilissegundos) {
  const qint64 ms = aMilissegundos % 1000;
  const qint64 s = aMilissegundos / 1000;
  return QStringLiteral("%1:%2:%3:%4")
      .arg(s / 3600, 2, 10, QLatin1Char('0'))
      .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
      .arg(s % 60, 2, 10, QLatin1Char('0'))
      .arg(ms, 3, 10, QLatin1Char('0'));
}

QDateTime DataHora(TDataHora aValor) {
  return aValor.ToDateTime();
}

// A municipality code has seven digits and begins with the two-digit state code, so the integer
// division leaves the state: 3550308 / 100000 is 35.
bool IsMunicipioDaUF(int aCodigoMunicipio, const QString &aUF) {
  return aCodigoMunicipio / 100000 == CodigoDaUF(aUF);
}

// One filled field is enough to make the group count as present, so a half-filled pickup or
// delivery place is still checked instead of being skipped.
bool IsLocalInformado(const TLocal &aLocal) {
  return !aLocal.CNPJCPF.isEmpty() || !aLocal.xLgr.isEmpty() || aLocal.cMun != 0 ||
         !aLocal.UF.isEmpty();
}

// Decides three things that must agree: whether an item is excused from the NCM, whether the ISSQN
// rules 530 and 287 apply, and which PIS and COFINS totals the item adds to.
bool IsServico(const TDetCollectionItem &aItem) {
  const TISSQN &iss = aItem.Imposto.ISSQN;
  return !iss.cListServ.isEmpty() || !iss.vBC.IsZero() || !iss.vISSQN.IsZero();
}

// An explicit "SEM GTIN" counts as no barcode here, which keeps it away from the digit and prefix
// checks. Rule 889 looks at the raw field instead and accepts that text as an answer.
bool IsGTINInformado(const QString &aGTIN) {
  return !aGTIN.isEmpty() && aGTIN != kSemGTIN;
}

// The date-time of departure, with the separate time when the date came without one.
QDateTime SaidaEntrada(const TIde &aIde) {
  // Midnight is read as a date without a time. A departure at 00:00 with hSaiEnt 14:30 becomes
  // 14:30 of that day, which matters to rule 506: against an emission at 10:15 of the same day the
  // bare date would look earlier. A time already present in dSaiEnt wins over hSaiEnt.
  QDateTime saida = DataHora(aIde.dSaiEnt);
  if (saida.time() == QTime(0, 0) && !aIde.hSaiEnt.IsVazio()) saida.setTime(aIde.hSaiEnt.Hora());
  return saida;
}

} // namespace

// Stores the milliseconds since Validar started the timer rather than a clock time; Log adds them
// to fInicio later. The timer must therefore be running before the first step is recorded.
void TNFeValidarRegras::doLog(const QString &aCodigo, const QString &aRotulo) {
  fPassos.push_back({fCronometro.elapsed(), aCodigo, aRotulo});
}

// Rebuilds the trace on demand from the recorded steps, and is empty while there are none. With a
// start at 10:00:00:000, a step at 125 ms prints as "10:00:00:125 - Validar: 226-Código da UF do
// Emitente". The opening step has no code and so goes without the "Validar: " part.
QString TNFeValidarRegras::Log() const {
  if (fPassos.empty()) return {};
  const QString hora = QStringLiteral("hh:mm:ss:zzz");
  QString log;
  for (const TPasso &p : fPassos) {
    log += fInicio.addMSecs(static_cast<int>(p.Ms)).toString(hora) + QStringLiteral(" - ");
    if (!p.Codigo.isEmpty()) log += QStringLiteral("Validar: ") + p.Codigo + QLatin1Char('-');
    log += p.Rotulo + kCRLF;
  }
  // The closing line uses fDuracao and Erros, which Validar fills in last, so the text is complete
  // only after Validar has returned. With no rejections, "Erros:" stands alone.
  log += fInicio.addMSecs(static_cast<int>(fDuracao)).toString(hora) +
         QStringLiteral(" - Fim da Validação. Tempo: ") + Hora(fDuracao) + kCRLF +
         QStringLiteral("Erros:") + Erros + kCRLF;
  return log;
}

// The flag states the violation, not the success: true means the rule rejects the invoice. The
// step is logged before the flag is looked at, so the log also shows the rules that passed.
void TNFeValidarRegras::doRegra(const QString &aCodigo, const QString &aRotulo, bool aFalhou,
                                const QString &aTexto, int aItem) {
  doLog(aCodigo, aRotulo);
  if (!aFalhou) return;
  fRejeicoes += aTexto;
  // Document-level rules pass no item number and get no suffix. A rejection of the third item ends
  // in " [nItem: 3]", the only thing that tells apart equal texts from several items.
  if (aItem > 0) fRejeicoes += QStringLiteral(" [nItem: %1]").arg(aItem);
  fRejeicoes += kCRLF;
}

// Can be called again on the same object, because the results of the previous run are cleared
// first. aAgora is the reference for the date rules, while fInicio and the timer serve the log
// alone, so a caller can judge an invoice as of another moment. Returns true when no rule failed.
bool TNFeValidarRegras::Validar(const QDateTime &aAgora) {
  Agora = aAgora;
  Erros.clear();
  fPassos.clear();
  // An estimate of the steps, a fixed share plus a share for each item, that spares repeated
  // growth of the vector. Going over it costs a reallocation and nothing else.
  fPassos.reserve(64 + 32 * static_cast<size_t>(fNFe.Det.Count()));
  fRejeicoes.clear();
  fInicio = QTime::currentTime();
  fCronometro.start();
  doLog({}, QStringLiteral("Inicio da Validação"));

  doValidarComuns();
  // The other groups run for whatever model the invoice has. The order of these calls is also the
  // order of the rejections in Erros and of the steps in the log.
  if (fNFe.Ide.modelo == 55) doValidarModelo55();
  doValidarChaveEIdentificacao();
  doValidarPartes();
  doValidarItens();
  doValidarTotais();
  doValidarPagamentos();

  // The heading with the invoice number goes into Erros and not into fRejeicoes, so Rejeicoes
  // returns bare rule lines. An empty Erros is what Validar reports as success.
  if (!fRejeicoes.isEmpty())
    Erros = QStringLiteral("Erro(s) nas Regras de negócios da NF-e: ") +
            QString::number(fNFe.Ide.nNF) + kCRLF + fRejeicoes;
  fDuracao = fCronometro.elapsed();
  return Erros.isEmpty();
}

// Each rejection ends with the separator, so a plain split would leave an empty last entry;
// skipping empty parts removes it and yields an empty list when nothing failed.
QStringList TNFeValidarRegras::Rejeicoes() const {
  return fRejeicoes.split(kCRLF, Qt::SkipEmptyParts);
}

void TNFeValidarRegras::doValidarComuns() {
  const TIde &ide = fNFe.Ide;
  const QDateTime emissao = DataHora(ide.dEmi);

  // The state is taken from the issuer's municipality code and not from the UF text; rule 273
  // checks separately that those two agree.
  doRegra(QStringLiteral("226"), QStringLiteral("Código da UF do Emitente"),
          fNFe.Emit.enderEmit.cMun / 100000 != CodigoUF,
          QStringLiteral("226-Rejeição: Código da UF do Emitente diverge da UF autorizadora"));
  // An emission exactly 30 days before Agora still passes, as the comparison is strict.
  doRegra(QStringLiteral("228"), QStringLiteral("Data de Emissão muito atrasada"),
          emissao < Agora.addDays(-30),
          QStringLiteral("228-Rejeição: Data de Emissão muito atrasada"));
  // Uniqueness of the access key is the authority's own check; only noted here.
  doLog(QStringLiteral("512"), QStringLiteral("Chave de acesso com informações divergentes"));
  // The small margin keeps a version meant as 3.10 from failing when its floating-point value lies
  // a hair below the literal. The tests against 4.00 further down do the same and should keep the
  // same margin among themselves.
  doRegra(QStringLiteral("701"), QStringLiteral("Versão inválida"), VersaoDF < 3.10 - 1e-9,
          QStringLiteral("701-Rejeição: Versão inválida"));
  // Allows the issuer's clock to run up to five minutes ahead of Agora.
  doRegra(QStringLiteral("703"), QStringLiteral("Data-Hora de Emissão posterior"),
          emissao > Agora.addSecs(5 * 60),
          QStringLiteral("703-Rejeição: Data-Hora de Emissão posterior ao horário de recebimento"));
  doRegra(QStringLiteral("897"), QStringLiteral("Código numérico em formato inválido"),
          !CodigoNumericoValido(ide.cNF, ide.nNF, 8),
          QStringLiteral("897-Rejeição: Código numérico em formato inválido "));
}

void TNFeValidarRegras::doValidarModelo55() {
  const TIde &ide = fNFe.Ide;
  const TDest &dest = fNFe.Dest;
  // States are trimmed and upper-cased before use, so " ex" is recognised as abroad and a
  // difference in case does not trip the comparison of the two states in rule 773.
  const QString ufDest = dest.EnderDest.UF.trimmed().toUpper();
  const QString ufEmit = fNFe.Emit.enderEmit.UF.trimmed().toUpper();
  const QDateTime emissao = DataHora(ide.dEmi);

  // A return may name its source document on an item instead of in the header. One item with a key
  // is enough to satisfy rule 321 for the whole invoice.
  bool chaveNoItem = false;
  for (const TDetCollectionItem &item : fNFe.Det)
    chaveNoItem = chaveNoItem || !item.DFeReferenciado.chaveAcesso.isEmpty();
  doRegra(QStringLiteral("321"), QStringLiteral("NF-e devolução sem NF referenciada"),
          ide.finNFe == fnDevolucao && ide.NFref.IsVazia() && !chaveNoItem,
          QStringLiteral("321-Rejeição: NF-e devolução não possui NF referenciada"));

  // The departure date is optional. This flag guards rules 504 to 506, because the value converted
  // from an empty date must not be compared with anything.
  const bool temSaida = !ide.dSaiEnt.IsVazio();
  const QDateTime saida = SaidaEntrada(ide);
  doRegra(QStringLiteral("504"), QStringLiteral("Data de Entrada/Saída posterior"),
          temSaida && saida > Agora.addDays(30),
          QStringLiteral("504-Rejeição: Data de Entrada/Saída posterior ao permitido"));
  doRegra(QStringLiteral("505"), QStringLiteral("Data de Entrada/Saída anterior"),
          temSaida && saida < Agora.addDays(-30),
          QStringLiteral("505-Rejeição: Data de Entrada/Saída anterior ao permitido"));
  doRegra(QStringLiteral("506"), QStringLiteral("Data de Saída menor que a Data de Emissão"),
          temSaida && saida < emissao,
          QStringLiteral("506-Rejeição: Data de Saída menor que a Data de Emissão"));
  doRegra(QStringLiteral("710"), QStringLiteral("Formato de DANFE"),
          ide.tpImp == tiNFCe || ide.tpImp == tiMsgEletronica,
          QStringLiteral("710-Rejeição: NF-e com formato de DANFE inválido"));
  doRegra(QStringLiteral("711"), QStringLiteral("Contingência off-line"), ide.tpEmis == teOffLine,
          QStringLiteral("711-Rejeição: NF-e com contingência off-line"));

  // Rules 254 and 255 together demand exactly one reference from a complementary invoice: none
  // breaks the first, two or more break the second.
  const bool complementar = ide.finNFe == fnComplementar;
  doRegra(QStringLiteral("254"), QStringLiteral("NF-e complementar sem NF referenciada"),
          complementar && ide.NFref.IsVazia(),
          QStringLiteral("254-Rejeição: NF-e complementar não possui NF referenciada"));
  doRegra(QStringLiteral("255"), QStringLiteral("NF-e complementar com mais de uma referência"),
          complementar && ide.NFref.Count() > 1,
          QStringLiteral("255-Rejeição: NF-e complementar possui mais de uma NF referenciada"));

  // Both flags gather over all the references and are reported once after the loop, so several bad
  // references give one rejection for each rule. For other kinds of invoice they stay false and
  // the two rules pass.
  bool outroCNPJ = false;
  bool outraUF = false;
  if (complementar) {
    const QString emitente = SemPontuacao(fNFe.Emit.CNPJCPF);
    for (const TNFrefCollectionItem &ref : ide.NFref) {
      // A reference comes in one of several forms, and the fields of the unused forms are blank or
      // zero. Those are skipped, otherwise a reference by access key would fail for having no CNPJ
      // in RefNF.
      const QString cnpjNF = SemPontuacao(ref.RefNF.CNPJ);
      const QString cnpjNFP = SemPontuacao(ref.RefNFP.CNPJCPF);
      outroCNPJ = outroCNPJ || (!cnpjNF.isEmpty() && cnpjNF != emitente) ||
                  (!cnpjNFP.isEmpty() && cnpjNFP != emitente);
      if (!ref.refNFe.isEmpty()) outraUF = outraUF || UFDaChave(ref.refNFe) != ide.cUF;
      if (ref.RefNF.cUF != 0) outraUF = outraUF || ref.RefNF.cUF != ide.cUF;
      if (ref.RefNFP.cUF != 0) outraUF = outraUF || ref.RefNFP.cUF != ide.cUF;
    }
  }
  doRegra(QStringLiteral("269"), QStringLiteral("CNPJ da NF referenciada"), outroCNPJ,
          QStringLiteral(
              "269-Rejeição: CNPJ Emitente da NF Complementar difere do CNPJ da NF Referenciada"));
  doRegra(QStringLiteral("678"), QStringLiteral("UF da NF referenciada"), outraUF,
          QStringLiteral("678-Rejeição: NF referenciada com UF diferente da NF-e complementar"));
  doRegra(QStringLiteral("794"), QStringLiteral("Entrega a domicílio"),
          ide.indPres == pcEntregaDomicilio,
          QStringLiteral("794-Rejeição: NF-e com indicativo de NFC-e com entrega a domicílio"));

  const QString docDest = SemPontuacao(dest.CNPJCPF);
  // The document validators return an empty text for a valid number, so a text that is not empty
  // is the failure. Up to 11 characters are treated as a CPF; a CNPJ is left to rule 208 in
  // doValidarPartes. A recipient without a document is not judged here.
  doRegra(QStringLiteral("237"), QStringLiteral("CPF do destinatário"),
          !docDest.isEmpty() && docDest.size() <= 11 && !ValidarCPF(docDest).isEmpty(),
          QStringLiteral("237-Rejeição: CPF do destinatário inválido"));
  doRegra(QStringLiteral("721"), QStringLiteral("Interestadual sem CNPJ/CPF"),
          ide.idDest == doInterestadual && docDest.isEmpty(),
          QStringLiteral("721-Rejeição: Operação interestadual deve informar CNPJ ou CPF"));
  // A foreign identification in an internal operation is accepted when the buyer is the final
  // consumer.
  doRegra(QStringLiteral("723"), QStringLiteral("Interna com idEstrangeiro"),
          ide.idDest == doInterna && !dest.idEstrangeiro.isEmpty() &&
              ide.indFinal != cfConsumidorFinal,
          QStringLiteral("723-Rejeição: Operação interna com idEstrangeiro informado deve ser "
                         "para consumidor final"));
  doRegra(QStringLiteral("724"), QStringLiteral("Nome do destinatário"),
          dest.xNome.trimmed().isEmpty(),
          QStringLiteral("724-Rejeição: NF-e sem o nome do destinatário"));
  doRegra(QStringLiteral("726"), QStringLiteral("Endereço do destinatário"),
          dest.EnderDest.xLgr.trimmed().isEmpty(),
          QStringLiteral("726-Rejeição: NF-e sem a informação de endereço do destinatário"));
  // Read as: a recipient in Brazil must carry a municipality code with a valid check digit.
  doRegra(QStringLiteral("509"), QStringLiteral("Código de município do destinatário"),
          ufDest != QLatin1String("EX") && !ValidarCodigoMunicipio(dest.EnderDest.cMun),
          QStringLiteral("509-Rejeição: Informado código de município diferente de \"9999999\" "
                         "para operação com o exterior"));
  doRegra(QStringLiteral("727"), QStringLiteral("Exterior com UF diferente de EX"),
          ide.idDest == doExterior && ufDest != QLatin1String("EX"),
          QStringLiteral("727-Rejeição: Operação com Exterior e UF diferente de EX"));
  doRegra(QStringLiteral("771"), QStringLiteral("Interestadual com UF EX"),
          ide.idDest == doInterestadual && ufDest == QLatin1String("EX"),
          QStringLiteral("771-Rejeição: Operação Interestadual e UF de destino com EX"));
  // A buyer who is present may live in another state, so pcPresencial is exempt. A blank recipient
  // state counts as different from the issuer's.
  doRegra(QStringLiteral("773"), QStringLiteral("Interna com UF de destino diferente"),
          ide.idDest == doInterna && ufDest != ufEmit && ide.indPres != pcPresencial,
          QStringLiteral("773-Rejeição: Operação Interna e UF de destino difere da UF do "
                         "emitente - não presencial"));
  doRegra(QStringLiteral("790"), QStringLiteral("Exterior para contribuinte"),
          ide.idDest == doExterior && dest.indIEDest == inContribuinte,
          QStringLiteral("790-Rejeição: Operação com Exterior para destinatário Contribuinte de "
                         "ICMS"));

  // Rules 768 and 769 mirror each other: the payment group is forbidden before layout 4.00 and
  // required from it on, so at most one of them can fail.
  const bool layout4 = VersaoDF >= 4.00 - 1e-9;
  doRegra(QStringLiteral("768"), QStringLiteral("Grupo de pagamentos na versão anterior"),
          !layout4 && !fNFe.pag.IsVazia(),
          QStringLiteral("768-Rejeição: NF-e não deve possuir o grupo de Formas de Pagamento"));
  doRegra(QStringLiteral("769"), QStringLiteral("Grupo de pagamentos"),
          layout4 && fNFe.pag.IsVazia(),
          QStringLiteral("769-Rejeição: NF-e deve possuir o grupo de Formas de Pagamento"));
  doRegra(QStringLiteral("864"), QStringLiteral("Presencial fora do estabelecimento"),
          ide.indPres == pcPresencialForaEstabelecimento && ide.NFref.IsVazia(),
          QStringLiteral("864-Rejeição: NF-e com indicativo de Operação presencial, fora do "
                         "estabelecimento e não informada NF referenciada"));
  const TTransp &transp = fNFe.Transp;
  // A plate, a trailer or a wagon is enough on its own to reject an interstate operation.
  doRegra(QStringLiteral("868"), QStringLiteral("Veículo e reboque em operação interestadual"),
          ide.idDest == doInterestadual && (!transp.veicTransp.placa.isEmpty() ||
                                            !transp.Reboque.IsVazia() || !transp.vagao.isEmpty()),
          QStringLiteral("868-Rejeição: Grupos Veiculo Transporte e Reboque não devem ser "
                         "informados"));

  // From here on the rules concern the bill and its instalments, which are judged for normal and
  // complementary invoices. A rule that must also cover returns has to stand above this line.
  if (ide.finNFe != fnNormal && ide.finNFe != fnComplementar) return;
  const TFat &fat = fNFe.Cobr.Fat;
  const bool temFatura =
      !fat.nFat.isEmpty() || !fat.vOrig.IsZero() || !fat.vDesc.IsZero() || !fat.vLiq.IsZero();
  doRegra(QStringLiteral("895"), QStringLiteral("Desconto da fatura"), fat.vDesc > fat.vOrig,
          QStringLiteral(
              "895-Rejeição: Valor do Desconto da Fatura maior que Valor Original da Fatura"));
  // With an original value of 1000.00 and a discount of 50.00, the net value must be 950.00, give
  // or take 0.001.
  doRegra(QStringLiteral("902"), QStringLiteral("Valor líquido da fatura"),
          temFatura && IsDiferente(fat.vLiq, fat.vOrig - fat.vDesc),
          QStringLiteral("902-Rejeição: Valor Liquido da Fatura difere do Valor Original menos o "
                         "Valor do Desconto"));

  TDecimal somaParcelas;
  // Starts out invalid, so the first instalment has no predecessor to be compared with.
  QDate vencimentoAnterior;
  for (const TDupCollectionItem &dup : fNFe.Cobr.Dup) {
    somaParcelas += dup.vDup;
    const QDate vencimento = dup.dVenc.IsVazio() ? QDate() : dup.dVenc.Data();
    doRegra(QStringLiteral("857"), QStringLiteral("Número da parcela"),
            dup.nDup.trimmed().isEmpty(),
            QStringLiteral("857-Rejeição: Número da parcela inválido ou não informado"));
    // Dates are compared without the time, so an instalment due on the day of emission passes. A
    // missing date fails here and is then left out of rule 867, which keeps one mistake from being
    // reported twice.
    doRegra(QStringLiteral("894"), QStringLiteral("Vencimento da parcela"),
            !vencimento.isValid() || vencimento < emissao.date(),
            QStringLiteral("894-Rejeição: Data de vencimento da parcela não informada ou menor "
                           "que Data de Emissão"));
    doRegra(QStringLiteral("867"), QStringLiteral("Vencimento da parcela anterior"),
            vencimento.isValid() && vencimentoAnterior.isValid() && vencimento < vencimentoAnterior,
            QStringLiteral("867-Rejeição: Data de vencimento da parcela não informada ou menor que "
                           "a Data de vencimento da parcela anterior"));
    // An instalment without a date does not reset the sequence: the next one is compared with the
    // last valid date. Equal dates pass.
    if (vencimento.isValid()) vencimentoAnterior = vencimento;
  }
  if (!fNFe.Cobr.Dup.IsVazia()) {
    // An invoice may leave the net value at zero; the original value less the discount then takes
    // its place as the amount to be covered.
    const TDecimal esperado = fat.vLiq > TDecimal() ? fat.vLiq : fat.vOrig - fat.vDesc;
    // A shortfall is what fails; a higher sum passes. For a net value of 950.00, instalments of
    // 475.00 and 474.99 fall short by 0.01, a raw 100 against the limit of 10, and are rejected,
    // while a sum of 950.02 is accepted.
    doRegra(QStringLiteral("851"), QStringLiteral("Soma das parcelas"),
            esperado.Bruto() - somaParcelas.Bruto() > kTolerancia,
            QStringLiteral(
                "851-Rejeição: Soma do valor das parcelas difere do Valor Líquido da Fatura"));
  }
}

void TNFeValidarRegras::doValidarChaveEIdentificacao() {
  const TIde &ide = fNFe.Ide;

  const QString chave = DigitosDoDocumento(fNFe.infNFe.ID);
  // The key has 43 positions followed by their modulo 11 check digit. The length is tested first,
  // so the digit is computed for a key of the right size and any other length is rejected
  // outright.
  doRegra(QStringLiteral("253"), QStringLiteral("Dígito verificador da chave de acesso"),
          chave.size() != 44 || DigitoModulo11(chave.left(43)) != chave.right(1).toInt(),
          QStringLiteral("253-Rejeição: Digito Verificador da chave de acesso composta inválida"));
  doRegra(QStringLiteral("270"), QStringLiteral("Dígito do município do fato gerador"),
          !ValidarCodigoMunicipio(ide.cMunFG),
          QStringLiteral("270-Rejeição: Código Município do Fato Gerador: dígito inválido"));
  doRegra(QStringLiteral("271"), QStringLiteral("UF do município do fato gerador"),
          !IsMunicipioDaUF(ide.cMunFG, fNFe.Emit.enderEmit.UF),
          QStringLiteral("271-Rejeição: Código Município do Fato Gerador: difere da UF do "
                         "emitente"));

  // Two settings meet here: ide.tpEmis is what the invoice declares, and tpEmis alone is the mode
  // this validator runs under. Rule 570 catches a contingency invoice in normal mode, rule 713 an
  // invoice of another type in SVC mode.
  const bool documentoSVC = ide.tpEmis == teSVCAN || ide.tpEmis == teSVCRS;
  doRegra(QStringLiteral("570"), QStringLiteral("Tipo de emissão SCAN/SVC"),
          (ide.tpEmis == teSCAN || documentoSVC) && tpEmis == teNormal,
          QStringLiteral("570-Rejeição: Tipo de Emissão 3, 6 ou 7 só é válido nas contingências "
                         "SCAN/SVC"));
  doRegra(QStringLiteral("713"), QStringLiteral("Tipo de emissão na SVC"),
          (tpEmis == teSVCAN || tpEmis == teSVCRS) && !documentoSVC,
          QStringLiteral("713-Rejeição: Tipo de Emissão diferente de 6 ou 7 para contingência da "
                         "SVC acessada"));
  doRegra(QStringLiteral("252"), QStringLiteral("Ambiente"), ide.tpAmb != Ambiente,
          QStringLiteral("252-Rejeição: Ambiente informado diverge do Ambiente de recebimento "
                         "(Tipo do ambiente da NF-e difere do ambiente do Web Service)"));
  doRegra(QStringLiteral("370"), QStringLiteral("Nota Fiscal Avulsa"),
          (ide.procEmi == peAvulsaFisco || ide.procEmi == peAvulsaContribuinte) &&
              ide.tpEmis != teNormal,
          QStringLiteral("370-Rejeição: Nota Fiscal Avulsa com tipo de emissão inválido"));
  // Rules 556 and 557 are opposites: a normal emission may carry neither the justification nor the
  // contingency date, and any other emission type must carry the justification.
  doRegra(QStringLiteral("556"), QStringLiteral("Justificativa em emissão normal"),
          ide.tpEmis == teNormal && (!ide.xJust.trimmed().isEmpty() || !ide.dhCont.IsVazio()),
          QStringLiteral("556-Justificativa de entrada em contingência não deve ser informada "
                         "para tipo de emissão normal"));
  doRegra(QStringLiteral("557"), QStringLiteral("Justificativa de contingência"),
          ide.tpEmis != teNormal && ide.xJust.trimmed().isEmpty(),
          QStringLiteral("557-A Justificativa de entrada em contingência deve ser informada"));
  // Converted even when dhCont is blank, so both rules below test IsVazio before they trust the
  // value. Unlike the emission date in rule 703, this one gets no allowance for a clock that runs
  // ahead.
  const QDateTime contingencia = DataHora(ide.dhCont);
  doRegra(QStringLiteral("558"), QStringLiteral("Data de entrada em contingência posterior"),
          !ide.dhCont.IsVazio() && contingencia > Agora,
          QStringLiteral("558-Rejeição: Data de entrada em contingência posterior a data de "
                         "recebimento"));
  doRegra(QStringLiteral("569"), QStringLiteral("Data de entrada em contingência atrasada"),
          !ide.dhCont.IsVazio() && contingencia < Agora.addDays(-30),
          QStringLiteral("569-Rejeição: Data de entrada em contingência muito atrasada"));
}

void TNFeValidarRegras::doValidarPartes() {
  const TEmit &emitente = fNFe.Emit;
  const QString ufEmit = emitente.enderEmit.UF.trimmed().toUpper();

  doRegra(QStringLiteral("207"), QStringLiteral("CNPJ do emitente"),
          !ValidarCNPJouCPF(emitente.CNPJCPF).isEmpty(),
          QStringLiteral("207-Rejeição: CNPJ do emitente inválido"));
  doRegra(QStringLiteral("272"), QStringLiteral("Dígito do município do emitente"),
          !ValidarCodigoMunicipio(emitente.enderEmit.cMun),
          QStringLiteral("272-Rejeição: Código Município do Emitente: dígito inválido"));
  doRegra(QStringLiteral("273"), QStringLiteral("UF do município do emitente"),
          !IsMunicipioDaUF(emitente.enderEmit.cMun, ufEmit),
          QStringLiteral("273-Rejeição: Código Município do Emitente: difere da UF do emitente"));
  // A blank registration is reported by 229 and a malformed one by 209, never both. The check
  // needs the state because registration formats differ from state to state.
  doRegra(QStringLiteral("229"), QStringLiteral("IE do emitente não informada"),
          emitente.IE.trimmed().isEmpty(),
          QStringLiteral("229-Rejeição: IE do emitente não informada"));
  doRegra(QStringLiteral("209"), QStringLiteral("IE do emitente"),
          !emitente.IE.trimmed().isEmpty() && !ValidarIE(emitente.IE, ufEmit).isEmpty(),
          QStringLiteral("209-Rejeição: IE do emitente inválida "));

  const QString docDest = SemPontuacao(fNFe.Dest.CNPJCPF);
  // The counterpart of rule 237: from 14 characters on the document is checked as a CNPJ. Shorter
  // ones are left alone here, so a CPF does not fail as a bad CNPJ.
  doRegra(QStringLiteral("208"), QStringLiteral("CNPJ do destinatário"),
          docDest.size() >= 14 && !ValidarCNPJ(docDest).isEmpty(),
          QStringLiteral("208-Rejeição: CNPJ do destinatário inválido"));

  // The pickup place is optional and is checked once something in it is filled in. Abroad the
  // municipality must be the fixed code 9999999, and the digit and state checks are switched off
  // because that code belongs to no state. The delivery place below follows the same scheme with
  // its own rule codes.
  const TLocal &retirada = fNFe.Retirada;
  if (IsLocalInformado(retirada)) {
    const QString uf = retirada.UF.trimmed().toUpper();
    const bool exterior = uf == QLatin1String("EX");
    doRegra(QStringLiteral("513"), QStringLiteral("Município do local de retirada no exterior"),
            exterior && retirada.cMun != 9999999,
            QStringLiteral("513-Rejeição: Código Município do Local de Retirada deve ser 9999999 "
                           "para UF retirada = \"EX\""));
    doRegra(QStringLiteral("276"), QStringLiteral("Dígito do município do local de retirada"),
            !exterior && !ValidarCodigoMunicipio(retirada.cMun),
            QStringLiteral("276-Rejeição: Código Município do Local de Retirada: dígito inválido"));
    doRegra(QStringLiteral("277"), QStringLiteral("UF do município do local de retirada"),
            !exterior && !IsMunicipioDaUF(retirada.cMun, uf),
            QStringLiteral("277-Rejeição: Código Município do Local de Retirada: difere da UF do "
                           "Local de Retirada"));
  }
  const TLocal &entrega = fNFe.Entrega;
  if (IsLocalInformado(entrega)) {
    const QString uf = entrega.UF.trimmed().toUpper();
    const bool exterior = uf == QLatin1String("EX");
    doRegra(QStringLiteral("515"), QStringLiteral("Município do local de entrega no exterior"),
            exterior && entrega.cMun != 9999999,
            QStringLiteral("515-Rejeição: Código Município do Local de Entrega deve ser 9999999 "
                           "para UF entrega = \"EX\""));
    doRegra(QStringLiteral("278"), QStringLiteral("Dígito do município do local de entrega"),
            !exterior && !ValidarCodigoMunicipio(entrega.cMun),
            QStringLiteral("278-Rejeição: Código Município do Local de Entrega: dígito inválido"));
    doRegra(QStringLiteral("279"), QStringLiteral("UF do município do local de entrega"),
            !exterior && !IsMunicipioDaUF(entrega.cMun, uf),
            QStringLiteral("279-Rejeição: Código Município do Local de Entrega: difere da UF do "
                           "Local de Entrega"));
  }

  const TTransporta &transportador = fNFe.Transp.Transporta;
  // The length chooses the check: more than 11 characters is a CNPJ, 1 to 11 a CPF. An empty
  // document skips both, as an invoice may have no carrier.
  const QString docTransp = SemPontuacao(transportador.CNPJCPF);
  const QString ufTransp = transportador.UF.trimmed().toUpper();
  const QString ieTransp = transportador.IE.trimmed();
  doRegra(QStringLiteral("542"), QStringLiteral("CNPJ do transportador"),
          docTransp.size() > 11 && !ValidarCNPJ(docTransp).isEmpty(),
          QStringLiteral("542-Rejeição: CNPJ do Transportador inválido"));
  doRegra(QStringLiteral("543"), QStringLiteral("CPF do transportador"),
          !docTransp.isEmpty() && docTransp.size() <= 11 && !ValidarCPF(docTransp).isEmpty(),
          QStringLiteral("543-Rejeição: CPF do Transportador inválido"));
  // The carrier's state is what its registration is checked against.
  doRegra(QStringLiteral("559"), QStringLiteral("UF do transportador"),
          !ieTransp.isEmpty() && ufTransp.isEmpty(),
          QStringLiteral("559-Rejeição: UF do Transportador não informada"));
  // Reached with both the registration and its state; a registration without a state has already
  // failed rule 559 and is not reported again.
  doRegra(QStringLiteral("544"), QStringLiteral("IE do transportador"),
          !ieTransp.isEmpty() && !ufTransp.isEmpty() && !ValidarIE(ieTransp, ufTransp).isEmpty(),
          QStringLiteral("544-Rejeição: IE do Transportador inválida"));

  // Each authorised party gets its own rule call, so the same code can appear several times in the
  // log and in the rejections. The length decides whether 325 or 323 is the one recorded.
  for (const TautXMLCollectionItem &aut : fNFe.autXML) {
    const QString doc = SemPontuacao(aut.CNPJCPF);
    if (doc.size() <= 11)
      doRegra(QStringLiteral("325"), QStringLiteral("CPF autorizado para download"),
              !ValidarCPF(doc).isEmpty(),
              QStringLiteral("325-Rejeição: CPF autorizado para download inválido"));
    else
      doRegra(QStringLiteral("323"), QStringLiteral("CNPJ autorizado para download"),
              !ValidarCNPJ(doc).isEmpty(),
              QStringLiteral("323-Rejeição: CNPJ autorizado para download inválido"));
  }
}

void TNFeValidarRegras::doValidarItens() {
  const TIde &ide = fNFe.Ide;
  const bool layout4 = VersaoDF >= 4.00 - 1e-9;
  // Operations excused from the batch data that rule 873 asks of medicines. Each code starting
  // with 5, within the state, has its interstate twin starting with 6. The match is on the whole
  // text, so a CFOP written with a dot would not be found.
  static const QStringList cfopsSemRastro = {"5118", "5119", "5120", "5922",
                                             "6118", "6119", "6120", "6922"};

  for (const TDetCollectionItem &det : fNFe.Det) {
    const TProd &prod = det.Prod;
    const TICMS &icms = det.Imposto.ICMS;
    const TISSQN &iss = det.Imposto.ISSQN;
    const int n = prod.nItem;
    const bool servico = IsServico(det);

    // Looks at the length alone, not at a table of valid codes. "00" is accepted as it stands, and
    // services are excused because they have no goods classification.
    doRegra(QStringLiteral("777"), QStringLiteral("NCM completo"),
            prod.NCM.size() < 8 && prod.NCM != QLatin1String("00") && !servico,
            QStringLiteral("777-Rejeição: Obrigatória a informação do NCM completo"), n);

    // The tax situations for which the tax is compared with base times rate. Items with another
    // CST are not compared, since their value need not follow that product.
    const bool cstComAliquota =
        icms.CST == cst00 || icms.CST == cst10 || icms.CST == cst20 || icms.CST == cst70;
    if (ide.finNFe == fnNormal && cstComAliquota) {
      // vBC x pICMS / 100 in the 4-decimal raw scale, exact in 128 bits.
      const __int128 produto = __int128(icms.vBC.Bruto()) * icms.pICMS.Bruto();
      // Both factors carry the 4-decimal scale, so their product carries it twice; one scale and
      // the 100 of the percentage are divided out. A base of 1000.00 (raw 10000000) at 18.00 (raw
      // 180000) gives 1800000000000, and divided by 1000000 that is raw 1800000, or 180.0000.
      const __int128 escala = __int128(TDecimal::Escala) * 100;
      // Integer division cuts towards zero, so half the divisor is added first, or subtracted for
      // a negative product, to round to the nearest unit.
      const __int128 esperado =
          (produto >= 0 ? produto + escala / 2 : produto - escala / 2) / escala;
      const __int128 diferenca = __int128(icms.vICMS.Bruto()) - esperado;
      // The limit is 100 raw units, one cent, and wider than kTolerancia. Against an expected
      // 180.00, a tax of 180.01 passes and 180.02 fails.
      doRegra(QStringLiteral("528"), QStringLiteral("Valor do ICMS"),
              diferenca > 100 || diferenca < -100,
              QStringLiteral("528-Rejeição: Valor do ICMS difere do produto BC e Alíquota"), n);
    }
    // The registration belongs to the recipient, but the relief is claimed item by item, so one
    // missing registration is reported for each item that claims it.
    doRegra(QStringLiteral("625"), QStringLiteral("Inscrição SUFRAMA"),
            icms.motDesICMS == mdiSuframa && fNFe.Dest.ISUF.trimmed().isEmpty(),
            QStringLiteral("625-Rejeição: Inscrição SUFRAMA deve ser informada na venda com "
                           "isenção para ZFM"),
            n);
    if (servico) {
      doRegra(QStringLiteral("530"), QStringLiteral("Inscrição Municipal"),
              fNFe.Emit.IM.trimmed().isEmpty(),
              QStringLiteral("530-Rejeição: Operação com tributação de ISSQN sem informar a "
                             "Inscrição Municipal"),
              n);
      doRegra(QStringLiteral("287"), QStringLiteral("Município do ISSQN"),
              !ValidarCodigoMunicipio(iss.cMunFG),
              QStringLiteral("287-Rejeição: Código Município do FG - ISSQN: dígito inválido"), n);
    }

    if (layout4) {
      // Rules 885 and 886 use this pair of flags to require both barcodes or neither.
      const bool ean = IsGTINInformado(prod.cEAN);
      const bool eanTrib = IsGTINInformado(prod.cEANTrib);
      if (ean) {
        // Kept so that the prefix is judged on a well-formed code alone; a bad check digit gives
        // 611 without a further 882. The tributable unit below does the same with 612 and 884.
        const bool gtinValido = ValidarGTIN(prod.cEAN).isEmpty();
        doRegra(QStringLiteral("611"), QStringLiteral("GTIN"), !gtinValido,
                QStringLiteral("611-Rejeição: GTIN (cEAN) inválido"), n);
        doRegra(QStringLiteral("882"), QStringLiteral("Prefixo do GTIN"),
                gtinValido && !ValidarPrefixoGTIN(prod.cEAN).isEmpty(),
                QStringLiteral("882-Rejeição: GTIN (cEAN) com prefixo inválido"), n);
        doRegra(QStringLiteral("885"), QStringLiteral("GTIN da unidade tributável"), !eanTrib,
                QStringLiteral("885-Rejeição: GTIN informado, mas não informado o GTIN da "
                               "unidade tributável"),
                n);
      }
      if (eanTrib) {
        const bool gtinValido = ValidarGTIN(prod.cEANTrib).isEmpty();
        doRegra(QStringLiteral("612"), QStringLiteral("GTIN da unidade tributável"), !gtinValido,
                QStringLiteral("612-Rejeição: GTIN da unidade tributável (cEANTrib) inválido"), n);
        doRegra(QStringLiteral("884"), QStringLiteral("Prefixo do GTIN da unidade tributável"),
                gtinValido && !ValidarPrefixoGTIN(prod.cEANTrib).isEmpty(),
                QStringLiteral(
                    "884-Rejeição: GTIN da unidade tributável (cEANTrib) com prefixo inválido"),
                n);
        doRegra(QStringLiteral("886"), QStringLiteral("GTIN"), !ean,
                QStringLiteral("886-Rejeição: GTIN da unidade tributável informado, mas não "
                               "informado o GTIN"),
                n);
      }
      // The field must say something, even if that is "SEM GTIN". A blank cEAN next to a real
      // cEANTrib therefore fails both 886 and 889.
      doRegra(QStringLiteral("889"), QStringLiteral("GTIN obrigatório"),
              prod.cEAN.trimmed().isEmpty(),
              QStringLiteral("889-Rejeição: Obrigatória a informação do GTIN para o produto"), n);
    }

    const QString cnpjFab = SemPontuacao(prod.CNPJFab);
    doRegra(QStringLiteral("879"), QStringLiteral("CNPJ do fabricante"),
            prod.indEscala == ieNaoRelevante && cnpjFab.isEmpty(),
            QStringLiteral("879-Rejeição: Informado item Produzido em Escala NÃO Relevante e não "
                           "informado CNPJ do Fabricante"),
            n);
    // Applies whenever a manufacturer is given, whatever indEscala says; rule 879 above covers the
    // case where it is required and absent.
    doRegra(QStringLiteral("489"), QStringLiteral("CNPJ do fabricante inválido"),
            !cnpjFab.isEmpty() && !ValidarCNPJ(cnpjFab).isEmpty(),
            QStringLiteral("489-Rejeição: CNPJFab informado inválido (DV ou zeros)"), n);

    const TComb &comb = prod.comb;
    const bool glp = comb.cProdANP == kANPGLP;
    doRegra(QStringLiteral("854"), QStringLiteral("Unidade tributável do GLP"),
            glp && prod.uTrib.trimmed().toUpper() != QLatin1String("KG"),
            QStringLiteral(
                "854-Rejeição: Unidade Tributável (tag:uTrib) incompatível com produto informado"),
            n);

    // The batches of an item are folded into two flags, so an item with several bad batches gets
    // one rejection for each rule. Blank dates are skipped, and an expiry on the day of
    // manufacture is accepted.
    bool fabricacaoFutura = false;
    bool validadeAntes = false;
    for (const TrastroCollectionItem &rastro : prod.Rastro) {
      fabricacaoFutura =
          fabricacaoFutura || (!rastro.dFab.IsVazio() && rastro.dFab.Data() > Agora.date());
      validadeAntes = validadeAntes || (!rastro.dFab.IsVazio() && !rastro.dVal.IsVazio() &&
                                        rastro.dVal.Data() < rastro.dFab.Data());
    }
    doRegra(QStringLiteral("877"), QStringLiteral("Data de fabricação"), fabricacaoFutura,
            QStringLiteral("877-Rejeição: Data de fabricação maior que a data de processamento"),
            n);
    doRegra(QStringLiteral("870"), QStringLiteral("Data de validade"), validadeAntes,
            QStringLiteral("870-Rejeição: Data de validade incompatível com data de fabricação"),
            n);

    // One entry with an ANVISA code is enough to treat the item as a medicine.
    bool medicamento = false;
    for (const TMedCollectionItem &med : prod.med)
      medicamento = medicamento || !med.cProdANVISA.trimmed().isEmpty();
    // Batch data is demanded of normal outgoing invoices; internet and telephone sales and the
    // listed CFOPs are excused. A single batch satisfies the rule.
    doRegra(QStringLiteral("873"), QStringLiteral("Rastreabilidade de medicamentos"),
            medicamento && prod.Rastro.IsVazia() && ide.tpNF == tnSaida && ide.finNFe == fnNormal &&
                ide.indPres != pcInternet && ide.indPres != pcTeleatendimento &&
                !cfopsSemRastro.contains(prod.CFOP),
            QStringLiteral("873-Rejeição: Operação com medicamentos e não informado os campos de "
                           "rastreabilidade"),
            n);

    // One non-zero share means the group was filled in. For another product that alone breaks 461;
    // for GLP the shares must then add up to 100, as 70.5, 20 and 9.5 do. GLP with all three at
    // zero is not held to the sum.
    const bool percentuais = !comb.pGLP.IsZero() || !comb.pGNn.IsZero() || !comb.pGNi.IsZero();
    doRegra(QStringLiteral("461"), QStringLiteral("Percentuais de GLP"), percentuais && !glp,
            QStringLiteral("461-Rejeição: Informado campos de percentual de GLP e/ou GLGNn e/ou "
                           "GLGNi para produto diferente de GLP"),
            n);
    doRegra(QStringLiteral("855"), QStringLiteral("Soma dos percentuais de GLP"),
            glp && percentuais && IsDiferente(comb.pGLP + comb.pGNn + comb.pGNi, TDecimal(100)),
            QStringLiteral("855-Rejeição: Somatório percentuais de GLP derivado do petróleo, GLGNn "
                           "e GLGNi diferente de 100"),
            n);
  }

  // This rule concerns the whole invoice, so it stands outside the loop and carries no item
  // number.
  const QString ufEmit = fNFe.Emit.enderEmit.UF.trimmed().toUpper();
  // All the conditions must hold together. An invoice to the issuer's own document is left out,
  // and so is one whose delivery place lies in another state, since the goods then do leave the
  // issuer's state.
  doRegra(QStringLiteral("772"), QStringLiteral("Interestadual com destino na UF do emitente"),
          ide.idDest == doInterestadual && fNFe.Dest.EnderDest.UF.trimmed().toUpper() == ufEmit &&
              SemPontuacao(fNFe.Dest.CNPJCPF) != SemPontuacao(fNFe.Emit.CNPJCPF) &&
              fNFe.Entrega.UF.trimmed().toUpper() == ufEmit,
          QStringLiteral(
              "772-Rejeição: Operação Interestadual e UF de destino igual à UF do emitente"));
}

void TNFeValidarRegras::doValidarTotais() {
  // Sums built from the items, named after the total fields they are compared with. They start at
  // zero, so an invoice without items expects zero totals.
  TDecimal vBC, vICMS, vICMSDeson, vBCST, vST, vProd, vFrete, vSeg, vDesc, vII, vIPI;
  TDecimal vPIS, vCOFINS, vPISServ, vCOFINSServ, vOutro, vFCP, vFCPST, vFCPSTRet, vIPIDevol;
  TDecimal vTotTrib, vPISST, vCOFINSST, vICMSMonoReten;
  bool importacao = false;
  bool faturamentoDireto = false;

  for (const TDetCollectionItem &det : fNFe.Det) {
    const TProd &prod = det.Prod;
    const TImposto &imposto = det.Imposto;
    const TICMS &icms = imposto.ICMS;
    vBC += icms.vBC;
    vICMS += icms.vICMS;
    vICMSDeson += icms.vICMSDeson;
    vBCST += icms.vBCST;
    vST += icms.vICMSST;
    vFCP += icms.vFCP;
    vFCPST += icms.vFCPST;
    vFCPSTRet += icms.vFCPSTRet;
    vICMSMonoReten += icms.vICMSMonoReten;
    // Only items that make up the total count in vProd; freight, insurance, discount and
    // other expenses are totalled over every item.
    if (prod.IndTot == itSomaTotalNFe) vProd += prod.vProd;
    vFrete += prod.vFrete;
    vSeg += prod.vSeg;
    vDesc += prod.vDesc;
    vOutro += prod.vOutro;
    vII += imposto.II.vII;
    vIPI += imposto.IPI.vIPI;
    vIPIDevol += det.vIPIDevol;
    vTotTrib += imposto.vTotTrib;
    // A service's PIS and COFINS belong to the ISSQN totals (608 and 609), those of other items to
    // the ICMS totals (602 and 603). Adding both to one sum would make mixed invoices fail.
    if (IsServico(det)) {
      vPISServ += imposto.PIS.vPIS;
      vCOFINSServ += imposto.COFINS.vCOFINS;
    } else {
      vPIS += imposto.PIS.vPIS;
      vCOFINS += imposto.COFINS.vCOFINS;
    }
    // These amounts enter the invoice total only when the item says they do. They have no total of
    // their own among the rules here and are used in rule 610.
    if (imposto.PISST.indSomaPISST == tieSim) vPISST += imposto.PISST.vPIS;
    if (imposto.COFINSST.indSomaCOFINSST == tieSim) vCOFINSST += imposto.COFINSST.vCOFINS;
    // A CFOP that begins with 3 is an entry from abroad. One such item switches rule 610 off for
    // the whole invoice.
    importacao = importacao || prod.CFOP.startsWith(u'3');
    // tpOP 2: the manufacturer bills the vehicle straight to the final consumer.
    faturamentoDireto = faturamentoDireto || prod.veicProd.tpOP.trimmed() == QLatin1String("2");
  }

  const TICMSTot &tot = fNFe.Total.ICMSTot;
  const TISSQNtot &iss = fNFe.Total.ISSQNtot;
  // Pairs a declared total with its computed sum, so that rules of the same form can share one
  // loop. A new total needs its sum in the item loop above as well as a row here.
  struct TTotalItem {
    const char *Codigo;
    const char *Rotulo;
    TDecimal Total;
    TDecimal Soma;
    const char *Texto;
  };
  const TTotalItem totais[] = {
      {"531", "Total da BC ICMS", tot.vBC, vBC,
       "531-Rejeição: Total da BC ICMS difere do somatório dos itens"},
      {"532", "Total do ICMS", tot.vICMS, vICMS,
       "532-Rejeição: Total do ICMS difere do somatório dos itens"},
      {"795", "Total do ICMS desonerado", tot.vICMSDeson, vICMSDeson,
       "795-Rejeição: Total do ICMS desonerado difere do somatório dos itens"},
      {"533", "Total da BC ICMS-ST", tot.vBCST, vBCST,
       "533-Rejeição: Total da BC ICMS-ST difere do somatório dos itens"},
      {"534", "Total do ICMS-ST", tot.vST, vST,
       "534-Rejeição: Total do ICMS-ST difere do somatório dos itens"},
      {"564", "Total do Produto / Serviço", tot.vProd, vProd,
       "564-Rejeição: Total do Produto / Serviço difere do somatório dos itens"},
      {"535", "Total do Frete", tot.vFrete, vFrete,
       "535-Rejeição: Total do Frete difere do somatório dos itens"},
      {"536", "Total do Seguro", tot.vSeg, vSeg,
       "536-Rejeição: Total do Seguro difere do somatório dos itens"},
      {"537", "Total do Desconto", tot.vDesc, vDesc,
       "537-Rejeição: Total do Desconto difere do somatório dos itens"},
      {"601", "Total do II", tot.vII, vII,
       "601-Rejeição: Total do II difere do somatório dos itens"},
      {"538", "Total do IPI", tot.vIPI, vIPI,
       "538-Rejeição: Total do IPI difere do somatório dos itens"},
      {"602", "Total do PIS", tot.vPIS, vPIS,
       "602-Rejeição: Total do PIS difere do somatório dos itens sujeitos ao ICMS"},
      {"603", "Total da COFINS", tot.vCOFINS, vCOFINS,
       "603-Rejeição: Total da COFINS difere do somatório dos itens sujeitos ao ICMS"},
      {"604", "Total do vOutro", tot.vOutro, vOutro,
       "604-Rejeição: Total do vOutro difere do somatório dos itens"},
      {"608", "Total do PIS do ISSQN", iss.vPIS, vPISServ,
       "608-Rejeição: Total do PIS difere do somatório dos itens sujeitos ao ISSQN"},
      {"609", "Total da COFINS do ISSQN", iss.vCOFINS, vCOFINSServ,
       "609-Rejeição: Total da COFINS difere do somatório dos itens sujeitos ao ISSQN"},
      {"861", "Total do FCP", tot.vFCP, vFCP,
       "861-Rejeição: Total do FCP difere do somatório dos itens"},
  };
  // The rules are logged and reported in table order. Labels and texts hold accented letters and
  // must be decoded as UTF-8; the codes are plain digits.
  for (const TTotalItem &t : totais)
    doRegra(QString::fromLatin1(t.Codigo), QString::fromUtf8(t.Rotulo),
            IsDiferente(t.Total, t.Soma), QString::fromUtf8(t.Texto));

  // These totals are compared for model 55 alone, which is why they stay out of the table above.
  if (fNFe.Ide.modelo == 55) {
    doRegra(QStringLiteral("862"), QStringLiteral("Total do FCP ST"),
            IsDiferente(tot.vFCPST, vFCPST),
            QStringLiteral("862-Rejeição: Total do FCP ST difere do somatório dos itens"));
    doRegra(QStringLiteral("859"), QStringLiteral("Total do FCP ST retido"),
            IsDiferente(tot.vFCPSTRet, vFCPSTRet),
            QStringLiteral("859-Rejeição: Total do FCP retido anteriormente por Substituição "
                           "Tributária difere do somatório dos itens"));
    doRegra(QStringLiteral("863"), QStringLiteral("Total do IPI devolvido"),
            IsDiferente(tot.vIPIDevol, vIPIDevol),
            QStringLiteral("863-Rejeição: Total do IPI devolvido difere do somatório dos itens"));
  }

  // Imports carry customs values that the item sums do not show: no total check for them.
  if (!importacao) {
    // Products of 100.00 with freight of 10.00 and a discount of 5.00 give 105.00 here. The
    // service value comes from the declared ISSQN total, as no item sum is kept for it.
    TDecimal esperado = vProd + vFrete + vSeg + vOutro + vII + vIPI + iss.vServ + vPISST +
                        vCOFINSST - vDesc - vICMSDeson;
    // With direct billing of a vehicle these amounts stay out of the total. Otherwise they are
    // added: 105.00 with 8.00 of substitution tax makes 113.00.
    if (!faturamentoDireto) esperado += vST + vFCPST + vIPIDevol + vICMSMonoReten;
    // Wider than the default tolerance but still below one cent: against 113.00, a total of
    // 113.009 passes and 113.01, raw 100 away, fails.
    const int64_t margem = 90; // 0.009
    // The relieved ICMS may or may not have been deducted from the total, and both readings are
    // accepted. With 12.00 relieved and 113.00 before the deduction, a total of 101.00 or 113.00
    // is right. With nothing relieved the two tests are the same.
    const bool confere = !IsDiferente(tot.vNF, esperado, margem) ||
                         !IsDiferente(tot.vNF, esperado + vICMSDeson, margem);
    doRegra(QStringLiteral("610"), QStringLiteral("Total da NF"), !confere,
            QStringLiteral("610-Rejeição: Total da NF difere do somatório dos Valores compõe o "
                           "valor Total da NF."));
  }
  // Stands outside the import exception, so it is checked for imports too.
  doRegra(QStringLiteral("685"), QStringLiteral("Total do Valor Aproximado dos Tributos"),
          IsDiferente(tot.vTotTrib, vTotTrib),
          QStringLiteral("685-Rejeição: Total do Valor Aproximado dos Tributos difere do "
                         "somatório dos itens"));
}

void TNFeValidarRegras::doValidarPagamentos() {
  // Payment rules start with layout 4.00; for model 55, rule 768 already rejects a payment group
  // in an earlier layout.
  if (VersaoDF < 4.00 - 1e-9) return;
  const TIde &ide = fNFe.Ide;
  const TpagCollection &pag = fNFe.pag;
  TDecimal pagamentos;
  bool outroMeio = false;
  // Adds up what was paid and notes whether any entry uses a real means of payment. The sum serves
  // the change rules, the flag the rule on returns.
  for (const TpagCollectionItem &item : pag) {
    pagamentos += item.vPag;
    outroMeio = outroMeio || item.tPag != fpSemPagamento;
  }
  const TDecimal vNF = fNFe.Total.ICMSTot.vNF;

  if (ide.finNFe == fnNormal || ide.finNFe == fnComplementar) {
    // Rules 866 and 869 divide the cases by whether change was declared. For a total of 95.00 paid
    // with 100.00, no change fails 866, change of 5.00 passes and change of 4.00 fails 869. Change
    // declared on an exact payment fails 869 too.
    doRegra(QStringLiteral("866"), QStringLiteral("Ausência de troco"),
            (pagamentos - vNF).Bruto() > kTolerancia && pag.vTroco.IsZero(),
            QStringLiteral("866-Rejeição: Ausência de troco quando o valor dos pagamentos "
                           "informados for maior que o total da nota"));
    doRegra(QStringLiteral("869"), QStringLiteral("Valor do troco"),
            !pag.vTroco.IsZero() && IsDiferente(pag.vTroco, pagamentos - vNF),
            QStringLiteral("869-Rejeição: Valor do troco incorreto"));
  }
  // In a return, one entry with a real means of payment is enough to fail. An empty group passes
  // here, but model 55 has then already failed rule 769.
  doRegra(QStringLiteral("871"), QStringLiteral("Meio de pagamento na devolução"),
          ide.finNFe == fnDevolucao && outroMeio,
          QStringLiteral("871-Rejeição: O campo Meio de Pagamento deve ser preenchido com a opção "
                         "Sem Pagamento"));
}
