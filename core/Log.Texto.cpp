/*
 * Appends text lines to a log file whose folder, name, time stamp and retention are set beforehand
 * by chained calls. Each call returns the same shared object, so settings persist across writes.
 * The first line of every write goes through doEscreve, which prepares the folder; further lines
 * are appended directly.
 */
#include "core/Log.Texto.h"

#include "core/Helper.Excecao.h"
#include "core/Helper.Log.h"

#include <QDir>

namespace {
const QString SEPARADOR_SQL = QString(30, QLatin1Char('-'));
}

iLogPtr TLogTexto::New() {
  return iLogPtr(new TLogTexto());
}

iLogPtr TLogTexto::Diretorio(const QString &aValue) {
  FDiretorio = aValue;
  return shared_from_this();
}

iLogPtr TLogTexto::NomeArquivo(const QString &aValue) {
  FNomeArquivo = aValue;
  return shared_from_this();
}

iLogPtr TLogTexto::DataHoraLinha(bool aValue) {
  FDataHoraLinha = aValue;
  return shared_from_this();
}

iLogPtr TLogTexto::DiasManterLog(int aDiasManter) {
  FDiasManterLog = aDiasManter;
  return shared_from_this();
}

iLogPtr TLogTexto::LimpaLog(const QString &aPasta) {
  THelperLog::doLimpaLog(aPasta, FDiasManterLog);
  return shared_from_this();
}

QString TLogTexto::PastaDoLog() const {
  return THelperLog::doPastaLog(FDiretorio);
}

// Purges an existing folder by FDiasManterLog before appending, or creates a missing one; a failed
// creation raises before anything is written.
void TLogTexto::doEscreve(const QString &aTexto, bool aDataHora) {
  const QString pasta = PastaDoLog();
  if (QDir(pasta).exists())
    THelperLog::doLimpaLog(pasta, FDiasManterLog);
  else if (!QDir().mkpath(pasta))
    throw EVelarix(QStringLiteral("Não foi possível criar a pasta \"%1\".").arg(pasta));
  THelperLog::doAnexaArquivo(pasta + FNomeArquivo, THelperLog::doFormataLinha(aTexto, aDataHora));
}

iLogPtr TLogTexto::GravarArquivo(const QString &aConteudo) {
  doEscreve(aConteudo, FDataHoraLinha);
  return shared_from_this();
}

iLogPtr TLogTexto::GravarLogSql(const QString &aConteudo) {
  // Going through doEscreve guarantees the folder for the direct append below; neither line gets a
  // time stamp.
  doEscreve(SEPARADOR_SQL, false);
  THelperLog::doAnexaArquivo(PastaDoLog() + FNomeArquivo, aConteudo);
  return shared_from_this();
}

iLogPtr TLogTexto::GravarLogParams(const TParametrosLog &aParametros) {
  // Limits folder check and purge to once per list; an empty list touches no file or folder.
  bool primeiro = true;
  for (const auto &p : aParametros) {
    const QString linha = QStringLiteral("PARAM [") + p.Nome + QStringLiteral("] -> ") +
                          THelperLog::doRenderizaValor(p);
    if (primeiro) {
      doEscreve(linha, false);
      primeiro = false;
    } else {
      THelperLog::doAnexaArquivo(PastaDoLog() + FNomeArquivo, linha);
    }
  }
  return shared_from_this();
}
