// The registers that `velarix cadastro` handles, by name. Each entry says which table and key
// it works on and runs the same service calls as its windows: the list search, the new-row
// defaults, the save (with the edit window's checks) and the deletion rule. Other files add
// their registers with VELARIX_CADASTRO (e.g. "produto").
#pragma once

#include "registers/Service.Cadastro.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

class TTabelaMemoria;

// What a command gives the register: the current emitter and the command's arguments.
struct TContextoCadastro {
  int IdEmpresa = 0;
  QStringList Args;
};

struct TRegistroCadastro {
  QString Nome;   // "emitente", "cliente" ...
  QString Tabela; // TB_EMPRESA ...
  QString Chave;  // ID_EMPRESA ...
  TRegraChave Regra = TRegraChave::rcProximoNumero;
  bool ChaveTexto = false;    // key typed as text (units)
  QStringList ColunasLista;   // columns `listar` prints, in order (the list window's)
  QStringList OpcoesComValor; // extra options of `salvar` that take a value
  // The list window's search.
  std::function<void(const QString &aBusca, TTabelaMemoria *aCDS, const TContextoCadastro &)> Listar;
  // Empty structure; one row by key (none when missing).
  std::function<void(TTabelaMemoria *aCDS)> CarregaCampos;
  std::function<void(const QVariant &aChave, TTabelaMemoria *aCDS)> CarregaPorChave;
  // Defaults of a new row (the window's new-row handler).
  std::function<void(TTabelaMemoria *aCDS, const TContextoCadastro &)> Novo;
  // After the columns of the file were assigned, before the save (e.g. the A1 certificate).
  std::function<void(TTabelaMemoria *aCDS, const TContextoCadastro &)> Preparar;
  // Checks and write of the current row; returns the warnings that did not stop it.
  std::function<QStringList(TTabelaMemoria *aCDS, const TContextoCadastro &)> Gravar;
  // The deletion rule and the delete.
  std::function<void(const QVariant &aChave, const TContextoCadastro &)> Excluir;
};

class TRegistrosCadastro {
public:
  static bool doRegistrar(const TRegistroCadastro &aRegistro);
  static const TRegistroCadastro *doLocalizar(const QString &aNome);
  static QStringList doNomes();
};

#define VELARIX_CADASTRO_CONCAT_(a, b) a##b
#define VELARIX_CADASTRO_CONCAT(a, b) VELARIX_CADASTRO_CONCAT_(a, b)
#define VELARIX_CADASTRO(fabrica)                                                                  \
  static const bool VELARIX_CADASTRO_CONCAT(fRegistroCadastro_, __LINE__) =                        \
      TRegistrosCadastro::doRegistrar(fabrica())
