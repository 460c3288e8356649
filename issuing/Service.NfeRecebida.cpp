/*
 * Fetches the invoices issued against the current emitter from the SEFAZ distribution service,
 * keeps them in the database and on disk, and sends the recipient's manifest events. Both download
 * paths, by NSU and by access key, end in doGravarDocumento, which stores invoices and events and
 * expects its caller to hold the transaction. A summary usually arrives first; once doManifestar
 * has recorded a Ciência or Confirmação, a later download by key can replace it with the full XML.
 * The methods share the engine and emitter data of dmNFe(), so Emissor() must run before anything
 * that reads them.
 */
#include "issuing/Service.NfeRecebida.h"

#include "core/Helper.Excecao.h"
#include "db/Conexao.Qt.h"
#include "db/DataModule.Dados.h"
#include "db/Dataset.Factory.h"
#include "db/Tabela.Memoria.h"
#include "engine/docs/Docs.Funcoes.h"
#include "engine/model/NFe.Chave.h"
#include "engine/ws/NFe.Distribuicao.h"
#include "engine/ws/NFe.XmlTexto.h"
#include "issuing/DataModule.Nfe.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

using namespace NFeXmlTexto;

namespace {

// At most this many calls in one run: 50 documents each, far more than a small company
// receives between two runs; the next run goes on from the stored NSU.
constexpr int kMaxConsultas = 200;
// Used after an answer that ends the run and after status 656; 3600 seconds make one hour.
constexpr int kEsperaSegundos = 3600;

// Each call makes a new dataset on the one shared connection, so its statement runs inside
// whatever transaction the caller has open there.
iDatasetPtr Ds() {
  return TFactoryDataset::New()->Connection(dmDados()->fConexao);
}

// Cnpj holds digits only and may be an 11-digit CPF. Together with Ambiente it selects the stored
// NSU position, while Id is the company the invoice rows belong to.
struct TEmissorRecebidas {
  int Id = 0;
  QString Cnpj, Ambiente, UF;
};

// doConfiguraNFe comes first because the emitter table and the environment are read right after
// it. Throws when the document has neither 14 nor 11 digits, so no request goes out without a
// valid length.
TEmissorRecebidas Emissor() {
  TdmNFe &m = dmNFe();
  m.doConfiguraNFe();
  TEmissorRecebidas e;
  e.Id = dmDados()->fIdEmpresaEmissora;
  e.Cnpj = DigitosDoDocumento(m.cdsEmissor->FieldByName(QStringLiteral("CNPJ"))->AsString());
  e.UF = m.cdsEmissor->FieldByName(QStringLiteral("UF"))->AsString();
  e.Ambiente = m.OvraNFe.Configuracoes.WebServices.Ambiente == taProducao ? QStringLiteral("P")
                                                                          : QStringLiteral("H");
  if (e.Cnpj.size() != 14 && e.Cnpj.size() != 11)
    throw EVelarix(
        QStringLiteral("O emissor não tem CNPJ/CPF válido para consultar NF-e recebidas !"));
  return e;
}

// Ciência (210210) is left out on purpose of the rule: it is provisional, and any of these three
// may still follow it.
bool IsFinal(const QString &aTipo) {
  return aTipo == QLatin1String("210200") || aTipo == QLatin1String("210220") ||
         aTipo == QLatin1String("210240");
}

// Ciência or Confirmação lets the recipient have the full document.
bool IsLiberaDocumento(const QString &aTipo) {
  return aTipo == QLatin1String("210210") || aTipo == QLatin1String("210200");
}

// Only 2 and 3 have letters of their own; 1 and any other value, including 0, become "A".
QString LetraSituacao(int aCSitNFe) {
  return aCSitNFe == 2   ? QStringLiteral("D")
         : aCSitNFe == 3 ? QStringLiteral("C")
                         : QStringLiteral("A");
}

// The result of mkpath is not tested, because a missing folder makes open fail and that throws.
// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
// leaves an earlier file intact.
void doGravarArquivo(const QString &aCaminho, const QString &aXml) {
  QDir().mkpath(QFileInfo(aCaminho).absolutePath());
  QSaveFile f(aCaminho);
  if (!f.open(QIODevice::WriteOnly) || f.write(aXml.toUtf8()) < 0 || !f.commit())
    throw EVelarix(
        QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(aCaminho, f.errorString()));
}

} // namespace

// Accepts the name or the code, ignoring case and outer spaces: " Ciencia " and "210210" both give
// "210210". Names are matched without accents, and anything else gives an empty string, which
// doManifestar turns into an error.
QString TServiceNfeRecebida::TipoManifestacao(const QString &aNome) {
  static const QList<QPair<QString, QString>> nomes = {
      {QStringLiteral("ciencia"), QStringLiteral("210210")},
      {QStringLiteral("confirmacao"), QStringLiteral("210200")},
      {QStringLiteral("desconhecimento"), QStringLiteral("210220")},
      {QStringLiteral("nao-realizada"), QStringLiteral("210240")}};
  const QString n = aNome.trimmed().toLower();
  for (const auto &[nome, tipo] : nomes)
    if (n == nome || n == tipo) return tipo;
  return {};
}

// The text goes both into error messages and into the DESCRICAO column of the events sent from
// here. An unknown code gives an empty string.
QString TServiceNfeRecebida::DescricaoManifestacao(const QString &aTipo) {
  if (aTipo == QLatin1String("210200")) return QStringLiteral("Confirmação da Operação");
  if (aTipo == QLatin1String("210210")) return QStringLiteral("Ciência da Operação");
  if (aTipo == QLatin1String("210220")) return QStringLiteral("Desconhecimento da Operação");
  if (aTipo == QLatin1String("210240")) return QStringLiteral("Operação não Realizada");
  return {};
}

