/*
 * Reads and writes invoices in TB_NFE and their items in TB_NFE_ITEM, mostly for the issuing
 * company held by the data module. An invoice is identified by series, number, environment and
 * company; kChaveNfe and ParamsChave keep that condition and its parameters together. For
 * generated statements, in-memory tables carry marks on their columns from which THelperDataSet
 * builds the INSERT or UPDATE, so the marks must be set before the SQL is built. doSalvarNovaNfe
 * turns JSON into such tables and hands them to doGravarNfe, which writes header and items in one
 * transaction and tries again after a taken number or a lock.
 */
#include "issuing/Service.Nfe.h"

#include "core/Helper.Excecao.h"
#include "db/Conexao.Espera.h"
#include "db/Conexao.Qt.h"
#include "db/DataModule.Dados.h"
#include "db/Dataset.Factory.h"
#include "db/Helper.DataSet.h"
#include "db/Tabela.Memoria.h"
#include "issuing/Controle.Nfe.h"

#include <QJsonValue>
#include <QLocale>
#include <cmath>
#include <limits>
#include <QRandomGenerator>

namespace {
iConexaoPtr Conexao() {
  return dmDados()->fConexao;
}
int Emissor() {
  return dmDados()->fIdEmpresaEmissora;
}
// Above this many clients matching a search term the list keeps the join on the name.
constexpr int kMaxClientesPesquisa = 200;

// Without an argument the statement runs on the data module's connection. Code that has opened a
// transaction passes that transaction's connection, so that the statement belongs to it.
iDatasetPtr Novo(iConexaoPtr aConexao = nullptr) {
  return TFactoryDataset::New()->Connection(aConexao ? aConexao : Conexao());
}
// Puts the name of the failed operation before the message. What leaves here is an EVelarix
// whatever was caught, so callers can no longer tell errors apart by type.
[[noreturn]] void Relanca(const QString &aPrefixo, const std::exception &e) {
  throw EVelarix(aPrefixo + MensagemDaExcecao(e));
}

// The column names carry no table alias, so this condition suits statements on a single table; the
// joined queries below spell it out with N. or I. instead. The company column is ID_EMPRESA but
// its parameter is EMPRESA, as ParamsChave binds it.
const char *const kChaveNfe = "SERIE = :SERIE AND NUMERO = :NUMERO AND AMBIENTE = :AMBIENTE AND "
                              "ID_EMPRESA = :EMPRESA";

// Takes the series before the number, while the public methods take the number first. Both are
// int, so swapped arguments would compile and silently address another invoice. The dataset is
// returned so that the caller can go on chaining.
iDatasetPtr ParamsChave(iDatasetPtr aDs, int aSerie, int aNumero, const QString &aAmbiente,
                        int aEmpresa) {
  return aDs->ParamInteger(QStringLiteral("SERIE"), aSerie)
      ->ParamInteger(QStringLiteral("NUMERO"), aNumero)
      ->ParamString(QStringLiteral("AMBIENTE"), aAmbiente)
      ->ParamInteger(QStringLiteral("EMPRESA"), aEmpresa);
}

// Counts one exact status letter for the current emitter, over all its series and both test and
// production rows, since neither SERIE nor AMBIENTE is in the condition.
int Contagem(const QString &aSituacao) {
  return int(Novo()
                 ->Select(QStringLiteral("COUNT(*)"))
                 ->From(QStringLiteral("TB_NFE"))
                 ->Where(QStringLiteral("SITUACAO = :SITUACAO AND ID_EMPRESA = :EMPRESA"))
                 ->ParamString(QStringLiteral("SITUACAO"), aSituacao)
                 ->ParamInteger(QStringLiteral("EMPRESA"), Emissor())
                 ->ToResultInteger());
}

// Names missing from the table are skipped, so one list can serve queries with different columns.
// Columns in neither list keep the marks they had, and a name in both ends up with mcNenhuma
// because aFora is applied second.
void MarcaChaves(TTabelaMemoria *aCDS, const QStringList &aChaves, const QStringList &aFora) {
  for (const QString &c : aChaves)
    if (TCampo *f = aCDS->FindField(c)) f->doDefineMarcas(mcChave);
  for (const QString &c : aFora)
    if (TCampo *f = aCDS->FindField(c)) f->doDefineMarcas(mcNenhuma);
}

// Inserts the current row of aCDS into aTabela through the generic builder.
void Insere(const QString &aTabela, TTabelaMemoria *aCDS, const iConexaoPtr &aConexao) {
  TParametros params;
  // The SQL and its parameters are both derived from the same marks and the same current row, so
  // neither may change between these two calls or the placeholders and values would no longer
  // match.
  const QString sql = THelperDataSet::doMontaSQLInsert(aTabela, aCDS);
  THelperDataSet::doMontaParametrosInsert(params, aCDS);
  Novo(aConexao)->Sql(sql)->SetParams(params)->ExecSQL();
}

// The structure of a table (no rows), to type the values of a new row.
void Estrutura(const QString &aTabela, TTabelaMemoria *aCDS, const iConexaoPtr &aConexao) {
  Novo(aConexao)->Sql(QStringLiteral("SELECT * FROM ") + aTabela + QStringLiteral(" WHERE 1 = 0"))
      ->OpenSQL(aCDS);
}

// The integers a column takes: the invoice number and series by the layout (nNF 1 to
// 999 999 999, serie 0 to 999: a wrapped number would move the automatic numbering), every
// other integer column by its type.
std::pair<qlonglong, qlonglong> FaixaInteiro(const TCampo *aCampo) {
  // The name is tested before the type, so these two columns get their layout range whatever
  // integer type they have: 1000000000 fits in 32 bits but is refused for NUMERO.
  const QString nome = aCampo->Nome().toUpper();
  if (nome == QLatin1String("NUMERO")) return {1, 999999999};
  if (nome == QLatin1String("SERIE")) return {0, 999};
  switch (aCampo->Tipo()) {
  case QMetaType::Short:
    return {std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max()};
  case QMetaType::LongLong:
    // The doubles that convert exactly and without overflow.
    return {-(qlonglong(1) << 53), qlonglong(1) << 53};
  default:
    return {std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()};
  }
}

// Turns a JSON value into an integer for aCampo or throws with the accepted range. Text must be
// plain digits once trimmed: " 12 " gives 12, while "12.0" and empty text are refused. A JSON
// number may be written as 12.0, since its value is whole, but 12.5 is refused, and so are
// booleans, arrays and objects.
qlonglong InteiroJson(const QJsonValue &aValor, const TCampo *aCampo) {
  const std::pair<qlonglong, qlonglong> faixa = FaixaInteiro(aCampo);
  const qlonglong minimo = faixa.first, maximo = faixa.second;
  // Builds the exception without throwing it; each refusal below throws the result itself, which
  // keeps the control flow visible at that point.
  const auto recusa = [&](const QString &aTexto) {
    return EVelarix(QStringLiteral("Valor inválido para o campo %1: %2 (informe um inteiro de %3 "
                                   "a %4)")
                        .arg(aCampo->Nome(), aTexto)
                        .arg(minimo)
                        .arg(maximo));
  };
  if (aValor.isString()) {
    bool ok = false;
    const qlonglong v = aValor.toString().trimmed().toLongLong(&ok);
    if (!ok || v < minimo || v > maximo)
      throw recusa(QLatin1Char('"') + aValor.toString() + QLatin1Char('"'));
    return v;
  }
  if (!aValor.isDouble())
    throw recusa(aValor.isBool() ? QString::fromLatin1(aValor.toBool() ? "true" : "false")
                                 : QStringLiteral("(não é um número)"));
  const double d = aValor.toDouble();
  // Compared as doubles first: converting one outside the range is undefined.
  if (!std::isfinite(d) || d != std::floor(d) || d < double(minimo) || d > double(maximo))
    throw recusa(QString::number(d, 'g', 17));
  // The cast is exact here: the value is finite, whole and inside the range, and the widest range
  // ends at 2^53, up to which a double holds each integer exactly.
  return qlonglong(d);
}

// The column's type, not the JSON type, decides the conversion, so the same text may become a
// number, a date or stay text. Null gives an empty variant before any type check, so it is
// accepted here for each column; a constraint of the table would show up when the row is written.
QVariant ValorJson(const QJsonValue &aValor, const TCampo *aCampo) {
  if (aValor.isNull() || aValor.isUndefined()) return QVariant();
  switch (aCampo->Tipo()) {
  case QMetaType::Int:
  case QMetaType::LongLong:
  case QMetaType::Short:
    return InteiroJson(aValor, aCampo);
  case QMetaType::Double:
  case QMetaType::Float:
    if (aValor.isString()) {
      bool ok = false;
      // A decimal comma is accepted in text: "12,5" is read as 12.5. Thousands separators are not,
      // because "1.234,50" turns into "1.234.50", which fails to convert and is refused.
      const double v = aValor.toString().trimmed().replace(',', '.').toDouble(&ok);
      if (!ok)
        throw EVelarix(QStringLiteral("Valor inválido para o campo %1: \"%2\"")
                           .arg(aCampo->Nome(), aValor.toString()));
      return v;
    }
    return aValor.toDouble();
  case QMetaType::QDate: {
    // The first ten characters are enough, so a full timestamp such as "2024-05-10T08:30:00" is
    // accepted for a date column and loses its time.
    const QDate d = QDate::fromString(aValor.toString().left(10), Qt::ISODate);
    if (!d.isValid())
      throw EVelarix(QStringLiteral("Data inválida para o campo %1: \"%2\"")
                         .arg(aCampo->Nome(), aValor.toString()));
    return d;
  }
  case QMetaType::QDateTime: {
    QDateTime d = QDateTime::fromString(aValor.toString(), Qt::ISODate);
    // A value holding just a date is taken as midnight: "2024-05-10" becomes 00:00 of that day.
    if (!d.isValid()) d = QDateTime(QDate::fromString(aValor.toString(), Qt::ISODate), QTime(0, 0));
    if (!d.isValid())
      throw EVelarix(QStringLiteral("Data/hora inválida para o campo %1: \"%2\"")
                         .arg(aCampo->Nome(), aValor.toString()));
    return d;
  }
  default:
    if (aValor.isDouble()) {
      // A number sent for a text column keeps its usual spelling: 5102 becomes "5102", not an
      // exponent form, and 0.1 becomes "0.1" because the shortest text that reads back to the same
      // double is used.
      const double v = aValor.toDouble();
      // A whole number is written without decimals; the cast only inside the exact range.
      const bool inteiro = std::abs(v) < 9007199254740992.0 && v == std::floor(v);
      return inteiro ? QString::number(qlonglong(v)) : QString::number(v, 'g', QLocale::FloatingPointShortest);
    }
    return aValor.toVariant().toString();
  }
}

// Appends a row and leaves it in insert state: the caller must Post it. A key with no matching
// column raises an error instead of being dropped, so a misspelt field cannot pass unnoticed.
// Columns absent from aObj are left as Append made them.
void PreencheLinha(TTabelaMemoria *aCDS, const QJsonObject &aObj, const QString &aTabela) {
  aCDS->Append();
  for (auto it = aObj.begin(); it != aObj.end(); ++it) {
    TCampo *campo = aCDS->FindField(it.key());
    if (!campo)
      throw EVelarix(QStringLiteral("Campo %1 não existe em %2 !").arg(it.key(), aTabela));
    campo->doAtribui(ValorJson(it.value(), campo));
  }
}

// doGravarNfe calls this after a failed save to find out whether the number is in use by then. The
// company comes first in this signature but last in ParamsChave.
bool ExisteNfe(int aIdEmpresa, int aSerie, int aNumero, const QString &aAmbiente) {
  return ParamsChave(Novo()->Select(QStringLiteral("COUNT(*)"))
                         ->From(QStringLiteral("TB_NFE"))
                         ->Where(QString::fromLatin1(kChaveNfe)),
                     aSerie, aNumero, aAmbiente, aIdEmpresa)
             ->ToResultInteger() > 0;
}
} // namespace

