/*
 * Turns the current row of an in-memory table into INSERT or UPDATE text plus matching parameters,
 * and loads query results back into such tables. Text and parameters are built by separate methods
 * that walk the fields with the same filter, so both must see the same row state and any change to
 * one filter belongs in the other. The builders post a pending row first, which changes the state
 * of the table they are given. Field logging on the way masks secret values.
 */
#include "db/Helper.DataSet.h"

#include "core/Helper.Excecao.h"
#include "core/Helper.Ini.h"
#include "core/Helper.System.h"
#include "db/Tabela.Memoria.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {
// Types without a case here, QTime among them, become tpVariant.
TTipoParametro TipoDoCampo(QMetaType::Type aTipo) {
  switch (aTipo) {
  case QMetaType::QString:
  case QMetaType::QChar:
    return TTipoParametro::tpString;
  case QMetaType::Int:
  case QMetaType::UInt:
  case QMetaType::Short:
  case QMetaType::UShort:
  case QMetaType::LongLong:
  case QMetaType::ULongLong:
    return TTipoParametro::tpInteger;
  case QMetaType::Bool:
    return TTipoParametro::tpBoolean;
  case QMetaType::Double:
  case QMetaType::Float:
    return TTipoParametro::tpFloat;
  case QMetaType::QDate:
    return TTipoParametro::tpDate;
  case QMetaType::QDateTime:
    return TTipoParametro::tpDateTime;
  case QMetaType::QByteArray:
    return TTipoParametro::tpBlob;
  default:
    return TTipoParametro::tpVariant;
  }
}

void doLogaCampos(TTabelaMemoria *aCDS) {
  if (THelperIni::doLeBoolean(QStringLiteral("PARAMETROS"), QStringLiteral("GRAVAR_LOG_CAMPOS"),
                              false))
    THelperSystem::doGravaLogCampos(QStringLiteral("logSQL.txt"),
                                    THelperDataSet::doCamposParaLog(aCDS));
}
} // namespace

// Ignores letter case. The first three words match anywhere in the name, so "senha_email" is
// secret, while CERTIFICADO must be the whole name: "CERTIFICADO_VALIDADE" is logged as it is.
bool THelperDataSet::IsNomeSecreto(const QString &aNome) {
  const QString nome = aNome.toUpper();
  return nome.contains(QStringLiteral("SENHA")) || nome.contains(QStringLiteral("PASSWORD")) ||
         nome.contains(QStringLiteral("SMTP_KEY")) || nome == QStringLiteral("CERTIFICADO");
}

TParametrosLog THelperDataSet::doCamposParaLog(TTabelaMemoria *aCDS) {
  TParametrosLog campos;
  for (int i = 0; i < aCDS->QtdeCampos(); ++i) {
    const TCampo *campo = aCDS->Campo(i);
    TParametroLog l;
    l.Nome = campo->Nome();
    l.Tipo = campo->Tipo();
    l.IsBlob = campo->IsBlob();
    // A null is logged as a null of the field's own type, so the log entry still carries the type.
    l.Valor = campo->IsNulo() ? QVariant(QMetaType(campo->Tipo())) : campo->Valor();
    // A null secret stays visible as null. A masked one is retyped as plain text, because the
    // asterisks no longer fit a numeric or blob field.
    if (IsNomeSecreto(campo->Nome()) && !campo->IsNulo()) {
      l.Tipo = QMetaType::QString;
      l.IsBlob = false;
      l.Valor = QStringLiteral("********");
    }
    campos << l;
  }
  return campos;
}

TParametro THelperDataSet::doParametroDoCampo(const TCampo *aCampo) {
  TParametro p;
  p.Nome = aCampo->Nome();
  p.Tipo = TipoDoCampo(aCampo->Tipo());
  p.Valor = aCampo->IsNulo() ? QVariant() : aCampo->Valor();
  return p;
}