// Reads back the letters of LetraSituacao; like there, whatever is not "C" or "D" counts as
// authorized.
QString TServiceNfeRecebida::DescricaoSituacao(const QString &aLetra) {
  if (aLetra == QLatin1String("C")) return QStringLiteral("Cancelada");
  if (aLetra == QLatin1String("D")) return QStringLiteral("Denegada");
  return QStringLiteral("Autorizada");
}

// One folder per emitter and month: an issue date of 15/03/2024 ends in "202403/". An invalid date
// falls back to today, so a document without a readable date still gets a folder. The emitter
// table must already be loaded.
QString TServiceNfeRecebida::PastaMes(const QDateTime &aEmissao) {
  const QDate d = aEmissao.isValid() ? aEmissao.date() : QDate::currentDate();
  return dmNFe().PastaArquivos() + QStringLiteral("Recebidas/") +
         DigitosDoDocumento(dmNFe().cdsEmissor->FieldByName(QStringLiteral("CNPJ"))->AsString()) +
         QLatin1Char('/') + d.toString(QStringLiteral("yyyyMM")) + QLatin1Char('/');
}

// Stores one document according to its type and quietly ignores types it does not know. It throws
// on unreadable XML or an invalid key, which makes the caller leave before confirming the batch.
// It opens no transaction itself.
void TServiceNfeRecebida::doGravarDocumento(const TDocDistribuicao &aDoc) {
  const int empresa = dmDados()->fIdEmpresaEmissora;
  const QString tipo = aDoc.Tipo();
  TLeitor l(aDoc.Xml);
  xmlNodePtr raiz = l.Raiz();
  if (!raiz) throw EVelarix(QStringLiteral("Documento NSU %1 não é XML").arg(aDoc.NSU));
  const QString ambiente = dmNFe().OvraNFe.Configuracoes.WebServices.Ambiente == taProducao
                               ? QStringLiteral("P")
                               : QStringLiteral("H");

  // Summary and full invoice fill the same variables from different places, so that everything
  // after the two branches can treat them alike.
  if (tipo == QLatin1String("resNFe") || tipo == QLatin1String("procNFe")) {
    const bool completo = tipo == QLatin1String("procNFe");
    QString chave, cnpj, nome, ie, nProt;
    QDateTime dhEmi;
    double vNF = 0;
    int tpNF = 1, cSit = 1;
    if (completo) {
      // The three inner searches start at the children of infNFe; the test for null is needed
      // because that element may be absent and its children could not then be read.
      xmlNodePtr inf = TLeitor::Achar(raiz, "infNFe");
      xmlNodePtr emitente = TLeitor::Achar(inf ? inf->children : nullptr, "emit");
      xmlNodePtr ide = TLeitor::Achar(inf ? inf->children : nullptr, "ide");
      xmlNodePtr tot = TLeitor::Achar(inf ? inf->children : nullptr, "ICMSTot");
      xmlNodePtr prot = TLeitor::Achar(raiz, "infProt");
      // The Id attribute is "NFe" followed by the key, so 47 characters minus the first 3 leave
      // the 44 digits.
      chave = TLeitor::Atributo(inf, "Id").mid(3);
      // An issuer has either a CNPJ or a CPF, so joining the two texts yields the one that is
      // present.
      cnpj = TLeitor::Texto(emitente, "CNPJ") + TLeitor::Texto(emitente, "CPF");
      nome = TLeitor::Texto(emitente, "xNome");
      ie = TLeitor::Texto(emitente, "IE");
      dhEmi = LerDataHora(TLeitor::Texto(ide, "dhEmi"));
      tpNF = TLeitor::Inteiro(ide, "tpNF");
      vNF = TLeitor::Texto(tot, "vNF").toDouble();
      nProt = TLeitor::Texto(prot, "nProt");
      const int c = TLeitor::Inteiro(prot, "cStat");
      // The full document has no cSitNFe, so it is derived from the protocol status: 302 (denied)
      // gives 2 and then "D", while 100 gives 1 and then "A".
      cSit = c == 110 || c == 301 || c == 302 || c == 303 ? 2 : 1;
    } else {
      chave = TLeitor::Texto(raiz, "chNFe");
      cnpj = TLeitor::Texto(raiz, "CNPJ") + TLeitor::Texto(raiz, "CPF");
      nome = TLeitor::Texto(raiz, "xNome");
      ie = TLeitor::Texto(raiz, "IE");
      dhEmi = LerDataHora(TLeitor::Texto(raiz, "dhEmi"));
      tpNF = TLeitor::Inteiro(raiz, "tpNF");
      vNF = TLeitor::Texto(raiz, "vNF").toDouble();
      nProt = TLeitor::Texto(raiz, "nProt");
      cSit = TLeitor::Inteiro(raiz, "cSitNFe");
    }
    // The key identifies the row and names the file, so it is checked before either is touched.
    if (!ChaveAcessoValida(chave))
      throw EVelarix(QStringLiteral("Documento NSU %1 sem chave de acesso válida").arg(aDoc.NSU));
    // The suffix differs, so the file of a full document does not overwrite that of its earlier
    // summary; ARQUIVO then points to the newer one.
    const QString arquivo =
        PastaMes(dhEmi) + chave +
        (completo ? QStringLiteral("-procNFe.xml") : QStringLiteral("-resNFe.xml"));
    // The stored row, if there is one, decides between INSERT and UPDATE and supplies the values
    // that must survive.
    TTabelaMemoria atual;
    Ds()->Sql(
            QStringLiteral("SELECT COMPLETO, SITUACAO, NSU FROM TB_NFE_RECEBIDA WHERE ID_EMPRESA = "
                           ":E AND CHAVE = :C"))
        ->ParamInteger(QStringLiteral("E"), empresa)
        ->ParamString(QStringLiteral("C"), chave)
        ->OpenSQL(&atual);
    // A summary never replaces the full document; a cancellation seen as an event stays.
    if (!atual.IsVazia() && atual.FieldByName(QStringLiteral("COMPLETO"))->AsInteger() == 1 &&
        !completo)
      return;
    QString situacao = LetraSituacao(cSit);
    if (!atual.IsVazia() &&
        atual.FieldByName(QStringLiteral("SITUACAO"))->AsString() == QLatin1String("C"))
      situacao = QStringLiteral("C");
    // The file lies outside the transaction: if the batch is rolled back it stays on disk, and the
    // next attempt writes over it. Removing any declaration before adding kDeclaracao avoids
    // having two; the XML column keeps the text as received.
    doGravarArquivo(arquivo, kDeclaracao + SemDeclaracao(aDoc.Xml));
    // MANIFESTACAO and IMPORTADA start as '' and 0 and are absent from the UPDATE. That way a full
    // document arriving after its summary does not erase the manifest or the imported mark.
    const QString sql =
        atual.IsVazia()
            ? QStringLiteral(
                  "INSERT INTO TB_NFE_RECEBIDA (ID_EMPRESA, CHAVE, AMBIENTE, NSU, CNPJ_EMITENTE, "
                  "NOME_EMITENTE, IE_EMITENTE, DTHR_EMISSAO, VALOR, TIPO_NF, PROTOCOLO, SITUACAO, "
                  "MANIFESTACAO, COMPLETO, IMPORTADA, ARQUIVO, XML, DTHR_CADASTRO) VALUES (:E, :C, "
                  ":A, :NSU, :CNPJ, :NOME, :IE, :DH, :V, :TP, :PROT, :SIT, '', :COMPLETO, 0, "
                  ":ARQ, :XML, :AGORA)")
            : QStringLiteral(
                  "UPDATE TB_NFE_RECEBIDA SET AMBIENTE = :A, NSU = :NSU, CNPJ_EMITENTE = :CNPJ, "
                  "NOME_EMITENTE = :NOME, IE_EMITENTE = :IE, DTHR_EMISSAO = :DH, VALOR = :V, "
                  "TIPO_NF = :TP, PROTOCOLO = :PROT, SITUACAO = :SIT, COMPLETO = :COMPLETO, "
                  "ARQUIVO = :ARQ, XML = :XML WHERE ID_EMPRESA = :E AND CHAVE = :C");
    // Parameters bind in the order their names first appear in the statement.
    const bool insere = atual.IsVazia();
    auto ds = Ds()->Sql(sql);
    // The INSERT names :E and :C first, but the UPDATE names them last, in its WHERE. The same
    // pair is therefore bound either here or after the common parameters.
    if (insere)
      ds->ParamInteger(QStringLiteral("E"), empresa)->ParamString(QStringLiteral("C"), chave);
    ds->ParamString(QStringLiteral("A"), ambiente)
        // A document asked for by key may come without its NSU: the one seen before stays.
        ->ParamInteger(QStringLiteral("NSU"),
                       aDoc.NSU > 0 || insere
                           ? aDoc.NSU
                           : atual.FieldByName(QStringLiteral("NSU"))->AsLargeInt())
        ->ParamString(QStringLiteral("CNPJ"), cnpj)
        ->ParamString(QStringLiteral("NOME"), nome.left(150))
        ->ParamString(QStringLiteral("IE"), ie.left(20))
        ->ParamDateTime(QStringLiteral("DH"), dhEmi)
        ->ParamFloat(QStringLiteral("V"), vNF)
        ->ParamInteger(QStringLiteral("TP"), tpNF)
        ->ParamString(QStringLiteral("PROT"), nProt)
        ->ParamString(QStringLiteral("SIT"), situacao)
        ->ParamInteger(QStringLiteral("COMPLETO"), completo ? 1 : 0)
        ->ParamString(QStringLiteral("ARQ"), arquivo)
        ->ParamString(QStringLiteral("XML"), aDoc.Xml);
    // :AGORA is the last name in the INSERT and does not occur in the UPDATE, so the registration
    // time is set once.
    if (insere)
      ds->ParamDateTime(QStringLiteral("AGORA"), QDateTime::currentDateTime());
    else
      ds->ParamInteger(QStringLiteral("E"), empresa)->ParamString(QStringLiteral("C"), chave);
    ds->ExecSQL();
    return;
  }

  if (tipo == QLatin1String("resEvento") || tipo == QLatin1String("procEventoNFe")) {
    // A summary event has its fields directly under the root, while the full one keeps them in
    // infEvento.
    xmlNodePtr inf = tipo == QLatin1String("resEvento") ? raiz : TLeitor::Achar(raiz, "infEvento");
    const QString chave = TLeitor::Texto(inf, "chNFe");
    const QString tp = TLeitor::Texto(inf, "tpEvento");
    const int seq = TLeitor::Inteiro(inf, "nSeqEvento");
    // An event without key or type cannot be identified, so it is skipped without an error and the
    // rest of the batch goes on.
    if (chave.isEmpty() || tp.isEmpty()) return;
    // An event is the same when company, key, type and sequence agree. ORIGEM is not compared, so
    // a manifest that doManifestar saved as 'M' is not added again when the service distributes
    // it.
    const int existe =
        Ds()->Sql(QStringLiteral("SELECT COUNT(*) FROM TB_NFE_RECEBIDA_EVENTO WHERE ID_EMPRESA "
                                 "= :E AND CHAVE = :C AND TIPO = :T AND SEQUENCIA = :S"))
            ->ParamInteger(QStringLiteral("E"), empresa)
            ->ParamString(QStringLiteral("C"), chave)
            ->ParamString(QStringLiteral("T"), tp)
            ->ParamInteger(QStringLiteral("S"), seq)
            ->ToResultInteger();
    if (existe > 0) return;
    // The two schemas name the description differently, xEvento in the summary and descEvento in
    // the full event.
    QString descricao = TLeitor::Texto(inf, "xEvento");
    if (descricao.isEmpty()) descricao = TLeitor::Texto(inf, "descEvento");
    xmlNodePtr ret =
        tipo == QLatin1String("procEventoNFe") ? TLeitor::Achar(raiz, "retEvento") : nullptr;
    // The answer has an infEvento of its own, so the search starts inside retEvento; from the root
    // it could meet the event's element instead.
    xmlNodePtr infRet = ret ? TLeitor::Achar(ret->children, "infEvento") : nullptr;
    // ORIGEM 'D' marks events that came by distribution, as opposed to the 'M' of doManifestar.
    // Without a retEvento, protocol and receipt time are read from the event data and the status
    // is stored as 135, registered.
    Ds()->Sql(QStringLiteral(
                  "INSERT INTO TB_NFE_RECEBIDA_EVENTO (ID_EMPRESA, CHAVE, TIPO, SEQUENCIA, ORIGEM, "
                  "NSU, DESCRICAO, DTHR_EVENTO, PROTOCOLO, DTHRRECBTO, CSTAT, XML) VALUES (:E, :C, "
                  ":T, :S, 'D', :NSU, :D, :DH, :P, :DR, :CS, :X)"))
        ->ParamInteger(QStringLiteral("E"), empresa)
        ->ParamString(QStringLiteral("C"), chave)
        ->ParamString(QStringLiteral("T"), tp)
        ->ParamInteger(QStringLiteral("S"), seq)
        ->ParamInteger(QStringLiteral("NSU"), aDoc.NSU)
        ->ParamString(QStringLiteral("D"), descricao.left(60))
        ->ParamDateTime(QStringLiteral("DH"), LerDataHora(TLeitor::Texto(inf, "dhEvento")))
        ->ParamString(QStringLiteral("P"), TLeitor::Texto(infRet ? infRet : inf, "nProt"))
        ->ParamDateTime(
            QStringLiteral("DR"),
            LerDataHora(TLeitor::Texto(infRet ? infRet : inf, infRet ? "dhRegEvento" : "dhRecbto")))
        ->ParamInteger(QStringLiteral("CS"), infRet ? TLeitor::Inteiro(infRet, "cStat") : 135)
        ->ParamString(QStringLiteral("X"), aDoc.Xml)
        ->ExecSQL();
    // Both codes are cancellations, 110112 being the one by substitution. Once the row holds 'C',
    // a later procNFe with an authorized protocol does not set it back to 'A'.
    if (tp == QLatin1String("110111") || tp == QLatin1String("110112"))
      Ds()->Sql(QStringLiteral("UPDATE TB_NFE_RECEBIDA SET SITUACAO = 'C' WHERE ID_EMPRESA = :E "
                               "AND CHAVE = :C"))
          ->ParamInteger(QStringLiteral("E"), empresa)
          ->ParamString(QStringLiteral("C"), chave)
          ->ExecSQL();
  }
  // Other schemas (a CT-e event, a future summary) are of no use to the recipient here.
}