// Gives callers outside this unit the same check that rows built from JSON go through, so both
// accept and refuse the same values.
qlonglong TServiceNfe::doInteiroJson(const QJsonValue &aValor, const TCampo *aCampo) {
  return InteiroJson(aValor, aCampo);
}

// The letter's position in "AECTDPIR" plus one is the enum value, so " c " is trimmed and raised
// to "C", found at index 2 and returned as value 3. The string must follow the order of TStatusNfe
// and match the copy in LetraDoStatusNfe. Empty, longer or unknown text gives tnfNone; the length
// test is needed because indexOf would also find a run such as "EC".
TStatusNfe StatusNfeDaLetra(const QString &aLetra) {
  static const QString letras = QStringLiteral("AECTDPIR");
  const QString l = aLetra.trimmed().toUpper();
  if (l.size() != 1) return TStatusNfe::tnfNone;
  const int i = letras.indexOf(l);
  return i < 0 ? TStatusNfe::tnfNone : static_cast<TStatusNfe>(i + 1);
}

// The inverse of StatusNfeDaLetra: value 3 reads index 2 and gives "C". Apart from tnfNone the
// value must lie between 1 and 8, the length of the string, or the index would fall outside it.
QString LetraDoStatusNfe(TStatusNfe aStatus) {
  static const QString letras = QStringLiteral("AECTDPIR");
  return aStatus == TStatusNfe::tnfNone ? QString() : QString(letras.at(int(aStatus) - 1));
}

// A status without a case here, tnfNone included, gives empty text rather than an error, so a new
// enum value needs its own label as well as its letter.
QString RotuloStatusNfe(TStatusNfe aStatus) {
  switch (aStatus) {
  case TStatusNfe::tnfEmDigitacao:
    return QStringLiteral("DIGITAÇÃO");
  case TStatusNfe::tnfAutorizada:
    return QStringLiteral("AUTORIZADA");
  case TStatusNfe::tnfCancelada:
    return QStringLiteral("CANCELADA");
  case TStatusNfe::tnfTimeout:
    return QStringLiteral("TIMEOUT");
  case TStatusNfe::tnfDenegada:
    return QStringLiteral("DENEGADA");
  case TStatusNfe::tnfProcessando:
    return QStringLiteral("FILA DA SEFAZ");
  case TStatusNfe::tnfConsumoIndevido:
    return QStringLiteral("CONSUMO INDEVIDO");
  case TStatusNfe::tnfDuplicada:
    return QStringLiteral("DUPLICADA");
  default:
    return QString();
  }
}

// The upper bound is exclusive, so the result runs from 0 to 99999998: at most eight digits, and
// it fits an int. Values are random, not unique; nothing here checks them against codes already
// stored.
int NovoCodigoNumerico() {
  return int(QRandomGenerator::global()->bounded(99999999));
}

// ------------------------------------------------------------------------------ TServiceNfe

int TServiceNfe::doGeraNumeroNfe(int aIdEmpresa, int aSerie, const QString &aAmbiente,
                                 iConexaoPtr aConexao) {
  // The numbering is separate for each company, series and environment; with no invoice yet,
  // COALESCE turns the missing maximum into 0 and the first number is 1. Nothing is reserved by
  // this read, so two sessions can get the same number until one of them has saved.
  const int proximo = int(Novo(aConexao)
                              ->Select(QStringLiteral("COALESCE(MAX(NUMERO), 0) + 1"))
                              ->From(QStringLiteral("TB_NFE"))
                              ->Where(QStringLiteral("ID_EMPRESA = :EMPRESA AND SERIE = :SERIE AND "
                                                     "AMBIENTE = :AMBIENTE"))
                              ->ParamInteger(QStringLiteral("EMPRESA"), aIdEmpresa)
                              ->ParamInteger(QStringLiteral("SERIE"), aSerie)
                              ->ParamString(QStringLiteral("AMBIENTE"), aAmbiente)
                              ->ToResultInteger());
  const int numeroNota = int(Novo(aConexao)
                                 ->Select(QStringLiteral("COALESCE(NUMERO_NOTA, 0)"))
                                 ->From(QStringLiteral("TB_EMPRESA"))
                                 ->Where(QStringLiteral("ID_EMPRESA = :EMPRESA"))
                                 ->ParamInteger(QStringLiteral("EMPRESA"), aIdEmpresa)
                                 ->ToResultInteger());
  // NUMERO_NOTA is a floor for the numbering. With 120 as the highest stored number and 500 in the
  // company row, 121 is below 500 and the result is 500; once that is saved, 501 is the larger and
  // the floor no longer matters.
  return proximo < numeroNota ? numeroNota : proximo;
}

