/*
 * Searches the reference table TB_REF_CCLASSTRIB_IBS_CBS and refreshes it from a web service.
 * doAtualizarDoServico downloads the JSON with doBaixarDados and passes it to doAtualizaTabela,
 * which writes each record through the statement built by doSqlUpsert. The COLUNAS list drives
 * both that statement and the binding of values, so its order ties JSON keys, columns and
 * placeholders together. PodeAtualizar tells the caller whether the stored data is old enough; the
 * refresh does not consult it. Queries and writes go through the connection held by dmDados().
 */
#include "registers/Service.CstCClassTrib.h"

#include "core/Helper.Constantes.h"
#include "core/Helper.Excecao.h"
#include "core/Helper.Http.h"
#include "core/Helper.Json.h"
#include "core/Helper.System.h"
#include "db/DataModule.Dados.h"
#include "db/Dataset.Factory.h"
#include "db/Tabela.Memoria.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {
// Selects how ValorColuna turns the JSON text into the value to bind; Carimbo takes the time of
// the run instead of a text.
enum class TTipoColuna { Texto, Inteiro, Numero, Data, Carimbo };

// One column of the upsert. Adding an entry to COLUNAS extends the statement and the binding
// together, and unless Chave is null it also makes that JSON key compulsory in each record.
struct TColunaRef {
  const char *Coluna;
  const char *Chave; // JSON key; none for the update stamp
  TTipoColuna Tipo;
};

// The columns of the upsert, in the order the statement lists them.
const TColunaRef COLUNAS[] = {
    {"CST", "cst", TTipoColuna::Texto},
    {"DESCRICAO_CST", "descricao_cst", TTipoColuna::Texto},
    {"CCLASSTRIB", "cclass_trib", TTipoColuna::Texto},
    {"NOME_CCLASSTRIB", "nome_cclasstrib", TTipoColuna::Texto},
    {"DESCRICAO_CCLASSTRIB", "descricao_cclass_trib", TTipoColuna::Texto},
    {"STATUS", "status", TTipoColuna::Inteiro},
    {"ARTIGO_LC", "lc_artigo", TTipoColuna::Texto},
    {"REDACAO_LC", "lc_redacao", TTipoColuna::Texto},
    {"TIPO_ALIQUOTA", "tipo_aliquota", TTipoColuna::Texto},
    {"P_RED_IBS", "pRedIBS", TTipoColuna::Numero},
    {"P_RED_CBS", "pRedCBS", TTipoColuna::Numero},
    {"IND_REDUTOR_BC", "ind_RedutorBC", TTipoColuna::Inteiro},
    {"IND_GTRIB_REGULAR", "ind_gTribRegular", TTipoColuna::Inteiro},
    {"IND_GCRED_PRES_OPERACAO", "ind_gCredPresOperacao", TTipoColuna::Inteiro},
    {"IND_GMONO_PADRAO", "ind_gMonoPadrao", TTipoColuna::Inteiro},
    {"IND_GMONO_RETENCAO", "ind_gMonoRetencao", TTipoColuna::Inteiro},
    {"IND_GMONO_RETIDO", "ind_gMonoRetido", TTipoColuna::Inteiro},
    {"IND_GMONO_DIF", "ind_gMonoDif", TTipoColuna::Inteiro},
    {"IND_GESTORNO_CRED", "ind_gEstornoCred", TTipoColuna::Inteiro},
    {"IND_NFE", "indNFe", TTipoColuna::Inteiro},
    {"IND_NFCE", "indNFCe", TTipoColuna::Inteiro},
    {"IND_NFE_ABI", "indNFeABI", TTipoColuna::Inteiro},
    {"ANEXO", "anexo", TTipoColuna::Texto},
    {"DATA_INI_VIGENCIA", "data_ini_vigencia", TTipoColuna::Data},
    {"CREDITO_PARA", "credito_para", TTipoColuna::Texto},
    {"DATA_ATUALIZACAO", nullptr, TTipoColuna::Carimbo},
    {"IND_GDIF", "ind_gDif", TTipoColuna::Inteiro},
    {"IND_GRED", "ind_gRed", TTipoColuna::Inteiro},
    {"IND_GIBS_CBS", "ind_gIbsCbs", TTipoColuna::Inteiro},
};

