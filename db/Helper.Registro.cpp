/*
 * Saves the current row of an in-memory table as an INSERT or UPDATE, chosen by the row's state,
 * and settles its key by the given rule. The statement is built from a one-row copy, because the
 * builders post the table they receive and marks are adjusted per call. The caller's row is posted
 * and its changes confirmed only after the database accepted the statement, so a failure leaves it
 * pending with its values. An INSERT with a drawn number may be repeated when that number was
 * taken meanwhile.
 */
#include "db/Helper.Registro.h"

#include "core/Helper.Excecao.h"
#include "db/DataModule.Dados.h"
#include "db/Dataset.Factory.h"
#include "db/Helper.DataSet.h"
#include "db/Service.Geral.h"
#include "db/Tabela.Memoria.h"

#include <memory>

namespace {
// Shared by the whole process: setting a hook replaces the previous one, and an empty one turns it
// off.
THelperRegistro::TGanchoAntesInserir gGanchoAntesInserir;

iConexaoPtr Conexao(const iConexaoPtr &aConexao) {
  return aConexao ? aConexao : dmDados()->fConexao;
}

bool IsNulo(const QVariant &v) {
  return !v.isValid() || v.isNull();
}

// A one-row table with the structure and marks of aOrigem holding its current row in the
// same state: appended (insert) or loaded with the old values and edited (update).
std::unique_ptr<TTabelaMemoria> doCopiaRegistro(TTabelaMemoria *aOrigem, bool aInsercao,
                                                const QStringList &aSomenteLeitura,
                                                const QStringList &aSempre) {
  auto copia = std::make_unique<TTabelaMemoria>();
  for (int i = 0; i < aOrigem->QtdeCampos(); ++i) {
    const TCampo *campo = aOrigem->Campo(i);
    TCampo *novo = copia->doAdicionaCampo(campo->Nome(), campo->Tipo(), campo->Tamanho());
    novo->Marcas = campo->Marcas;
    novo->Tag = campo->Tag;
    // Without marks the field enters neither the column list nor the WHERE. This also wins over
    // aSempre, since Tag is looked at only for fields that still carry the write and where marks.
    if (aSomenteLeitura.contains(campo->Nome(), Qt::CaseInsensitive)) novo->Marcas = mcNenhuma;
    if (aSempre.contains(campo->Nome(), Qt::CaseInsensitive)) novo->Tag = 1;
  }
  if (aInsercao) {
    copia->Append();
    for (int i = 0; i < aOrigem->QtdeCampos(); ++i)
      if (!aOrigem->Campo(i)->IsNulo()) copia->Campo(i)->doAtribui(aOrigem->Campo(i)->Valor());
    return copia;
  }
  // The old values are loaded as a stored row and only modified fields are assigned again, so the
  // copy gives the same answers for old value and modification that decide the SET list.
  QVector<QVariant> antigos(aOrigem->QtdeCampos());
  for (int i = 0; i < aOrigem->QtdeCampos(); ++i)
    antigos[i] = aOrigem->Campo(i)->ValorAntigo();
  copia->doAdicionaLinha(antigos);
  copia->First();
  copia->Edit();
  for (int i = 0; i < aOrigem->QtdeCampos(); ++i) {
    const TCampo *campo = aOrigem->Campo(i);
    if (campo->IsModificado()) copia->Campo(i)->doAtribui(campo->Valor());
  }
  return copia;
}

void doExecuta(const iConexaoPtr &aConexao, const QString &aSql, const TParametros &aParametros) {
  TFactoryDataset::New()->Connection(aConexao)->Sql(aSql)->SetParams(aParametros)->ExecSQL();
}
} // namespace

void THelperRegistro::doDefineGanchoAntesInserir(TGanchoAntesInserir aGancho) {
  gGanchoAntesInserir = std::move(aGancho);
}

bool THelperRegistro::IsChaveExiste(const QString &aTabela, const QString &aCampoChave,
                                    const QVariant &aChave, iConexaoPtr aConexao) {
  auto ds = TFactoryDataset::New()
                ->Connection(Conexao(aConexao))
                ->Select(QStringLiteral("COUNT(*)"))
                ->From(aTabela)
                ->Where(aCampoChave + QStringLiteral(" = :CHAVE"));
  // A text key is compared as a string and any other type is converted to an integer, so the
  // parameter kind follows the variant and not the column.
  if (aChave.metaType().id() == QMetaType::QString)
    ds->ParamString(QStringLiteral("CHAVE"), aChave.toString());
  else
    ds->ParamInteger(QStringLiteral("CHAVE"), aChave.toLongLong());
  return ds->ToResultInteger() > 0;
}