// Null fields are left out, so the database applies its column defaults to them. Fields ID and
// NOME with values give "INSERT INTO T(ID, NOME)VALUES(:ID, :NOME)"; when no field qualifies the
// result is an empty string.
QString THelperDataSet::doMontaSQLInsert(const QString &ATabela, TTabelaMemoria *aCDS) {
  try {
    if (aCDS->IsInserindo()) aCDS->Post();
    doLogaCampos(aCDS);
    QString colunas, valores;
    for (int i = 0; i < aCDS->QtdeCampos(); ++i) {
      const TCampo *campo = aCDS->Campo(i);
      if (!campo->IsSomenteEscritaWhere() || campo->IsNulo()) continue;
      colunas += campo->Nome() + ", ";
      valores += ":" + campo->Nome() + ", ";
    }
    if (colunas.isEmpty()) return QString();
    colunas.chop(2);
    valores.chop(2);
    return "INSERT INTO " + ATabela + "(" + colunas + ")VALUES(" + valores + ")";
  } catch (const std::exception &e) {
    throw EVelarix(QStringLiteral("Erro [ESCRITA SQL INSERT]: ") + MensagemDaExcecao(e));
  }
}

// Uses the filter of doMontaSQLInsert in the same field order, since parameters are matched to
// placeholders by position.
void THelperDataSet::doMontaParametrosInsert(TParametros &aParametros, TTabelaMemoria *aCDS) {
  aParametros.clear();
  if (aCDS->IsInserindo()) aCDS->Post();
  for (int i = 0; i < aCDS->QtdeCampos(); ++i) {
    const TCampo *campo = aCDS->Campo(i);
    if (!campo->IsSomenteEscritaWhere() || campo->IsNulo()) continue;
    aParametros << doParametroDoCampo(campo);
  }
}

// Decides whether a field enters the SET list. Tag 1 forces it in, and a blob counts only when
// modified, without comparing its bytes. A field modified from 5 to 5 stays out, one changed from
// null to 5 or from 5 to null goes in, and null to null stays out. An untouched field whose old
// value is not null also goes in and is written with its current value.
bool THelperDataSet::doUsaCampoNoUpdate(const TCampo *aCampo) {
  if (aCampo->Tag == 1) return true;
  if (aCampo->IsBlob()) return aCampo->IsModificado();
  const QVariant antigo = aCampo->ValorAntigo();
  const bool antigoNulo = !antigo.isValid() || antigo.isNull();
  if (!aCampo->IsModificado()) return !antigoNulo; // no new value: differs unless old is null
  const QVariant novo = aCampo->Valor();
  const bool novoNulo = !novo.isValid() || novo.isNull();
  if (antigoNulo || novoNulo) return antigoNulo != novoNulo;
  return antigo != novo;
}

QString THelperDataSet::doMontaSQLUpdate(const QString &ATabela, TTabelaMemoria *aCDS) {
  try {
    if (aCDS->IsEditando()) aCDS->Post();
    doLogaCampos(aCDS);
    QString atribuicoes;
    for (int i = 0; i < aCDS->QtdeCampos(); ++i) {
      const TCampo *campo = aCDS->Campo(i);
      if (campo->IsSomenteEscritaWhere() && doUsaCampoNoUpdate(campo))
        atribuicoes += campo->Nome() + " = :" + campo->Nome() + ", ";
    }
    // Nothing to assign gives an empty string, before the key check below is reached.
    if (atribuicoes.isEmpty()) return QString();
    atribuicoes.chop(2);
    QString condicao;
    for (int i = 0; i < aCDS->QtdeCampos(); ++i) {
      const TCampo *campo = aCDS->Campo(i);
      if (campo->IsSomenteChave()) condicao += campo->Nome() + " = :" + campo->Nome() + " AND ";
    }
    // Without a key field the statement would change every row of the table, so it is refused. The
    // throw sits inside the try, so the caller receives it with the UPDATE prefix.
    if (condicao.isEmpty()) throw EVelarix(QStringLiteral("Instrução UPDATE sem cláusula WHERE !"));
    condicao.chop(4); // "AND " goes, the blank before it stays
    return "UPDATE " + ATabela + " SET " + atribuicoes + " WHERE " + condicao;
  } catch (const std::exception &e) {
    throw EVelarix(QStringLiteral("Erro [ESCRITA SQL UPDATE]: ") + MensagemDaExcecao(e));
  }
}

