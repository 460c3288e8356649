/*
 * Builds log folder and file names, formats lines and appends them to disk. The general route
 * resolves the folder, purges or creates it, then appends one line; the parameter route writes a
 * line per SQL parameter and a closing separator, with no purge. Folder, delete and write failures
 * surface as EVelarix. The base folder is process-wide state, so set it before the first write if
 * all lines are to land under one Log folder.
 */
#include "core/Helper.Log.h"

#include "core/Helper.Excecao.h"
#include "core/Helper.System.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace {
const QString SEPARADOR_PARAMETROS = QString(34, QLatin1Char('-'));
const QByteArray CRLF = "\r\n";

QDateTime doAgora(const QDateTime &aAgora) {
  return aAgora.isValid() ? aAgora : QDateTime::currentDateTime();
}
} // namespace

namespace {
// A function-local static is built on first use, so it does not depend on the initialisation order
// of other files' globals.
QString &PastaBaseLog() {
  static QString pasta;
  return pasta;
}
} // namespace

void THelperLog::doDefinePastaBase(const QString &aPasta) { PastaBaseLog() = aPasta; }

// The result ends in "/" because callers append the file name directly. The base is read on each
// call, so a later change takes effect at once.
QString THelperLog::doPastaLog(const QString &aSubPasta) {
  const QString base = PastaBaseLog().isEmpty() ? THelperSystem::doPastaPrograma() : PastaBaseLog();
  QString pasta = QDir(base).filePath(QStringLiteral("Log")) + "/";
  if (!aSubPasta.isEmpty()) pasta += aSubPasta + "/";
  return pasta;
}

// One file per hour on a 24-hour clock: 5 March 2024 at 14:07 gives LogSQL_0503202414.txt.
QString THelperLog::doNomeLogSql(const QDateTime &aAgora) {
  return QStringLiteral("LogSQL_") + doAgora(aAgora).toString(QStringLiteral("ddMMyyyyhh")) +
         QStringLiteral(".txt");
}

QString THelperLog::doFormataLinha(const QString &aTexto, bool aDataHora, const QDateTime &aAgora) {
  if (!aDataHora) return aTexto;
  // Read the clock once, so that date and time agree across midnight.
  const QDateTime agora = doAgora(aAgora);
  return agora.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" - ") +
         agora.toString(QStringLiteral("hh:mm:ss")) + QStringLiteral(" - ") + aTexto;
}

void THelperLog::doAnexaArquivo(const QString &aCaminho, const QString &aTexto) {
  QFile f(aCaminho);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) throw EVelarix(f.errorString());
  const QByteArray dados = aTexto.toUtf8() + CRLF;
  const qint64 escrito = f.write(dados);
  // Taken before close(), which resets the error string.
  const QString erro = f.errorString();
  f.close();
  if (escrito != dados.size()) throw EVelarix(erro);
}

void THelperLog::doLimpaLog(const QString &aPasta, int aDiasManter, const QDateTime &aAgora) {
  // QDir treats an empty path as the current directory, so without this check the purge would hit
  // the working folder.
  if (aPasta.isEmpty()) return;
  QDir dir(aPasta);
  if (!dir.exists()) return;
  const QDate dia = doAgora(aAgora).date().addDays(-aDiasManter);
  // With 30 days on 31 March 2024 the cut is 1 March 23:59:59; a file written on 2 March stays.
  const QDateTime corte(dia, QTime(23, 59, 59, 0));
  const auto arquivos = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
  for (const QFileInfo &info : arquivos) {
    if (info.lastModified() <= corte) {
      QFile f(info.absoluteFilePath());
      // The first file that cannot be deleted ends the purge; in doGravaLog that also stops the
      // new line from being written.
      if (!f.remove())
        throw EVelarix(QStringLiteral("%1: %2").arg(info.absoluteFilePath(), f.errorString()));
    }
  }
}

void THelperLog::doGravaLog(const QString &aArquivo, const QString &aPasta, const QString &aTexto,
                            bool aLinhaComDataHora) {
  const QString pasta = doPastaLog(aPasta);
  if (QDir(pasta).exists())
    doLimpaLog(pasta, 30);
  else if (!QDir().mkpath(pasta))
    throw EVelarix(QStringLiteral("Não foi possível criar a pasta \"%1\".").arg(pasta));
  doAnexaArquivo(pasta + aArquivo, doFormataLinha(aTexto, aLinhaComDataHora));
}

void THelperLog::doGravaLogParametros(const TParametrosLog &aParametros) {
  const QString pasta = doPastaLog(QStringLiteral("SQL"));
  if (!QDir().mkpath(pasta))
    throw EVelarix(QStringLiteral("Não foi possível criar a pasta \"%1\".").arg(pasta));
  // Named once, so a block that crosses the hour stays in one file.
  const QString caminho = pasta + doNomeLogSql();
  for (const auto &p : aParametros)
    doAnexaArquivo(caminho, QStringLiteral("PARAM [") + p.Nome + QStringLiteral("] -> ") +
                                doRenderizaValor(p));
  doAnexaArquivo(caminho, SEPARADOR_PARAMETROS);
}

QString THelperLog::doRenderizaValor(const TParametroLog &aParametro) {
  if (aParametro.IsBlob) return QStringLiteral("Campo Blob");
  const QVariant &v = aParametro.Valor;
  // The declared type wins; the variant's own type is used only when none was declared.
  const QMetaType::Type tipo = aParametro.Tipo != QMetaType::UnknownType
                                   ? aParametro.Tipo
                                   : QMetaType::Type(v.metaType().id());
  const QLocale local = QLocale::system();
  switch (tipo) {
  case QMetaType::QString:
  case QMetaType::QChar:
    return v.isNull() ? QString() : v.toString();
  case QMetaType::Int:
  case QMetaType::UInt:
  case QMetaType::Short:
  case QMetaType::UShort:
  case QMetaType::Long:
  case QMetaType::ULong:
  case QMetaType::LongLong:
  case QMetaType::ULongLong:
  case QMetaType::Char:
  case QMetaType::SChar:
  case QMetaType::UChar:
    return v.isNull() ? QString() : QString::number(v.toLongLong());
  case QMetaType::Bool:
    return v.isNull() ? QString() : (v.toBool() ? QStringLiteral("True") : QStringLiteral("False"));
  case QMetaType::Double:
  case QMetaType::Float:
    // Fifteen significant digits hide binary noise: 0.30000000000000004 prints as 0.3, with the
    // system's decimal separator.
    return v.isNull() ? QString() : local.toString(v.toDouble(), 'g', 15);
  case QMetaType::QDate:
  case QMetaType::QDateTime:
    return v.isNull() ? QString() : local.toString(v.toDate(), QLocale::ShortFormat);
  case QMetaType::QByteArray:
    return QStringLiteral("Campo Blob");
  default:
    return v.isNull() || !v.isValid() ? QStringLiteral("Vazio") : v.toString();
  }
}