// Asks for one invoice by its key, without reading or changing the stored NSU position or waiting
// time. False means that nothing was found (137) or that no document came. True only says that
// something was stored, which may still be a summary, so callers check with XmlDocumento.
bool TServiceNfeRecebida::doBaixarPorChave(const QString &aChave,
                                           TResultadoDownloadRecebidas *aResultado) {
  const TEmissorRecebidas e = Emissor();
  TNFeDistribuicaoDFe dist(dmNFe().OvraNFe);
  dist.CNPJCPF = e.Cnpj;
  dist.cUFAutor = CodigoDaUF(e.UF);
  dist.ChNFe = DigitosDoDocumento(aChave);
  dist.Executar();
  // Counted before the status is looked at, so a refused call is counted too.
  if (aResultado) ++aResultado->Consultas;
  if (dist.cStat == 137) return false;
  if (dist.cStat != 138)
    throw EVelarix(QStringLiteral("[DISTRIBUIÇÃO DF-E] %1 - %2").arg(dist.cStat).arg(dist.xMotivo));
  // All documents of the answer are confirmed together; an exception in one leaves before
  // doConfirma.
  TGuardaTransacao t(dmDados()->fConexao);
  for (const TDocDistribuicao &d : dist.Documentos)
    doGravarDocumento(d);
  t.doConfirma();
  if (aResultado) aResultado->Documentos += int(dist.Documentos.size());
  return !dist.Documentos.isEmpty();
}