// Marks CCLASSTRIB as the key and gives the two reduction columns a percent mask with two
// decimals. Columns a query did not select are skipped.
void doMarcaChave(TTabelaMemoria *aTabela) {
  if (TCampo *c = aTabela->FindField(QStringLiteral("CCLASSTRIB"))) c->doDefineMarcas(mcChave);
  for (const char *nome : {"P_RED_IBS", "P_RED_CBS"})
    if (TCampo *c = aTabela->FindField(QString::fromLatin1(nome))) c->FormatoExibicao = "% #0.00";
}

iDatasetPtr NovaConsulta() {
  return TFactoryDataset::New()->Connection(dmDados()->fConexao);
}

// A JSON value as the text the service sent: strings as they are, numbers in their
// shortest form, null as empty.
QString TextoJson(const TJsonValor &v) {
  // Strings are taken out before dump() is reached, since dump() would keep their quotes: "000"
  // would arrive with the quote marks inside the text. Booleans become 1 or 0 so that an Inteiro
  // column can parse them.
  if (v.is_string()) return QString::fromStdString(v.get<std::string>());
  if (v.is_null()) return QString();
  if (v.is_boolean()) return v.get<bool>() ? QStringLiteral("1") : QStringLiteral("0");
  return QString::fromStdString(v.dump());
}

// Blank text in a numeric or date column becomes a typed null, so the database stores NULL rather
// than 0 or an invented date. Text that cannot be converted raises an error naming the column and
// the value.
QVariant ValorColuna(const TColunaRef &c, const QString &aTexto, const QDateTime &aAgora) {
  const QString t = aTexto.trimmed();
  switch (c.Tipo) {
  case TTipoColuna::Texto:
    // Text is passed on untrimmed; only the parsed types use the trimmed copy.
    return aTexto;
  case TTipoColuna::Carimbo:
    return aAgora;
  case TTipoColuna::Inteiro: {
    if (t.isEmpty()) return QVariant(QMetaType(QMetaType::Int));
    bool ok = false;
    const int v = t.toInt(&ok);
    if (!ok) throw EVelarix(QStringLiteral("Valor inválido para %1: \"%2\"").arg(c.Coluna, aTexto));
    return v;
  }
  case TTipoColuna::Numero: {
    if (t.isEmpty()) return QVariant(QMetaType(QMetaType::Double));
    bool ok = false;
    const double v = QString(t).replace(',', '.').toDouble(&ok);
    if (!ok) throw EVelarix(QStringLiteral("Valor inválido para %1: \"%2\"").arg(c.Coluna, aTexto));
    return v;
  }
  case TTipoColuna::Data: {
    if (t.isEmpty()) return QVariant(QMetaType(QMetaType::QDate));
    // The first ten characters drop a time part: "2026-01-01T00:00:00" is read as 2026-01-01. If
    // that fails, the day-first form "01/01/2026" is tried.
    QDate d = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid()) d = QDate::fromString(t.left(10), QStringLiteral("dd/MM/yyyy"));
    if (!d.isValid())
      throw EVelarix(QStringLiteral("Data inválida para %1: \"%2\"").arg(c.Coluna, aTexto));
    return d;
  }
  }
  return {};
}
} // namespace

// Returns the placeholder for a LIKE, given the parameter name without its colon. Firebird sizes a
// parameter after the column it is compared with, and the added "%" signs can exceed that, hence
// the cast: "T1" gives "CAST(:T1 AS VARCHAR(2000))" there and ":T1" elsewhere.
QString TServiceCstCClassTrib::ParametroLike(const QString &aNome) {
  if (dmDados()->fConexao->TipoBanco() == TTipoBanco::tbFirebird)
    return "CAST(:" + aNome + " AS VARCHAR(2000))";
  return ":" + aNome;
}