// An unknown invoice leaves aCDS empty and raises nothing, so callers test IsVazia as doClonarNFe
// does. The key columns are marked so that a later UPDATE built from this table can identify the
// row.
void TServiceNfe::doConsultarNfe(int aNumero, int aSerie, const QString &aAmbiente,
                                 TTabelaMemoria *aCDS) {
  try {
    ParamsChave(Novo()->Select(QStringLiteral("*"))
                    ->From(QStringLiteral("TB_NFE"))
                    ->Where(QString::fromLatin1(kChaveNfe)),
                aSerie, aNumero, aAmbiente, Emissor())
        ->OpenSQL(aCDS);
    MarcaChaves(aCDS, {"ID_EMPRESA", "SERIE", "NUMERO", "AMBIENTE"}, {});
  } catch (const std::exception &e) {
    Relanca(QStringLiteral("[CONSULTAR NF-E POR NÚMERO] "), e);
  }
}

// Fills the caller's tables by position: 0 the invoice, 1 the client, 2 the carrier, 3 the items.
// Fewer than four is refused before any query, and further tables are left alone. The queries run
// one after another, so a failure can leave the first tables filled and the rest untouched.
void TServiceNfe::doCarregaDataSetNotaFiscal(int aNumero, int aSerie, const QString &aAmbiente,
                                             int aIdCliente, const QList<TTabelaMemoria *> &aCDS) {
  try {
    if (aCDS.size() < 4) throw EVelarix(QStringLiteral("São necessárias quatro tabelas."));
    // The inner join drops an invoice whose operation code has no row in TB_NATOPERACAO: table 0
    // is then empty although the invoice exists.
    ParamsChave(Novo()->Sql(QStringLiteral(
                    "SELECT N.*, O.DESCRICAO AS NATUREZA_OPERACAO FROM TB_NFE N INNER JOIN "
                    "TB_NATOPERACAO O ON N.ID_NATOPERACAO = O.ID_NATOPERACAO WHERE N.SERIE = "
                    ":SERIE AND N.NUMERO = :NUMERO AND N.AMBIENTE = :AMBIENTE AND N.ID_EMPRESA = "
                    ":EMPRESA")),
                aSerie, aNumero, aAmbiente, Emissor())
        ->OpenSQL(aCDS[0]);
    // The client is looked up by aIdCliente alone and is not compared with the invoice's own
    // ID_PESSOA, so the caller must pass the id that belongs to this invoice.
    Novo()->Sql(QStringLiteral("SELECT * FROM TB_PESSOA WHERE ID_PESSOA = :ID"))
        ->ParamInteger(QStringLiteral("ID"), aIdCliente)
        ->OpenSQL(aCDS[1]);
    // The carrier is reached through the invoice, so an invoice without one gives an empty table
    // 2. The city is joined on the IBGE code with a left join, so a carrier whose city is not
    // found still comes back, with the city description and state null.
    ParamsChave(Novo()->Sql(QStringLiteral(
                    "SELECT DISTINCT T.*, C.DESCRICAO AS CIDADE_DESCRICAO, C.ID_UF AS UF FROM "
                    "TB_TRANSPORTADORA T INNER JOIN TB_NFE N ON N.ID_TRANSPORTADORA = "
                    "T.ID_TRANSPORTADORA LEFT JOIN TB_CIDADE C ON T.CIDADE = C.COD_IBGE WHERE "
                    "N.SERIE = :SERIE AND N.NUMERO = :NUMERO AND N.AMBIENTE = :AMBIENTE AND "
                    "N.ID_EMPRESA = :EMPRESA")),
                aSerie, aNumero, aAmbiente, Emissor())
        ->OpenSQL(aCDS[2]);
    // Item columns first; the product's CEST arrives as CEST_1.
    Novo()->Sql(QStringLiteral(
                    "SELECT I.*, P.CODIGO, P.GTIN, P.NCM, P.DESCRICAO, P.UND AS UND_VENDA, "
                    "P.DESCRICAO_ANP, P.PORCENTAGEM_GLP, P.PORCENTAGEM_GNN, P.PORCENTAGEM_GNI, "
                    "P.VALOR_PARTIDA, P.ALIQUOTA_ADREM_ICMS_RET, P.CEST AS CEST_1 FROM "
                    "TB_NFE_ITEM I INNER JOIN TB_PRODUTO P ON I.ID_PRODUTO = P.ID_PRODUTO WHERE "
                    "I.SERIE = :SERIE AND I.NUMERO = :NUMERO AND I.AMBIENTE = :AMBIENTE AND "
                    "I.ID_EMPRESA = :EMPRESA AND P.ID_EMPRESA = :EMPRESA2 ORDER BY I.ITEM"))
        ->ParamInteger(QStringLiteral("SERIE"), aSerie)
        ->ParamInteger(QStringLiteral("NUMERO"), aNumero)
        ->ParamString(QStringLiteral("AMBIENTE"), aAmbiente)
        ->ParamInteger(QStringLiteral("EMPRESA"), Emissor())
        ->ParamInteger(QStringLiteral("EMPRESA2"), Emissor())
        ->OpenSQL(aCDS[3]);
  } catch (const std::exception &e) {
    Relanca(QStringLiteral("[CARREGAR DADOS] "), e);
  }
}

// The access key is the whole condition: unlike the lookup by number, this one does not restrict
// the row to the current emitter.
void TServiceNfe::doCapturaXMLNFePorChave(const QString &aChave, TTabelaMemoria *aCDS) {
  try {
    Novo()->Select(QStringLiteral("XML"))
        ->From(QStringLiteral("TB_NFE"))
        ->Where(QStringLiteral("CHAVE_ACESSO = :CHAVE"))
        ->ParamString(QStringLiteral("CHAVE"), aChave)
        ->OpenSQL(aCDS);
  } catch (const std::exception &e) {
    Relanca(QStringLiteral("[CONSULTAR XML NF-E POR CHAVE] "), e);
  }
}

void TServiceNfe::doCapturaXMLNFePorNumero(int aNumero, int aSerie, TTabelaMemoria *aCDS,
                                           const QString &aAmbiente) {
  try {
    ParamsChave(Novo()->Select(QStringLiteral("XML"))
                    ->From(QStringLiteral("TB_NFE"))
                    ->Where(QString::fromLatin1(kChaveNfe)),
                aSerie, aNumero, aAmbiente, Emissor())
        ->OpenSQL(aCDS);
  } catch (const std::exception &e) {
    Relanca(QStringLiteral("[CONSULTAR XML NF-E POR NÚMERO] "), e);
  }
}

// A missing invoice raises an error, but an invoice whose XML column is empty returns empty text,
// so callers that need a document must still test the result.
QString TServiceNfe::doRetornaXMLNFePorChave(const QString &aChave) {
  TTabelaMemoria t;
  doCapturaXMLNFePorChave(aChave, &t);
  if (t.IsVazia()) throw EVelarix(QStringLiteral("XML não encontrado !"));
  t.First();
  return t.FieldByName(QStringLiteral("XML"))->AsString();
}

// The XML and the status letter change in one statement, so a reader cannot see the new document
// with the old status. Key, protocol and return code stay as they were; doGravarStatus is the
// method that replaces those too.
void TServiceNfe::doGravaXMLNFe(int aNumero, int aSerie, const QString &aXML,
                                const QString &aStatus, const QString &aAmbiente) {
  try {
    ParamsChave(Novo()->Sql(QStringLiteral("UPDATE TB_NFE SET XML = :XML, SITUACAO = :SITUACAO "
                                           "WHERE ") +
                            QString::fromLatin1(kChaveNfe))
                    ->ParamString(QStringLiteral("XML"), aXML)
                    ->ParamString(QStringLiteral("SITUACAO"), aStatus),
                aSerie, aNumero, aAmbiente, Emissor())
        ->ExecSQL();
  } catch (const std::exception &e) {
    Relanca(QStringLiteral("[GRAVAR XML NF-E] "), e);
  }
}