// Runs in two steps: first it reads by NSU from the stored position, unless the waiting time is
// still running, then it asks by key for full documents already released by a manifest. aProgresso
// may be empty; when it returns false inside either loop, the run stops with Interrompido set and
// what was confirmed remains.
TResultadoDownloadRecebidas
TServiceNfeRecebida::doBaixar(const std::function<bool(const QString &)> &aProgresso) {
  const TEmissorRecebidas e = Emissor();
  TResultadoDownloadRecebidas r;
  TTabelaMemoria nsu;
  // The position belongs to CNPJ and environment, not to the company id, so production and test
  // each go on from their own NSU.
  Ds()->Sql(QStringLiteral("SELECT ULT_NSU, MAX_NSU, DTHR_PROXIMA FROM TB_NFE_RECEBIDA_NSU WHERE "
                           "CNPJ = :C AND AMBIENTE = :A"))
      ->ParamString(QStringLiteral("C"), e.Cnpj)
      ->ParamString(QStringLiteral("A"), e.Ambiente)
      ->OpenSQL(&nsu);
  // Without a row the run starts at NSU 0 and has no waiting time to respect.
  const bool novo = nsu.IsVazia();
  qint64 ult = novo ? 0 : nsu.FieldByName(QStringLiteral("ULT_NSU"))->AsLargeInt();
  qint64 max = novo ? 0 : nsu.FieldByName(QStringLiteral("MAX_NSU"))->AsLargeInt();
  const QDateTime proxima =
      novo ? QDateTime() : nsu.FieldByName(QStringLiteral("DTHR_PROXIMA"))->AsDateTime();
  // Captures by reference, so it saves ult and max as they stand at the moment of the call. The
  // row is looked up each time because the first call of a new emitter inserts it and the
  // following ones must update it.
  auto grava = [&](const QDateTime &aProxima) {
    const bool existe = Ds()->Sql(QStringLiteral("SELECT COUNT(*) FROM TB_NFE_RECEBIDA_NSU WHERE "
                                                 "CNPJ = :C AND AMBIENTE = :A"))
                            ->ParamString(QStringLiteral("C"), e.Cnpj)
                            ->ParamString(QStringLiteral("A"), e.Ambiente)
                            ->ToResultInteger() > 0;
    auto ds =
        Ds()->Sql(existe ? QStringLiteral("UPDATE TB_NFE_RECEBIDA_NSU SET ULT_NSU = :U, MAX_NSU "
                                          "= :M, DTHR_CONSULTA = :D, DTHR_PROXIMA = :P WHERE "
                                          "CNPJ = :C AND AMBIENTE = :A")
                         : QStringLiteral("INSERT INTO TB_NFE_RECEBIDA_NSU (CNPJ, AMBIENTE, "
                                          "ULT_NSU, MAX_NSU, DTHR_CONSULTA, DTHR_PROXIMA) "
                                          "VALUES (:C, :A, :U, :M, :D, :P)"));
    // Parameters bind in the order their names first appear in the statement.
    if (!existe)
      ds->ParamString(QStringLiteral("C"), e.Cnpj)->ParamString(QStringLiteral("A"), e.Ambiente);
    // These four follow one another in both statements; only the place of :C and :A changes,
    // before them in the INSERT and after them in the UPDATE.
    ds->ParamInteger(QStringLiteral("U"), ult)
        ->ParamInteger(QStringLiteral("M"), max)
        ->ParamDateTime(QStringLiteral("D"), QDateTime::currentDateTime())
        ->ParamDateTime(QStringLiteral("P"), aProxima);
    if (existe)
      ds->ParamString(QStringLiteral("C"), e.Cnpj)->ParamString(QStringLiteral("A"), e.Ambiente);
    ds->ExecSQL();
  };

  const QDateTime agora = QDateTime::currentDateTime();
  // A time still ahead skips only the NSU queries. The return value of aProgresso is ignored here,
  // and the downloads by key below still run.
  if (proxima.isValid() && proxima > agora) {
    r.Aguardando = true;
    r.Proxima = proxima;
    if (aProgresso)
      aProgresso(QStringLiteral("Nenhuma consulta por NSU até %1 (última resposta sem documentos "
                                "novos)")
                     .arg(proxima.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))));
  } else {
    TNFeDistribuicaoDFe dist(dmNFe().OvraNFe);
    dist.CNPJCPF = e.Cnpj;
    dist.cUFAutor = CodigoDaUF(e.UF);
    for (int i = 0; i < kMaxConsultas; ++i) {
      dist.UltNSU = ult;
      dist.Executar();
      ++r.Consultas;
      // Status 656 means the service is refusing excessive use. The waiting time is saved before
      // the throw, so that the next run stops at the check above instead of calling again.
      if (dist.cStat == 656) {
        grava(QDateTime::currentDateTime().addSecs(kEsperaSegundos));
        throw EVelarix(QStringLiteral("[CONSUMO INDEVIDO] %1 - %2\r\nNova consulta por NSU "
                                      "somente após uma hora.")
                           .arg(dist.cStat)
                           .arg(dist.xMotivo));
      }
      // Any other status ends the run with an error; the position stays at the last confirmed
      // batch and no waiting time is set.
      if (dist.cStat != 137 && dist.cStat != 138)
        throw EVelarix(
            QStringLiteral("[DISTRIBUIÇÃO DF-E] %1 - %2").arg(dist.cStat).arg(dist.xMotivo));
      {
        // Documents and new position are confirmed in one transaction. Were the position saved
        // apart, a failure in between could skip documents for good or fetch them twice.
        TGuardaTransacao t(dmDados()->fConexao);
        for (const TDocDistribuicao &d : dist.Documentos)
          doGravarDocumento(d);
        // Moves only forward, so an answer with a lower NSU cannot make the next run start further
        // back.
        if (dist.UltNSURetorno > ult) ult = dist.UltNSURetorno;
        max = dist.MaxNSU;
        // An answer that moves nothing forward ends the run as "nothing left" does: asking
        // again at once is what the service punishes.
        const bool parado = dist.Documentos.isEmpty() || dist.UltNSURetorno <= dist.UltNSU;
        // With 150 sent, 200 returned and a maximum of 320, the loop goes on from 200; when 320
        // comes back, ult reaches max and the run ends.
        const bool fim = dist.cStat == 137 || ult >= max || parado;
        // An invalid date means no waiting, so a run that was interrupted or used up kMaxConsultas
        // can be resumed at once.
        grava(fim ? QDateTime::currentDateTime().addSecs(kEsperaSegundos) : QDateTime());
        t.doConfirma();
        r.Documentos += int(dist.Documentos.size());
        if (fim) {
          r.Proxima = QDateTime::currentDateTime().addSecs(kEsperaSegundos);
          break;
        }
      }
      // Called after the batch is confirmed, so stopping here loses nothing.
      if (aProgresso && !aProgresso(QStringLiteral("NSU %1 de %2: %3 documento(s) recebido(s)")
                                        .arg(ult)
                                        .arg(max)
                                        .arg(r.Documentos))) {
        r.Interrompido = true;
        break;
      }
    }
  }
  // Filled in the waiting case as well, where they show the stored position unchanged.
  r.UltNSU = ult;
  r.MaxNSU = max;

  // Summaries whose manifest lets the full document come: by key, never held by the guard.
  if (!r.Interrompido) {
    TTabelaMemoria pendentes;
    // The two codes in the list are those of IsLiberaDocumento and must change together with it.
    Ds()->Sql(
            QStringLiteral("SELECT CHAVE FROM TB_NFE_RECEBIDA WHERE ID_EMPRESA = :E AND "
                           "COMPLETO = 0 AND MANIFESTACAO IN ('210210', '210200') ORDER BY CHAVE"))
        ->ParamInteger(QStringLiteral("E"), e.Id)
        ->OpenSQL(&pendentes);
    for (pendentes.First(); !pendentes.Eof(); pendentes.Next()) {
      const QString chave = pendentes.FieldByName(QStringLiteral("CHAVE"))->AsString();
      if (aProgresso &&
          !aProgresso(QStringLiteral("Baixando o documento completo %1").arg(chave))) {
        r.Interrompido = true;
        break;
      }
      bool completo = false;
      // The answer may bring just the summary again, so completeness is read back from the table.
      // When nothing comes, completo stays false and the invoice is tried again in a later run.
      if (doBaixarPorChave(chave, &r)) XmlDocumento(chave, &completo);
      if (completo) ++r.Completos;
    }
  }
  return r;
}

