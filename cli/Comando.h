// Sub-commands of `velarix`. Each Cmd.*.cpp registers its commands with VELARIX_COMANDO;
// main() dispatches on the first argument. A command returns the process exit code and
// prints its results to standard output (errors to standard error).
#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>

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
  // Usage text shown by "velarix NAME ... --help" (main answers --help for every command and
  // never runs it).
  static bool RegistrarUso(const QString &aNome, const QString &aUso);
  static QString Uso(const QString &aNome);
  // Commands that print their own detailed use for "--help" (and run nothing then).
  static bool RegistrarAjudaPropria(const QString &aNome);
  static bool IsAjudaPropria(const QString &aNome);
};

// A command made of actions ("velarix X ACAO ..."). aAcoes gets the positional words (the action
// first) and returns the exit code, or -1 when no action takes those words. No action, "ajuda" or
// "--help" prints the use (exit 2 without an action, else 0); words no action takes print the
// use with exit 2; a failure is printed as "ERRO: ..." with exit 1.
int doExecutaAcoes(const QStringList &aArgs, const QStringList &aComValor, void (*aAjuda)(),
                   const std::function<int(const QStringList &aPosicionais)> &aAcoes);

// UTF-8 streams shared by the commands.
QTextStream &Saida();
QTextStream &Erro();

// Value of "--name VALUE" in aArgs (or aPadrao); IsOpcao tells whether a flag is present.
QString ValorOpcao(const QStringList &aArgs, const QString &aNome,
                   const QString &aPadrao = QString());
bool IsOpcao(const QStringList &aArgs, const QString &aNome);
// Certificate password or PIN: "aOpcao VALUE" (visible to other users in the process list),
// else the first line of the file named by "--senha-arquivo FILE", else the environment
// variable VELARIX_SENHA_CERTIFICADO. aOk false (after saying why) when the file cannot be read.
QString SenhaCertificado(const QStringList &aArgs, const QString &aOpcao, bool &aOk);

// Arguments that are neither options nor option values; aComValor lists options that take a value.
QStringList Posicionais(const QStringList &aArgs, const QStringList &aComValor);

#define VELARIX_CONCAT_(a, b) a##b
#define VELARIX_CONCAT(a, b) VELARIX_CONCAT_(a, b)
#define VELARIX_COMANDO(nome, resumo, funcao)                                                      \
  static const bool VELARIX_CONCAT(fRegistro_, __LINE__) =                                         \
      TRegistroComandos::Registrar(QStringLiteral(nome), QStringLiteral(resumo), funcao)
#define VELARIX_USO(nome, uso)                                                                     \
  static const bool VELARIX_CONCAT(fUso_, __LINE__) =                                              \
      TRegistroComandos::RegistrarUso(QStringLiteral(nome), QStringLiteral(uso))

// The same for a use text kept in a constant (the command also prints it on a wrong call).
#define VELARIX_USO_DE(nome, texto)                                                                \
  static const bool VELARIX_CONCAT(fUso_, __LINE__) =                                              \
      TRegistroComandos::RegistrarUso(QStringLiteral(nome), QString::fromUtf8(texto))

// The command answers "--help" itself with its detailed use.
#define VELARIX_AJUDA_PROPRIA(nome)                                                                \
  static const bool VELARIX_CONCAT(fAjuda_, __LINE__) =                                            \
      TRegistroComandos::RegistrarAjudaPropria(QStringLiteral(nome))