QVariant THelperRegistro::doGravar(const QString &aTabela, TTabelaMemoria *aCDS,
                                   const QString &aCampoChave, TRegraChave aRegra,
                                   iConexaoPtr aConexao, const QStringList &aSomenteLeitura,
                                   const QStringList &aSempre) {
  if (!aCDS) throw EVelarix(QStringLiteral("Nenhum registro para gravar !"));
  const iConexaoPtr conexao = Conexao(aConexao);
  const bool insercao = aCDS->IsInserindo();
  TCampo *chave = aCampoChave.isEmpty() ? nullptr : aCDS->FieldByName(aCampoChave);

  if (!insercao) {
    // The UPDATE finds its row through the key, so a changed key would address another row or
    // none. Assigning the same value again is accepted.
    if (chave && chave->IsModificado() && !IsNulo(chave->ValorAntigo()) &&
        chave->Valor() != chave->ValorAntigo())
      throw EVelarix(QStringLiteral("O campo %1 de um registro já gravado não pode ser alterado !")
                         .arg(chave->Nome()));
    auto copia = doCopiaRegistro(aCDS, false, aSomenteLeitura, aSempre);
    // Marked as key only, the field moves from the SET list to the WHERE. When no key name is
    // given, the marks of the caller's table must supply it.
    if (chave) copia->Campo(chave->Indice())->Marcas = mcChave;
    const QString sql = THelperDataSet::doMontaSQLUpdate(aTabela, copia.get());
    TParametros parametros;
    THelperDataSet::doMontaParametrosUpdate(parametros, copia.get());
    doExecuta(conexao, sql, parametros);
    aCDS->Post();
    aCDS->doConfirmaAlteracoes();
    return chave ? chave->Valor() : QVariant();
  }

  if (chave && aRegra == TRegraChave::rcDigitada && chave->IsNulo())
    throw EVelarix(QStringLiteral("Informe o campo %1 !").arg(chave->Nome()));

  // A typed key is kept from here on; a drawn number replaces this value at each attempt, and a
  // key made by the database is not known until after the INSERT.
  QVariant valorChave = chave && aRegra != TRegraChave::rcBanco ? chave->Valor() : QVariant();
  for (int tentativa = 1;; ++tentativa) {
    // Every attempt needs a new copy, because building the INSERT has already posted the previous
    // one.
    auto copia = doCopiaRegistro(aCDS, true, aSomenteLeitura, aSempre);
    if (chave) {
      TCampo *chaveCopia = copia->Campo(chave->Indice());
      if (aRegra == TRegraChave::rcBanco) {
        // Both steps keep the column out of the INSERT, which leaves the numbering to the
        // database.
        chaveCopia->Marcas = mcChave;
        chaveCopia->doLimpaValor();
      } else {
        chaveCopia->Marcas = mcEscrita | mcWhere;
      }
      if (aRegra == TRegraChave::rcProximoNumero) {
        // With 41 as the largest key the row gets 42. If another user saves 42 first, the next
        // attempt reads 42 and tries 43.
        valorChave = TServiceGeral::doMaiorValorCampoInteiro(aTabela, chave->Nome(), conexao) + 1;
        chaveCopia->doAtribui(valorChave);
        // Called once per attempt, after the number is drawn and before the INSERT, so it may see
        // several numbers for one saved row.
        if (gGanchoAntesInserir) gGanchoAntesInserir(valorChave);
      }
    }
    const QString sql = THelperDataSet::doMontaSQLInsert(aTabela, copia.get());
    TParametros parametros;
    THelperDataSet::doMontaParametrosInsert(parametros, copia.get());
    try {
      doExecuta(conexao, sql, parametros);
      break;
    } catch (const std::exception &) {
      // Our number was free when drawn; if it is taken now, someone else saved in between.
      // (Inside a transaction a failed statement may have spoiled it: no retry there.)
      bool tomada = false;
      if (aRegra == TRegraChave::rcProximoNumero && tentativa < TENTATIVAS_PROXIMO_NUMERO &&
          !conexao->isTransacaoAberta()) {
        // If this check fails too, the number counts as not taken and the throw below passes on
        // the error of the INSERT, not that of the check.
        try {
          tomada = IsChaveExiste(aTabela, chave->Nome(), valorChave, conexao);
        } catch (const std::exception &) {
        }
      }
      if (!tomada) throw;
    }
  }
  if (chave && aRegra == TRegraChave::rcBanco)
    valorChave = TServiceGeral::doMaiorValorCampoInteiro(aTabela, chave->Nome(), conexao);
  // Written back before Post, so the caller's row carries its final key; a typed key is already
  // there.
  if (chave && aRegra != TRegraChave::rcDigitada) chave->doAtribui(valorChave);
  aCDS->Post();
  aCDS->doConfirmaAlteracoes();
  return valorChave;
}