// Validates everything locally, sends the event, and writes file and rows only if the service
// accepted it. The invoice must already be stored for the current company. Throws on invalid input
// and on rejection.
TManifestacaoRecebida TServiceNfeRecebida::doManifestar(const QString &aChave, const QString &aTipo,
                                                        const QString &aJustificativa) {
  const QString tipo = TipoManifestacao(aTipo);
  if (tipo.isEmpty())
    throw EVelarix(QStringLiteral("Evento de manifestação inválido: %1 (use ciencia, confirmacao, "
                                  "desconhecimento ou nao-realizada)")
                       .arg(aTipo));
  const QString chave = DigitosDoDocumento(aChave);
  const TEmissorRecebidas e = Emissor();
  TTabelaMemoria doc;
  Ds()->Sql(QStringLiteral(
                "SELECT MANIFESTACAO FROM TB_NFE_RECEBIDA WHERE ID_EMPRESA = :E AND CHAVE = :C"))
      ->ParamInteger(QStringLiteral("E"), e.Id)
      ->ParamString(QStringLiteral("C"), chave)
      ->OpenSQL(&doc);
  if (doc.IsVazia()) throw EVelarix(QStringLiteral("NF-e recebida não encontrada: %1").arg(aChave));
  const QString anterior = doc.FieldByName(QStringLiteral("MANIFESTACAO"))->AsString();
  const QString just = TdmNFe::doTextoEvento(aJustificativa);
  // The length is measured on the text after doTextoEvento, which is the one sent: 14 characters
  // are refused, 15 pass. For the other types the justification is not sent, though it is still
  // saved.
  if (tipo == QLatin1String("210240") && (just.size() < 15 || just.size() > 255))
    throw EVelarix(QStringLiteral("A justificativa da Operação não Realizada deve ter de 15 a 255 "
                                  "caracteres !"));
  // Only a Ciência after a final manifest is stopped here; changing one final manifest for another
  // is left to the service to judge.
  if (tipo == QLatin1String("210210") && IsFinal(anterior))
    throw EVelarix(QStringLiteral("A NF-e já tem a manifestação final \"%1\": a Ciência da "
                                  "Operação não cabe mais.")
                       .arg(DescricaoManifestacao(anterior)));
  // The recipient's manifest events have a single sequence: a repeat is the service's duplicate.
  const int seq = 1;

  // The engine is shared, so notes and events of earlier work are cleared first. Otherwise they
  // could go out in the same batch, and Evento.first() below would not be this event.
  TOvraNFe &motor = dmNFe().OvraNFe;
  motor.NotasFiscais.Clear();
  motor.EventoNFe.Clear();
  TEventoItem &item = motor.EventoNFe.New();
  // 91 is the national environment, which receives the recipient's manifests in place of the
  // issuer's state.
  item.InfEvento.cOrgao = 91;
  item.InfEvento.CNPJ = e.Cnpj;
  item.InfEvento.Chave = chave;
  item.InfEvento.DataEvento = QDateTime::currentDateTime();
  item.InfEvento.TpEvento = tipo;
  item.InfEvento.nSeqEvento = seq;
  item.InfEvento.DetEvento.DescEvento = DescricaoTipoEvento(tipo);
  if (tipo == QLatin1String("210240")) item.InfEvento.DetEvento.xJust = just;
  // The batch number comes from the clock and is cut to at most nine digits: 1700000123 becomes
  // 700000123.
  motor.EnviarEvento(QDateTime::currentSecsSinceEpoch() % 1000000000);

  // ret and item refer to data inside the engine and are still used by the INSERT, so the event
  // list must not be cleared before the end.
  const TRetInfEvento &ret = motor.EventoNFe.Evento.first().RetInfEvento;
  TManifestacaoRecebida m;
  m.Tipo = tipo;
  m.CStat = ret.cStat;
  m.XMotivo = ret.xMotivo;
  m.Protocolo = ret.nProt;
  m.DhRegEvento = ret.dhRegEvento;
  // 135 is registered and linked to the invoice, 136 registered but not linked; both count as
  // accepted.
  if (ret.cStat != 135 && ret.cStat != 136)
    throw EVelarix(
        QStringLiteral("[MANIFESTAÇÃO REJEITADA] %1 - %2").arg(ret.cStat).arg(ret.xMotivo));
  const QString xml = motor.EventoNFe.Evento.first().XML;
  // The folder is that of the current month, not of the invoice's issue. Sequence 1 is padded to
  // "01", giving a name such as key-210210-01-procEventoNFe.xml.
  m.Arquivo = PastaMes(QDateTime::currentDateTime()) + chave + QLatin1Char('-') + tipo +
              QStringLiteral("-%1-procEventoNFe.xml").arg(seq, 2, 10, QLatin1Char('0'));
  doGravarArquivo(m.Arquivo, xml);
  // The event row and the MANIFESTACAO of the invoice change together. The file is already
  // written, so it remains even if the database fails.
  TGuardaTransacao t(dmDados()->fConexao);
  Ds()->Sql(
          QStringLiteral("INSERT INTO TB_NFE_RECEBIDA_EVENTO (ID_EMPRESA, CHAVE, TIPO, SEQUENCIA, "
                         "ORIGEM, DESCRICAO, DTHR_EVENTO, PROTOCOLO, DTHRRECBTO, CSTAT, XMOTIVO, "
                         "JUSTIFICATIVA, XML) VALUES (:E, :C, :T, :S, 'M', :D, :DH, :P, :DR, :CS, "
                         ":XM, :J, :X)"))
      ->ParamInteger(QStringLiteral("E"), e.Id)
      ->ParamString(QStringLiteral("C"), chave)
      ->ParamString(QStringLiteral("T"), tipo)
      ->ParamInteger(QStringLiteral("S"), seq)
      ->ParamString(QStringLiteral("D"), DescricaoManifestacao(tipo))
      ->ParamDateTime(QStringLiteral("DH"), item.InfEvento.DataEvento)
      ->ParamString(QStringLiteral("P"), ret.nProt)
      ->ParamDateTime(QStringLiteral("DR"), ret.dhRegEvento)
      ->ParamInteger(QStringLiteral("CS"), ret.cStat)
      ->ParamString(QStringLiteral("XM"), ret.xMotivo)
      ->ParamString(QStringLiteral("J"), just)
      ->ParamString(QStringLiteral("X"), xml)
      ->ExecSQL();
  // A Ciência after a final manifest never gets here; a final one replaces the Ciência.
  Ds()
      ->Sql(QStringLiteral(
          "UPDATE TB_NFE_RECEBIDA SET MANIFESTACAO = :T WHERE ID_EMPRESA = :E AND CHAVE = :C"))
      ->ParamString(QStringLiteral("T"), tipo)
      ->ParamInteger(QStringLiteral("E"), e.Id)
      ->ParamString(QStringLiteral("C"), chave)
      ->ExecSQL();
  t.doConfirma();
  return m;
}