// The SET parameters come first and the key parameters after them, as their placeholders stand in
// the text of doMontaSQLUpdate.
void THelperDataSet::doMontaParametrosUpdate(TParametros &aParametros, TTabelaMemoria *aCDS) {
  aParametros.clear();
  if (aCDS->IsEditando()) aCDS->Post();
  for (int i = 0; i < aCDS->QtdeCampos(); ++i) {
    const TCampo *campo = aCDS->Campo(i);
    if (!campo->IsSomenteEscritaWhere() || !doUsaCampoNoUpdate(campo)) continue;
    TParametro p = doParametroDoCampo(campo);
    // A field being set to null is sent as tpVariant instead of its own type; key parameters keep
    // theirs.
    if (campo->IsNulo()) p.Tipo = TTipoParametro::tpVariant;
    aParametros << p;
  }
  for (int i = 0; i < aCDS->QtdeCampos(); ++i) {
    const TCampo *campo = aCDS->Campo(i);
    if (campo->IsSomenteChave()) aParametros << doParametroDoCampo(campo);
  }
}

// Expects an executed query still placed before its first row, because reading starts with next().
// Values are copied by column position, so renaming a duplicate column does not disturb them.
void THelperDataSet::doCopyDataToClientDataSet(QSqlQuery &ADSOrigem, TTabelaMemoria *ACDS,
                                               bool aNomesMaiusculos) {
  // Signals stay off while fields and rows are replaced, so listeners get one EstruturaAlterada at
  // the end instead of reacting to a half-built table.
  ACDS->blockSignals(true);
  ACDS->doLimpaEstrutura();
  const QSqlRecord registro = ADSOrigem.record();
  const int n = registro.count();
  for (int i = 0; i < n; ++i) {
    const QSqlField f = registro.field(i);
    QString nome = aNomesMaiusculos ? f.name().toUpper() : f.name();
    // Joins may deliver the same name twice (I.CEST, P.CEST): the second becomes CEST_1.
    if (ACDS->FindField(nome)) {
      // Takes the first free suffix: a third CEST finds CEST_1 taken and becomes CEST_2.
      int k = 1;
      while (ACDS->FindField(nome + "_" + QString::number(k)))
        ++k;
      nome += "_" + QString::number(k);
    }
    ACDS->doAdicionaCampo(nome, QMetaType::Type(f.metaType().id()), f.length());
  }
  while (ADSOrigem.next()) {
    QVector<QVariant> valores(n);
    for (int i = 0; i < n; ++i)
      valores[i] = ADSOrigem.value(i);
    ACDS->doAdicionaLinha(std::move(valores));
  }
  // A row the server fails to deliver ends next() like the last row would: without this
  // check a failed fetch passes for a short (or empty) result.
  const QSqlError erro = ADSOrigem.lastError();
  // Rows read before the failure are discarded so that a partial result is not shown. The fields
  // stay, and listeners are told of the new structure before the exception leaves.
  if (erro.type() != QSqlError::NoError) ACDS->doLimpa();
  ACDS->First();
  ACDS->blockSignals(false);
  emit ACDS->EstruturaAlterada();
  if (erro.type() != QSqlError::NoError) {
    const QString texto = erro.text().trimmed();
    throw EVelarix(texto.isEmpty() ? QStringLiteral("Erro ao ler as linhas da consulta") : texto);
  }
}

double THelperDataSet::doRetornaValorAgreggate(TTabelaMemoria *ClientDataSet, const QString &cField,
                                               TAggregateRetorne Tipo) {
  const QVariant valor = ClientDataSet->doAgregado(cField, Tipo);
  // A missing or null aggregate counts as 0.0, so the caller cannot tell it from a real zero.
  return valor.isValid() && !valor.isNull() ? valor.toDouble() : 0.0;
}
