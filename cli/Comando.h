// Sub-commands of `velarix`. Each Cmd.*.cpp registers its commands with VELARIX_COMANDO;
// main() dispatches on the first argument. A command returns the process exit code and
// prints its results to standard output (errors to standard error).
#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

using TFuncaoComando = int (*)(const QStringList &aArgs);

struct TComando {
  QString Nome;
  QString Resumo;
  TFuncaoComando Executar;
};

class TRegistroComandos {
public:
  static bool Registrar(const QString &aNome, const QString &aResumo, TFuncaoComando aFuncao);
  static const QList<TComando> &Lista();
};

// UTF-8 streams shared by the commands.
QTextStream &Saida();
QTextStream &Erro();

// Value of "--name VALUE" in aArgs (or aPadrao); IsOpcao tells whether a flag is present.
QString ValorOpcao(const QStringList &aArgs, const QString &aNome,
                   const QString &aPadrao = QString());
bool IsOpcao(const QStringList &aArgs, const QString &aNome);
// Arguments that are neither options nor option values; aComValor lists options that take a value.
QStringList Posicionais(const QStringList &aArgs, const QStringList &aComValor);

#define VELARIX_CONCAT_(a, b) a##b
#define VELARIX_CONCAT(a, b) VELARIX_CONCAT_(a, b)
#define VELARIX_COMANDO(nome, resumo, funcao)                                                      \
  static const bool VELARIX_CONCAT(fRegistro_, __LINE__) =                                         \
      TRegistroComandos::Registrar(QStringLiteral(nome), QStringLiteral(resumo), funcao)