// An empty term lists the whole table, including codes not meant for NF-e.
void TServiceCstCClassTrib::doConsultar(const QString &aTermo, TTabelaMemoria *aTabela) {
  auto ds = NovaConsulta()->Select("*")->From("TB_REF_CCLASSTRIB_IBS_CBS");
  if (!aTermo.isEmpty()) {
    const QString t = "%" + aTermo + "%";
    // The descriptions are compared in upper case on both sides so that the case typed does not
    // matter; the two code columns take the term as typed.
    const QString T = "%" + aTermo.toUpper() + "%";
    const auto L = ParametroLike;
    ds->Where("(CST LIKE " + L("T1") + " OR UPPER(DESCRICAO_CST) LIKE " + L("T2") +
              " OR CCLASSTRIB LIKE " + L("T3") + " OR UPPER(REDACAO_LC) LIKE " + L("T4") +
              " OR UPPER(DESCRICAO_CCLASSTRIB) LIKE " + L("T5") + ")")
        ->ParamString("T1", t)
        ->ParamString("T2", T)
        ->ParamString("T3", t)
        ->ParamString("T4", T)
        ->ParamString("T5", T);
  }
  ds->OrderAsc("CST, CCLASSTRIB")->OpenSQL(aTabela);
  doMarcaChave(aTabela);
}

// Filters combine with AND, blank ones are ignored, and the result is limited to rows with IND_NFE
// = 1. With aCst "00" and aNomeCClasstrib "integral" the patterns are "%00%" and "%INTEGRAL%", and
// both must match.
void TServiceCstCClassTrib::doConsultaFull(const QString &aCst, const QString &aDescricaoCst,
                                           TTabelaMemoria *aTabela, const QString &aNomeCClasstrib,
                                           const QString &aCClasstrib) {
  auto ds = NovaConsulta()->Select("*")->From("TB_REF_CCLASSTRIB_IBS_CBS")->Where("IND_NFE = 1");
  QStringList condicoes;
  TParametros params;
  // Adds the condition and its parameter together, so a placeholder never goes into the statement
  // without its value, nor a value without its placeholder.
  const auto filtro = [&](const QString &aValor, const QString &aCondicao, const QString &aNome) {
    if (aValor.trimmed().isEmpty()) return;
    condicoes << aCondicao;
    params << TParametro{aNome, TTipoParametro::tpString, "%" + aValor.trimmed() + "%"};
  };
  filtro(aCst, "CST LIKE " + ParametroLike("CST"), "CST");
  filtro(aDescricaoCst.toUpper(), "UPPER(DESCRICAO_CST) LIKE " + ParametroLike("DESCRICAO_CST"),
         "DESCRICAO_CST");
  filtro(aCClasstrib, "CCLASSTRIB LIKE " + ParametroLike("CCLASSTRIB"), "CCLASSTRIB");
  filtro(aNomeCClasstrib.toUpper(),
         "UPPER(NOME_CCLASSTRIB) LIKE " + ParametroLike("NOME_CCLASSTRIB"), "NOME_CCLASSTRIB");
  // With no filter given, the group would be "AND ()", which is not valid SQL.
  if (!condicoes.isEmpty()) ds->WhereAdd("AND (" + condicoes.join(" AND ") + ")");
  ds->SetParams(params)->OrderAsc("CST, CCLASSTRIB")->OpenSQL(aTabela);
  doMarcaChave(aTabela);
}

// Looks for the exact code and does not ask for IND_NFE = 1, unlike ProcurarCClasstrib.
void TServiceCstCClassTrib::doConsultarCClasstrib(const QString &aCClasstrib,
                                                  TTabelaMemoria *aTabela) {
  NovaConsulta()
      ->Select("*")
      ->From("TB_REF_CCLASSTRIB_IBS_CBS")
      ->Where("CCLASSTRIB = :CCLASSTRIB")
      ->ParamString("CCLASSTRIB", aCClasstrib)
      ->OpenSQL(aTabela);
  doMarcaChave(aTabela);
}

TResultadoCClasstrib TServiceCstCClassTrib::ProcurarCClasstrib(const QString &aCst,
                                                               const QString &aCClasstrib) {
  TTabelaMemoria t;
  NovaConsulta()
      ->Select("NOME_CCLASSTRIB, DESCRICAO_CCLASSTRIB, REDACAO_LC")
      ->From("TB_REF_CCLASSTRIB_IBS_CBS")
      ->Where("CST = :CST AND CCLASSTRIB = :CCLASSTRIB AND IND_NFE = 1")
      ->ParamString("CST", aCst)
      ->ParamString("CCLASSTRIB", aCClasstrib)
      ->OpenSQL(&t);
  TResultadoCClasstrib r;
  // With no matching row the result goes back as constructed; Encontrado is set only after a row
  // was found.
  if (t.IsVazia()) return r;
  t.First();
  r.Encontrado = true;
  r.Nome = t.FieldByName("NOME_CCLASSTRIB")->AsString();
  r.Descricao = t.FieldByName("DESCRICAO_CCLASSTRIB")->AsString();
  r.Redacao = t.FieldByName("REDACAO_LC")->AsString();
  return r;
}