// Lists the invoices of the current company, newest first. An invalid date or a blank search
// simply adds no condition.
void TServiceNfeRecebida::doConsultar(TTabelaMemoria *aCDS, const QString &aBusca,
                                      const QDate &aInicio, const QDate &aFim) {
  QString sql = QStringLiteral(
      "SELECT CHAVE, CNPJ_EMITENTE, NOME_EMITENTE, DTHR_EMISSAO, VALOR, SITUACAO, MANIFESTACAO, "
      "COMPLETO, IMPORTADA, NSU, PROTOCOLO FROM TB_NFE_RECEBIDA WHERE ID_EMPRESA = :E");
  if (aInicio.isValid()) sql += QStringLiteral(" AND DTHR_EMISSAO >= :INI");
  // The end is exclusive and bound to the start of the following day: with 31/03 as aFim the limit
  // is 01/04 at 00:00, so the whole last day is included.
  if (aFim.isValid()) sql += QStringLiteral(" AND DTHR_EMISSAO < :FIM");
  // Upper case is needed to match UPPER(NOME_EMITENTE); digits of CNPJ and key are not affected.
  const QString busca = aBusca.trimmed().toUpper();
  if (!busca.isEmpty())
    sql += QStringLiteral(
        " AND (UPPER(NOME_EMITENTE) LIKE :B OR CNPJ_EMITENTE LIKE :B OR CHAVE LIKE :B)");
  sql += QStringLiteral(" ORDER BY DTHR_EMISSAO DESC, CHAVE");
  // The binding order :E, :INI, :FIM, :B must follow the order in which the conditions were added
  // above, under the same tests. :B occurs three times but is bound once.
  auto ds = Ds()->Sql(sql)->ParamInteger(QStringLiteral("E"), dmDados()->fIdEmpresaEmissora);
  if (aInicio.isValid()) ds->ParamDateTime(QStringLiteral("INI"), aInicio.startOfDay());
  if (aFim.isValid()) ds->ParamDateTime(QStringLiteral("FIM"), aFim.addDays(1).startOfDay());
  if (!busca.isEmpty())
    ds->ParamString(QStringLiteral("B"), QLatin1Char('%') + busca + QLatin1Char('%'));
  ds->OpenSQL(aCDS);
}

