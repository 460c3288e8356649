// Several operators on one database server: who is sending an invoice to SEFAZ right now, and
// who saved it last. Two small tables the program creates when missing (like TB_LOG_VERSAO):
//   TB_NFE_ENVIO      one row per invoice being sent (the claim), removed when the outcome is
//                     recorded; the claim of a process of this computer that no longer runs, or
//                     one older than PrazoEnvioMinutos, is a dead program's and is taken over.
//   TB_NFE_ALTERACAO  the operator and moment of the last save of each edited invoice.
// The operator is VELARIX_OPERADOR when set, else "user@computer".
#pragma once

#include "core/Helper.Excecao.h"
#include "db/Conexao.Interfaces.h"

#include <QDateTime>
#include <QString>

#include <functional>

class TTabelaMemoria;

// The save of an invoice another operator changed after this one loaded it.
class EAlteracaoConcorrente : public EVelarix {
public:
  using EVelarix::EVelarix;
};

struct TChaveNfe {
  int IdEmpresa = 0, Serie = 0, Numero = 0;
  QString Ambiente;
};

class TControleNfe {
public:
  static constexpr int PrazoEnvioMinutos = 10;
  static QString Operador();
  // Creates the two tables when missing (once per process and connection kind).
  static void doPreparaTabelas(const iConexaoPtr &aConexao);

  // Before the first statement of an existing invoice's save, inside its transaction: takes
  // the row and compares it with the values aCabecalho loaded; when another session changed
  // it meanwhile, raises EAlteracaoConcorrente naming that operator, the moment and the
  // changed columns. Afterwards (same transaction) doRegistraAlteracao records this operator.
  static void doVerificaAlteracao(const TChaveNfe &aChave, TTabelaMemoria *aCabecalho,
                                  const iConexaoPtr &aConexao);
  static void doRegistraAlteracao(const TChaveNfe &aChave, const iConexaoPtr &aConexao);

  // A lock wait that timed out and is being tried again is told here (the command line prints
  // it; unset, nothing is said). The count of such retries in this process.
  static void doDefineAviso(std::function<void(const QString &)> aAviso);
  static void doAvisa(const QString &aAviso);
  static int QtdeRetentativas();
};

// The claim on one invoice's send, held while the object lives.
class TReservaEnvioNfe {
public:
  explicit TReservaEnvioNfe(const TChaveNfe &aChave);
  ~TReservaEnvioNfe();
  TReservaEnvioNfe(const TReservaEnvioNfe &) = delete;
  TReservaEnvioNfe &operator=(const TReservaEnvioNfe &) = delete;
  bool Obtida() const { return fObtida; }
  // Who holds it when not obtained.
  QString Operador() const { return fOperador; }
  QDateTime Inicio() const { return fInicio; }
  // Waits at most aLimiteMs for the other send to end; true when it ended.
  bool doAguardaOutroEnvio(int aLimiteMs);

private:
  bool doTenta();
  TChaveNfe fChave;
  QString fToken, fOperador;
  QDateTime fInicio;
  bool fObtida = false;
};