// Replaces the whole answer stored for the invoice. Each of the seven columns is written on each
// call, so an argument passed empty overwrites what the row held: a caller that wants to keep the
// protocol or the XML has to pass it again.
void TServiceNfe::doGravarStatus(const QString &aStatus, int aNumero, const QString &aXMotivo,
                                 int aCStat, const QString &aXML, const QDateTime &aDhRecbto,
                                 const QString &aProtocolo, const QString &aChave,
                                 const QString &aAmbiente, int aSerie) {
  try {
    ParamsChave(
        Novo()->Sql(QStringLiteral("UPDATE TB_NFE SET SITUACAO = :SITUACAO, CHAVE_ACESSO = :CHAVE, "
                                   "DHRECBTO = :DHRECBTO, NPROT = :NPROT, CSTAT = :CSTAT, "
                                   "XMOTIVO = :XMOTIVO, XML = :XML WHERE ") +
                    QString::fromLatin1(kChaveNfe))
            ->ParamString(QStringLiteral("SITUACAO"), aStatus)
            ->ParamString(QStringLiteral("CHAVE"), aChave)
            ->ParamDateTime(QStringLiteral("DHRECBTO"), aDhRecbto)
            ->ParamString(QStringLiteral("NPROT"), aProtocolo)
            ->ParamInteger(QStringLiteral("CSTAT"), aCStat)
            ->ParamString(QStringLiteral("XMOTIVO"), aXMotivo.left(1000))
            ->ParamString(QStringLiteral("XML"), aXML),
        aSerie, aNumero, aAmbiente, Emissor())
        ->ExecSQL();
  } catch (const std::exception &e) {
    Relanca(QStringLiteral("[GRAVAR STATUS NF-E] "), e);
  }
}

// Stores the access key, the numeric code and the XML together and leaves SITUACAO alone, so the
// invoice keeps its status until doGravarStatus or doGravaXMLNFe changes it.
void TServiceNfe::doGravaChaveEnvio(int aNumero, int aSerie, const QString &aAmbiente,
                                    const QString &aChave, int aCodigoNumerico,
                                    const QString &aXML) {
  try {
    ParamsChave(Novo()->Sql(QStringLiteral("UPDATE TB_NFE SET CHAVE_ACESSO = :CHAVE, "
                                           "CODIGO_NUMERICO = :CNF, XML = :XML WHERE ") +
                            QString::fromLatin1(kChaveNfe))
                    ->ParamString(QStringLiteral("CHAVE"), aChave)
                    ->ParamInteger(QStringLiteral("CNF"), aCodigoNumerico)
                    ->ParamString(QStringLiteral("XML"), aXML),
                aSerie, aNumero, aAmbiente, Emissor())
        ->ExecSQL();
  } catch (const std::exception &e) {
    Relanca(QStringLiteral("[GRAVAR XML NF-E] "), e);
  }
}

// Changes the status letter and nothing else: the access key, protocol and XML of the invoice
// remain readable after the cancellation.
void TServiceNfe::doGravaCancelamento(int aNumero, int aSerie, const QString &aAmbiente) {
  try {
    ParamsChave(Novo()->Sql(QStringLiteral("UPDATE TB_NFE SET SITUACAO = 'C' WHERE ") +
                            QString::fromLatin1(kChaveNfe)),
                aSerie, aNumero, aAmbiente, Emissor())
        ->ExecSQL();
  } catch (const std::exception &e) {
    Relanca(QStringLiteral("[GRAVAR CANCELAMENTO NF-E] "), e);
  }
}

// Finds the row by its current key and replaces that key in the same statement. When the two keys
// differ, aChaveAtual no longer finds the invoice afterwards, so later calls must use aChaveNova;
// passing the same key twice updates just the status, code and XML.
void TServiceNfe::doGravaAjusteNFe(const QString &aStatus, const QString &aChaveAtual, int aCStat,
                                   const QString &aXML, const QString &aChaveNova) {
  try {
    Novo()->Sql(QStringLiteral("UPDATE TB_NFE SET SITUACAO = :SITUACAO, CHAVE_ACESSO = :NOVA, "
                               "CSTAT = :CSTAT, XML = :XML WHERE CHAVE_ACESSO = :ATUAL"))
        ->ParamString(QStringLiteral("SITUACAO"), aStatus)
        ->ParamString(QStringLiteral("NOVA"), aChaveNova)
        ->ParamInteger(QStringLiteral("CSTAT"), aCStat)
        ->ParamString(QStringLiteral("XML"), aXML)
        ->ParamString(QStringLiteral("ATUAL"), aChaveAtual)
        ->ExecSQL();
  } catch (const std::exception &e) {
    Relanca(QStringLiteral("[GRAVAR AJUSTE NF-E] "), e);
  }
}

// Copies an invoice and its items under a new number in the same series and environment and
// returns that number. Both are read before the transaction starts, the number is taken inside it,
// and doConfirma is reached only after the header and all items are inserted, so an error on any
// item leaves the copy unconfirmed.
int TServiceNfe::doClonarNFe(int aNumero, int aSerie, const QString &aAmbiente) {
  const iConexaoPtr conexao = Conexao();
  try {
    TTabelaMemoria cab, itens;
    doConsultarNfe(aNumero, aSerie, aAmbiente, &cab);
    if (cab.IsVazia())
      throw EVelarix(QStringLiteral("NF-e %1 não encontrada !").arg(aNumero));
    TServiceNfeItem::doConsultarItemNfe(aNumero, aSerie, &itens, aAmbiente, Emissor());
    TGuardaTransacao transacao(conexao);
    const int novo = doGeraNumeroNfe(Emissor(), aSerie, aAmbiente, conexao);
    cab.First();
    // doConsultarNfe marked the key columns to identify a row. Here each column gets the writing
    // marks instead, because the INSERT has to carry the key as well as the rest.
    for (int i = 0; i < cab.QtdeCampos(); ++i) cab.Campo(i)->doDefineMarcas(mcEscrita | mcWhere);
    cab.Edit();
    cab.FieldByName(QStringLiteral("NUMERO"))->doAtribui(novo);
    // What ties the source to its own transmission is emptied here and below: key, XML, protocols,
    // reason, return code and receipt time. The copy starts again as status "A" with the current
    // time and a fresh numeric code, and does not inherit an authorisation it never received.
    for (const char *c : {"CHAVE_ACESSO", "XML", "PROTOCOLO", "XMOTIVO", "NPROT"})
      cab.FieldByName(QString::fromLatin1(c))->doLimpaValor();
    cab.FieldByName(QStringLiteral("CSTAT"))->doAtribui(0);
    cab.FieldByName(QStringLiteral("SITUACAO"))->doAtribui(QStringLiteral("A"));
    cab.FieldByName(QStringLiteral("DT_EMISSAO"))->doAtribui(QDateTime::currentDateTime());
    cab.FieldByName(QStringLiteral("DTHR_SAIDA"))->doAtribui(QDateTime::currentDateTime());
    cab.FieldByName(QStringLiteral("CODIGO_NUMERICO"))->doAtribui(NovoCodigoNumerico());
    cab.FieldByName(QStringLiteral("DHRECBTO"))->doLimpaValor();
    cab.Post();
    Insere(QStringLiteral("TB_NFE"), &cab, conexao);
    for (int i = 0; i < itens.QtdeCampos(); ++i) {
      TCampo *c = itens.Campo(i);
      const QString n = c->Nome().toUpper();
      // These three come from the product join and the constants in doConsultarItemNfe, not from
      // TB_NFE_ITEM, so an INSERT that named them would not describe the item row.
      c->doDefineMarcas(n == "DESCRICAO" || n == "NCM_TEMP" || n == "STATUS" ? mcNenhuma
                                                                              : mcEscrita | mcWhere);
    }
    for (itens.First(); !itens.Eof(); itens.Next()) {
      itens.Edit();
      // The number is the one key column that differs from the source; company, series,
      // environment and ITEM carry over, so the copy keeps the order of its items.
      itens.FieldByName(QStringLiteral("NUMERO"))->doAtribui(novo);
      itens.Post();
      Insere(QStringLiteral("TB_NFE_ITEM"), &itens, conexao);
    }
    transacao.doConfirma();
    return novo;
  } catch (const std::exception &e) {
    throw EVelarix(MensagemDaExcecao(e));
  }
}