// Returns events of both origins, those distributed and those sent from here, by time of receipt.
void TServiceNfeRecebida::doConsultarEventos(const QString &aChave, TTabelaMemoria *aCDS) {
  Ds()->Sql(QStringLiteral("SELECT TIPO, SEQUENCIA, ORIGEM, DESCRICAO, DTHR_EVENTO, PROTOCOLO, "
                           "DTHRRECBTO, CSTAT, XMOTIVO, JUSTIFICATIVA, XML FROM "
                           "TB_NFE_RECEBIDA_EVENTO WHERE ID_EMPRESA = :E AND CHAVE = :C ORDER BY "
                           "DTHRRECBTO"))
      ->ParamInteger(QStringLiteral("E"), dmDados()->fIdEmpresaEmissora)
      ->ParamString(QStringLiteral("C"), DigitosDoDocumento(aChave))
      ->OpenSQL(aCDS);
}

// Returns the stored XML, which may be a mere summary, so callers that need the invoice must look
// at aCompleto. An unknown key gives an empty string and false.
QString TServiceNfeRecebida::XmlDocumento(const QString &aChave, bool *aCompleto) {
  TTabelaMemoria t;
  Ds()->Sql(QStringLiteral(
                "SELECT XML, COMPLETO FROM TB_NFE_RECEBIDA WHERE ID_EMPRESA = :E AND CHAVE = :C"))
      ->ParamInteger(QStringLiteral("E"), dmDados()->fIdEmpresaEmissora)
      ->ParamString(QStringLiteral("C"), DigitosDoDocumento(aChave))
      ->OpenSQL(&t);
  if (aCompleto)
    *aCompleto = !t.IsVazia() && t.FieldByName(QStringLiteral("COMPLETO"))->AsInteger() == 1;
  return t.IsVazia() ? QString() : t.FieldByName(QStringLiteral("XML"))->AsString();
}