// Rows are keyed by CCLASSTRIB, so several can share one CST; the description comes from the first
// one returned. An unknown CST gives an empty text.
QString TServiceCstCClassTrib::ProcurarDescricaoCST(const QString &aCst) {
  TTabelaMemoria t;
  NovaConsulta()
      ->Select("DESCRICAO_CST")
      ->From("TB_REF_CCLASSTRIB_IBS_CBS")
      ->Where("CST = :CST AND IND_NFE = 1")
      ->ParamString("CST", aCst)
      ->OpenSQL(&t);
  if (t.IsVazia()) return QString();
  t.First();
  return t.Campo(0)->AsString();
}

// One row is enough to judge the age, because doAtualizaTabela gives the same stamp to each record
// it writes in a run. An empty table or a missing stamp means the refresh is due.
bool TServiceCstCClassTrib::PodeAtualizar(const QDateTime &aAgora) {
  TTabelaMemoria t;
  NovaConsulta()
      ->Select("DATA_ATUALIZACAO")
      ->From("TB_REF_CCLASSTRIB_IBS_CBS")
      ->Limit(1)
      ->OpenSQL(&t);
  if (t.IsVazia()) return true;
  t.First();
  const QDateTime carimbo = t.Campo(0)->AsDateTime();
  if (!carimbo.isValid()) return true;
  // The division drops the fraction, so only full days count: 6 days and 23 hours are 601200
  // seconds, which gives 6.
  return carimbo.secsTo(aAgora) / 86400 >= DIAS_VALIDADE;
}

// Builds the insert-or-update statement for the connected database. Each variant has exactly one
// "?" per entry of COLUNAS, in that order, because doAtualizaTabela binds by position.
QString TServiceCstCClassTrib::doSqlUpsert() {
  QStringList colunas, parametros, atribuicoes;
  for (const TColunaRef &c : COLUNAS) {
    const QString nome = QString::fromLatin1(c.Coluna);
    colunas << nome;
    parametros << "?";
    // The key is what rows are matched on, so it is left out of the columns to update.
    if (nome != QLatin1String("CCLASSTRIB")) atribuicoes << nome;
  }
  const QString tabela = QStringLiteral("TB_REF_CCLASSTRIB_IBS_CBS");
  const QString lista = "(" + colunas.join(", ") + ")";
  const QString valores = "VALUES(" + parametros.join(", ") + ")";
  QStringList sets;
  switch (dmDados()->fConexao->TipoBanco()) {
  case TTipoBanco::tbFirebird:
    return "UPDATE OR INSERT INTO " + tabela + lista + " " + valores + " MATCHING (CCLASSTRIB)";
  case TTipoBanco::tbMySQL:
    // In MySQL, VALUES(column) within the update part is the value the insert would have stored,
    // so nothing has to be bound twice.
    for (const QString &a : atribuicoes)
      sets << a + " = VALUES(" + a + ")";
    return "INSERT INTO " + tabela + lista + " " + valores + " ON DUPLICATE KEY UPDATE " +
           sets.join(", ");
  case TTipoBanco::tbSQLServer: {
    // Here the placeholders stand in the source SELECT and both branches read from S, which keeps
    // one "?" per column. SQL Server requires the semicolon that ends a MERGE.
    QStringList origem, insercao;
    for (const QString &a : colunas)
      origem << "? AS " + a, insercao << "S." + a;
    for (const QString &a : atribuicoes)
      sets << "T." + a + " = S." + a;
    return "MERGE INTO " + tabela + " AS T USING (SELECT " + origem.join(", ") +
           ") AS S ON T.CCLASSTRIB = S.CCLASSTRIB WHEN MATCHED THEN UPDATE SET " + sets.join(", ") +
           " WHEN NOT MATCHED THEN INSERT " + lista + " VALUES(" + insercao.join(", ") + ");";
  }
  // EXCLUDED is the row whose insert was refused. ON CONFLICT needs a unique index or primary key
  // on CCLASSTRIB to work.
  default: // PostgreSQL, SQLite
    for (const QString &a : atribuicoes)
      sets << a + " = EXCLUDED." + a;
    return "INSERT INTO " + tabela + lista + " " + valores +
           " ON CONFLICT (CCLASSTRIB) DO UPDATE SET " + sets.join(", ");
  }
}