// This statement touches TB_NFE alone; the items have their own doExcluirItensNFe. The company
// comes from the caller here, not from the data module.
void TServiceNfe::doExcluir(int aNumero, int aSerie, const QString &aAmbiente, int aIdEmpresa) {
  ParamsChave(Novo()->Sql(QStringLiteral("DELETE FROM TB_NFE WHERE ") +
                          QString::fromLatin1(kChaveNfe)),
              aSerie, aNumero, aAmbiente, aIdEmpresa)
      ->ExecSQL();
}

// Lists the emitter's invoices from the highest number down, at most aLimite rows. The XML column
// is not among those selected, so a row from this list cannot supply the document; the
// doCapturaXML methods read it. An empty term skips the search condition and gives the latest
// invoices.
void TServiceNfe::doConsultar(const QString &aTermo, TTabelaMemoria *aCDS, int aLimite) {
  iDatasetPtr ds =
      Novo()
          ->Select(QStringLiteral(
              "N.ID_EMPRESA, N.SERIE, N.NUMERO, N.CHAVE_ACESSO, N.ID_PESSOA, N.ID_NATOPERACAO, "
              "N.AMBIENTE, N.SITUACAO, N.CODIGO_NUMERICO, N.CSTAT, N.XMOTIVO, N.NPROT, "
              "N.PROTOCOLO, N.DHRECBTO, N.DT_EMISSAO, N.DTHR_SAIDA, N.TIPO_NFE, N.TIPO_EMISSAO, "
              "N.FINALIDADE, N.FORMA_PAGAMENTO, N.MEIO_PAGAMENTO, N.TIPOFRETE, "
              "N.DESTINO_OPERACAO, N.CLIENTE_CONSUMIDOR_FINAL, N.TIPO_ATENDIMENTO, "
              "N.USAR_ENDERECO_ENTREGA, N.PEDIDO, N.OBSERVACAO, N.NFE_REFERENCIADA, "
              "N.ID_TRANSPORTADORA, N.CARRO_PLACA, N.VOL_QUANTIDADE, N.VOL_ESPECIE, N.VOL_MARCA, "
              "N.VOL_NUMERO, N.VOL_PESOLIQUIDO, N.VOL_PESOBRUTO, N.VL_BASE_ICMS, N.VL_ICMS, "
              "N.VL_BASE_ICMS_ST, N.VL_ICMS_ST, N.VL_PRODUTOS, N.VL_FRETE, N.VL_SEGURO, "
              "N.VL_DESCONTO, N.VL_OUTRAS, N.VL_IPI, N.VL_IPI_DEVOLUCAO, N.VL_PIS, N.VL_COFINS, "
              "N.VL_TOTAL_NF, N.VL_APROXI_IMPOSTO, N.V_ICMS_UF_DEST, N.V_ICMS_UF_REMET, "
              "N.TP_NF_CREDITO, N.TP_NF_DEBITO, N.TP_ENTE_GOV, N.TP_OPER_GOV, N.P_REDUTOR, "
              "N.D_PREV_ENTREGA, N.IBSCBS_V_BC, N.IBSCBS_V_IBS, N.IBSCBS_V_IBS_UF, "
              "N.IBSCBS_V_IBS_MUN, N.IBSCBS_V_CBS, N.IBSCBS_V_DIF_UF, N.IBSCBS_V_DIF_MUN, "
              "N.IBSCBS_V_DIF_CBS, N.IBSCBS_V_NF_TOTAL, N.TP_GUIA, N.UF_GUIA, N.SERIE_GUIA, "
              "N.N_GUIA, P.NOME, P.EMAIL"))
          ->From(QStringLiteral("TB_NFE N"))
          ->LeftJoin(QStringLiteral("TB_PESSOA P"), QStringLiteral("N.ID_PESSOA"),
                     QStringLiteral("P.ID_PESSOA"))
          ->Where(QStringLiteral("N.ID_EMPRESA = :EMPRESA"))
          ->ParamInteger(QStringLiteral("EMPRESA"), Emissor());
  if (!aTermo.isEmpty()) {
    bool ok = false;
    // The term is tried as an invoice number and as part of a client name at once: "12" finds
    // invoice 12 and also clients with "12" in the name. Text that is not a number is searched as
    // number 0, which lies below the accepted invoice range.
    const int numero = aTermo.trimmed().toInt(&ok);
    const QString padrao = QLatin1Char('%') + aTermo + QLatin1Char('%');
    // "P.NOME LIKE" on the joined row cannot use an index: a term few clients match would walk
    // every invoice of the emitter. The clients are few next to their invoices, so look them up
    // first and test the invoice's own client column, which the newest-first index walk checks
    // without reading the client; a term that matches many clients keeps the join (the walk
    // then finds its page at once).
    TTabelaMemoria clientes;
    // Asks for one row more than the limit: 201 rows prove that there are too many clients without
    // reading them all, while 200 or fewer are known to be the full set.
    Novo()
        ->Select(QStringLiteral("ID_PESSOA"))
        ->From(QStringLiteral("TB_PESSOA"))
        ->Where(QStringLiteral("NOME LIKE :TERMO"))
        ->ParamString(QStringLiteral("TERMO"), padrao)
        ->Limit(kMaxClientesPesquisa + 1)
        ->OpenSQL(&clientes);
    if (clientes.RecordCount() <= kMaxClientesPesquisa) {
      // Builds one placeholder for each client found, numbered from the list's size so far: three
      // clients give ":P0, :P1, :P2". The ids themselves are bound as parameters further down.
      QStringList marcas;
      for (clientes.First(); !clientes.Eof(); clientes.Next())
        marcas << QStringLiteral(":P%1").arg(marcas.size());
      // With no client found the name part is left out altogether, because "IN ()" with an empty
      // list is not valid SQL.
      ds->WhereAdd(marcas.isEmpty()
                       ? QStringLiteral("AND N.NUMERO = :NUMERO")
                       : QStringLiteral("AND (N.NUMERO = :NUMERO OR N.ID_PESSOA IN (%1))")
                             .arg(marcas.join(QStringLiteral(", "))))
          ->ParamInteger(QStringLiteral("NUMERO"), ok ? numero : 0);
      int i = 0;
      // The second pass must visit the rows in the same way as the first and count from 0 again,
      // so that each placeholder named above receives a value.
      for (clientes.First(); !clientes.Eof(); clientes.Next())
        ds->ParamInteger(QStringLiteral("P%1").arg(i++),
                         clientes.FieldByName(QStringLiteral("ID_PESSOA"))->AsInteger());
    } else {
      ds->WhereAdd(QStringLiteral("AND (N.NUMERO = :NUMERO OR P.NOME LIKE :TERMO)"))
          ->ParamInteger(QStringLiteral("NUMERO"), ok ? numero : 0)
          ->ParamString(QStringLiteral("TERMO"), padrao);
    }
  }
  ds->OrderDesc(QStringLiteral("N.NUMERO"))->Limit(aLimite)->OpenSQL(aCDS);
  // NOME and EMAIL belong to the client table, so they are kept out of any statement built from a
  // row of this list.
  MarcaChaves(aCDS, {"ID_EMPRESA", "SERIE", "NUMERO", "AMBIENTE"}, {"NOME", "EMAIL"});
}

// DHRECBTO is cut to its date, so both ends of the period count as whole days: an invoice received
// on the last day at 23:59 is included. One without a receipt time is left out, since a null is
// not between two dates. The left join keeps invoices whose client is missing, with a null name.
void TServiceNfe::doConsultarNfeStatusPeriodo(const QString &aStatus, TTabelaMemoria *aCDS,
                                              const QDate &aInicio, const QDate &aFim) {
  try {
    Novo()->Sql(QStringLiteral(
                    "SELECT N.NUMERO, N.SERIE, N.CHAVE_ACESSO, N.AMBIENTE, N.DHRECBTO, "
                    "N.VL_TOTAL_NF, P.NOME FROM TB_NFE N LEFT JOIN TB_PESSOA P ON N.ID_PESSOA = "
                    "P.ID_PESSOA WHERE N.SITUACAO = :SITUACAO AND N.ID_EMPRESA = :EMPRESA AND "
                    "CAST(N.DHRECBTO AS DATE) BETWEEN :DTI AND :DTF ORDER BY N.NUMERO ASC"))
        ->ParamString(QStringLiteral("SITUACAO"), aStatus)
        ->ParamInteger(QStringLiteral("EMPRESA"), Emissor())
        ->ParamDate(QStringLiteral("DTI"), aInicio)
        ->ParamDate(QStringLiteral("DTF"), aFim)
        ->OpenSQL(aCDS);
  } catch (const std::exception &e) {
    throw EVelarix(MensagemDaExcecao(e));
  }
}