// Writes the full invoice into aPasta and returns the absolute path. If only the summary is
// stored, it first tries to download the rest, which requires a manifest that releases it.
QString TServiceNfeRecebida::doExportarXml(const QString &aChave, const QString &aPasta) {
  const QString chave = DigitosDoDocumento(aChave);
  if (!ChaveAcessoValida(chave))
    throw EVelarix(QStringLiteral("Chave \"%1\" inválida.").arg(aChave));
  bool completo = false;
  XmlDocumento(chave, &completo);
  if (!completo) {
    TTabelaMemoria t;
    Ds()->Sql(QStringLiteral(
                  "SELECT MANIFESTACAO FROM TB_NFE_RECEBIDA WHERE ID_EMPRESA = :E AND CHAVE = :C"))
        ->ParamInteger(QStringLiteral("E"), dmDados()->fIdEmpresaEmissora)
        ->ParamString(QStringLiteral("C"), chave)
        ->OpenSQL(&t);
    // An invoice that is not stored also ends up with an empty manifest and so gets the same error
    // as one not yet manifested.
    const QString manifesto =
        t.IsVazia() ? QString() : t.FieldByName(QStringLiteral("MANIFESTACAO"))->AsString();
    if (!IsLiberaDocumento(manifesto))
      throw EVelarix(QStringLiteral("O XML completo só pode ser baixado depois da Ciência ou da "
                                    "Confirmação da Operação (manifeste a NF-e primeiro)."));
    // The result is not needed, because the flag read again below tells whether the full document
    // is there now.
    doBaixarPorChave(chave);
  }
  const QString xml = XmlDocumento(chave, &completo);
  if (!completo)
    throw EVelarix(QStringLiteral("A SEFAZ ainda não entregou o XML completo desta NF-e: tente "
                                  "novamente mais tarde."));
  const QString arquivo = QDir(aPasta).absoluteFilePath(chave + QStringLiteral("-procNFe.xml"));
  doGravarArquivo(arquivo, kDeclaracao + SemDeclaracao(xml));
  return arquivo;
}

// A key that is not stored changes no row and raises no error.
void TServiceNfeRecebida::doMarcarImportada(const QString &aChave) {
  Ds()->Sql(QStringLiteral(
                "UPDATE TB_NFE_RECEBIDA SET IMPORTADA = 1 WHERE ID_EMPRESA = :E AND CHAVE = :C"))
      ->ParamInteger(QStringLiteral("E"), dmDados()->fIdEmpresaEmissora)
      ->ParamString(QStringLiteral("C"), DigitosDoDocumento(aChave))
      ->ExecSQL();
}

// Puts the latest accepted manifest sent from here into the shared engine, replacing the notes and
// events it held. Throws if there is none.
void TServiceNfeRecebida::doCarregarManifestacao(const QString &aChave) {
  const QString chave = DigitosDoDocumento(aChave);
  TTabelaMemoria t;
  Ds()->Sql(QStringLiteral(
                "SELECT XML FROM TB_NFE_RECEBIDA_EVENTO WHERE ID_EMPRESA = :E AND "
                "CHAVE = :C AND ORIGEM = 'M' AND CSTAT IN (135, 136) ORDER BY DTHRRECBTO DESC"))
      ->ParamInteger(QStringLiteral("E"), dmDados()->fIdEmpresaEmissora)
      ->ParamString(QStringLiteral("C"), chave)
      ->OpenSQL(&t);
  if (t.IsVazia()) throw EVelarix(QStringLiteral("Esta NF-e ainda não foi manifestada !"));
  // The query sorts by receipt time descending, so the first row is the most recent manifest.
  t.First();
  TdmNFe &m = dmNFe();
  m.doConfiguraNFe();
  m.OvraNFe.NotasFiscais.Clear();
  bool completo = false;
  const QString xml = XmlDocumento(chave, &completo);
  // A summary is not an invoice the engine can load, so in that case the note list stays empty and
  // only the event is loaded.
  if (completo) m.OvraNFe.NotasFiscais.LoadFromString(xml);
  m.OvraNFe.EventoNFe.Clear();
  m.OvraNFe.EventoNFe.LerXMLFromString(t.FieldByName(QStringLiteral("XML"))->AsString());
}