// Returns the number of records written, 0 for an empty list. The first record that fails ends the
// run with an error.
int TServiceCstCClassTrib::doAtualizaTabela(const QByteArray &aCorpo, const QDateTime &aAgora) {
  TJsonReader leitor(QString::fromUtf8(aCorpo));
  const TJsonValor &raiz = leitor.Raiz();
  // The answer's shape is checked before the connection is opened, so a wrong reply never reaches
  // the database.
  if (!raiz.is_object() || !raiz.contains("result") || !raiz["result"].is_array())
    throw EVelarix(QStringLiteral("Resposta sem a lista \"result\" de registros."));
  const TJsonValor &lista = raiz["result"];
  if (lista.empty()) return 0;

  const iConexaoPtr conexao = dmDados()->fConexao;
  conexao->Conectar();
  int gravados = 0;
  try {
    QSqlQuery q(conexao->RetornaConexao());
    // q goes before the connection closes, on either path.
    if (!q.prepare(doSqlUpsert())) throw EVelarix(q.lastError().text().trimmed());
    for (const TJsonValor &registro : lista) {
      QString codigo;
      try {
        if (!registro.is_object()) throw EVelarix(QStringLiteral("Registro não é um objeto JSON."));
        // Read ahead of the column loop so that the error text can name the record even when one
        // of its columns fails.
        if (registro.contains("cclass_trib")) codigo = TextoJson(registro["cclass_trib"]);
        int i = 0;
        for (const TColunaRef &c : COLUNAS) {
          QString texto;
          if (c.Chave) {
            // An absent key is an error, while a key present with null passes as empty text and
            // becomes NULL in numeric and date columns.
            if (!registro.contains(c.Chave))
              throw EVelarix(QStringLiteral("Chave \"%1\" ausente.").arg(QLatin1String(c.Chave)));
            texto = TextoJson(registro[c.Chave]);
          }
          // The index must advance for the stamp column too, although it has no JSON key;
          // otherwise the values after it would land one column early.
          q.bindValue(i++, ValorColuna(c, texto, aAgora));
        }
        if (!q.exec()) throw EVelarix(q.lastError().text().trimmed());
        ++gravados;
      } catch (const std::exception &e) {
        throw EVelarix(QStringLiteral("ERRO - CCLASSTRIB: ") + codigo + "\r\n" +
                       MensagemDaExcecao(e));
      }
    }
  } catch (...) {
    // Closes the connection on failure as well, then lets the original error go on to the caller.
    conexao->Desconectar();
    throw;
  }
  conexao->Desconectar();
  return gravados;
}

// Anything but status 200 with a non-blank body is an error, so the caller never receives an empty
// text to parse.
QByteArray TServiceCstCClassTrib::doBaixarDados() {
  THttpRequisicao req;
  req.Url = THelperSystem::doUrlApi() + Constantes::API_CCLASSTRIB;
  req.TimeoutMs = 0;
  const THttpResposta resp = THttpCliente::Executar(req);
  if (resp.Status != 200 || resp.Corpo.trimmed().isEmpty())
    throw EVelarix(QStringLiteral("Requisição retornou vazia "));
  return resp.Corpo;
}

// Checks the network first, then reports each stage through aEtapa, which may be left empty.
// Errors from the download or the write pass through to the caller.
int TServiceCstCClassTrib::doAtualizarDoServico(
    const std::function<void(const QString &)> &aEtapa) {
  if (!THelperSystem::IsPossuiInternet(THelperSystem::doUrlApi()))
    throw EVelarix(QStringLiteral("Não existe conexão com a internet !"));
  if (aEtapa) aEtapa(QStringLiteral("Baixando dados ..."));
  const QByteArray corpo = doBaixarDados();
  if (aEtapa) aEtapa(QStringLiteral("Processando JSON de retorno ..."));
  return doAtualizaTabela(corpo);
}