int TServiceNfe::doQtdeNfeAutorizada() {
  return Contagem(QStringLiteral("E"));
}
int TServiceNfe::doQtdeNfeCancelada() {
  return Contagem(QStringLiteral("C"));
}
int TServiceNfe::doQtdeNfeEmDigitacao() {
  return Contagem(QStringLiteral("A"));
}

// Adds up the letters E, C and D in one count; drafts ("A") and the other letters are left out. It
// counts for the company passed in, while the three counts above use the current emitter.
int TServiceNfe::doQtdeNfeProcessada(int aIdEmpresa) {
  return int(Novo()
                 ->Select(QStringLiteral("COUNT(*)"))
                 ->From(QStringLiteral("TB_NFE"))
                 ->Where(QStringLiteral("SITUACAO IN ('E', 'C', 'D') AND ID_EMPRESA = :ID"))
                 ->ParamInteger(QStringLiteral("ID"), aIdEmpresa)
                 ->ToResultInteger());
}

// The lists differ in their columns, so the caller must read the fields that belong to the list it
// asked for. A new value of TListaCadastroNfe needs its own case, or the statement stays empty.
void TServiceNfe::doCarregaListaCadastro(TListaCadastroNfe aLista, TTabelaMemoria *aCDS) {
  QString sql;
  switch (aLista) {
  case TListaCadastroNfe::lcNaturezas:
    sql = QStringLiteral("SELECT * FROM TB_NATOPERACAO ORDER BY DESCRICAO");
    break;
  case TListaCadastroNfe::lcMeiosPagamento:
    sql = QStringLiteral("SELECT CODIGO, DESCRICAO FROM TB_FORMA_PAGAMENTO ORDER BY CODIGO");
    break;
  case TListaCadastroNfe::lcMensagens:
    sql = QStringLiteral(
        "SELECT DESCRICAO, MENSAGEM_PADRAO FROM TB_MENSAGEM_ADICIONAL ORDER BY DESCRICAO");
    break;
  case TListaCadastroNfe::lcTransportadoras:
    sql = QStringLiteral(
        "SELECT ID_TRANSPORTADORA, RAZAO_SOCIAL FROM TB_TRANSPORTADORA ORDER BY ID_TRANSPORTADORA");
    break;
  }
  Novo()->Sql(sql)->OpenSQL(aCDS);
}

// In production the larger series wins: series 1 with initial 5 gives 5, series 7 with initial 5
// gives 7. Elsewhere the initial series wins whenever it is above zero, so 7 with 5 gives 5, and 7
// is used when the initial one is 0.
int TServiceNfe::SerieEmissor(const QString &aAmbiente, int aSerie, int aSerieInicial) {
  if (aAmbiente.trimmed().toUpper() == QLatin1String("P")) return qMax(aSerie, aSerieInicial);
  return aSerieInicial > 0 ? aSerieInicial : aSerie;
}

// Returns column names with their starting values and writes nothing. NUMERO is left out on
// purpose of the save: doGravarNfe can then assign it. An unknown company raises an error; an
// unknown or absent client just keeps the defaults.
QVariantMap TServiceNfe::doValoresNovaNfe(int aIdEmpresa, int aIdPessoa, const QDateTime &aAgora) {
  TTabelaMemoria emissor;
  Novo()->Select(QStringLiteral("WS_TIPO_AMBIENTE, SERIE, SERIE_INICIAL, UF"))
      ->From(QStringLiteral("TB_EMPRESA"))
      ->Where(QStringLiteral("ID_EMPRESA = :EMPRESA"))
      ->ParamInteger(QStringLiteral("EMPRESA"), aIdEmpresa)
      ->OpenSQL(&emissor);
  if (emissor.IsVazia())
    throw EVelarix(QStringLiteral("Emissor %1 não encontrado !").arg(aIdEmpresa));
  emissor.First();
  // Anything but production counts as homologation, for the number as for the row.
  const QString ambiente =
      emissor.FieldByName(QStringLiteral("WS_TIPO_AMBIENTE"))->AsString().trimmed().toUpper() ==
              QLatin1String("P")
          ? QStringLiteral("P")
          : QStringLiteral("H");
  const int serie =
      SerieEmissor(ambiente, emissor.FieldByName(QStringLiteral("SERIE"))->AsInteger(),
                   emissor.FieldByName(QStringLiteral("SERIE_INICIAL"))->AsInteger());
  // Starting values for a new row. The client lookup below replaces DESTINO_OPERACAO and
  // CLIENTE_CONSUMIDOR_FINAL when it finds the client, so the zeros given here stand when none is
  // chosen.
  QVariantMap v{{QStringLiteral("ID_EMPRESA"), aIdEmpresa},
                {QStringLiteral("SERIE"), serie},
                {QStringLiteral("AMBIENTE"), ambiente},
                {QStringLiteral("SITUACAO"), QStringLiteral("A")},
                {QStringLiteral("DT_EMISSAO"), aAgora},
                {QStringLiteral("DTHR_SAIDA"), aAgora},
                {QStringLiteral("TIPO_NFE"), 1},
                {QStringLiteral("TIPO_EMISSAO"), 1},
                {QStringLiteral("FINALIDADE"), 1},
                {QStringLiteral("FORMA_PAGAMENTO"), 0},
                {QStringLiteral("TIPOFRETE"), QStringLiteral("1")},
                {QStringLiteral("DESTINO_OPERACAO"), 0},
                {QStringLiteral("CLIENTE_CONSUMIDOR_FINAL"), 0},
                {QStringLiteral("TIPO_ATENDIMENTO"), 0},
                {QStringLiteral("TP_GUIA"), 0},
                {QStringLiteral("VOL_PESOLIQUIDO"), 0},
                {QStringLiteral("USAR_ENDERECO_ENTREGA"), 0},
                {QStringLiteral("VL_DESCONTO"), 0},
                {QStringLiteral("CODIGO_NUMERICO"), NovoCodigoNumerico()}};
  // Picking the client: inside the state when it is the emitter's, its final-consumer flag.
  if (aIdPessoa > 0) {
    TTabelaMemoria cliente;
    Novo()->Select(QStringLiteral("UF, CONSUMIDOR_FINAL"))
        ->From(QStringLiteral("TB_PESSOA"))
        ->Where(QStringLiteral("ID_PESSOA = :ID"))
        ->ParamInteger(QStringLiteral("ID"), aIdPessoa)
        ->OpenSQL(&cliente);
    if (!cliente.IsVazia()) {
      cliente.First();
      // The two states are compared as stored, without trimming or changing case: "SP" with "SP"
      // gives 0, "SP" with "RJ" gives 1.
      v.insert(QStringLiteral("DESTINO_OPERACAO"),
               cliente.FieldByName(QStringLiteral("UF"))->AsString() ==
                       emissor.FieldByName(QStringLiteral("UF"))->AsString()
                   ? 0
                   : 1);
      v.insert(QStringLiteral("CLIENTE_CONSUMIDOR_FINAL"),
               cliente.FieldByName(QStringLiteral("CONSUMIDOR_FINAL"))->AsInteger());
    }
  }
  // The entry form gives a new invoice the first default footer message.
  TTabelaMemoria mensagens;
  Novo()->Sql(QStringLiteral("SELECT DESCRICAO FROM TB_MENSAGEM_ADICIONAL WHERE MENSAGEM_PADRAO = 1 "
                             "ORDER BY DESCRICAO"))
      ->OpenSQL(&mensagens);
  // With no default message the map has no OBSERVACAO entry at all, so callers must not count on
  // that key.
  if (!mensagens.IsVazia()) {
    mensagens.First();
    v.insert(QStringLiteral("OBSERVACAO"), mensagens.FieldByName(QStringLiteral("DESCRICAO"))->AsString());
  }
  return v;
}

