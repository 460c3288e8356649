/*
 * Splits a script into statements, translates each to the connection's dialect and runs them one
 * by one on the shared connection. Both public entry points go through doExecuta, which starts a
 * new list of executed statements and stops at the first error. They differ in when the connection
 * is closed: doExecInstrucao closes it in every case, doExecInstrucaoDireta on request or after a
 * failed statement.
 */
#include "db/ExecDDL.Qt.h"

#include "core/Helper.Excecao.h"
#include "db/Banco.Dialeto.h"
#include "db/ExecDDL.Factory.h"

#include <QRegularExpression>

iExecDDLPtr TFactoryExecDDL::New(const iConexaoPtr &AConexao) {
  switch (Banco::TipoEngine()) {
  case 0:
  case 1:
  case 2:
    return TExecDDLQt::New(AConexao);
  case 3:
    throw EVelarix(QStringLiteral("Componente de Acesso UNIDAC não implementado !"));
  case 4:
    throw EVelarix(QStringLiteral("Componente de Acesso RESTDW não implementado !"));
  default:
    throw EVelarix(
        QStringLiteral("Componente de Acesso %1 não implementado !").arg(Banco::TipoEngine()));
  }
}

iExecDDLPtr TExecDDLQt::New(const iConexaoPtr &aConexao) {
  return iExecDDLPtr(new TExecDDLQt(aConexao));
}

QStringList TExecDDLQt::doSeparaInstrucoes(const QString &aScript) {
  static const QRegularExpression setTerm(
      QStringLiteral("^\\s*SET\\s+TERM\\s+(\\S+)\\s*(\\S*)\\s*$"),
      QRegularExpression::CaseInsensitiveOption);
  QStringList instrucoes;
  QString terminador = QStringLiteral(";");
  QString atual;
  const int n = int(aScript.size());
  // Closes the statement collected so far. A blank one is dropped, so ";;" yields nothing. A SET
  // TERM line is consumed here and not returned: "SET TERM ^ ;" ends at ";" and makes "^" the
  // terminator, and "SET TERM ; ^" later ends at "^" and restores ";".
  auto doFecha = [&] {
    const QString texto = atual.trimmed();
    atual.clear();
    if (texto.isEmpty()) return;
    const QRegularExpressionMatch m = setTerm.match(texto);
    if (m.hasMatch()) {
      terminador = m.captured(1);
      return;
    }
    instrucoes << texto;
  };
  for (int i = 0; i < n; ++i) {
    const QChar c = aScript[i];
    if (c == '\'' || c == '"') {
      int j = i + 1;
      while (j < n) {
        if (aScript[j] == c) {
          // A doubled quote is an escaped quote inside the text, so 'D''AVILA; X' stays one
          // literal and its ";" ends nothing.
          if (j + 1 < n && aScript[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      atual += aScript.mid(i, j - i + 1);
      i = j;
      continue;
    }
    if (c == '-' && i + 1 < n && aScript[i + 1] == '-') {
      int j = int(aScript.indexOf('\n', i));
      if (j < 0) j = n;
      // Stops just before the line break, which the next pass copies, so the words on both sides
      // of the comment stay apart.
      i = j - 1;
      continue;
    }
    if (c == '/' && i + 1 < n && aScript[i + 1] == '*') {
      int j = int(aScript.indexOf(QStringLiteral("*/"), i + 2));
      i = j < 0 ? n : j + 1;
      continue;
    }
    // "SET TERM ^ ;" itself ends with the terminator in force before it.
    if (aScript.mid(i, terminador.size()) == terminador) {
      doFecha();
      i += int(terminador.size()) - 1;
      continue;
    }
    atual += c;
  }
  doFecha();
  return instrucoes;
}

void TExecDDLQt::doExecuta(const QString &aScript) {
  fExecutadas.clear();
  const TTipoBanco tipo = fConexao->TipoBanco();
  for (const QString &instrucao : doSeparaInstrucoes(aScript)) {
    const QString sql = TDialeto::doTraduzComando(instrucao, tipo);
    if (sql.isEmpty()) continue;
    try {
      // A statement joins fExecutadas only after this call returns, so after an error the list
      // holds exactly those that ran before it.
      fConexao->ExecuteSQLDireto(sql);
    } catch (const std::exception &e) {
      // An error while closing is swallowed so that the message about the failing statement, with
      // its original text, still reaches the caller.
      try {
        fConexao->Desconectar();
      } catch (...) {
      }
      throw EVelarix(QStringLiteral("Erro [EXECUTAR SQL]: ") + MensagemDaExcecao(e) +
                     QStringLiteral("\r\n") + instrucao);
    }
    fExecutadas << sql;
  }
}

iExecDDLPtr TExecDDLQt::doExecInstrucaoDireta(const QString &aSQL, bool aDesconectar) {
  doExecuta(aSQL);
  if (aDesconectar) fConexao->Desconectar();
  return shared_from_this();
}

iExecDDLPtr TExecDDLQt::doExecInstrucao(const QStringList &aSQL) {
  try {
    doExecuta(doPreparaScritpSQL(aSQL));
  } catch (...) {
    fConexao->Desconectar();
    throw;
  }
  fConexao->Desconectar();
  return shared_from_this();
}

QString TExecDDLQt::doPreparaScritpSQL(const QStringList &aSQL) {
  QString texto;
  for (const QString &linha : aSQL)
    texto += linha + QStringLiteral("\r\n");
  return texto;
}