// Saves the current row of aCabecalho and all rows of aItens and returns the invoice number used.
// The tables are changed on the way: column marks are reset, and the assigned number and the
// header's key are written into them. aNumeroAutomatico counts for new invoices alone; an existing
// one keeps its number.
int TServiceNfe::doGravarNfe(TTabelaMemoria *aCabecalho, TTabelaMemoria *aItens, bool aNova,
                             bool aNumeroAutomatico) {
  const iConexaoPtr conexao = Conexao();
  // Columns of the list's join and of the item display are never written.
  for (const char *c : {"NOME", "EMAIL", "NATUREZA_OPERACAO"})
    if (TCampo *f = aCabecalho->FindField(QString::fromLatin1(c))) f->doDefineMarcas(mcNenhuma);
  // A new invoice writes its key columns; an existing one uses them just to find its row, so an
  // edit cannot move an invoice to another number or series.
  for (const char *c : {"ID_EMPRESA", "NUMERO", "SERIE", "AMBIENTE"})
    if (TCampo *f = aCabecalho->FindField(QString::fromLatin1(c)))
      f->doDefineMarcas(aNova ? (mcEscrita | mcWhere) : mcChave);
  if (TCampo *f = aCabecalho->FindField(QStringLiteral("OBSERVACAO"))) f->Tag = 1;
  for (const char *c : {"DESCRICAO", "NCM_TEMP", "STATUS"})
    if (TCampo *f = aItens->FindField(QString::fromLatin1(c))) f->doDefineMarcas(mcNenhuma);
  const auto valor = [aCabecalho](const char *aColuna) {
    return aCabecalho->FieldByName(QString::fromLatin1(aColuna))->Valor();
  };
  // Opens an edit when the row is in neither insert nor edit state, and posts only an edit it
  // opened itself, so a row the caller was already editing stays open.
  const auto atribui = [](TTabelaMemoria *aTabela, const char *aColuna, const QVariant &aValor) {
    const bool editar = !aTabela->IsInserindo() && !aTabela->IsEditando();
    if (editar) aTabela->Edit();
    aTabela->FieldByName(QString::fromLatin1(aColuna))->doAtribui(aValor);
    if (editar) aTabela->Post();
  };
  // Company, series and environment are read once and stay fixed over all attempts; the number is
  // the one part of the key that may change between them.
  const int empresa = valor("ID_EMPRESA").toInt();
  const int serie = valor("SERIE").toInt();
  const QString ambiente = valor("AMBIENTE").toString();
  const bool automatico = aNova && aNumeroAutomatico;

  // Each attempt takes MAX + 1 inside its own transaction; the primary key makes a second
  // session that took the same number fail, and that session tries the next one.
  constexpr int kTentativas = 200;
  // A save never overwrites another operator's change made after this one loaded the invoice.
  if (!aNova) TControleNfe::doPreparaTabelas(conexao);
  // Lock waits are counted over the whole save and apart from taken numbers, so a long run of
  // taken numbers does not use up the retries meant for locks.
  int bloqueios = 0;
  for (int tentativa = 1;; ++tentativa) {
    // Declared outside the try block because the handler below needs to know which number the
    // failed attempt used.
    int numero = valor("NUMERO").toInt();
    try {
      // Lives inside the try block, so it is destroyed before a handler runs: the check for a
      // taken number and the next attempt both start after this transaction has ended.
      TGuardaTransacao transacao(conexao);
      if (automatico) {
        numero = doGeraNumeroNfe(empresa, serie, ambiente, conexao);
        atribui(aCabecalho, "NUMERO", numero);
      }
      // Checked inside the transaction and before the update, so that another operator's change
      // stops the save before anything is written.
      if (!aNova)
        TControleNfe::doVerificaAlteracao({empresa, serie, numero, ambiente}, aCabecalho, conexao);
      // Built anew on each attempt, because the parameters take the number from the header and
      // that number may just have changed.
      TParametros params;
      const QString sql = aNova ? THelperDataSet::doMontaSQLInsert(QStringLiteral("TB_NFE"), aCabecalho)
                                : THelperDataSet::doMontaSQLUpdate(QStringLiteral("TB_NFE"), aCabecalho);
      if (aNova) THelperDataSet::doMontaParametrosInsert(params, aCabecalho);
      else THelperDataSet::doMontaParametrosUpdate(params, aCabecalho);
      // An empty statement means the header has nothing to write; it is skipped and the items are
      // still saved.
      if (!sql.isEmpty()) Novo(conexao)->Sql(sql)->SetParams(params)->ExecSQL();
      // Without a STATUS column, as in the tables doSalvarNovaNfe builds, all items count as new.
      // The field pointer is fetched once and reads whichever row doPosiciona has made current.
      const TCampo *status = aItens->FindField(QStringLiteral("STATUS"));
      for (int i = 0; i < aItens->RecordCount(); ++i) {
        aItens->doPosiciona(i);
        // Rows read from the table carry STATUS "E"; every other row is new.
        const bool novo = !status || status->AsString() != QLatin1String("E");
        // Marks belong to the column, not to the row, so they are set again for each item: an
        // invoice being edited can hold stored and new items side by side, and each kind needs its
        // own statement.
        for (const char *c : {"ID_EMPRESA", "SERIE", "NUMERO", "AMBIENTE", "ITEM"})
          if (TCampo *f = aItens->FindField(QString::fromLatin1(c)))
            f->doDefineMarcas(novo ? (mcEscrita | mcWhere) : mcChave);
        TParametros p;
        QString sqlItem;
        if (novo) {
          // A new item takes the header's key (a new invoice's number is set on save).
          aItens->Edit();
          // Repeated on each attempt. If number 121 turns out to be taken, the items that were
          // stamped with 121 receive 122 here together with the header.
          for (const char *c : {"ID_EMPRESA", "SERIE", "NUMERO", "AMBIENTE"})
            aItens->FieldByName(QString::fromLatin1(c))->doAtribui(valor(c));
          aItens->Post();
          sqlItem = THelperDataSet::doMontaSQLInsert(QStringLiteral("TB_NFE_ITEM"), aItens);
          THelperDataSet::doMontaParametrosInsert(p, aItens);
        } else {
          sqlItem = THelperDataSet::doMontaSQLUpdate(QStringLiteral("TB_NFE_ITEM"), aItens);
          THelperDataSet::doMontaParametrosUpdate(p, aItens);
        }
        if (!sqlItem.isEmpty()) Novo(conexao)->Sql(sqlItem)->SetParams(p)->ExecSQL();
      }
      // Recorded before the confirmation and on the same connection, so the change record and the
      // changed invoice are confirmed together.
      if (!aNova) TControleNfe::doRegistraAlteracao({empresa, serie, numero, ambiente}, conexao);
      transacao.doConfirma();
      return numero;
    } catch (const EAlteracaoConcorrente &) {
      // Passed on with its own type and without another attempt: trying again would not bring back
      // the state this operator loaded, and the caller can tell this case from an ordinary
      // failure.
      throw;
    } catch (const EServidorInacessivel &) {
      // An unreachable server also keeps its type and ends the save at once instead of going
      // through the attempts below.
      throw;
    } catch (const std::exception &e) {
      // A number taken by another session: the next one is tried.
      bool tomado = false;
      try {
        // The error text is not examined: the number counts as taken if an invoice with that key
        // exists now that this attempt has ended. If this query fails too, the flag stays false
        // and the first error is the one reported.
        tomado = automatico && numero > 0 && ExisteNfe(empresa, serie, numero, ambiente);
      } catch (...) {
      }
      if (tomado && tentativa < kTentativas) continue;
      // A lock wait that ran out is told and the whole save tried again, a few times.
      if (Banco::IsErroBloqueio(MensagemDaExcecao(e)) && ++bloqueios <= 5) {
        // Reached for new and existing invoices alike. Five lock waits lead to another attempt,
        // each with a notice; the sixth falls through and is reported as an error.
        TControleNfe::doAvisa(QStringLiteral("Gravação da NF-e aguardou um bloqueio além do "
                                             "limite; tentando de novo (%1 de 5).\r\n%2")
                                  .arg(bloqueios)
                                  .arg(MensagemDaExcecao(e)));
        continue;
      }
      throw EVelarix(MensagemDaExcecao(e));
    }
  }
}

// Saves a new invoice given as JSON and returns its number. Missing values are filled in, the rows
// are built against the real table structures, and doGravarNfe does the writing. The caller's
// object is copied, so the defaults do not show up in it.
int TServiceNfe::doSalvarNovaNfe(const QJsonObject &aNfe, const QList<QJsonObject> &aItens) {
  const iConexaoPtr conexao = Conexao();
  QJsonObject nfe = aNfe;
  // Defaults apply to absent keys. A key that is present with null is left as it is, both here and
  // for the two fields below.
  if (!nfe.contains(QStringLiteral("ID_EMPRESA"))) nfe.insert(QStringLiteral("ID_EMPRESA"), Emissor());
  if (!nfe.contains(QStringLiteral("SITUACAO"))) nfe.insert(QStringLiteral("SITUACAO"), "A");
  if (!nfe.contains(QStringLiteral("CODIGO_NUMERICO")))
    nfe.insert(QStringLiteral("CODIGO_NUMERICO"), NovoCodigoNumerico());
  // These two have no default: they are part of the invoice's key, and the automatic number is
  // counted within them.
  for (const char *c : {"SERIE", "AMBIENTE"})
    if (!nfe.contains(QString::fromLatin1(c)) || nfe.value(QString::fromLatin1(c)).isNull())
      throw EVelarix(QStringLiteral("Informe o campo %1 da NF-e !").arg(QString::fromLatin1(c)));
  // An absent or null NUMERO asks for the next free number. A number given explicitly is saved as
  // it is, and if it is taken the save fails instead of moving to another one.
  const bool numeroAutomatico =
      !nfe.contains(QStringLiteral("NUMERO")) || nfe.value(QStringLiteral("NUMERO")).isNull();

  // Every value is checked against its column before anything is written.
  TTabelaMemoria cab;
  Estrutura(QStringLiteral("TB_NFE"), &cab, conexao);
  PreencheLinha(&cab, nfe, QStringLiteral("TB_NFE"));
  cab.Post();
  TTabelaMemoria itens;
  Estrutura(QStringLiteral("TB_NFE_ITEM"), &itens, conexao);
  int sequencia = 0;
  // Each item is taken by value because its keys are changed below. Any invoice key it carries is
  // removed, since doGravarNfe stamps the header's key on new items and a differing one must not
  // get in.
  for (QJsonObject item : aItens) {
    ++sequencia;
    for (const char *c : {"ID_EMPRESA", "SERIE", "NUMERO", "AMBIENTE"}) item.remove(QString::fromLatin1(c));
    // The default is the position in the list, counted over all items: the third item gets 3 even
    // when the first two brought numbers of their own.
    if (!item.contains(QStringLiteral("ITEM"))) item.insert(QStringLiteral("ITEM"), sequencia);
    PreencheLinha(&itens, item, QStringLiteral("TB_NFE_ITEM"));
    itens.Post();
  }
  // doGravarNfe reads the header from the current row, so the table is placed on its single row
  // before the call.
  cab.First();
  return doGravarNfe(&cab, &itens, true, numeroAutomatico);
}

// ------------------------------------------------------------------------------ TServiceNfeItem

void TServiceNfeItem::doConsultarItemNfe(int aNumero, int aSerie, TTabelaMemoria *aCDS,
                                         const QString &aAmbiente, int aIdEmpresa) {
  // Three columns are added to the stored ones. STATUS is the constant 'E', by which doGravarNfe
  // later recognises a row that already exists and updates it instead of inserting it. The left
  // join keeps an item whose product is missing, with a null description.
  Novo()->Sql(QStringLiteral(
                  "SELECT I.*, P.DESCRICAO, CAST('' AS VARCHAR(10)) AS NCM_TEMP, CAST('E' AS "
                  "VARCHAR(10)) AS STATUS FROM TB_NFE_ITEM I LEFT JOIN TB_PRODUTO P ON "
                  "I.ID_PRODUTO = P.ID_PRODUTO WHERE I.SERIE = :SERIE AND I.NUMERO = :NUMERO AND "
                  "I.AMBIENTE = :AMBIENTE AND I.ID_EMPRESA = :EMPRESA ORDER BY I.ITEM"))
      ->ParamInteger(QStringLiteral("SERIE"), aSerie)
      ->ParamInteger(QStringLiteral("NUMERO"), aNumero)
      ->ParamString(QStringLiteral("AMBIENTE"), aAmbiente)
      ->ParamInteger(QStringLiteral("EMPRESA"), aIdEmpresa)
      ->OpenSQL(aCDS);
  MarcaChaves(aCDS, {"AMBIENTE", "ID_EMPRESA", "SERIE", "NUMERO", "ITEM"},
              {"DESCRICAO", "NCM_TEMP", "STATUS"});
  // Percentages shown with four decimals. Their names match none of the percentage patterns below,
  // so without this list a decimal column such as IBSCBS_P_UF would be formatted as money and
  // 0.1234 would show as 0.12.
  static const QStringList quatro = {"IBSCBS_P_UF", "IBSCBS_P_DIF_UF", "IBSCBS_P_RED_UF",
                                     "IBSCBS_P_ALIQ_EFET_UF", "IBSCBS_P_MUN", "IBSCBS_P_DIF_MUN",
                                     "IBSCBS_P_RED_MUN", "IBSCBS_P_ALIQ_EFET_MUN", "IBSCBS_P_FED",
                                     "IBSCBS_P_DIF_FED", "IBSCBS_P_RED_FED",
                                     "IBSCBS_P_ALIQ_EFET_FED", "REG_IBSCBS_P_UF",
                                     "REG_IBSCBS_P_MUN", "REG_IBSCBS_P_FED"};
  for (int i = 0; i < aCDS->QtdeCampos(); ++i) {
    TCampo *c = aCDS->Campo(i);
    const QString n = c->Nome().toUpper();
    // The first matching rule wins, so the exact names must stay ahead of the patterns:
    // VL_UNITARIO shows four decimals and VL_TOTAL three, but after the "VL_" rule both would show
    // two.
    if (n == "QUANTIDADE") c->FormatoExibicao = QStringLiteral("#0.000");
    else if (n == "VL_UNITARIO") c->FormatoExibicao = QStringLiteral("##,##0.0000");
    else if (n == "VL_TOTAL") c->FormatoExibicao = QStringLiteral("##,##0.000");
    else if (quatro.contains(n)) c->FormatoExibicao = QStringLiteral("#0.0000");
    else if (n.contains("ALIQUOTA") || n.startsWith("REDUCAO") || n.startsWith("P_") ||
             n.contains("_MVA") || n == "DEVOLUCAO_PORCENTAGEM")
      c->FormatoExibicao = QStringLiteral("#0.00");
    else if (n == "QUANTIDADE_TRIBUTAVEL")
      c->FormatoExibicao = QStringLiteral("#0.000");
    else if (c->IsNumerico() && (n.startsWith("VL_") || n.contains("_V") || n == "SUB_TOTAL"))
      c->FormatoExibicao = QStringLiteral("##,##0.00");
    // Every other decimal column is money (V_ITEM, the retained ST and deferred ICMS values).
    else if (c->IsNumerico() && c->Tipo() == QMetaType::Double)
      c->FormatoExibicao = QStringLiteral("##,##0.00");
  }
}

// Removes one item and does not renumber the rest: deleting item 2 of 3 leaves items 1 and 3. The
// extra condition is appended to the shared key, so ITEM is bound separately after ParamsChave.
void TServiceNfeItem::doExcluir(int aNumero, int aSerie, const QString &aAmbiente, int aItem,
                                int aIdEmpresa) {
  ParamsChave(Novo()->Sql(QStringLiteral("DELETE FROM TB_NFE_ITEM WHERE ") +
                          QString::fromLatin1(kChaveNfe) + QStringLiteral(" AND ITEM = :ITEM")),
              aSerie, aNumero, aAmbiente, aIdEmpresa)
      ->ParamInteger(QStringLiteral("ITEM"), aItem)
      ->ExecSQL();
}

// Removes all items of the invoice and leaves its header row in place.
void TServiceNfeItem::doExcluirItensNFe(int aNumero, int aSerie, const QString &aAmbiente,
                                        int aIdEmpresa) {
  ParamsChave(Novo()->Sql(QStringLiteral("DELETE FROM TB_NFE_ITEM WHERE ") +
                          QString::fromLatin1(kChaveNfe)),
              aSerie, aNumero, aAmbiente, aIdEmpresa)
      ->ExecSQL();
}
